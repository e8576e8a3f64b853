#pragma once
// The standalone program's command interface: the application drives the whole audio
// host through engineCommand with a command number, generic arguments and a result code.
// Lists follow one convention: with p null the number of items goes to *out; with p
// given, min(a, available) items are written to p and their number to *out.
#include <cstdint>

enum KX_ENGINE_COMMAND : int32_t {
  KX_ENGINE_VERSION = 260,
  KX_ENGINE_INITIALIZE = 261,
  KX_ENGINE_SHUTDOWN = 262,
  // Also stops audio, and tells the user, when the device stopped on its own.
  KX_ENGINE_IDLE = 263,
  KX_ENGINE_OFFLINE_SET = 264,
  KX_ENGINE_AUDIODEVICE_LIST = 280,
  KX_ENGINE_AUDIODEVICE_SET = 281,
  KX_ENGINE_AUDIODEVICE_GET = 282,
  KX_ENGINE_AUDIODEVICE_SHOWPANEL = 283,
  KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST = 284,
  KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST = 285,
  KX_ENGINE_AUDIODEVICE_SETTINGS = 286,
  KX_ENGINE_AUDIODEVICE_SETTINGS_GET = 287,
  KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET = 288,
  KX_ENGINE_AUDIODEVICE_LATENCY_GET = 289,
  KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET = 290,
  // Lists the audio devices anew (a sound server started since is seen); the device in
  // use stays chosen when it is still there under its name and host API. Refused (1)
  // while playing or when PortAudio cannot be restarted.
  KX_ENGINE_AUDIODEVICE_RESCAN = 291,
  KX_ENGINE_AUDIO_START = 300,
  KX_ENGINE_AUDIO_STOP = 301,
  KX_ENGINE_AUDIO_ISPLAYING = 302,
  KX_ENGINE_MIDI_PLAY = 303,
  KX_ENGINE_MIDI_STOP = 304,
  KX_ENGINE_MIDI_SEEK = 305,
  KX_ENGINE_MIDI_POSITION_GET = 306,
  KX_ENGINE_MIDI_LOAD = 307,
  KX_ENGINE_INSTRUMENT_ADD = 330,
  KX_ENGINE_INSTRUMENT_REMOVE = 331,
  KX_ENGINE_INSTRUMENT_GUI_SHOW = 332,
  KX_ENGINE_INSTRUMENT_GUI_CLOSE = 333,
  KX_ENGINE_INSTRUMENT_CHUNK_SAVE = 335,
  KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END = 336,
  KX_ENGINE_INSTRUMENT_CHUNK_LOAD = 337,
  KX_ENGINE_MIDIDEVICE_LIST = 510,
  KX_ENGINE_MIDIDEVICE_GET = 511,
  KX_ENGINE_MIDIDEVICE_ENABLE = 512,
  KX_ENGINE_MIDIDEVICE_GETUSED = 513,
  // p: a std::string that receives why no MIDI input can be had, in words for the user
  // ("" when one is listed).
  KX_ENGINE_MIDIDEVICE_PROBLEM_GET = 514,
  KX_ENGINE_RECORDING_FILE_SET = 530,
  KX_ENGINE_RECORDING_START = 531,
  KX_ENGINE_RECORDING_STOP = 532,
  KX_ENGINE_RECORDING_STATE_GET = 533,
  KX_ENGINE_APP_ARGUMENTS_SET = 560,
  KX_ENGINE_APP_ARGUMENTS_GET = 561,
};

enum KX_ENGINE_RESULT : int32_t {
  KX_ENGINE_RESULT_OK = 0,
  // Failed, refused in the current state, or a required pointer is null.
  KX_ENGINE_RESULT_FAILED = 1,
  KX_ENGINE_RESULT_UNSUPPORTED = 3,
  // Audio cannot be started or stopped in the current state.
  KX_ENGINE_RESULT_AUDIO_REFUSED = 7,
  // The MIDI device module failed to initialise.
  KX_ENGINE_RESULT_MIDIDEVICE_FAILED = 9,
};

// One entry of KX_ENGINE_AUDIODEVICE_LIST.
struct AudioDeviceListEntry {
  int32_t id;
  // DirectSound 1, ASIO 2, WASAPI 3, Core Audio 10, ALSA 20, PulseAudio 21, JACK 22, else 0.
  int32_t hostApi;
  char name[128];  // NUL-terminated
  uint8_t asio;
  int32_t defaultSampleRate;
  int32_t outputChannels;
};

// One entry of KX_ENGINE_MIDIDEVICE_LIST.
struct MIDIDeviceListEntry {
  int32_t id;
  char name[256];  // NUL-terminated
};

// KX_ENGINE_MIDIDEVICE_GETUSED appends these to a std::vector of them.
struct UsedMIDIDeviceEntry {
  int32_t id;
  int32_t remember;
};

// Runs one command; see the command table for what p, out, a, b, c and x mean. A
// failure inside a command is reported as KX_ENGINE_RESULT_FAILED. GUI thread.
int32_t engineCommand(int32_t command, void* p, uint32_t* out, int32_t a, int32_t b, int32_t c, float x);
