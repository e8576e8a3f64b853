// The note expressions the controller describes, their value texts and parsing.
#include "ControllerFixture.h"
#include "vst3/INoteExpression.h"

using namespace vst3_test;

namespace {

// Creates the plug-in, then fetches the note-expression interface from its controller; each test
// stops at once if either step fails.
class NoteExpressions : public ControllerFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create());
    // adopt takes over the reference that queryAs returns, so the fixture's pointer releases it on
    // destruction without an extra addRef.
    expressions = IPtr<INoteExpressionController>::adopt(queryAs<INoteExpressionController>(plug.controller()));
    ASSERT_TRUE(expressions);
  }
  IPtr<INoteExpressionController> expressions;
};

TEST_F(NoteExpressions, ExistOnBusZeroChannelZeroOnly) {
  EXPECT_EQ(expressions->getNoteExpressionCount(0, 0), 8);
  NoteExpressionTypeInfo info{};
  // Only bus 0, channel 0 has expressions. Every other pair answers with a count of zero and
  // kResultFalse from info, value-to-text and text-to-value. That includes another channel,
  // another bus and a negative bus.
  for (auto [bus, channel] : {std::pair<int32, int16>{0, 1}, {1, 0}, {-1, 0}}) {
    EXPECT_EQ(expressions->getNoteExpressionCount(bus, channel), 0);
    EXPECT_EQ(expressions->getNoteExpressionInfo(bus, channel, 0, info), kResultFalse);
    String128 text{};
    EXPECT_EQ(expressions->getNoteExpressionStringByValue(bus, channel, kPanTypeID, 0.5, text), kResultFalse);
    NoteExpressionValue value = 0;
    EXPECT_EQ(expressions->getNoteExpressionValueByString(bus, channel, kPanTypeID, u"1", value), kResultFalse);
  }
  // There are eight types, indices 0 to 7, so -1 is below the range and 8 is one past it; both are
  // refused, as is anything further out.
  for (int32 index : {-1, 8, 100}) EXPECT_EQ(expressions->getNoteExpressionInfo(0, 0, index, info), kResultFalse);

  auto mapping = IPtr<INoteExpressionPhysicalUIMapping>::adopt(
      queryAs<INoteExpressionPhysicalUIMapping>(plug.controller()));
  ASSERT_TRUE(mapping);
  PhysicalUIMapList list{0, nullptr};
  // On channel 0 the physical UI mapping succeeds but fills in an empty list; channel 3 is refused
  // outright.
  EXPECT_EQ(mapping->getPhysicalUIMapping(0, 0, list), kResultOk);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(mapping->getPhysicalUIMapping(0, 3, list), kResultFalse);
}

TEST_F(NoteExpressions, DescribeEachType) {
  struct Expect {
    NoteExpressionTypeID type;
    const char* title;
    const char* shortTitle;
    const char* units;
    double defaultValue, minimum, maximum;
    int32 flags;
  };
  // Types 0 to 5 use the standard ids, and the instrument's two own types sit at 100000 and
  // 100001. Tuning is limited to 0.3..0.7 around a default of 0.5. Flags value 1 is the SDK's
  // bipolar bit, set only on pan and tuning.
  const Expect table[] = {
      {0, "Volume", "Vol", "dB", 1.0, 0.0, 1.0, 0},          {1, "Pan", "Pan", "", 0.5, 0.0, 1.0, 1},
      {2, "Tuning", "Tun", "", 0.5, 0.3, 0.7, 1},            {3, "Vibrato", "Vib", "", 0.0, 0.0, 1.0, 0},
      {4, "Expression", "Exp", "", 0.0, 0.0, 1.0, 0},        {5, "Brightness", "Bri", "", 0.0, 0.0, 1.0, 0},
      {100000, "Pressure", "Prs", "", 0.0, 0.0, 1.0, 0},     {100001, "Extra", "Ext", "", 0.0, 0.0, 1.0, 0},
  };
  for (int32 i = 0; i < 8; ++i) {
    NoteExpressionTypeInfo info;
    // Filling the struct with 0xAB first means any field the controller leaves unwritten fails the
    // comparison, instead of passing by reading as zero.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(expressions->getNoteExpressionInfo(0, 0, i, info), kResultOk);
    const Expect& e = table[i];
    EXPECT_EQ(info.typeId, e.type) << i;
    EXPECT_EQ(utf16ToUtf8(info.title), e.title) << i;
    EXPECT_EQ(utf16ToUtf8(info.shortTitle), e.shortTitle) << i;
    EXPECT_EQ(utf16ToUtf8(info.units), e.units) << i;
    EXPECT_EQ(info.unitId, -1) << i;
    EXPECT_DOUBLE_EQ(info.valueDesc.defaultValue, e.defaultValue) << i;
    EXPECT_DOUBLE_EQ(info.valueDesc.minimum, e.minimum) << i;
    EXPECT_DOUBLE_EQ(info.valueDesc.maximum, e.maximum) << i;
    EXPECT_EQ(info.valueDesc.stepCount, 0) << i;
    EXPECT_EQ(info.associatedParameterId, 0u) << i;
    EXPECT_EQ(info.flags, e.flags) << i;
  }
}

TEST_F(NoteExpressions, ValuesPrintWithTwoDecimals) {
  // Pan prints (v - 0.5) x 200, so 0.75 gives 50 and 0.0 gives -100. Tuning prints (v - 0.5) x
  // 240, so 0.7 gives 48. The remaining types print v x 100, so 0.123 gives 12.30.
  const std::tuple<NoteExpressionTypeID, double, const char*> table[] = {
      {kPanTypeID, 0.75, "50.00"},   {kPanTypeID, 0.0, "-100.00"},       {kTuningTypeID, 0.7, "48.00"},
      {kTuningTypeID, 0.5, "0.00"},  {kVolumeTypeID, 0.5, "50.00"},      {kCustomStart, 1.0, "100.00"},
      {kBrightnessTypeID, 0.123, "12.30"},
  };
  for (const auto& [type, value, text] : table) {
    String128 out{};
    ASSERT_EQ(expressions->getNoteExpressionStringByValue(0, 0, type, value, out), kResultOk);
    EXPECT_EQ(utf16ToUtf8(out), text) << type << " " << value;
  }
}

TEST_F(NoteExpressions, TextsParseBackToNormalisedValues) {
  // Parsing inverts the printing: tuning -24 gives 0.5 + -24/240 = 0.4, and pan 25 gives 0.5 +
  // 25/200 = 0.625. Text that does not parse still succeeds and is taken as 0 in display units.
  // Pan "rubbish" therefore lands on 0.5, and an empty custom text lands on 0.0.
  const std::tuple<NoteExpressionTypeID, const char16_t*, double> table[] = {
      {kTuningTypeID, u"-24", 0.4}, {kPanTypeID, u"25", 0.625},     {kBrightnessTypeID, u"80", 0.8},
      {kVolumeTypeID, u"50.00", 0.5}, {kPanTypeID, u"rubbish", 0.5}, {kCustomStart + 1, u"", 0.0},
  };
  for (const auto& [type, text, expected] : table) {
    // None of the expected values is negative, so starting at -1 shows that the call really wrote
    // the value.
    NoteExpressionValue value = -1;
    ASSERT_EQ(expressions->getNoteExpressionValueByString(0, 0, type, text, value), kResultOk);
    EXPECT_NEAR(value, expected, 1e-12) << type;
  }
}

}  // namespace
