#pragma once
// Host-side objects of a minimal VST 3 host for tests: a byte stream, messages,
// parameter changes, event lists, a recording component handler, a run loop whose
// timers and descriptors the test fires by hand, a plug frame and the host context.
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "vst3/FObject.h"
#include "vst3/IAudioProcessor.h"
#include "vst3/IEditController.h"
#include "vst3/IMessage.h"
#include "vst3/IPlugView.h"

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

class MemoryStream : public ImplementsInterfaces<IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8> bytes) : bytes_(std::move(bytes)) {}
  tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
  tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
  tresult seek(int64 pos, int32 mode, int64* result) override;
  tresult tell(int64* pos) override;
  const std::vector<uint8>& bytes() const { return bytes_; }

 private:
  std::vector<uint8> bytes_;
  int64 pos_ = 0;
};

class HostAttributeList : public ImplementsInterfaces<IAttributeList> {
 public:
  tresult setInt(AttrID id, int64 value) override;
  tresult getInt(AttrID id, int64& value) override;
  tresult setFloat(AttrID id, double value) override;
  tresult getFloat(AttrID id, double& value) override;
  tresult setString(AttrID id, const TChar* string) override;
  tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
  tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
  tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

 private:
  using Value = std::variant<int64, double, std::u16string, std::vector<uint8>>;
  template <class T>
  const T* find(AttrID id) const;
  std::map<std::string, Value> values_;
};

class HostMessage : public ImplementsInterfaces<IMessage> {
 public:
  HostMessage();
  FIDString getMessageID() override { return id_.c_str(); }
  void setMessageID(FIDString id) override { id_ = id ? id : ""; }
  IAttributeList* getAttributes() override { return attributes_.get(); }

 private:
  std::string id_;
  IPtr<HostAttributeList> attributes_;
};

class ParamValueQueue : public ImplementsInterfaces<IParamValueQueue> {
 public:
  explicit ParamValueQueue(ParamID id) : id_(id) {}
  ParamID getParameterId() override { return id_; }
  int32 getPointCount() override { return static_cast<int32>(points_.size()); }
  tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
  tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

 private:
  ParamID id_;
  std::vector<std::pair<int32, ParamValue>> points_;
};

class ParameterChanges : public ImplementsInterfaces<IParameterChanges> {
 public:
  int32 getParameterCount() override { return static_cast<int32>(queues_.size()); }
  IParamValueQueue* getParameterData(int32 index) override;
  IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;
  // Adds one point to the queue of id (made on first use).
  void add(ParamID id, int32 sampleOffset, ParamValue value);
  void clear() { queues_.clear(); }

 private:
  std::vector<IPtr<ParamValueQueue>> queues_;
};

class EventList : public ImplementsInterfaces<IEventList> {
 public:
  int32 getEventCount() override { return static_cast<int32>(events_.size()); }
  tresult getEvent(int32 index, Event& e) override;
  tresult addEvent(Event& e) override;
  void addNoteOn(int32 sampleOffset, int16 channel, int16 pitch, float velocity, int32 noteId = -1);
  void addNoteOff(int32 sampleOffset, int16 channel, int16 pitch, float velocity, int32 noteId = -1);
  void clear() { events_.clear(); }

 private:
  std::vector<Event> events_;
};

// Records every call as one text line, e.g. "performEdit 5 0.25".
class ComponentHandler : public ImplementsInterfaces<IComponentHandler, IComponentHandler2> {
 public:
  explicit ComponentHandler(bool offerHandler2 = true) : offerHandler2_(offerHandler2) {}
  tresult queryInterface(const TUID queried, void** obj) override;
  tresult beginEdit(ParamID id) override;
  tresult performEdit(ParamID id, ParamValue valueNormalized) override;
  tresult endEdit(ParamID id) override;
  tresult restartComponent(int32 flags) override;
  tresult setDirty(TBool state) override;
  tresult requestOpenEditor(FIDString name) override;
  tresult startGroupEdit() override;
  tresult finishGroupEdit() override;
  std::vector<std::string> calls;

 private:
  bool offerHandler2_;
};

class RunLoop : public ImplementsInterfaces<Linux::IRunLoop> {
 public:
  tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
  tresult unregisterEventHandler(Linux::IEventHandler* handler) override;
  tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
  tresult unregisterTimer(Linux::ITimerHandler* handler) override;

  // One tick of every registered timer, as the host's UI loop would give.
  void fireTimers();
  // Calls the handlers registered for fd.
  void fireDescriptor(int fd);
  size_t timerCount() const { return timers_.size(); }
  size_t handlerCount() const { return handlers_.size(); }
  Linux::TimerInterval timerInterval(size_t index) const { return timers_[index].second; }
  Linux::ITimerHandler* timerHandler(size_t index) const { return timers_[index].first.get(); }
  bool refuseTimers = false;

 private:
  std::vector<std::pair<IPtr<Linux::ITimerHandler>, Linux::TimerInterval>> timers_;
  std::vector<std::pair<IPtr<Linux::IEventHandler>, int>> handlers_;
};

// Answers IPlugFrame and, when given one, the run loop's Linux::IRunLoop.
class PlugFrame : public ImplementsInterfaces<IPlugFrame> {
 public:
  explicit PlugFrame(RunLoop* runLoop = nullptr) : runLoop_(IPtr<RunLoop>::share(runLoop)) {}
  tresult queryInterface(const TUID queried, void** obj) override;
  // Records the request and, when the size changes, calls the view's onSize.
  tresult resizeView(IPlugView* view, ViewRect* newSize) override;
  std::vector<ViewRect> resizeRequests;

 private:
  IPtr<RunLoop> runLoop_;
};

// The host context: IHostApplication (name, message and attribute-list instances)
// and, when given one, the run loop's Linux::IRunLoop.
class HostApplication : public ImplementsInterfaces<IHostApplication> {
 public:
  explicit HostApplication(std::u16string name = u"korvix test host", RunLoop* runLoop = nullptr)
      : name_(std::move(name)), runLoop_(IPtr<RunLoop>::share(runLoop)) {}
  tresult queryInterface(const TUID queried, void** obj) override;
  tresult getName(String128 name) override;
  tresult createInstance(TUID cid, TUID queriedId, void** obj) override;
  int messagesCreated = 0;

 private:
  std::u16string name_;
  IPtr<RunLoop> runLoop_;
};

// Stands between the two halves of a plug-in as hosts do: the peer each half sees
// is a host object. connect(other) connects the wrapped source to this proxy, which
// then forwards the source's messages to `other`.
class ConnectionProxy : public ImplementsInterfaces<IConnectionPoint> {
 public:
  explicit ConnectionProxy(IConnectionPoint* source) : source_(IPtr<IConnectionPoint>::share(source)) {}
  IConnectionPoint* destination() const { return destination_.get(); }
  tresult connect(IConnectionPoint* other) override;
  tresult disconnect(IConnectionPoint* other) override;
  tresult notify(IMessage* message) override;
  std::vector<std::string> forwardedIds;  // ids of the source's messages

 private:
  IPtr<IConnectionPoint> source_;
  IPtr<IConnectionPoint> destination_;
};

}  // namespace vst3host
