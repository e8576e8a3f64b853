/*
 * Tests the AudioEffect component through a TextEffect subclass that records the texts delivered
 * to it. The tests cover interface queries, how the component shares one host context across its
 * two IPluginBase sub-objects, one-peer connection handling, text messaging through host-made
 * messages, and the bus lists. They also cover the controller class ID, the process setup defaults
 * and the bus arrangement checks. Each test gets a fresh host and two effects, so no state carries
 * over between tests.
 */
#include "vst3/AudioEffect.h"

#include <gtest/gtest.h>

#include "HostObjects.h"
#include "QueryExpectations.h"

namespace {

using namespace vst3test;
using vst3host::HostApplication;
using vst3host::HostMessage;

// Records the texts it receives.
class TextEffect : public AudioEffect {
 public:
  // Stores a copy of each text in arrival order and reports success, so tests can see exactly what
  // notify delivered.
  tresult receiveText(const char* text) override {
    texts.emplace_back(text);
    return kResultOk;
  }
  std::vector<std::string> texts;
};

// Each member is adopted, so it starts holding the only reference. The reference-count checks
// depend on that: the host reads 1 until an effect holds a context, then 2.
class ComponentTest : public ::testing::Test {
 protected:
  IPtr<HostApplication> host = IPtr<HostApplication>::adopt(new HostApplication);
  IPtr<TextEffect> a = IPtr<TextEffect>::adopt(new TextEffect);
  IPtr<TextEffect> b = IPtr<TextEffect>::adopt(new TextEffect);
  // The explicit cast picks the IConnectionPoint base, which gives the same pointer that connect
  // stores and getPeer returns.
  IConnectionPoint* pointOf(TextEffect* e) { return static_cast<IConnectionPoint*>(e); }
};

// Each entry pairs an interface ID with the sub-object pointer it must answer. IPluginBase is
// reached through ComponentBase because the effect holds two IPluginBase bases, so a direct cast
// would be ambiguous.
TEST_F(ComponentTest, AudioEffectAnswersEveryInterfaceWithItsSubObject) {
  TextEffect* e = a.get();
  expectAnswers(static_cast<IAudioProcessor*>(e),
                {{"IAudioProcessor", IAudioProcessor::iid, static_cast<IAudioProcessor*>(e)},
                 {"IProcessContextRequirements", IProcessContextRequirements::iid,
                  static_cast<IProcessContextRequirements*>(e)},
                 {"IComponent", IComponent::iid, static_cast<IComponent*>(e)},
                 {"IPluginBase", IPluginBase::iid, static_cast<IPluginBase*>(static_cast<ComponentBase*>(e))},
                 {"IConnectionPoint", IConnectionPoint::iid, static_cast<IConnectionPoint*>(e)},
                 {"FUnknown", FUnknown::iid, e->unknownCast()},
                 {"IDependent", IDependent::iid, static_cast<IDependent*>(e)}},
                1);
}

// The two IPluginBase sub-objects have different addresses but share one host context. A second
// initialize through the other base is refused. Terminate through either base releases the host
// reference (count 2 to 1) and clears the context, so initialize succeeds again.
TEST_F(ComponentTest, BothPluginBaseSubObjectsReachTheSameInitialize) {
  IPluginBase* viaComponent = static_cast<IComponent*>(a.get());
  IPluginBase* viaBase = static_cast<ComponentBase*>(a.get());
  EXPECT_NE(static_cast<void*>(viaComponent), static_cast<void*>(viaBase));
  EXPECT_EQ(viaComponent->initialize(host->unknownCast()), kResultOk);
  EXPECT_EQ(viaBase->initialize(host->unknownCast()), kResultFalse);  // a context is already held
  EXPECT_EQ(a->getHostContext(), host->unknownCast());
  EXPECT_EQ(host->getRefCount(), 2u);
  EXPECT_EQ(viaBase->terminate(), kResultOk);
  EXPECT_EQ(host->getRefCount(), 1u);
  EXPECT_EQ(viaComponent->initialize(host->unknownCast()), kResultOk);  // allowed again after terminate
}

// Connect refuses null and keeps a reference on the peer (count 1 to 2). It refuses another
// connect while a peer is held, even the same peer. Disconnect refuses any object that is not the
// peer and leaves the peer in place. Only disconnecting the peer itself clears it and drops the
// count back to 1.
TEST_F(ComponentTest, ConnectKeepsOnePeerAndDisconnectOnlyDropsThatPeer) {
  EXPECT_EQ(a->connect(nullptr), kInvalidArgument);
  EXPECT_EQ(a->connect(pointOf(b.get())), kResultOk);
  EXPECT_EQ(b->getRefCount(), 2u);
  EXPECT_EQ(a->connect(pointOf(b.get())), kResultFalse);
  EXPECT_EQ(a->disconnect(pointOf(a.get())), kResultFalse);
  EXPECT_EQ(a->getPeer(), pointOf(b.get()));
  EXPECT_EQ(a->disconnect(pointOf(b.get())), kResultOk);
  EXPECT_EQ(a->getPeer(), nullptr);
  EXPECT_EQ(b->getRefCount(), 1u);
}

// Both effects are linked in each direction, so terminating a has to clear a's link and also make
// b drop its link to a.
TEST_F(ComponentTest, TerminateDisconnectsFromThePeer) {
  a->initialize(host->unknownCast());
  a->connect(pointOf(b.get()));
  b->connect(pointOf(a.get()));
  a->terminate();
  EXPECT_EQ(a->getPeer(), nullptr);
  EXPECT_EQ(b->getPeer(), nullptr);  // the peer was told to disconnect from us
}

// The message is created through the host (messagesCreated goes to 1) and handed to b's notify,
// which passes the text to receiveText.
TEST_F(ComponentTest, TextMessagesTravelThroughTheHostsMessages) {
  a->initialize(host->unknownCast());
  a->connect(pointOf(b.get()));
  // The non-ASCII bytes have to arrive unchanged.
  EXPECT_EQ(a->sendTextMessage("h\xC3\xA9llo"), kResultOk);
  EXPECT_EQ(host->messagesCreated, 1);
  ASSERT_EQ(b->texts.size(), 1u);
  EXPECT_EQ(b->texts[0], "h\xC3\xA9llo");

  // 300 units go in; b receives only the first 255.
  const std::string longText(300, 'x');  // cut to 255 units
  a->sendTextMessage(longText.c_str());
  ASSERT_EQ(b->texts.size(), 2u);
  EXPECT_EQ(b->texts[1], std::string(255, 'x'));
}

// Allocation needs a host context. Sending needs a peer as well, so even an allocated message is
// refused. A null message is refused too.
TEST_F(ComponentTest, MessagingFailsWithoutHostApplicationOrPeer) {
  EXPECT_EQ(a->allocateMessage(), nullptr);  // no context
  EXPECT_EQ(a->sendTextMessage("x"), kResultFalse);
  a->initialize(host->unknownCast());
  EXPECT_EQ(a->sendTextMessage("x"), kResultFalse);  // no peer
  IPtr<IMessage> message = IPtr<IMessage>::adopt(a->allocateMessage());
  ASSERT_TRUE(message);
  EXPECT_EQ(a->sendMessage(message.get()), kResultFalse);
  EXPECT_EQ(a->sendMessage(nullptr), kResultFalse);
}

// Notify refuses null with kInvalidArgument. A message whose ID is not "TextMessage" is refused
// even when it carries a "Text" attribute. A "TextMessage" with no Text attribute is also refused.
// In none of these cases is receiveText reached.
TEST_F(ComponentTest, NotifyAnswersOnlyTextMessages) {
  EXPECT_EQ(b->notify(nullptr), kInvalidArgument);
  IPtr<HostMessage> other = IPtr<HostMessage>::adopt(new HostMessage);
  other->setMessageID("Other");
  other->getAttributes()->setInt("Text", 5);
  EXPECT_EQ(b->notify(other.get()), kResultFalse);
  IPtr<HostMessage> textWithoutText = IPtr<HostMessage>::adopt(new HostMessage);
  textWithoutText->setMessageID("TextMessage");
  EXPECT_EQ(b->notify(textWithoutText.get()), kResultFalse);
  EXPECT_TRUE(b->texts.empty());
}

// Buses are kept per media type and direction. A media type the component does not know reports 0
// buses.
TEST_F(ComponentTest, BusListsAnswerCountsInfoAndActivation) {
  a->addAudioOutput(u"Stereo Output", SpeakerArr::kStereo);
  a->addEventInput(u"MIDI Input", 16);
  EXPECT_EQ(a->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(a->getBusCount(kAudio, kInput), 0);
  EXPECT_EQ(a->getBusCount(kEvent, kInput), 1);
  EXPECT_EQ(a->getBusCount(7, kInput), 0);

  BusInfo info{};
  ASSERT_EQ(a->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
  EXPECT_EQ(info.mediaType, kAudio);
  EXPECT_EQ(info.direction, kOutput);
  EXPECT_EQ(info.channelCount, 2);
  EXPECT_EQ(std::u16string(info.name), u"Stereo Output");
  EXPECT_EQ(info.busType, kMain);
  EXPECT_EQ(info.flags, BusInfo::kDefaultActive);
  ASSERT_EQ(a->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
  EXPECT_EQ(info.channelCount, 16);

  struct Bad {
    MediaType type;
    BusDirection dir;
    int32 index;
  } bad[] = {{kAudio, kOutput, -1}, {kAudio, kOutput, 1}, {kAudio, kInput, 0}, {5, kInput, 0}, {kEvent, 9, 0}};
  for (const Bad& c : bad) {
    EXPECT_EQ(a->getBusInfo(c.type, c.dir, c.index, info), kInvalidArgument) << c.index;
    EXPECT_EQ(a->activateBus(c.type, c.dir, c.index, true), kInvalidArgument) << c.index;
  }
  // An added bus starts inactive even though its info reports the kDefaultActive flag.
  EXPECT_FALSE(a->busList(kAudio, kOutput)->at(0).active);
  EXPECT_EQ(a->activateBus(kAudio, kOutput, 0, true), kResultTrue);
  EXPECT_TRUE(a->busList(kAudio, kOutput)->at(0).active);

  // Terminate empties the bus lists.
  a->initialize(host->unknownCast());
  a->terminate();
  EXPECT_EQ(a->getBusCount(kAudio, kOutput), 0);
}

// A 130-unit name fills all 128 units of the name field with name characters, so no terminator
// fits inside it.
TEST_F(ComponentTest, BusNamesFillTheWholeField) {
  a->addAudioOutput(std::u16string(130, u'n'), SpeakerArr::kMono);
  BusInfo info{};
  a->getBusInfo(kAudio, kOutput, 0, info);
  EXPECT_EQ(info.channelCount, 1);
  EXPECT_EQ(std::u16string(info.name, 128), std::u16string(128, u'n'));
}

// No class ID is reported until one is set; after that, the ID is copied out as given. I/O modes
// and routing are unsupported.
TEST_F(ComponentTest, ControllerClassIdIsAnsweredOnlyWhenSet) {
  TUID cid = {};
  EXPECT_EQ(a->getControllerClassId(cid), kResultFalse);
  const InterfaceId id = makeId(0x3B57678B, 0x49484734, 0xA76756FC, 0xF0F5EDA7);
  a->setControllerClass(id);
  EXPECT_EQ(a->getControllerClassId(cid), kResultTrue);
  EXPECT_TRUE(idEqual(cid, id));
  EXPECT_EQ(a->setIoMode(kAdvanced), kNotImplemented);
  RoutingInfo in{}, out{};
  EXPECT_EQ(a->getRoutingInfo(in, out), kNotImplemented);
}

// The defaults are 1024 samples per block, realtime mode, 44100 Hz, 32-bit samples only, no tail,
// no latency and no process context requirements.
TEST_F(ComponentTest, AudioEffectDefaultsAndSetup) {
  EXPECT_EQ(a->processSetup().maxSamplesPerBlock, 1024);
  EXPECT_EQ(a->processSetup().processMode, kRealtime);
  EXPECT_EQ(a->processSetup().sampleRate, 44100.0);
  EXPECT_EQ(a->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(a->canProcessSampleSize(kSample64), kResultFalse);
  EXPECT_EQ(a->getTailSamples(), kNoTail);
  EXPECT_EQ(a->getLatencySamples(), 0u);
  EXPECT_EQ(a->getProcessContextRequirements(), 0u);

  ProcessSetup setup64{kOffline, kSample64, 512, 48000.0};
  // The 48000 Hz rate is kept even though the 64-bit request is refused; the stored sample size
  // stays 32-bit.
  EXPECT_EQ(a->setupProcessing(setup64), kResultFalse);
  EXPECT_EQ(a->processSetup().sampleRate, 48000.0);  // stored before the size is refused
  EXPECT_EQ(a->processSetup().symbolicSampleSize, kSample32);
  ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
  EXPECT_EQ(a->setupProcessing(setup), kResultOk);
  EXPECT_EQ(a->processSetup().maxSamplesPerBlock, 256);
}

// A negative count is invalid. An input count of 1 fails because there are no input buses. A null
// array with count 0 is accepted and the stereo output becomes mono. Out-of-range queries, and a
// null array with a nonzero count, give kInvalidArgument.
TEST_F(ComponentTest, SetBusArrangementsChecksCountsAgainstTheBuses) {
  a->addAudioOutput(u"Out", SpeakerArr::kStereo);
  SpeakerArrangement mono = SpeakerArr::kMono;
  SpeakerArrangement stereo = SpeakerArr::kStereo;
  EXPECT_EQ(a->setBusArrangements(&stereo, -1, &stereo, 1), kInvalidArgument);
  EXPECT_EQ(a->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);  // no input bus
  EXPECT_EQ(a->setBusArrangements(nullptr, 0, &mono, 1), kResultTrue);
  SpeakerArrangement arr = 0;
  EXPECT_EQ(a->getBusArrangement(kOutput, 0, arr), kResultTrue);
  EXPECT_EQ(arr, SpeakerArr::kMono);
  EXPECT_EQ(a->getBusArrangement(kOutput, 1, arr), kInvalidArgument);
  EXPECT_EQ(a->getBusArrangement(kInput, 0, arr), kInvalidArgument);
  EXPECT_EQ(a->setBusArrangements(nullptr, 0, nullptr, 1), kInvalidArgument);
}

}  // namespace
