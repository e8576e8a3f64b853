// The engine's calls into a CLAP instance: parameter edits from the engine's editor
// travel through the UI parameter queue to the host; the engine's messages for the user
// are logged and shown as the gateway does it; the rest become calls on the host's
// extensions, each made only when the host offered it.
#include "BoundaryGuard.h"
#include "ClapPlugin.h"
#include "EngineMessage.h"

namespace zelvane {

namespace {

// The editor's descriptor only ever needs to be read (or to report an error).
constexpr uint32_t kWatchedFdFlags = CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR;
constexpr uint32_t kRescanFlags = CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_ALL;
constexpr int32_t kNoParameter = -1;

// The lock is let go before the host is asked to flush: a host may flush at once, from
// this thread or another, and its flush must be able to take the queue.
void queueEvent(my_plug_t* plug, uint32_t type, int32_t index, float value) {
  plug->queueMutex.lock();
  plug->uiParamQueue.push_back({type, static_cast<uint32_t>(index), value});
  plug->queueMutex.unlock();
  if (const clap_host_params_t* params = plug->hostExtensions.params) params->request_flush(plug->host);
}

void endEditInProgress(my_plug_t* plug) {
  const int32_t edited = plug->editedParameter;
  if (edited == kNoParameter) return;
  queueEvent(plug, CLAP_EVENT_PARAM_GESTURE_END, edited, 0.0f);
  plug->editedParameter = kNoParameter;
}

void beginEdit(my_plug_t* plug, int32_t index) {
  if (plug->editedParameter == index) return;
  endEditInProgress(plug);
  queueEvent(plug, CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0f);
  plug->editedParameter = index;
}

void endEdit(my_plug_t* plug, int32_t index) {
  if (plug->editedParameter == index) endEditInProgress(plug);
}

// Every edit reaches the host as a complete begin, value, end sequence. A silent update
// queues no value, but still closes a gesture the host has seen begin.
void editValue(my_plug_t* plug, const ParameterInfo* info, int32_t index, bool silent, float value) {
  if (info) info->packBool01(value);
  if (silent) {
    endEditInProgress(plug);
    return;
  }
  if (plug->editedParameter != index) endEditInProgress(plug);
  if (plug->editedParameter == kNoParameter) {
    queueEvent(plug, CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0f);
    plug->editedParameter = index;
  }
  queueEvent(plug, CLAP_EVENT_PARAM_VALUE, index, value);
  endEditInProgress(plug);
}

void paramsChanged(my_plug_t* plug) {
  const ClapHostExtensions& ext = plug->hostExtensions;
  if (ext.state) ext.state->mark_dirty(plug->host);
  endEditInProgress(plug);
  if (!ext.params) return;
  if (plug->active) {
    // A full rescan is allowed only while deactivated: it waits for deactivation.
    plug->host->request_restart(plug->host);
    plug->rescanPending = 1;
  } else {
    ext.params->rescan(plug->host, kRescanFlags);
  }
}

void startTimer(my_plug_t* plug, int32_t engineTimer, int32_t periodMs) {
  const clap_host_timer_support_t* timer = plug->hostExtensions.timer;
  if (!timer) return;
  clap_id hostTimer = CLAP_INVALID_ID;
  if (timer->register_timer(plug->host, static_cast<uint32_t>(periodMs), &hostTimer))
    plug->timerMap.emplace(hostTimer, engineTimer);
}

void stopTimer(my_plug_t* plug, int32_t engineTimer) {
  const clap_host_timer_support_t* timer = plug->hostExtensions.timer;
  if (!timer) return;
  for (auto entry = plug->timerMap.begin(); entry != plug->timerMap.end(); ++entry) {
    if (entry->second != engineTimer) continue;
    timer->unregister_timer(plug->host, entry->first);
    plug->timerMap.erase(entry);
    return;
  }
}

}  // namespace

namespace {

int32_t answerEngine(my_plug_t* plug, int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3,
                     float f) {
  const ClapHostExtensions& ext = plug->hostExtensions;
  const clap_host_t* host = plug->host;
  switch (id) {
    case HOSTOP_MESSAGE_BOX: tellEngineMessage(p1, p2, i1); return kHostAnswerHandled;
    case HOSTOP_PARAMS_CHANGED: paramsChanged(plug); return kHostAnswerHandled;
    case HOSTOP_PARAM_EDIT:
      if (i1 == 0) editValue(plug, static_cast<const ParameterInfo*>(p1), i2, i3 == 1, f);
      return kHostAnswerHandled;
    case HOSTOP_LATENCY_CHANGED:
    case HOSTOP_LATENCY_CHANGED + 1: return kHostAnswerHandled;
    case HOSTOP_RESIZE:
      if (ext.gui) ext.gui->request_resize(host, static_cast<uint32_t>(i1), static_cast<uint32_t>(i2));
      return kHostAnswerHandled;
    case HOSTOP_BEGIN_EDIT: beginEdit(plug, i2); return kHostAnswerHandled;
    case HOSTOP_END_EDIT: endEdit(plug, i2); return kHostAnswerHandled;
    case HOSTOP_VOICE_COUNT:
      plug->voiceCount = static_cast<uint32_t>(i2);
      if (ext.voiceInfo) ext.voiceInfo->changed(host);
      return kHostAnswerHandled;
    case HOSTOP_ADD_FD:
      if (ext.posixFd && ext.posixFd->register_fd(host, i1, kWatchedFdFlags)) plug->watchedFds.insert(i1);
      return kHostAnswerHandled;
    case HOSTOP_REMOVE_FD:
      if (ext.posixFd) ext.posixFd->unregister_fd(host, i1);
      plug->watchedFds.erase(i1);
      return kHostAnswerHandled;
    case HOSTOP_START_TIMER: startTimer(plug, i1, i2); return kHostAnswerHandled;
    case HOSTOP_STOP_TIMER: stopTimer(plug, i1); return kHostAnswerHandled;
  }
  return kHostAnswerUnknown;
}

}  // namespace

int32_t my_plug_host_opcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f,
                            void* user) {
  auto* plug = static_cast<my_plug_t*>(user);
  if (!plug) return kHostAnswerUnknown;
  // The engine is C code too: nothing may unwind into it.
  return noThrow(kHostAnswerUnknown, [&] { return answerEngine(plug, id, p1, p2, i1, i2, i3, f); });
}

}  // namespace zelvane
