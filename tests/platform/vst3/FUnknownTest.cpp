/*
 * Pins the binary contract of the interface headers. It checks the sixteen-byte interface ids in
 * their Linux memory order and that no two of them are equal. It also checks how idEqual compares
 * ids, the numeric result codes, the sizes of basic types and the channel counts of speaker
 * arrangements. hexBytes turns an id into spaced uppercase hex so that a failure shows which byte
 * differs, and kIds pairs each interface with that expected text.
 */
#include "vst3/FUnknown.h"

#include <gtest/gtest.h>

#include <string>

#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"
#include "vst3/IMessage.h"
#include "vst3/IMidiMapping.h"
#include "vst3/INoteExpression.h"
#include "vst3/IPlugView.h"
#include "vst3/IPluginFactory.h"
#include "vst3/IUnitInfo.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Each byte becomes two uppercase hex digits and a space, so bytes 0x22 0x88 print as 22 88.
std::string hexBytes(const InterfaceId& id) {
  std::string text;
  // Four chars hold two digits, a space and the terminator that snprintf writes.
  char pair[4];
  for (char c : id) {
    // The byte is cast to unsigned char first so that 0xC0 prints as C0, not as a sign-extended
    // int.
    std::snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(c));
    text += pair;
  }
  // Drops the space after the last byte, which leaves 47 characters for sixteen bytes.
  text.pop_back();
  return text;
}

struct IdCase {
  const char* name;
  InterfaceId id;
  const char* bytes;  // memory order on Linux
};

// Each row holds the text hexBytes must produce; the name serves only to label a failure.
const IdCase kIds[] = {
    {"FUnknown", FUnknown::iid, "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46"},
    {"IPluginBase", IPluginBase::iid, "22 88 8D DB 15 6E 45 AE 83 58 B3 48 08 19 06 25"},
    {"IPluginFactory", IPluginFactory::iid, "7A 4D 81 1C 52 11 4A 1F AE D9 D2 EE 0B 43 BF 9F"},
    {"IPluginFactory2", IPluginFactory2::iid, "00 07 B6 50 F2 4B 4C 0B A4 64 ED B9 F0 0B 2A BB"},
    {"IPluginFactory3", IPluginFactory3::iid, "45 55 A2 AB C1 23 4E 57 9B 12 29 10 36 87 89 31"},
    {"IPluginCompatibility", IPluginCompatibility::iid, "4A FD 4B 6A 35 D7 C2 40 A5 C3 14 14 FB 7D 15 E6"},
    {"IBStream", IBStream::iid, "C3 BF 6E A2 30 99 47 52 9B 6B F9 90 1E E3 3E 9B"},
    {"IDependent", IDependent::iid, "F5 2B 7A AE DE 72 41 6D 8A F1 8A CE 9D D7 BD 5E"},
    {"IComponent", IComponent::iid, "E8 31 FF 31 F2 D5 43 01 92 8E BB EE 25 69 78 02"},
    {"IAudioProcessor", IAudioProcessor::iid, "42 04 3F 99 B7 DA 45 3C A5 69 E7 9D 9A AE C3 3D"},
    {"IProcessContextRequirements", IProcessContextRequirements::iid,
     "2A 65 43 03 EF 76 4E 3D 95 B5 FE 83 73 0E F6 D0"},
    {"IConnectionPoint", IConnectionPoint::iid, "70 A4 15 6F 6E 6E 40 26 98 91 48 BF AA 60 D8 D1"},
    {"IMessage", IMessage::iid, "93 6F 03 3B C6 C0 47 DB BB 08 82 F8 13 C1 E6 13"},
    {"IAttributeList", IAttributeList::iid, "1E 5F 0A EB CC 7F 45 33 A2 54 40 11 38 AD 5E E4"},
    {"IHostApplication", IHostApplication::iid, "58 E5 95 CC DB 2D 49 69 8B 6A AF 8C 36 A6 64 E5"},
    {"IParameterChanges", IParameterChanges::iid, "A4 77 96 63 0B B6 4A 56 B4 43 84 A8 46 6F EB 9D"},
    {"IParamValueQueue", IParamValueQueue::iid, "01 26 3A 18 ED 07 4F 6F 98 C9 D3 56 46 86 F9 BA"},
    {"IEventList", IEventList::iid, "3A 2C 42 14 34 63 49 FE B2 C4 F3 97 B9 69 5A 44"},
    {"IEditController", IEditController::iid, "DC D7 BB E3 77 42 44 8D A8 74 AA CC 97 9C 75 9E"},
    {"IEditController2", IEditController2::iid, "7F 4E FE 59 F3 20 49 67 AC 27 A3 AE AF B6 30 38"},
    {"IComponentHandler", IComponentHandler::iid, "93 A0 BE A3 0B D0 45 DB 8E 89 0B 0C C1 E4 6A C6"},
    {"IComponentHandler2", IComponentHandler2::iid, "F0 40 B4 B3 A3 60 45 EC AB CD C0 45 B4 D5 A2 CC"},
    {"IMidiMapping", IMidiMapping::iid, "DF 0F F9 F7 49 B7 46 69 B6 3A B7 32 7A DB F5 E5"},
    {"INoteExpressionController", INoteExpressionController::iid,
     "B7 F8 F8 59 41 23 48 72 91 16 95 81 4F 37 21 A3"},
    {"INoteExpressionPhysicalUIMapping", INoteExpressionPhysicalUIMapping::iid,
     "B0 30 78 FF 94 D2 4A C8 90 CC D3 03 D4 13 33 24"},
    {"IUnitInfo", IUnitInfo::iid, "3D 4B D6 B5 91 3A 4F D2 A8 86 E7 68 A5 EB 92 C1"},
    {"IPlugView", IPlugView::iid, "5B C3 25 07 D0 60 49 EA A6 15 1B 52 2B 75 5B 29"},
    {"IPlugFrame", IPlugFrame::iid, "36 7F AF 01 AF A9 46 93 8D 4D A2 A0 ED 08 82 A3"},
    {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid,
     "65 ED 96 90 8A C4 45 25 8A AD EF 7A 72 EA 70 3F"},
    {"Linux::IRunLoop", Linux::IRunLoop::iid, "18 C3 53 66 97 76 4F 1A 9C 5B 83 85 7A 87 13 89"},
    {"Linux::IEventHandler", Linux::IEventHandler::iid, "56 1E 65 C9 13 A0 49 6F 81 3A 2C 35 65 4D 79 83"},
    {"Linux::ITimerHandler", Linux::ITimerHandler::iid, "10 BD D9 4F 41 42 47 74 82 1F AD 8F EC A7 2C A9"},
};

TEST(InterfaceIdTest, EveryIdHasTheLinuxMemoryBytes) {
  // The name is streamed into the failure message so the wrong id can be identified.
  for (const IdCase& c : kIds) EXPECT_EQ(hexBytes(c.id), c.bytes) << c.name;
}

// Both orders of every pair are compared. Pairs are skipped by address rather than by value, so a
// duplicated id still fails.
TEST(InterfaceIdTest, IdsAreDistinct) {
  for (const IdCase& a : kIds) {
    for (const IdCase& b : kIds) {
      if (&a != &b) {
        EXPECT_FALSE(idEqual(a.id.data(), b.id)) << a.name << " " << b.name;
      }
    }
  }
}

TEST(InterfaceIdTest, ComparisonUsesAllSixteenBytesIncludingZeros) {
  InterfaceId almost = FUnknown::iid;
  EXPECT_TRUE(idEqual(almost.data(), FUnknown::iid));
  // Byte 15 is the last one, and changing it alone must break equality.
  almost[15] = 0x47;
  EXPECT_FALSE(idEqual(almost.data(), FUnknown::iid));
  almost = FUnknown::iid;
  almost[1] = 1;  // behind a zero byte: a C-string compare would miss it
  EXPECT_FALSE(idEqual(almost.data(), FUnknown::iid));
  // A null pointer compares unequal.
  EXPECT_FALSE(idEqual(nullptr, FUnknown::iid));
}

TEST(InterfaceIdTest, ResultCodesHaveTheLinuxValues) {
  EXPECT_EQ(kNoInterface, -1);
  EXPECT_EQ(kResultOk, 0);
  // kResultOk and kResultTrue share the value 0, so success and a true answer are the same code.
  EXPECT_EQ(kResultTrue, 0);
  EXPECT_EQ(kResultFalse, 1);
  EXPECT_EQ(kInvalidArgument, 2);
  EXPECT_EQ(kNotImplemented, 3);
  EXPECT_EQ(kInternalError, 4);
  EXPECT_EQ(kNotInitialized, 5);
  EXPECT_EQ(kOutOfMemory, 6);
}

TEST(InterfaceIdTest, BasicTypesHaveTheInterfaceSizes) {
  EXPECT_EQ(sizeof(TBool), 1u);
  EXPECT_EQ(sizeof(char16), 2u);
  // String128 is 128 two-byte characters, which makes 256 bytes.
  EXPECT_EQ(sizeof(String128), 256u);
  EXPECT_EQ(sizeof(TUID), 16u);
  EXPECT_EQ(sizeof(tresult), 4u);
  EXPECT_EQ(sizeof(ParamValue), 8u);
  EXPECT_EQ(sizeof(CtrlNumber), 2u);
  EXPECT_EQ(sizeof(SpeakerArrangement), 8u);
  EXPECT_EQ(sizeof(Linux::TimerInterval), 8u);
  // Plain char may be unsigned, so int8 is checked to be signed.
  EXPECT_TRUE(std::is_signed_v<int8>);
  // Interfaces carry nothing but the vtable pointer.
  EXPECT_EQ(sizeof(IEditController), 8u);
  EXPECT_EQ(sizeof(IPluginFactory3), 8u);
}

TEST(InterfaceIdTest, SpeakerArrangementsCountTheirChannels) {
  // The counts match the set bits: 3 has two bits set, 0x80000 has one, and kEmpty has none.
  EXPECT_EQ(SpeakerArr::kStereo, 3u);
  EXPECT_EQ(SpeakerArr::kMono, 0x80000u);
  EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kStereo), 2);
  EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kMono), 1);
  EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kEmpty), 0);
}

}  // namespace
