// The engine operations the front ends use: callback registration, processing,
// parameters with their value cache, state chunks and the editor view.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "OVKAWrapper.h"
#include "ZVK/ConsoleLogger.h"

namespace zelvane {

// ---- Host callback ----

void OVKAWrapper::setHostCallback(HostCallbackFn callback, void* user, int32_t capabilities) {
  hostCallback_.callback = callback;
  hostCallback_.user = user;
  hostCallback_.capabilities = capabilities;
}

// Stores the callback even when there is no engine instance, then hands the engine the address of
// the stored member record. Returns true only when that property call returns 0.
bool OVKAWrapper::registerHostCallback(HostCallbackFn callback, void* user, int32_t capabilities) {
  setHostCallback(callback, user, capabilities);
  if (!hasInstance()) return false;
  return property(ENGINE_SET_HOST_CALLBACK, &hostCallback_) == 0;
}

// The function pointer travels in the first pointer slot and the user pointer in the second.
// hostCallback_ keeps its stored values either way.
bool OVKAWrapper::unregisterHostCallback(HostCallbackFn callback, void* user) {
  if (!hasInstance()) return false;
  return call(instance_, ENGINE_OP_REMOVE_HOST_CALLBACK, reinterpret_cast<void*>(callback), user) == 0;
}

// ---- Audio configuration and processing ----

bool OVKAWrapper::setIOConfiguration(uint64_t sampleRate, uint64_t maxBlockSize, uint64_t inputs,
                                     uint64_t outputs) {
  // Packs the four values into one IOConfiguration record for a single engine call; status 0 means
  // accepted.
  if (!hasInstance()) return false;
  IOConfiguration configuration;
  configuration.inputChannels = inputs;
  configuration.outputChannels = outputs;
  configuration.sampleRate = sampleRate;
  configuration.maxBlockSize = maxBlockSize;
  return call(instance_, ENGINE_OP_SET_IO_CONFIG, &configuration) == 0;
}

bool OVKAWrapper::startProcessing(int32_t sampleRate, int64_t maxBlockSize, bool offline,
                                  ProcessSetupRecord* setup) {
  if (!hasInstance()) return false;
  // Rate and block size go first, and only the audio report sees that call's status. A refusal
  // here does not prevent the start call, whose status alone decides the result.
  audioReport_.engineStatus(
      call(instance_, ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, nullptr, sampleRate, 0.0f, maxBlockSize));
  // offline reaches the engine as 1 or 0 in the integer slot.
  return call(instance_, ENGINE_OP_START_PROCESSING, setup, nullptr, nullptr, offline ? 1 : 0) == 0;
}

bool OVKAWrapper::stopProcessing() {
  if (!hasInstance()) return false;
  return call(instance_, ENGINE_OP_STOP_PROCESSING) == 0;
}

bool OVKAWrapper::getLatency(ProcessSetupRecord* setup) {
  if (!hasInstance()) return false;
  return call(instance_, ENGINE_OP_GET_LATENCY, setup) == 0;
}

void OVKAWrapper::processBlock(ProcessBlockRecord* block) {
  if (!hasInstance()) return;
  // No result is returned; the engine status goes to audioReport_, like the other calls on the
  // processing path, rather than to logEngineStatus.
  audioReport_.engineStatus(call(instance_, ENGINE_OP_PROCESS, block));
}

// ---- Parameters ----

bool OVKAWrapper::getParameterInfo(uint16_t index, ParameterInfo** info) {
  if (!hasInstance()) return false;
  return call(instance_, ENGINE_OP_GET_PARAM_INFO, info, nullptr, nullptr, index) == 0;
}

void OVKAWrapper::setParameterNormalized(uint16_t index, bool normalized, float value) {
  // An index at or past parameterCount_ is ignored silently, as is a call with no instance.
  if (index >= parameterCount_ || !hasInstance()) return;
  ParameterInfo* info = nullptr;
  audioReport_.engineStatus(call(instance_, ENGINE_OP_GET_PARAM_INFO, &info, nullptr, nullptr, index));
  // When the engine returns a description, unpack01 or unpackBool01 is applied to value according
  // to normalized. Without one, value is cached and sent as given.
  if (info) {
    if (normalized)
      info->unpack01(value);
    else
      info->unpackBool01(value);
  }
  // The cache is written before the set call, so cachedParameterValue shows the new value even if
  // the engine refuses it.
  valueCache_[index].store(value, std::memory_order_relaxed);
  audioReport_.engineStatus(call(instance_, ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, nullptr, index, value));
}

float OVKAWrapper::getParameterNormalized(uint16_t index, bool normalized, bool* changed) {
  // changed is cleared first, so every early return reports no change.
  if (changed) *changed = false;
  if (index >= parameterCount_ || !hasInstance()) return 0.0f;
  float value = 0.0f;
  logEngineStatus(call(instance_, ENGINE_OP_GET_PARAM_VALUE, &value, nullptr, nullptr, index));
  const float cached = valueCache_[index].load(std::memory_order_relaxed);
  // Example: with 0.5 cached, an engine value of 0.5 leaves changed false, and 0.75 sets it true.
  // A NaN from the engine always counts as a change.
  if (changed && (std::isnan(value) || value != cached)) *changed = true;
  // The cache keeps the engine's raw value; only the returned copy is packed below.
  valueCache_[index].store(value, std::memory_order_relaxed);

  ParameterInfo* info = nullptr;
  logEngineStatus(call(instance_, ENGINE_OP_GET_PARAM_INFO, &info, nullptr, nullptr, index));
  if (info) {
    if (normalized)
      info->pack01(value);
    else
      info->packBool01(value);
  }
  return value;
}

void OVKAWrapper::refreshParameterValues() {
  if (!hasInstance()) return;
  // Fills every cache slot from the engine without reporting changes; used after a state load.
  for (uint64_t index = 0; index < parameterCount_; ++index) {
    float value = 0.0f;
    logEngineStatus(call(instance_, ENGINE_OP_GET_PARAM_VALUE, &value, nullptr, nullptr,
                    static_cast<int32_t>(index)));
    valueCache_[index].store(value, std::memory_order_relaxed);
  }
}

float OVKAWrapper::cachedParameterValue(uint64_t index) const {
  // Makes no engine call. Out-of-range indices read 0.0f, as getParameterNormalized returns for
  // them.
  return index < parameterCount_ ? valueCache_[index].load(std::memory_order_relaxed) : 0.0f;
}

// ---- State ----

uint32_t OVKAWrapper::getChunk(void** data) {
  // A held chunk copy takes precedence over the engine and is returned even when there is no
  // instance.
  if (chunkCopy_) {
    *data = chunkCopy_.get();
    return chunkCopySize_;
  }
  if (!hasInstance()) return 0;
  void* bytes = nullptr;
  uint32_t size = 0;
  // On failure the result is 0 and *data is left untouched.
  if (call(instance_, ENGINE_OP_GET_CHUNK, &bytes, &size) != 0) return 0;
  *data = bytes;
  return size;
}

bool OVKAWrapper::setChunk(void* data, uint32_t size) {
  if (!hasInstance()) return false;
  // size is narrowed to int32 for the engine's integer slot.
  const int32_t status = call(instance_, ENGINE_OP_SET_CHUNK, data, nullptr, nullptr, static_cast<int32_t>(size));
  // Runs whether or not the engine accepted the chunk, so the cache follows whatever state the
  // engine is left in.
  refreshParameterValues();
  return status == 0;
}

// ---- Editor view ----

bool OVKAWrapper::ensureView() {
  // The view is created once and reused until closeEditor clears it.
  if (view_) return true;
  if (!hasInstance()) return false;
  // Example: a dataFolder_ of "/opt/x" gives "/opt/x/Product.xml".
  const zvnstring description = dataFolder_ + "/Product.xml";
  void* view = nullptr;
  const int32_t status =
      call(nullptr, ENGINE_OP_CREATE_VIEW, const_cast<char*>(description.c_str()), &view, instance_);
  logEngineStatus(status);
  // view_ is set only on status 0, so a failed attempt is retried on the next call.
  if (status == 0) view_ = view;
  return view_ != nullptr;
}

bool OVKAWrapper::openEditor(void** owner, uint64_t* parentWindow, bool flag) {
  if (!hasInstance() || !ensureView()) return false;
  // A second open only writes a warning; the new owner replaces the old one.
  if (editorOwner_) fputs("host wants to create second window?\n", stderr);
  editorOwner_ = owner ? *owner : nullptr;
  // flag false passes kOpenViewWindowPlugin, and true passes 0. This call's status is only logged;
  // the result rests on the attach call.
  logEngineStatus(call(view_, ENGINE_OP_OPEN_VIEW_WINDOW, parentWindow, nullptr, nullptr, 0, 0.0f, 0,
                  flag ? 0 : kOpenViewWindowPlugin));
  return call(instance_, ENGINE_OP_ATTACH_VIEW, view_) == 0;
}

bool OVKAWrapper::closeEditor() {
  if (!hasView()) return false;
  // Detaches only while the instance exists, then destroys the view. Clearing view_ makes the next
  // open build a fresh view through ensureView.
  if (instance_) logEngineStatus(call(instance_, ENGINE_OP_DETACH_VIEW, view_));
  logEngineStatus(call(view_, ENGINE_OP_DESTROY_VIEW));
  view_ = nullptr;
  editorOwner_ = nullptr;
  // Reports true even when the engine calls above failed.
  return true;
}

bool OVKAWrapper::getEditorSize(int32_t* width, int32_t* height) {
  // Asking for the size may itself create the view.
  if (!ensureView() || !hasView()) return false;
  int32_t viewHeight = 0;
  int32_t viewWidth = 0;
  // The engine reports height before width. On failure the outputs are left untouched.
  if (call(view_, ENGINE_OP_GET_VIEW_SIZE, &viewHeight, &viewWidth) != 0) return false;
  *width = viewWidth;
  *height = viewHeight;
  return true;
}

void OVKAWrapper::onEditorFd(int32_t fd) {
  // Forwards only while a view exists; the descriptor travels in the integer slot, as timerId does
  // below.
  if (!hasView()) return;
  logEngineStatus(call(view_, ENGINE_OP_VIEW_FD, nullptr, nullptr, nullptr, fd));
}

void OVKAWrapper::onEditorTimer(int32_t timerId) {
  if (!hasView()) return;
  logEngineStatus(call(view_, ENGINE_OP_VIEW_TIMER, nullptr, nullptr, nullptr, timerId));
}

}  // namespace zelvane
