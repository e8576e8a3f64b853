// The processor's start-up, buses, bus arrangements, processing set-up, latency, context
// requirements and the handshake message that carries its gateway to the controller.
#include <algorithm>
#include <cmath>
#include <new>

#include "Vst3Fixture.h"
#include "vst3/Strings.h"

using namespace vst3_test;
using namespace zelvane;
using scripted_engine::script;

namespace {

// Each test calls create() itself, because some of them have to change the engine's script or the
// sandbox first.
class Processor : public Vst3Fixture {};

// The instrument declares no audio input, one stereo main output that is active by default, and
// one event input with 16 channels.
TEST_F(Processor, StartsTheEngineAndDeclaresTheInstrumentBuses) {
  ASSERT_TRUE(create());
  IComponent* component = plug.component();
  EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
  ASSERT_EQ(component->getBusCount(kAudio, kOutput), 1);
  ASSERT_EQ(component->getBusCount(kEvent, kInput), 1);
  EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);

  BusInfo audio{};
  ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, audio), kResultOk);
  EXPECT_EQ(utf16ToUtf8(audio.name), "Stereo Output");
  EXPECT_EQ(audio.channelCount, 2);
  EXPECT_EQ(audio.busType, kMain);
  EXPECT_EQ(audio.flags & BusInfo::kDefaultActive, BusInfo::kDefaultActive);
  BusInfo midi{};
  ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, midi), kResultOk);
  EXPECT_EQ(utf16ToUtf8(midi.name), "MIDI Input");
  EXPECT_EQ(midi.channelCount, 16);

  ASSERT_NE(processor()->wrapper, nullptr);
  EXPECT_NE(processor()->wrapper->engineInstance(), nullptr);
  EXPECT_EQ(processor()->wrapper->hostKind(), HOST_KIND_VST3);
  EXPECT_NE(processor()->transport, nullptr);
  // The start-up callback is gone once the engine runs; the controller's took its place.
  ASSERT_EQ(script().instances.size(), 1u);
  EXPECT_NE(script().instances[0]->callback, &processorHostOpcode);
  EXPECT_FALSE(processor()->hostIsReason());
}

TEST_F(Processor, NamesTheControllerClass) {
  ASSERT_TRUE(create());
  TUID cid{};
  ASSERT_EQ(plug.component()->getControllerClassId(cid), kResultTrue);
  EXPECT_TRUE(idEqual(cid, kControllerClassId));
  EXPECT_NE(plug.controller(), nullptr);
}

TEST_F(Processor, WithoutAnEngineStartUpFailsAndLaterCallsAnswerFalse) {
  // Points the engine path at a file that does not exist, so starting the engine fails.
  sandbox.setEnginePath(sandbox.file("missing-engine.so"));
  IPtr<IComponent> component;
  void* obj = nullptr;
  // Built through the factory rather than create(), so that initialize's refusal can be seen and
  // the component can still be examined afterwards.
  ASSERT_EQ(factory->createInstance(kProcessorClassId.data(), IComponent::iid.data(), &obj), kResultOk);
  component = IPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
  {
    gateway_test::BoxCapture boxes;
    EXPECT_EQ(component->initialize(hostApp->unknownCast()), kResultFalse);
  }
  auto* proc = static_cast<PlugProcessor*>(component.get());
  EXPECT_EQ(proc->wrapper, nullptr);
  // The transport exists even when the engine failed to start; every later call below runs without
  // a wrapper and must answer false, 0 or silence.
  EXPECT_NE(proc->transport, nullptr);
  EXPECT_EQ(component->getBusCount(kAudio, kOutput), 0);
  ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
  EXPECT_EQ(proc->setupProcessing(setup), kResultFalse);
  EXPECT_EQ(proc->getLatencySamples(), 0u);
  SpeakerArrangement stereo = SpeakerArr::kStereo;
  EXPECT_EQ(proc->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
  IPtr<vst3host::MemoryStream> stream = IPtr<vst3host::MemoryStream>::adopt(new vst3host::MemoryStream);
  EXPECT_EQ(proc->getState(stream.get()), kResultFalse);
  // A host that processes anyway gets silence, not a crash.
  std::vector<float> left(16, 1.0f), right(16, 1.0f);
  float* channels[2] = {left.data(), right.data()};
  AudioBusBuffers out{};
  out.numChannels = 2;
  out.channelBuffers32 = channels;
  ProcessData data{};
  data.numSamples = 16;
  data.numOutputs = 1;
  data.outputs = &out;
  EXPECT_EQ(proc->process(data), kResultOk);
  EXPECT_EQ(left, std::vector<float>(16, 0.0f));
  // This component is not the fixture's plug, so it has to be terminated here.
  component->terminate();
}

class ReasonHost : public Vst3Fixture {
 protected:
  ReasonHost() : Vst3Fixture(u"Reason") {}
};

TEST_F(ReasonHost, IsRecognisedByItsExactName) {
  ASSERT_TRUE(create());
  EXPECT_TRUE(processor()->hostIsReason());
}

class NearlyReasonHost : public Vst3Fixture {
 protected:
  // Differs from "Reason" only in the case of one letter, so the host name must match exactly,
  // case included.
  NearlyReasonHost() : Vst3Fixture(u"reason") {}
};

TEST_F(NearlyReasonHost, IsNotReason) {
  ASSERT_TRUE(create());
  EXPECT_FALSE(processor()->hostIsReason());
}

struct ArrangementCase {
  const char* name;
  std::vector<SpeakerArrangement> inputs;
  std::vector<SpeakerArrangement> outputs;
  tresult result;
  int ioChannels;        // channels sent to the engine; -1: no engine call
  const char* logLine;   // nullptr: none
};

// Stereo plus two more speaker bits: an arrangement that is neither mono nor stereo, which the log
// line names "other".
constexpr SpeakerArrangement kSurround = SpeakerArr::kStereo | (1 << 2) | (1 << 3);

TEST_F(Processor, BusArrangements) {
  // Only the instrument's own layout, no inputs and one stereo output, is accepted. Equal mono or
  // stereo pairs still send their channel count to the engine before the base refuses them, and
  // only the arrangements that reach that point write a log line.
  const ArrangementCase cases[] = {
      {"instrument layout", {}, {SpeakerArr::kStereo}, kResultTrue, -1, "setBusArrangements kStereo"},
      {"instrument layout, mono out", {}, {SpeakerArr::kMono}, kResultFalse, -1, nullptr},
      {"two outputs", {}, {SpeakerArr::kStereo, SpeakerArr::kStereo}, kResultFalse, -1, nullptr},
      // There is no input bus to take the arrangement, so the base refuses it.
      {"stereo in and out", {SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultFalse, 2, "setBusArrangements kStereo"},
      {"mono in and out", {SpeakerArr::kMono}, {SpeakerArr::kMono}, kResultFalse, 1, "setBusArrangements kMono"},
      {"unequal", {SpeakerArr::kStereo}, {SpeakerArr::kMono}, kResultFalse, -1, nullptr},
      {"other", {kSurround}, {kSurround}, kResultFalse, -1, "setBusArrangements other"},
      {"no output", {SpeakerArr::kStereo}, {}, kResultFalse, -1, nullptr},
  };
  ASSERT_TRUE(create());
  for (const ArrangementCase& c : cases) {
    SCOPED_TRACE(c.name);
    script().calls.clear();
    // The log size is taken for each case, so each case is checked only for the lines it adds.
    const size_t logBefore = logEntries().size();
    std::vector<SpeakerArrangement> ins = c.inputs, outs = c.outputs;
    EXPECT_EQ(plug.processor()->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                                   static_cast<int32>(outs.size())),
              c.result);
    const auto configs = script().callsOf(ENGINE_OP_SET_IO_CONFIG);
    if (c.ioChannels < 0) {
      EXPECT_TRUE(configs.empty());
    } else {
      ASSERT_EQ(configs.size(), 1u);
      const auto config = configs[0].recordAs<IOConfiguration>();
      EXPECT_EQ(config.inputChannels, uint64_t(c.ioChannels));
      EXPECT_EQ(config.outputChannels, uint64_t(c.ioChannels));
      // No setupProcessing has run yet, so the configuration carries a rate of 44100 and a block
      // size of 2048.
      EXPECT_EQ(config.sampleRate, 44100u);
      EXPECT_EQ(config.maxBlockSize, 2048u);
    }
    const auto log = logEntries();
    if (c.logLine) {
      ASSERT_EQ(log.size(), logBefore + 1);
      EXPECT_EQ(log.back(), std::string("I:") + c.logLine);
    } else {
      EXPECT_EQ(log.size(), logBefore);
    }
  }
  // After all the refused arrangements the output bus still reports stereo.
  SpeakerArrangement arrangement = 0;
  EXPECT_EQ(plug.processor()->getBusArrangement(kOutput, 0, arrangement), kResultTrue);
  EXPECT_EQ(arrangement, SpeakerArr::kStereo);
}

TEST_F(Processor, BusArrangementsUseTheStoredSetUp) {
  ASSERT_TRUE(create());
  // The fractional rate is cut, not rounded: 48000.9 reaches the engine as 48000, while the block
  // size of 333 passes through unchanged.
  ProcessSetup setup{kRealtime, kSample32, 333, 48000.9};
  ASSERT_EQ(plug.processor()->setupProcessing(setup), kResultOk);
  script().calls.clear();
  SpeakerArrangement mono = SpeakerArr::kMono;
  plug.processor()->setBusArrangements(&mono, 1, &mono, 1);
  const auto configs = script().callsOf(ENGINE_OP_SET_IO_CONFIG);
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0].recordAs<IOConfiguration>().sampleRate, 48000u);
  EXPECT_EQ(configs[0].recordAs<IOConfiguration>().maxBlockSize, 333u);
}

TEST_F(Processor, SetupProcessingStartsTheEngineEachTime) {
  ASSERT_TRUE(create());
  struct {
    int32 mode;
    double rate;
    int32 block;
    int32 offline;
  } const cases[] = {{kRealtime, 48000.7, 256, 0}, {kOffline, 96000.0, 1024, 1}, {kPrefetch, 44100.0, 64, 1}};
  for (const auto& c : cases) {
    script().calls.clear();
    ProcessSetup setup{c.mode, kSample32, c.block, c.rate};
    EXPECT_EQ(plug.processor()->setupProcessing(setup), kResultOk);
    // Every call, not only the first, sends the rate and block size and then starts processing, in
    // that order.
    EXPECT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_SET_RATE_AND_BLOCK, ENGINE_OP_START_PROCESSING}));
    const auto rate = script().callsOf(ENGINE_OP_SET_RATE_AND_BLOCK);
    // The rate is sent as an integer cut toward zero, so 48000.7 becomes 48000.
    EXPECT_EQ(rate[0].i1, static_cast<int32_t>(c.rate));
    EXPECT_EQ(rate[0].s1, c.block);
    const auto start = script().callsOf(ENGINE_OP_START_PROCESSING);
    EXPECT_EQ(start[0].i1, c.offline);
    EXPECT_EQ(start[0].recordAs<ProcessSetupRecord>().marker, 2124u);
  }
  EXPECT_EQ(logEntries().back(), "I:setupProcessing");
}

TEST_F(Processor, FailedEngineStartAnswersFalse) {
  ASSERT_TRUE(create());
  script().fail(ENGINE_OP_START_PROCESSING, 5);
  ProcessSetup setup{kRealtime, kSample32, 256, 44100.0};
  EXPECT_EQ(plug.processor()->setupProcessing(setup), kResultFalse);
}

// Hosts may call setProcessing on their audio thread: it is counted, and the count is
// written by the next control call.
TEST_F(Processor, SetProcessingMakesNoEngineCallAndNoLogLine) {
  ASSERT_TRUE(create());
  script().calls.clear();
  const size_t lines = logEntries().size();
  // Three calls, two of them true; the counts are kept and written together by the following
  // setActive as "(2 times)" and "(1 time)".
  EXPECT_EQ(plug.processor()->setProcessing(true), kResultOk);
  EXPECT_EQ(plug.processor()->setProcessing(false), kResultOk);
  EXPECT_EQ(plug.processor()->setProcessing(true), kResultOk);
  EXPECT_TRUE(script().calls.empty());
  EXPECT_EQ(logEntries().size(), lines);
  EXPECT_EQ(plug.component()->setActive(false), kResultOk);
  const auto log = logEntries();
  EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(lines), log.end()),
            (std::vector<std::string>{"I:setProcessing(true) (2 times)", "I:setProcessing(false) (1 time)"}));
}

// Rates the instrument does not play at are refused before the engine hears of them,
// with the reason in the log.
TEST_F(Processor, SetupProcessingRefusesRatesOutsideTheRange) {
  ASSERT_TRUE(create());
  // Rates below 8000 Hz, above 384000 Hz, negative or NaN must all be refused before any engine
  // call is made.
  for (const double rate : {1.0, 50.0, 1234.5678, 7999.5, 384001.0, -44100.0, std::nan("")}) {
    script().calls.clear();
    // A block size of 8192 reaches the engine in the exception test below, so only the rate can
    // cause the refusal here.
    ProcessSetup setup{kRealtime, kSample32, 8192, rate};
    EXPECT_EQ(plug.processor()->setupProcessing(setup), kResultFalse) << rate;
    EXPECT_TRUE(script().calls.empty()) << rate;
  }
  const auto log = logEntries();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "E:setupProcessing: the instrument plays at 8000 to 384000 Hz, not at 1234.5678 Hz"),
            log.end());
  // A block size of 0 is refused even at a rate inside the range.
  ProcessSetup none{kRealtime, kSample32, 0, 48000.0};
  EXPECT_EQ(plug.processor()->setupProcessing(none), kResultFalse) << "no block size";
  // Both ends of the range are accepted.
  for (const double rate : {8000.0, 384000.0}) {
    ProcessSetup setup{kRealtime, kSample32, 512, rate};
    EXPECT_EQ(plug.processor()->setupProcessing(setup), kResultOk) << rate;
  }
}

// An engine, or the plug-in itself, that fails with an exception must not take the host
// down: the call answers its failure, and a later control call says so in the log.
TEST_F(Processor, AnExceptionNeverReachesTheHost) {
  ASSERT_TRUE(create());
  // Throws from inside the engine's answer, where an exception would otherwise travel back through
  // the plug-in to the host.
  const auto thrower = [](const scripted_engine::Call&) -> int32_t { throw std::bad_alloc(); };
  script().opcodeAnswers[ENGINE_OP_START_PROCESSING] = thrower;
  ProcessSetup setup{kRealtime, kSample32, 8192, 44100.0};
  EXPECT_EQ(plug.processor()->setupProcessing(setup), kResultFalse);
  // The thrower is removed so that start can succeed before the next two throwing calls.
  script().opcodeAnswers.erase(ENGINE_OP_START_PROCESSING);
  ASSERT_TRUE(plug.start(44100.0, 512));
  script().opcodeAnswers[ENGINE_OP_PROCESS] = thrower;
  EXPECT_EQ(plug.process(64), kResultFalse);
  script().opcodeAnswers[ENGINE_OP_GET_CHUNK] = thrower;
  std::vector<uint8> state;
  EXPECT_FALSE(plug.saveState(state));
  plug.stop();
  // Each written by the next control call after it.
  const auto log = logEntries();
  // Each of the three failures is logged once with "(1 time)", because each is written by the next
  // control call before another failure can add to its count.
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "E:a call from the host failed inside the plug-in and was answered as refused (1 time)"),
            3);
}

TEST_F(Processor, LatencyComesFromTheEngine) {
  // Set before create, so the engine reports this latency from the plug-in's first query onwards.
  script().latency = 123;
  ASSERT_TRUE(create());
  EXPECT_EQ(plug.processor()->getLatencySamples(), 123u);
  // No tail is reported, and 64-bit samples are refused.
  EXPECT_EQ(plug.processor()->getTailSamples(), 0u);
  EXPECT_EQ(plug.processor()->canProcessSampleSize(kSample64), kResultFalse);
}

TEST_F(Processor, AsksForTheTransportFieldsItReads) {
  ASSERT_TRUE(createAndStart());
  // Masking with needed checks that all six flags are requested; other flags may be requested as
  // well.
  const uint32 needed = IProcessContextRequirements::kNeedTempo | IProcessContextRequirements::kNeedProjectTimeMusic |
                        IProcessContextRequirements::kNeedBarPositionMusic |
                        IProcessContextRequirements::kNeedTimeSignature |
                        IProcessContextRequirements::kNeedTransportState | IProcessContextRequirements::kNeedCycleMusic;
  EXPECT_EQ(plug.contextRequirements() & needed, needed);
}

// A peer that keeps the handle of every "CadenzoHandle" message it receives.
class HandleReceiver : public ImplementsInterfaces<IConnectionPoint> {
 public:
  tresult connect(IConnectionPoint*) override { return kResultOk; }
  tresult disconnect(IConnectionPoint*) override { return kResultOk; }
  // Only a "CadenzoHandle" message that carries an integer "No" attribute is kept; any other
  // message is answered kResultFalse.
  tresult notify(IMessage* message) override {
    if (std::string(message->getMessageID()) != "CadenzoHandle") return kResultFalse;
    int64 value = 0;
    if (message->getAttributes()->getInt("No", value) != kResultOk) return kResultFalse;
    handles.push_back(value);
    return kResultOk;
  }
  std::vector<int64> handles;
};

TEST_F(Processor, SendsItsHolderOnConnectAndOnEveryTextMessage) {
  IPtr<HandleReceiver> peer = IPtr<HandleReceiver>::adopt(new HandleReceiver);
  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(kProcessorClassId.data(), IComponent::iid.data(), &obj), kResultOk);
  IPtr<IComponent> component = IPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
  ASSERT_EQ(component->initialize(hostApp->unknownCast()), kResultOk);
  auto* proc = static_cast<PlugProcessor*>(component.get());
  // The expected handle is the address of the processor's OVKAWrapperHolder base, which under
  // multiple inheritance may differ from the component's own address.
  const auto expected = static_cast<int64>(reinterpret_cast<intptr_t>(static_cast<OVKAWrapperHolder*>(proc)));

  // Connecting sends the handle straight away.
  EXPECT_EQ(proc->connect(peer.get()), kResultOk);
  ASSERT_EQ(peer->handles, std::vector<int64>{expected});
  // Every text message, whatever its content, sends the handle once more.
  EXPECT_EQ(proc->receiveText("CadenzoController"), kResultOk);
  EXPECT_EQ(proc->receiveText("anything"), kResultOk);
  EXPECT_EQ(peer->handles, (std::vector<int64>{expected, expected, expected}));
  proc->disconnect(peer.get());
  component->terminate();
}

TEST_F(Processor, HandleReachesTheControllerThroughTheHost) {
  ASSERT_TRUE(create());
  // The proxy records which message IDs it passed on, so this shows that the handle crosses the
  // host's connection to the controller.
  ASSERT_NE(plug.processorProxy(), nullptr);
  const auto& ids = plug.processorProxy()->forwardedIds;
  EXPECT_NE(std::find(ids.begin(), ids.end(), "CadenzoHandle"), ids.end());
}

}  // namespace
