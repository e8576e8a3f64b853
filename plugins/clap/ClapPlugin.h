#pragma once
// One CLAP plug-in instance: it owns the engine gateway and the transport record through
// its holder base, keeps the host and the host extensions it uses, turns every process
// call into one engine processing call and answers the engine's callbacks.
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "NoteTracker.h"
#include "OVKAWrapperHolder.h"
#include "ZVK/Threads.h"
#include "clap/ClapExtensions.h"

namespace zelvane {

// A parameter edit made in the engine's editor, waiting to reach the host.
struct UIParamEvent {
  uint32_t type;   // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
  uint32_t index;  // engine parameter index, which is also the CLAP parameter id
  float value;
};
static_assert(sizeof(UIParamEvent) == 12);

// The host's extensions this instance uses; a missing one stays null.
struct ClapHostExtensions {
  const clap_host_voice_info_t* voiceInfo = nullptr;
  const clap_host_state_t* state = nullptr;
  const clap_host_params_t* params = nullptr;
  const clap_host_gui_t* gui = nullptr;
  const clap_host_posix_fd_support_t* posixFd = nullptr;
  const clap_host_timer_support_t* timer = nullptr;
};

struct my_plug_t : OVKAWrapperHolder {
  static constexpr int32_t kParameterCount = 300;
  static constexpr uint32_t kVoiceCapacity = 6;
  // The largest state load accepts; a bigger one is refused rather than cut.
  static constexpr size_t kMaxStateSize = 512 * 1024;

  explicit my_plug_t(const clap_host_t* host);

  // Host timer id to engine timer id; one entry per timer the host registered.
  std::map<clap_id, int32_t> timerMap;
  // The descriptors the host watches for the engine's view.
  std::set<int32_t> watchedFds;
  std::vector<UIParamEvent> uiParamQueue;  // guarded by queueMutex
  Mutex queueMutex;
  clap_plugin_t plugin;
  const clap_window_t* editorParent = nullptr;  // the host's record, not read after set_parent
  const clap_host_t* host;
  ClapHostExtensions hostExtensions;
  EngineEventBuffer eventBuffer;
  // Records at the start of eventBuffer that a flush converted outside a process call;
  // they go to the engine with the next block. Audio thread (or main thread while inactive).
  uint32_t carriedEvents = 0;
  std::vector<int32_t> exposedParameters;
  NoteTracker notes;
  uint64_t sampleRate = 44100;
  uint64_t blockSize = 1024;
  uint32_t latency = 0;
  uint32_t voiceCount = kVoiceCapacity;
  uint8_t active = 0;
  uint8_t rescanPending = 0;
  // A main-thread callback was asked for, to write what the audio thread counted.
  std::atomic<bool> reportRequested{false};
};

// The instance behind a CLAP plug-in record. Any thread.
inline my_plug_t* plugOf(const clap_plugin_t* plugin) {
  return plugin ? static_cast<my_plug_t*>(plugin->plugin_data) : nullptr;
}

// Makes an instance and returns its CLAP plug-in record; its callbacks answer a failure
// rather than let an exception reach the host. Control thread.
const clap_plugin_t* my_plug_create(const clap_host_t* host);

// Converts one CLAP input event into engine records and note tracking; `frames` is the
// frame count a transport event updates the transport with. Audio thread (flush: any).
void my_plug_process_event(my_plug_t* plug, const clap_event_header_t* event, uint32_t frames);
// Copies a CLAP transport into the holder's transport record and updates it. Audio thread.
void my_plug_apply_transport(my_plug_t* plug, const clap_event_transport_t* transport, uint32_t frames);

// Closes the engine's view and hands back to the host every timer and descriptor still
// registered for it: the host must not call into a view that is gone. Main thread.
void my_plug_close_editor(my_plug_t* plug);

// Answers get_extension. Any thread.
const void* my_plug_get_extension(const clap_plugin_t* plugin, const char* id);
// Drains the UI parameter queue into the host's events; the caller holds queueMutex.
void my_plug_drain_ui_queue(my_plug_t* plug, const clap_output_events_t* out);
// The engine's calls into this instance. Any thread.
int32_t my_plug_host_opcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f,
                            void* user);

// The extension tables.
extern const clap_plugin_params_t kClapParams;
extern const clap_plugin_state_t kClapState;
extern const clap_plugin_gui_t kClapGui;
extern const clap_plugin_audio_ports_t kClapAudioPorts;
extern const clap_plugin_note_ports_t kClapNotePorts;
extern const clap_plugin_latency_t kClapLatency;
extern const clap_plugin_voice_info_t kClapVoiceInfo;
extern const clap_plugin_posix_fd_support_t kClapPosixFd;
extern const clap_plugin_timer_support_t kClapTimer;

}  // namespace zelvane
