/*
 * Implements the test host's side of VST3: an in-memory IBStream, a typed attribute list, messages
 * that carry one, parameter change queues and an event list. It adds a component handler that logs
 * each call as text, a Linux run loop whose timers and descriptors tests fire by hand, a plug
 * frame and host application that hand out that run loop through queryInterface, and a connection
 * proxy that relays messages. Objects hold one another through IPtr, where share adds a reference
 * and adopt takes over a creation reference. Handlers registered with the run loop stay referenced
 * until unregistered.
 */
#include "HostObjects.h"

#include <algorithm>
#include <cstring>

#include "vst3/Strings.h"

namespace vst3host {

// Reads up to numBytes from the current position; a read at or past the end copies nothing and
// still succeeds. With 10 bytes stored and pos_ at 8, a request for 5 copies 2 and leaves pos_ at
// 10.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  // pos_ may lie beyond the end after a seek, so the difference is taken in 64 bits and floored at
  // 0.
  const int64 available = std::max<int64>(0, static_cast<int64>(bytes_.size()) - pos_);
  const int32 n = static_cast<int32>(std::min<int64>(numBytes, available));
  if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  if (numBytesRead) *numBytesRead = n;
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  // Writing past the end grows the buffer first, and new elements are value-initialized, so a gap
  // left by seeking reads as zero. With 4 bytes stored and pos_ at 6, writing 2 bytes gives 8
  // bytes with bytes 4 and 5 zero.
  if (pos_ + numBytes > static_cast<int64>(bytes_.size())) bytes_.resize(pos_ + numBytes);
  if (numBytes > 0) std::memcpy(bytes_.data() + pos_, buffer, numBytes);
  pos_ += numBytes;
  if (numBytesWritten) *numBytesWritten = numBytes;
  return kResultOk;
}

// Positions are relative to the start, the current position or the end, and any other mode is
// rejected. Seeking beyond the end is allowed, while a negative target is rejected and leaves pos_
// unchanged.
tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  if (mode == kIBSeekCur) base = pos_;
  else if (mode == kIBSeekEnd) base = static_cast<int64>(bytes_.size());
  else if (mode != kIBSeekSet) return kInvalidArgument;
  if (base + pos < 0) return kInvalidArgument;
  pos_ = base + pos;
  if (result) *result = pos_;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = pos_;
  return kResultOk;
}

// Returns the stored value only if it holds type T: get_if yields null for an entry of another
// type, so getInt on a value set with setFloat reports kResultFalse.
template <class T>
const T* HostAttributeList::find(AttrID id) const {
  if (!id) return nullptr;
  auto it = values_.find(id);
  return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
}

tresult HostAttributeList::setInt(AttrID id, int64 value) {
  if (!id) return kInvalidArgument;
  // Assigning replaces any earlier value under the same id, whatever its type.
  values_[id] = value;
  return kResultOk;
}

tresult HostAttributeList::getInt(AttrID id, int64& value) {
  const int64* v = find<int64>(id);
  if (!v) return kResultFalse;
  value = *v;
  return kResultOk;
}

tresult HostAttributeList::setFloat(AttrID id, double value) {
  if (!id) return kInvalidArgument;
  values_[id] = value;
  return kResultOk;
}

tresult HostAttributeList::getFloat(AttrID id, double& value) {
  const double* v = find<double>(id);
  if (!v) return kResultFalse;
  value = *v;
  return kResultOk;
}

tresult HostAttributeList::setString(AttrID id, const TChar* string) {
  if (!id || !string) return kInvalidArgument;
  // The string is copied up to its terminator, so the caller's buffer need not outlive the call.
  values_[id] = std::u16string(string, strlen16(string));
  return kResultOk;
}

tresult HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
  const std::u16string* v = find<std::u16string>(id);
  // The buffer must hold at least one unit; copyString16 then cuts the value to fit sizeInBytes /
  // sizeof(TChar) units with its terminator.
  if (!v || !string || sizeInBytes < sizeof(TChar)) return kResultFalse;
  copyString16(string, sizeInBytes / sizeof(TChar), *v);
  return kResultOk;
}

tresult HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
  // Null data is allowed only with a size of 0, which stores an empty value.
  if (!id || (!data && sizeInBytes > 0)) return kInvalidArgument;
  const auto* bytes = static_cast<const uint8*>(data);
  values_[id] = std::vector<uint8>(bytes, bytes + sizeInBytes);
  return kResultOk;
}

tresult HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
  const std::vector<uint8>* v = find<std::vector<uint8>>(id);
  if (!v) return kResultFalse;
  // The pointer refers to the stored bytes and stays valid until the entry is replaced or the list
  // is destroyed.
  data = v->data();
  sizeInBytes = static_cast<uint32>(v->size());
  return kResultOk;
}

// adopt takes the attribute list's creation reference, so the message holds the only one.
HostMessage::HostMessage() : attributes_(IPtr<HostAttributeList>::adopt(new HostAttributeList)) {}

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  // Indexes outside 0..count-1 give kResultFalse and leave the outputs untouched.
  if (index < 0 || index >= getPointCount()) return kResultFalse;
  sampleOffset = points_[index].first;
  value = points_[index].second;
  return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  // Points are appended in call order without sorting by sampleOffset.
  points_.emplace_back(sampleOffset, value);
  index = getPointCount() - 1;
  return kResultOk;
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  return queues_[index].get();
}

// The linear search gives each parameter id at most one queue; an id seen before returns its
// existing queue and index instead of adding a second.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (size_t i = 0; i < queues_.size(); ++i) {
    if (queues_[i]->getParameterId() == id) {
      index = static_cast<int32>(i);
      return queues_[i].get();
    }
  }
  queues_.push_back(IPtr<ParamValueQueue>::adopt(new ParamValueQueue(id)));
  index = getParameterCount() - 1;
  return queues_.back().get();
}

void ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
  // index receives the queue index and is then overwritten with the point index; neither is read
  // afterwards.
  int32 index = 0;
  addParameterData(id, index)->addPoint(sampleOffset, value, index);
}

tresult EventList::getEvent(int32 index, Event& e) {
  if (index < 0 || index >= getEventCount()) return kInvalidArgument;
  e = events_[index];
  return kResultOk;
}

tresult EventList::addEvent(Event& e) {
  events_.push_back(e);
  return kResultOk;
}

void EventList::addNoteOn(int32 sampleOffset, int16 channel, int16 pitch, float velocity, int32 noteId) {
  Event e{};
  e.sampleOffset = sampleOffset;
  e.type = Event::kNoteOnEvent;
  // Fields follow NoteOnEvent order: channel, pitch, tuning 0, velocity, length 0, noteId.
  e.noteOn = {channel, pitch, 0.0f, velocity, 0, noteId};
  events_.push_back(e);
}

void EventList::addNoteOff(int32 sampleOffset, int16 channel, int16 pitch, float velocity, int32 noteId) {
  Event e{};
  e.sampleOffset = sampleOffset;
  e.type = Event::kNoteOffEvent;
  // Fields follow NoteOffEvent order: channel, pitch, velocity, noteId, tuning 0.
  e.noteOff = {channel, pitch, velocity, noteId, 0.0f};
  events_.push_back(e);
}

tresult ComponentHandler::queryInterface(const TUID queried, void** obj) {
  // When offerHandler2_ is false, IComponentHandler2 is refused even though the object implements
  // it; every other id goes to the usual lookup.
  if (!offerHandler2_ && idEqual(queried, IComponentHandler2::iid)) {
    if (obj) *obj = nullptr;
    return kNoInterface;
  }
  return ImplementsInterfaces::queryInterface(queried, obj);
}

tresult ComponentHandler::beginEdit(ParamID id) {
  // Each call appends one line to calls, so tests can compare the exact sequence a plugin
  // produced.
  calls.push_back("beginEdit " + std::to_string(id));
  return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
  char text[64];
  // %g drops trailing zeros, so id 3 with 0.5 logs performEdit 3 0.5.
  std::snprintf(text, sizeof text, "performEdit %u %g", id, valueNormalized);
  calls.emplace_back(text);
  return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
  calls.push_back("endEdit " + std::to_string(id));
  return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
  calls.push_back("restartComponent " + std::to_string(flags));
  return kResultOk;
}

tresult ComponentHandler::setDirty(TBool state) {
  calls.push_back("setDirty " + std::to_string(state));
  return kResultOk;
}

tresult ComponentHandler::requestOpenEditor(FIDString name) {
  // A null name is logged as an empty one.
  calls.push_back(std::string("requestOpenEditor ") + (name ? name : ""));
  return kResultOk;
}

tresult ComponentHandler::startGroupEdit() {
  calls.emplace_back("startGroupEdit");
  return kResultOk;
}

tresult ComponentHandler::finishGroupEdit() {
  calls.emplace_back("finishGroupEdit");
  return kResultOk;
}

tresult RunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
  // The handler is shared, so the run loop keeps it alive while registered; negative descriptors
  // are rejected and duplicate registrations are kept.
  if (!handler || fd < 0) return kInvalidArgument;
  handlers_.emplace_back(IPtr<Linux::IEventHandler>::share(handler), fd);
  return kResultTrue;
}

tresult RunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
  const size_t before = handlers_.size();
  // Removes every entry for the handler, and kInvalidArgument means none was registered.
  std::erase_if(handlers_, [&](const auto& h) { return h.first.get() == handler; });
  return handlers_.size() < before ? kResultTrue : kInvalidArgument;
}

tresult RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
  // Bad arguments are checked before refuseTimers, so they report kInvalidArgument even while
  // timers are refused.
  if (!handler || milliseconds == 0) return kInvalidArgument;
  if (refuseTimers) return kResultFalse;
  timers_.emplace_back(IPtr<Linux::ITimerHandler>::share(handler), milliseconds);
  return kResultTrue;
}

tresult RunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
  const size_t before = timers_.size();
  std::erase_if(timers_, [&](const auto& t) { return t.first.get() == handler; });
  return timers_.size() < before ? kResultTrue : kInvalidArgument;
}

void RunLoop::fireTimers() {
  auto timers = timers_;  // a handler may unregister itself or others
  // Each IPtr in the copy also holds a reference, so a handler unregistered during the loop stays
  // alive until its call returns.
  for (auto& t : timers) t.first->onTimer();
}

void RunLoop::fireDescriptor(int fd) {
  auto handlers = handlers_;
  // Calls only handlers registered for this descriptor, iterating a copy as fireTimers does.
  for (auto& h : handlers)
    if (h.second == fd) h.first->onFDIsSet(fd);
}

// When a run loop is set, IRunLoop is answered by the run loop object itself, so the pointer
// handed out and its reference belong to it, not to the frame.
tresult PlugFrame::queryInterface(const TUID queried, void** obj) {
  if (runLoop_ && idEqual(queried, Linux::IRunLoop::iid))
    return runLoop_->queryInterface(queried, obj);
  return ImplementsInterfaces::queryInterface(queried, obj);
}

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
  if (!view || !newSize) return kInvalidArgument;
  resizeRequests.push_back(*newSize);
  ViewRect current{};
  view->getSize(&current);
  // Every request is recorded, but onSize is called only when the requested rect differs byte for
  // byte from the view's current size.
  if (std::memcmp(&current, newSize, sizeof current) != 0) view->onSize(newSize);
  return kResultTrue;
}

// As in PlugFrame, a set run loop answers IRunLoop for the host application.
tresult HostApplication::queryInterface(const TUID queried, void** obj) {
  if (runLoop_ && idEqual(queried, Linux::IRunLoop::iid))
    return runLoop_->queryInterface(queried, obj);
  return ImplementsInterfaces::queryInterface(queried, obj);
}

tresult HostApplication::getName(String128 name) {
  // Copies at most 127 units plus a terminator into the 128-unit name.
  copyString16(name, 128, name_);
  return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID queriedId, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  FObject* made = nullptr;
  // Only IMessage and IAttributeList are made, with the interface id used as the class id.
  if (idEqual(cid, IMessage::iid)) {
    made = new HostMessage;
    ++messagesCreated;
  } else if (idEqual(cid, IAttributeList::iid)) {
    made = new HostAttributeList;
  } else {
    return kNoInterface;
  }
  // Releasing the creation reference after the query leaves the caller the only reference on
  // success and frees the object on failure.
  const tresult result = made->queryInterface(queriedId, obj);
  made->release();
  return result == kResultOk ? kResultOk : kNoInterface;
}

tresult ConnectionProxy::connect(IConnectionPoint* other) {
  if (!other) return kInvalidArgument;
  // Only one destination is held at a time, so a second connect fails until disconnect.
  if (destination_) return kResultFalse;
  destination_ = IPtr<IConnectionPoint>::share(other);
  // The source is connected to the proxy rather than to the destination, so its messages pass
  // through notify; if the source refuses, the destination is dropped again.
  const tresult result = source_->connect(this);
  if (result != kResultTrue) destination_.reset();
  return result;
}

tresult ConnectionProxy::disconnect(IConnectionPoint* other) {
  // Only the current destination can be disconnected.
  if (!other || other != destination_.get()) return kInvalidArgument;
  source_->disconnect(this);
  destination_.reset();
  return kResultTrue;
}

tresult ConnectionProxy::notify(IMessage* message) {
  if (!destination_) return kResultFalse;
  // Message ids are recorded before forwarding, skipping messages that have no id.
  if (message && message->getMessageID()) forwardedIds.emplace_back(message->getMessageID());
  return destination_->notify(message);
}

}  // namespace vst3host
