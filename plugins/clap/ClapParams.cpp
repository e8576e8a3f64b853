// The engine's parameters as CLAP parameters, and the flush that carries host changes to
// the engine and the engine editor's edits to the host outside a process call.
#include <cstring>

#include "BoundaryGuard.h"
#include "ClapPlugin.h"

namespace zelvane {

namespace {

constexpr uint8_t kOfferedBits = 0x03;      // ParameterInfo flags: offered to the host
constexpr uint8_t kModulatableBit = 0x10;   // ParameterInfo flags: modulatable per note
constexpr uint32_t kBaseFlags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS;
constexpr uint32_t kModulatableFlags = CLAP_PARAM_IS_MODULATABLE | CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID;

ParameterInfo* engineParameter(my_plug_t* plug, uint32_t index) {
  ParameterInfo* info = nullptr;
  if (!plug->wrapper || !plug->wrapper->getParameterInfo(static_cast<uint16_t>(index), &info)) return nullptr;
  return info;
}

// Built once: the engine parameters that have a name and are marked for the host.
void prepareExposedParameters(my_plug_t* plug) {
  if (!plug->exposedParameters.empty()) return;
  OVKAWrapper::logLine("prepHostParams()", 1);
  for (int32_t index = 0; index < my_plug_t::kParameterCount; ++index) {
    const ParameterInfo* info = engineParameter(plug, static_cast<uint32_t>(index));
    if (info && info->name && info->name[0] && (info->flags & kOfferedBits))
      plug->exposedParameters.push_back(index);
  }
}

// Parameters that only take whole values: counts, lists and switches. A host then never
// sends 0.2 to a switch that reads every value but 0 as on.
bool isStepped(const ParameterInfo& info) {
  switch (info.type) {
    case ParameterInfo::Stepped:
    case ParameterInfo::Boolean:
    case ParameterInfo::List: return true;
    default: break;
  }
  // Shown as on and off: a switch whatever its type.
  return info.displayMode == 2 || info.displayMode == 3 || info.displayMode == 10;
}

uint32_t clapFlagsOf(const ParameterInfo& info) {
  uint32_t flags = kBaseFlags;
  if (info.flags & kModulatableBit) flags |= kModulatableFlags;
  if (isStepped(info)) flags |= CLAP_PARAM_IS_STEPPED;
  return flags;
}

uint32_t params_count(const clap_plugin_t* plugin) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug) return 0;
  prepareExposedParameters(plug);
  return static_cast<uint32_t>(plug->exposedParameters.size());
}

bool my_plug_params_get_info(const clap_plugin_t* plugin, uint32_t position, clap_param_info_t* out) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !out) return false;
  prepareExposedParameters(plug);
  if (position >= plug->exposedParameters.size()) return false;
  const uint32_t id = static_cast<uint32_t>(plug->exposedParameters[position]);
  ParameterInfo* info = engineParameter(plug, id);
  if (!info) return false;
  std::memset(out, 0, sizeof *out);
  out->id = id;
  out->cookie = info;
  out->flags = clapFlagsOf(*info);
  if (info->name) std::strncpy(out->name, info->name, sizeof out->name - 1);
  float defaultValue = info->defaultValue;
  info->packBool01(defaultValue);
  out->min_value = info->minValue;
  out->max_value = info->maxValue;
  out->default_value = defaultValue;
  return true;
}

bool params_get_value(const clap_plugin_t* plugin, clap_id id, double* value) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !value) return false;
  bool changed = false;
  *value = plug->wrapper ? plug->wrapper->getParameterNormalized(static_cast<uint16_t>(id), false, &changed) : 0.0;
  return true;
}

bool params_value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* buffer, uint32_t capacity) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !buffer || capacity == 0) return false;
  const ParameterInfo* info = engineParameter(plug, id);
  if (!info) return false;
  info->toString(buffer, static_cast<float>(value), capacity);
  return true;
}

// The inverse of value_to_text: what it shows reads back as a value that shows the same.
bool params_text_to_value(const clap_plugin_t* plugin, clap_id id, const char* text, double* value) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !text || !value) return false;
  const ParameterInfo* info = engineParameter(plug, id);
  float read = 0.0f;
  if (!info || !info->fromString(text, read)) return false;
  *value = read;
  return true;
}

// A value event sets the engine's value at once, whether the host is processing or not,
// so that get_value and a state saved next already have it; the engine hands it to the
// instrument at the start of the next block. Other events wait at offset 0 for the next
// block.
void flushEvent(my_plug_t* plug, const clap_event_header_t* event) {
  if (event && event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t)) {
    const auto& change = *reinterpret_cast<const clap_event_param_value_t*>(event);
    if (plug->wrapper && change.param_id <= 0xFFFF)
      plug->wrapper->setParameterNormalized(static_cast<uint16_t>(change.param_id), false,
                                            static_cast<float>(change.value));
    return;
  }
  my_plug_process_event(plug, event, 0);
}

void my_plug_params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                          const clap_output_events_t* out) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug) return;
  EngineEventBuffer& buffer = plug->eventBuffer;
  if (plug->carriedEvents == 0) buffer.count = 0;
  if (in && in->size && in->get) {
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) flushEvent(plug, in->get(in, i));
  }
  for (uint32_t i = plug->carriedEvents; i < buffer.count; ++i) buffer.events[i].sampleOffset = 0;
  plug->carriedEvents = buffer.count;
  // A busy queue is being appended to; whoever appends asks the host for another flush
  // after letting go of the lock, so nothing waits here.
  if (out && plug->queueMutex.tryLock()) {
    my_plug_drain_ui_queue(plug, out);
    plug->queueMutex.unlock();
  }
}

}  // namespace

void my_plug_drain_ui_queue(my_plug_t* plug, const clap_output_events_t* out) {
  for (const UIParamEvent& queued : plug->uiParamQueue) {
    ParameterInfo* info = engineParameter(plug, queued.index & 0xFFFF);
    if (!info || !out->try_push) continue;
    if (queued.type == CLAP_EVENT_PARAM_VALUE) {
      clap_event_param_value_t event{};
      event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      event.param_id = queued.index;
      event.cookie = info;
      event.note_id = -1;
      event.port_index = -1;
      event.channel = -1;
      event.key = -1;
      event.value = queued.value;
      out->try_push(out, &event.header);
    } else {
      clap_event_param_gesture_t event{};
      event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, static_cast<uint16_t>(queued.type), 0};
      event.param_id = queued.index;
      out->try_push(out, &event.header);
    }
  }
  plug->uiParamQueue.clear();
}

const clap_plugin_params_t kClapParams = {
    guarded<params_count>,         guarded<my_plug_params_get_info>, guarded<params_get_value>,
    guarded<params_value_to_text>, guarded<params_text_to_value>,    guarded<my_plug_params_flush>,
};

}  // namespace zelvane
