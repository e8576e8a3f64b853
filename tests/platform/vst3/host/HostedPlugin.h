#pragma once
// Drives one plug-in instance through the steps hosts take: create the processor,
// initialize, find and create its controller, connect the two through host proxies,
// hand the component state to the controller, set up, activate and process blocks,
// and shut down in the reverse order.
#include <string>
#include <vector>

#include "HostObjects.h"
#include "vst3/IComponent.h"
#include "vst3/IPluginFactory.h"

namespace vst3host {

class HostedPlugin {
 public:
  // The factory and the context are borrowed for the plug-in's life.
  HostedPlugin(IPluginFactory* factory, FUnknown* hostContext)
      : factory_(factory), hostContext_(hostContext) {}
  ~HostedPlugin() { shutdown(); }
  HostedPlugin(const HostedPlugin&) = delete;
  HostedPlugin& operator=(const HostedPlugin&) = delete;

  // Creates and initializes the processor, then (unless the component is its own
  // controller) the controller; connects them and transfers the component state.
  bool create(const TUID processorCid, std::string& error);
  // Asks the context requirements, setupProcessing with 32-bit samples, activates
  // every bus, setActive and setProcessing; the output buffers are sized for maxBlock.
  bool start(double sampleRate, int32 maxBlock, int32 processMode = kRealtime);
  // One block; changes, events and context may be null. Answers process's result.
  tresult process(int32 frames, IParameterChanges* changes = nullptr, IEventList* events = nullptr,
                  ProcessContext* context = nullptr);
  // setProcessing(false), setActive(false).
  void stop();
  // Stops, disconnects, terminates and releases both halves.
  void shutdown();

  // The component state, and a load into the processor and the controller.
  bool saveState(std::vector<uint8>& bytes);
  bool loadState(const std::vector<uint8>& bytes);

  IComponent* component() const { return component_.get(); }
  IAudioProcessor* processor() const { return processor_.get(); }
  IEditController* controller() const { return controller_.get(); }
  bool singleObject() const { return singleObject_; }
  // The processor's IProcessContextRequirements answer from the last start (0 without it).
  uint32 contextRequirements() const { return contextRequirements_; }
  // Output channel c of audio output bus b from the last block.
  const std::vector<float>& output(int32 bus, int32 channel) const { return outputs_[bus][channel]; }
  ConnectionProxy* processorProxy() const { return processorProxy_.get(); }
  ConnectionProxy* controllerProxy() const { return controllerProxy_.get(); }

 private:
  void connect();
  void disconnect();

  IPluginFactory* factory_;
  FUnknown* hostContext_;
  IPtr<IComponent> component_;
  IPtr<IAudioProcessor> processor_;
  IPtr<IEditController> controller_;
  IPtr<ConnectionProxy> processorProxy_;   // the processor's peer: forwards to the controller
  IPtr<ConnectionProxy> controllerProxy_;  // the controller's peer: forwards to the processor
  bool singleObject_ = false;
  bool active_ = false;
  int32 processMode_ = kRealtime;
  uint32 contextRequirements_ = 0;
  std::vector<std::vector<std::vector<float>>> outputs_;  // bus, channel, samples
  std::vector<std::vector<float*>> outputPointers_;
  std::vector<AudioBusBuffers> outputBuses_;
};

}  // namespace vst3host
