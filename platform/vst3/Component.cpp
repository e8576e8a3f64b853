/*
 * Implements the bus store behind IComponent. busList maps a media type and direction to one of
 * four vectors, and getBusCount, getBusInfo and activateBus all go through it, treating a null
 * list as having no buses. terminate empties all four lists before the base drops the host context
 * and the peer.
 */
#include "Component.h"

#include <cstring>

#include "Strings.h"

namespace Steinberg::Vst {

tresult Component::queryInterface(const TUID queried, void** obj) {
  if (answerInterface<IComponent>(this, queried, obj)) return kResultOk;
  return ComponentBase::queryInterface(queried, obj);
}

tresult Component::terminate() {
  removeAllBuses();
  return ComponentBase::terminate();
}

tresult Component::getControllerClassId(TUID classId) {
  // An all-zero id counts as not set, and the full 16-byte id is copied only when one was given.
  if (controllerClass_ == InterfaceId{} || !classId) return kResultFalse;
  std::memcpy(classId, controllerClass_.data(), 16);
  return kResultTrue;
}

tresult Component::setIoMode(IoMode /*mode*/) { return kNotImplemented; }

std::vector<Bus>* Component::busList(MediaType type, BusDirection dir) {
  // Any direction other than input or output, or any media type other than audio or event, gives
  // null.
  if (dir != kInput && dir != kOutput) return nullptr;
  if (type == kAudio) return dir == kInput ? &audioInputs_ : &audioOutputs_;
  if (type == kEvent) return dir == kInput ? &eventInputs_ : &eventOutputs_;
  return nullptr;
}

void Component::removeAllBuses() {
  audioInputs_.clear();
  audioOutputs_.clear();
  eventInputs_.clear();
  eventOutputs_.clear();
}

int32 Component::getBusCount(MediaType type, BusDirection dir) {
  const std::vector<Bus>* list = busList(type, dir);
  // An unknown pair counts as zero buses, not as an error.
  return list ? static_cast<int32>(list->size()) : 0;
}

tresult Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) {
  const std::vector<Bus>* list = busList(type, dir);
  if (index < 0 || !list || index >= static_cast<int32>(list->size())) return kInvalidArgument;
  const Bus& bus = (*list)[index];
  info.mediaType = type;
  info.direction = dir;
  // An audio bus reports the channel count of its arrangement, so a stereo arrangement gives 2. An
  // event bus reports its stored eventChannels.
  info.channelCount = type == kAudio ? SpeakerArr::getChannelCount(bus.arrangement) : bus.eventChannels;
  fillString16(info.name, 128, bus.name);
  info.busType = bus.busType;
  info.flags = bus.flags;
  return kResultTrue;
}

tresult Component::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) {
  return kNotImplemented;
}

// Only the bus's active flag changes; its flags field, where kDefaultActive lives, stays as
// declared.
tresult Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  std::vector<Bus>* list = busList(type, dir);
  if (index < 0 || !list || index >= static_cast<int32>(list->size())) return kInvalidArgument;
  (*list)[index].active = state != 0;
  return kResultTrue;
}

// Accepts every call and does nothing.
tresult Component::setActive(TBool /*state*/) { return kResultOk; }
tresult Component::setState(IBStream* /*state*/) { return kNotImplemented; }
tresult Component::getState(IBStream* /*state*/) { return kNotImplemented; }

}  // namespace Steinberg::Vst
