/*
 * Implements the audio processor base on top of Component's bus lists: the add helpers append a
 * bus through one shared helper and fill in the audio or event part, host calls read and overwrite
 * audio arrangements, and setupProcessing stores the host's set-up for later reads through
 * processSetup(). Buses must be added before the host queries counts or arrangements, because
 * every query goes to those same lists.
 */
#include "AudioEffect.h"

namespace Steinberg::Vst {

namespace {

// Returns a reference into the vector, so it stays valid only until the next bus is added to the
// same list and the vector may reallocate.
Bus& appendBus(std::vector<Bus>& list, std::u16string_view name, BusType type, uint32 flags) {
  Bus& bus = list.emplace_back();
  bus.name = name;
  bus.busType = type;
  bus.flags = flags;
  return bus;
}

}  // namespace

// Holds realtime mode, 32-bit samples, 1024-sample blocks and 44100 Hz until setupProcessing
// replaces them.
AudioEffect::AudioEffect() : processSetup_{kRealtime, kSample32, 1024, 44100.0} {}

tresult AudioEffect::queryInterface(const TUID queried, void** obj) {
  // The audio interfaces are checked first; any other id falls through to IComponent, then to
  // IPluginBase and IConnectionPoint, then to FUnknown and IDependent.
  if (answerInterface<IAudioProcessor, IProcessContextRequirements>(this, queried, obj))
    return kResultOk;
  return Component::queryInterface(queried, obj);
}

Bus& AudioEffect::addAudioInput(std::u16string_view name, SpeakerArrangement arr, BusType type,
                                uint32 flags) {
  Bus& bus = appendBus(*busList(kAudio, kInput), name, type, flags);
  bus.arrangement = arr;
  return bus;
}

Bus& AudioEffect::addAudioOutput(std::u16string_view name, SpeakerArrangement arr, BusType type,
                                 uint32 flags) {
  Bus& bus = appendBus(*busList(kAudio, kOutput), name, type, flags);
  bus.arrangement = arr;
  return bus;
}

Bus& AudioEffect::addEventInput(std::u16string_view name, int32 channels, BusType type,
                                uint32 flags) {
  Bus& bus = appendBus(*busList(kEvent, kInput), name, type, flags);
  bus.eventChannels = channels;
  return bus;
}

Bus& AudioEffect::addEventOutput(std::u16string_view name, int32 channels, BusType type,
                                 uint32 flags) {
  Bus& bus = appendBus(*busList(kEvent, kOutput), name, type, flags);
  bus.eventChannels = channels;
  return bus;
}

tresult AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                        SpeakerArrangement* outputs, int32 numOuts) {
  // Counts are checked before any bus is touched, so a rejected call changes nothing.
  if (numIns < 0 || numOuts < 0) return kInvalidArgument;
  if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
  std::vector<Bus>& ins = *busList(kAudio, kInput);
  std::vector<Bus>& outs = *busList(kAudio, kOutput);
  // Asking for more arrangements than there are buses is refused whole, while fewer only overwrite
  // the first buses. With two input buses and numIns 1, bus 0 takes inputs[0] and bus 1 keeps its
  // arrangement.
  if (numIns > static_cast<int32>(ins.size()) || numOuts > static_cast<int32>(outs.size()))
    return kResultFalse;
  for (int32 i = 0; i < numIns; ++i) ins[i].arrangement = inputs[i];
  for (int32 i = 0; i < numOuts; ++i) outs[i].arrangement = outputs[i];
  return kResultTrue;
}

tresult AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  const std::vector<Bus>* list = busList(kAudio, dir);
  // busList is null for a direction other than input or output, and that case is reported like a
  // bad index.
  if (index < 0 || !list || index >= static_cast<int32>(list->size())) return kInvalidArgument;
  arr = (*list)[index].arrangement;
  return kResultTrue;
}

tresult AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
  // Only 32-bit samples are accepted, so kSample64 always gets kResultFalse.
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 AudioEffect::getLatencySamples() { return 0; }

tresult AudioEffect::setupProcessing(ProcessSetup& setup) {
  // Block size, mode and rate are stored before the sample size is checked. A kSample64 set-up at
  // 48000 Hz returns kResultFalse, yet leaves sampleRate at 48000 while symbolicSampleSize keeps
  // its previous value.
  processSetup_.maxSamplesPerBlock = setup.maxSamplesPerBlock;
  processSetup_.processMode = setup.processMode;
  processSetup_.sampleRate = setup.sampleRate;
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
  processSetup_.symbolicSampleSize = setup.symbolicSampleSize;
  return kResultOk;
}

tresult AudioEffect::setProcessing(TBool /*state*/) { return kNotImplemented; }
// Returns kNotImplemented, so a subclass that does audio work has to override it.
tresult AudioEffect::process(ProcessData& /*data*/) { return kNotImplemented; }
uint32 AudioEffect::getTailSamples() { return kNoTail; }
// Returns 0 unless setProcessContextRequirements stored other flags.
uint32 AudioEffect::getProcessContextRequirements() { return contextRequirements_; }

}  // namespace Steinberg::Vst
