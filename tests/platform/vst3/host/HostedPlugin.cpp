/*
 * Drives one plug-in instance through the host's sequence of calls: create builds and initializes
 * the processor and, when it is not its own controller, a separate controller, then wires them
 * together and passes the processor's state to the controller. start configures processing and
 * allocates the output buffers, process runs one block into them, and stop and shutdown undo these
 * steps in reverse order. The calls must come in the order create, start, process. Every method
 * shares the component, processor and controller pointers. The singleObject_ and active_ flags
 * decide which teardown steps still have work to do.
 */
#include "HostedPlugin.h"

#include <algorithm>

namespace vst3host {

bool HostedPlugin::create(const TUID processorCid, std::string& error) {
  void* obj = nullptr;
  // The factory is asked for the IComponent interface directly. A failing answer or a null object
  // both stop creation before component_ is set.
  if (factory_->createInstance(processorCid, IComponent::iid.data(), &obj) != kResultOk || !obj) {
    error = "the processor class cannot be created";
    return false;
  }
  component_ = IPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
  // On failure component_ stays set, so shutdown (also run by the destructor) still terminates and
  // releases it.
  if (component_->initialize(hostContext_) != kResultOk) {
    error = "the processor does not initialize";
    return false;
  }
  processor_ = IPtr<IAudioProcessor>::adopt(queryAs<IAudioProcessor>(component_.get()));
  if (!processor_) {
    error = "the processor has no IAudioProcessor";
    return false;
  }
  controller_ = IPtr<IEditController>::adopt(queryAs<IEditController>(component_.get()));
  // A single-object plug-in's component also answers IEditController. Then no controller class is
  // created and no connection is made, and shutdown does not terminate the controller a second
  // time.
  singleObject_ = static_cast<bool>(controller_);
  if (!singleObject_) {
    TUID controllerCid;
    if (component_->getControllerClassId(controllerCid) != kResultTrue) {
      error = "the processor names no controller class";
      return false;
    }
    obj = nullptr;
    if (factory_->createInstance(controllerCid, IEditController::iid.data(), &obj) != kResultOk || !obj) {
      error = "the controller class cannot be created";
      return false;
    }
    controller_ = IPtr<IEditController>::adopt(static_cast<IEditController*>(obj));
    if (controller_->initialize(hostContext_) != kResultOk) {
      error = "the controller does not initialize";
      return false;
    }
    // Only two separate halves need host proxies between them.
    connect();
  }
  std::vector<uint8> state;
  // The processor's saved bytes are copied into a fresh stream for the controller. If getState
  // fails, the controller gets no state and creation still succeeds, and setComponentState's
  // answer is ignored.
  if (saveState(state)) {
    IPtr<MemoryStream> stream = IPtr<MemoryStream>::adopt(new MemoryStream(state));
    controller_->setComponentState(stream.get());
  }
  return true;
}

void HostedPlugin::connect() {
  IPtr<IConnectionPoint> processorPoint =
      IPtr<IConnectionPoint>::adopt(queryAs<IConnectionPoint>(component_.get()));
  IPtr<IConnectionPoint> controllerPoint =
      IPtr<IConnectionPoint>::adopt(queryAs<IConnectionPoint>(controller_.get()));
  // If either half lacks IConnectionPoint, no proxies exist and disconnect later skips both null
  // slots.
  if (!processorPoint || !controllerPoint) return;
  processorProxy_ = IPtr<ConnectionProxy>::adopt(new ConnectionProxy(processorPoint.get()));
  controllerProxy_ = IPtr<ConnectionProxy>::adopt(new ConnectionProxy(controllerPoint.get()));
  // The processor side is wired first. A message the controller sends from inside its own connect
  // (as TinySynth's hello does) can then be answered back through processorProxy_.
  processorProxy_->connect(controllerPoint.get());
  controllerProxy_->connect(processorPoint.get());
}

void HostedPlugin::disconnect() {
  // Each proxy disconnects from the peer it was connected to.
  for (ConnectionProxy* proxy : {processorProxy_.get(), controllerProxy_.get()})
    if (proxy) proxy->disconnect(proxy->destination());
  processorProxy_.reset();
  controllerProxy_.reset();
}

bool HostedPlugin::start(double sampleRate, int32 maxBlock, int32 processMode) {
  IPtr<IProcessContextRequirements> requirements =
      IPtr<IProcessContextRequirements>::adopt(queryAs<IProcessContextRequirements>(component_.get()));
  // Without IProcessContextRequirements the requirements read as 0.
  contextRequirements_ = requirements ? requirements->getProcessContextRequirements() : 0;
  processMode_ = processMode;
  ProcessSetup setup{processMode, kSample32, maxBlock, sampleRate};
  if (processor_->setupProcessing(setup) != kResultOk) return false;
  // Every audio and event bus in both directions is activated before setActive, since hosts switch
  // buses on while the component is inactive.
  for (MediaType type : {kAudio, kEvent})
    for (BusDirection dir : {kInput, kOutput})
      for (int32 i = 0; i < component_->getBusCount(type, dir); ++i) component_->activateBus(type, dir, i, true);

  const int32 busCount = component_->getBusCount(kAudio, kOutput);
  // outputs_ owns the samples, outputPointers_ holds one float* per channel, and outputBuses_
  // points at those arrays. For example, one stereo bus with maxBlock 64 gives two 64-sample
  // vectors, two pointers and numChannels 2.
  outputs_.assign(busCount, {});
  outputPointers_.assign(busCount, {});
  outputBuses_.assign(busCount, AudioBusBuffers{});
  for (int32 b = 0; b < busCount; ++b) {
    BusInfo info{};
    // The answer is not checked. The zeroed info then gives a bus with 0 channels.
    component_->getBusInfo(kAudio, kOutput, b, info);
    outputs_[b].assign(info.channelCount, std::vector<float>(maxBlock, 0.0f));
    // The pointers are taken only after the channel vectors are sized, and they stay valid until
    // the next start reassigns them.
    for (auto& channel : outputs_[b]) outputPointers_[b].push_back(channel.data());
    outputBuses_[b].numChannels = info.channelCount;
    outputBuses_[b].channelBuffers32 = outputPointers_[b].data();
  }
  // On failure active_ stays false, so stop later does nothing.
  if (component_->setActive(true) != kResultOk) return false;
  active_ = true;
  processor_->setProcessing(true);  // hosts ignore the answer (kNotImplemented is common)
  return true;
}

// frames should not exceed start's maxBlock, which is the length of each channel buffer.
tresult HostedPlugin::process(int32 frames, IParameterChanges* changes, IEventList* events,
                              ProcessContext* context) {
  for (auto& bus : outputs_)
    for (auto& channel : bus) std::fill(channel.begin(), channel.end(), 1e9f);  // shows unwritten samples
  ProcessData data{};
  data.processMode = processMode_;
  data.symbolicSampleSize = kSample32;
  data.numSamples = frames;
  data.numOutputs = static_cast<int32>(outputBuses_.size());
  // With no output buses the processor gets a null outputs array.
  data.outputs = outputBuses_.empty() ? nullptr : outputBuses_.data();
  data.inputParameterChanges = changes;
  data.inputEvents = events;
  data.processContext = context;
  return processor_->process(data);
}

void HostedPlugin::stop() {
  // active_ makes repeated stops harmless.
  if (!active_) return;
  processor_->setProcessing(false);
  component_->setActive(false);
  active_ = false;
}

void HostedPlugin::shutdown() {
  // The component_ check makes a second shutdown, such as the destructor after an explicit call, a
  // no-op.
  if (!component_) return;
  stop();
  disconnect();
  if (controller_ && !singleObject_) controller_->terminate();
  component_->terminate();
  controller_.reset();
  processor_.reset();
  component_.reset();
}

// On failure bytes is left untouched.
bool HostedPlugin::saveState(std::vector<uint8>& bytes) {
  IPtr<MemoryStream> stream = IPtr<MemoryStream>::adopt(new MemoryStream);
  if (component_->getState(stream.get()) != kResultOk) return false;
  bytes = stream->bytes();
  return true;
}

bool HostedPlugin::loadState(const std::vector<uint8>& bytes) {
  IPtr<MemoryStream> stream = IPtr<MemoryStream>::adopt(new MemoryStream(bytes));
  if (component_->setState(stream.get()) != kResultOk) return false;
  // The same stream is rewound so the controller reads the bytes from the start. If the processor
  // rejects them, the controller is never called.
  stream->seek(0, IBStream::kIBSeekSet, nullptr);
  return controller_->setComponentState(stream.get()) == kResultOk;
}

}  // namespace vst3host
