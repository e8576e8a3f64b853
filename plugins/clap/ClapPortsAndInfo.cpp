// The fixed facts the host asks about (ports, latency, voices) and the editor's
// file-descriptor and timer hooks.
#include <cstring>

#include "BoundaryGuard.h"
#include "ClapPlugin.h"

namespace zelvane {

namespace {

// MIDI 2.0 is not among them: the engine has no use for its records.
constexpr uint32_t kNoteDialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE;

// Copies at most N - 1 characters and then sets the last byte, because strncpy leaves no
// terminator when the text fills the field; for example, a 300-character text in a 256-byte field
// keeps its first 255 characters.
template <size_t N>
void copyName(char (&field)[N], const char* text) {
  std::strncpy(field, text, N - 1);
  field[N - 1] = '\0';
}

// One stereo output, no input.
uint32_t audio_ports_count(const clap_plugin_t*, bool isInput) { return isInput ? 0 : 1; }

// Only output port 0 exists. The record is zeroed first so that any field not set here reads as
// zero, and in_place_pair is invalid because there is no input to share a buffer with.
bool audio_ports_get(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
  if (isInput || index != 0 || !info) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  copyName(info->name, "main");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

// One note input, no output.
uint32_t note_ports_count(const clap_plugin_t*, bool isInput) { return isInput ? 1 : 0; }

// The single note input accepts CLAP, MIDI and MPE events and asks the host for CLAP note events
// first.
bool note_ports_get(const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) {
  if (!isInput || index != 0 || !info) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  info->supported_dialects = kNoteDialects;
  info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
  copyName(info->name, "My Port Name");
  return true;
}

// An empty record reads as no latency instead of failing.
uint32_t latency_get(const clap_plugin_t* plugin) {
  const my_plug_t* plug = plugOf(plugin);
  return plug ? plug->latency : 0;
}

// voice_count reports the current voiceCount, which starts at the capacity of 6, while
// voice_capacity stays fixed at 6.
bool voice_info_get(const clap_plugin_t* plugin, clap_voice_info_t* info) {
  const my_plug_t* plug = plugOf(plugin);
  if (!plug || !info) return false;
  info->voice_count = plug->voiceCount;
  info->voice_capacity = my_plug_t::kVoiceCapacity;
  info->flags = CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES;
  return true;
}

// The descriptor goes to the editor as given; the flags the host passes are not looked at.
void posix_fd_on_fd(const clap_plugin_t* plugin, int fd, uint32_t) {
  my_plug_t* plug = plugOf(plugin);
  if (plug && plug->wrapper) plug->wrapper->onEditorFd(fd);
}

// The host's timer id is mapped back to the engine's id through timerMap; an id with no entry is
// dropped, because that timer is no longer registered for the view.
void timer_on_timer(const clap_plugin_t* plugin, clap_id timerId) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !plug->wrapper) return;
  const auto entry = plug->timerMap.find(timerId);
  if (entry != plug->timerMap.end()) plug->wrapper->onEditorTimer(entry->second);
}

}  // namespace

const clap_plugin_audio_ports_t kClapAudioPorts = {guarded<audio_ports_count>, guarded<audio_ports_get>};
const clap_plugin_note_ports_t kClapNotePorts = {guarded<note_ports_count>, guarded<note_ports_get>};
const clap_plugin_latency_t kClapLatency = {guarded<latency_get>};
const clap_plugin_voice_info_t kClapVoiceInfo = {guarded<voice_info_get>};
const clap_plugin_posix_fd_support_t kClapPosixFd = {guarded<posix_fd_on_fd>};
const clap_plugin_timer_support_t kClapTimer = {guarded<timer_on_timer>};

// The plugin argument is ignored because every instance shares the same tables, and each callback
// finds its own instance through plugOf. A linear strcmp over the nine entries answers the
// request, and an unknown or null id returns null, which tells the host the extension is not
// offered.
const void* my_plug_get_extension(const clap_plugin_t*, const char* id) {
  if (!id) return nullptr;
  struct Extension {
    const char* id;
    const void* table;
  };
  static const Extension kExtensions[] = {
      {CLAP_EXT_LATENCY, &kClapLatency},
      {CLAP_EXT_AUDIO_PORTS, &kClapAudioPorts},
      {CLAP_EXT_NOTE_PORTS, &kClapNotePorts},
      {CLAP_EXT_PARAMS, &kClapParams},
      {CLAP_EXT_GUI, &kClapGui},
      {CLAP_EXT_STATE, &kClapState},
      {CLAP_EXT_VOICE_INFO, &kClapVoiceInfo},
      {CLAP_EXT_POSIX_FD_SUPPORT, &kClapPosixFd},
      {CLAP_EXT_TIMER_SUPPORT, &kClapTimer},
  };
  for (const Extension& extension : kExtensions)
    if (std::strcmp(id, extension.id) == 0) return extension.table;
  return nullptr;
}

}  // namespace zelvane
