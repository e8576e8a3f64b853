// The processor's start-up, bus arrangements, processing set-up and the handshake that
// hands the controller this instance's gateway.
#include "PlugProcessor.h"

#include <string>

#include "BoundaryGuard.h"
#include "HolderRegistry.h"
#include "PlugIds.h"
#include "SampleRateRange.h"
#include "vst3/IMessage.h"
#include "vst3/Strings.h"

namespace zelvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Both helpers pass a level to logLine: 1 for progress notes and 2 for refusals and failures.
void logInfo(const char* text) { OVKAWrapper::logLine(text, 1); }
void logError(const std::string& text) { OVKAWrapper::logLine(text.c_str(), 2); }

// Everything convertProcessContext reads; hosts may leave out what is not asked for.
constexpr uint32 kContextNeeds =
    IProcessContextRequirements::kNeedSystemTime | IProcessContextRequirements::kNeedProjectTimeMusic |
    IProcessContextRequirements::kNeedBarPositionMusic | IProcessContextRequirements::kNeedCycleMusic |
    IProcessContextRequirements::kNeedSamplesToNextClock | IProcessContextRequirements::kNeedTempo |
    IProcessContextRequirements::kNeedTimeSignature | IProcessContextRequirements::kNeedTransportState;

}  // namespace

// Ignores every argument and answers kHostAnswerHandled. initialize registers it only while
// init_internal runs.
int32_t processorHostOpcode(int32_t, void*, void*, int32_t, int32_t, int32_t, float, void*) {
  return kHostAnswerHandled;
}

// Names the controller class the host pairs with this processor and asks for every context field
// convertProcessContext reads. The reserve matters because appendPending treats pending_'s
// capacity, at least kCapacity, as a fixed limit, so the vector never reallocates on the audio
// thread.
PlugProcessor::PlugProcessor() {
  setControllerClass(kControllerClassId);
  setProcessContextRequirements(kContextNeeds);
  pending_.reserve(EngineEventBuffer::kCapacity);
}

// Leaves the registry before any member is released, then frees members in the order the header
// declares.
PlugProcessor::~PlugProcessor() {
  HolderRegistry::remove(this);
  pending_ = {};
  transport.reset();
  wrapper.reset();
}

FUnknown* PlugProcessor::createInstance(void*) {
  // The new object is cast through IAudioProcessor so its two bases give one unambiguous FUnknown
  // path. If construction throws, the host gets nullptr.
  return noThrow(static_cast<FUnknown*>(nullptr), [] { return static_cast<IAudioProcessor*>(new PlugProcessor); });
}

tresult PlugProcessor::initialize(FUnknown* context) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    // The base must initialize before the holder is registered, so a failed base start leaves no
    // registry entry.
    if (AudioEffect::initialize(context) != kResultOk) return kResultFalse;
    HolderRegistry::add(this);

    if (IPtr<IHostApplication> host = IPtr<IHostApplication>::adopt(queryAs<IHostApplication>(context))) {
      String128 name{};
      if (host->getName(name) == kResultOk) {
        name[127] = 0;  // a host that fills all 128 units gets no terminating zero
        // A host that gives no name, or any name other than the one compared here, leaves the flag
        // at 1. Only an exact match turns note ids off in convertInputEvents.
        hostIsNotReason_ = utf16ToUtf8(name) != "Reason";
      }
    }

    wrapper = std::make_unique<OVKAWrapper>(kProductDescriptor.parameterCount);
    wrapper->setHostKind(HOST_KIND_VST3);
    transport = std::make_unique<HostTransport>();
    // The callback is registered only around init_internal. It is removed right after a successful
    // start, and on failure the wrapper that held it is destroyed.
    wrapper->setHostCallback(&processorHostOpcode, this, 0x70);
    // Starts the engine at 44100 Hz and 1024 frames. setupProcessing later passes the host's real
    // rate and block size to startProcessing.
    if (!wrapper->init_internal(44100, 1024, &kProductDescriptor, false)) {
      wrapper.reset();
      return kResultFalse;
    }
    wrapper->unregisterHostCallback(&processorHostOpcode, this);

    // Buses are declared only after the engine started, so a failed start declares none. The input
    // bus exists only for products that take audio, while every product gets one stereo output and
    // a 16-channel event input.
    if (kProductDescriptor.audioInput) addAudioInput(u"Stereo Input", SpeakerArr::kStereo);
    addAudioOutput(u"Stereo Output", SpeakerArr::kStereo);
    addEventInput(u"MIDI Input", 16);
    return kResultOk;
  });
}

tresult PlugProcessor::terminate() {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    // Flushes the audio thread's counters to the log before the base tears down.
    reportAudioThread();
    return AudioEffect::terminate();
  });
}

tresult PlugProcessor::setActive(TBool state) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    // Counters are flushed on every activation change, in either direction.
    reportAudioThread();
    return AudioEffect::setActive(state);
  });
}

void PlugProcessor::reportAudioThread() {
  // Caught exceptions are always logged. Without a wrapper, nothing else is reported.
  logCaughtExceptions();
  if (!wrapper) return;
  AudioThreadReport& report = wrapper->audioReport();
  AudioThreadReport::logCount("setProcessing(true)", report.processingStarts);
  AudioThreadReport::logCount("setProcessing(false)", report.processingStops);
  report.logDroppedEvents();
  wrapper->logAudioThreadErrors();
}

tresult PlugProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) {
    return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    // Exactly one output bus is accepted, whatever the inputs.
    if (!wrapper || numOuts != 1 || !outputs) return kResultFalse;
    // The instrument's own layout: hosts confirm it routinely, and nothing changes.
    if (numIns == 0 && !kProductDescriptor.audioInput) {
      if (outputs[0] != SpeakerArr::kStereo) return kResultFalse;
      logInfo("setBusArrangements kStereo");
      return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
    }
    // An effect layout needs one input whose arrangement equals the output's. For example, mono in
    // with stereo out is refused here.
    if (numIns != 1 || !inputs || inputs[0] != outputs[0]) return kResultFalse;
    uint64_t channels = 0;
    if (inputs[0] == SpeakerArr::kStereo) {
      logInfo("setBusArrangements kStereo");
      channels = 2;
    } else if (inputs[0] == SpeakerArr::kMono) {
      logInfo("setBusArrangements kMono");
      channels = 1;
    } else {
      logInfo("setBusArrangements other");
      return kResultFalse;
    }
    // Uses the last rate and block size from setupProcessing (44100 and 2048 before any call) and
    // the same channel count in both directions.
    wrapper->setIOConfiguration(sampleRate_, static_cast<uint64_t>(maxBlockSize_), channels, channels);
    return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
  });
}

tresult PlugProcessor::setupProcessing(ProcessSetup& setup) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult { return setupProcessingUnguarded(setup); });
}

tresult PlugProcessor::setupProcessingUnguarded(ProcessSetup& setup) {
  if (!wrapper) return kResultFalse;
  logInfo("setupProcessing");
  if (!isPlayableSampleRate(setup.sampleRate)) {
    logError("setupProcessing: " + sampleRateRefusal(setup.sampleRate));
    return kResultFalse;
  }
  // A zero or negative maximum block is refused before it can reach maxBlockSize_.
  if (setup.maxSamplesPerBlock <= 0) {
    logError("setupProcessing: the host gave no block size");
    return kResultFalse;
  }
  // The rate is truncated to whole hertz: 44100.5 becomes 44100.
  sampleRate_ = static_cast<uint64_t>(setup.sampleRate);
  maxBlockSize_ = setup.maxSamplesPerBlock;
  ProcessSetupRecord record;
  // Every mode other than realtime, such as offline or prefetch, is passed as true.
  const bool started = wrapper->startProcessing(static_cast<int32_t>(sampleRate_), maxBlockSize_,
                                                setup.processMode != kRealtime, &record);
  // Reported before the result is checked, so a failed start's audio-thread errors reach the log
  // too.
  reportAudioThread();
  if (!started) return kResultFalse;
  return AudioEffect::setupProcessing(setup);
}

tresult PlugProcessor::setProcessing(TBool state) {
  if (wrapper) {
    AudioThreadReport& report = wrapper->audioReport();
    report.count(state ? report.processingStarts : report.processingStops);
  }
  // Always answers kResultOk, even without a wrapper, so the host never sees processing refused.
  return kResultOk;
}

uint32 PlugProcessor::getLatencySamples() {
  return noThrow(uint32{0}, [&]() -> uint32 {
    if (!wrapper) return 0;
    ProcessSetupRecord record;
    // The engine fills a whole ProcessSetupRecord, but only its latency is reported.
    wrapper->getLatency(&record);
    return record.latency;
  });
}

tresult PlugProcessor::connect(IConnectionPoint* other) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    // The handle is sent whatever the base connect answers, and the base's result is passed back.
    const tresult result = AudioEffect::connect(other);
    sendHandle();
    return result;
  });
}

tresult PlugProcessor::receiveText(const char*) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    // Any text, whatever it says, makes the processor send its handle again.
    sendHandle();
    return kResultOk;
  });
}

void PlugProcessor::sendHandle() {
  IPtr<IMessage> message = IPtr<IMessage>::adopt(allocateMessage());
  // When no message can be allocated, nothing is sent.
  if (!message) return;
  message->setMessageID("CadenzoHandle");
  if (IAttributeList* attributes = message->getAttributes())
    attributes->setInt("No", static_cast<int64>(reinterpret_cast<intptr_t>(static_cast<OVKAWrapperHolder*>(this))));
  sendMessage(message.get());
}

}  // namespace zelvane
