#pragma once
// The processing component's base: controller class id and the four bus lists
// (audio in, audio out, event in, event out).
#include <string>
#include <vector>

#include "ComponentBase.h"
#include "IComponent.h"

namespace Steinberg::Vst {

struct Bus {
  std::u16string name;
  BusType busType = kMain;
  uint32 flags = BusInfo::kDefaultActive;
  bool active = false;
  SpeakerArrangement arrangement = SpeakerArr::kEmpty;  // audio buses
  int32 eventChannels = 0;                              // event buses
};

class Component : public ComponentBase, public IComponent {
 public:
  Component() = default;

  tresult queryInterface(const TUID queried, void** obj) override;
  VST3_DELEGATE_REFCOUNT(ComponentBase)

  // Both IPluginBase sub-objects (through ComponentBase and through IComponent) reach these.
  tresult initialize(FUnknown* context) override { return ComponentBase::initialize(context); }
  // Control thread. Removes all buses, then the base work.
  tresult terminate() override;

  // Control thread.
  tresult getControllerClassId(TUID classId) override;
  tresult setIoMode(IoMode mode) override;
  int32 getBusCount(MediaType type, BusDirection dir) override;
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
  tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
  tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
  tresult setActive(TBool state) override;
  tresult setState(IBStream* state) override;
  tresult getState(IBStream* state) override;

  void setControllerClass(const InterfaceId& cid) { controllerClass_ = cid; }
  // The list for a media type and direction; null for an unknown pair.
  std::vector<Bus>* busList(MediaType type, BusDirection dir);
  void removeAllBuses();

 private:
  InterfaceId controllerClass_{};
  std::vector<Bus> audioInputs_, audioOutputs_, eventInputs_, eventOutputs_;
};

}  // namespace Steinberg::Vst
