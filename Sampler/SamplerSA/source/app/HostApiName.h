#pragma once
// The name the program shows for the host API code of an audio device list entry
// (AudioDeviceListEntry::hostApi); empty for a code it does not name. Any thread.
#include <cstdint>
#include <string>

inline std::string hostApiName(int32_t code) {
  switch (code) {
    case 20: return "ALSA";
    case 21: return "PulseAudio";
    case 22: return "JACK";
    default: return "";
  }
}
