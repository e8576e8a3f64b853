#include "MIDIFileEvents.h"

namespace zelvane {

Pmds_note::Pmds_note(int32_t channel, int32_t key, int32_t velocity, double time, bool on)
    : channel(channel),
      key(key),
      velocity(static_cast<float>(velocity) * (1.0f / 127.0f)),
      time(time),
      on(on) {}

// A file may hold data bytes of 0x80 and above (or -1 for a byte cut off by its end);
// the engine gets them masked to 7 bits like any MIDI data byte.
void Pmds_note::toBytes(uint8_t& status, uint8_t& data1, uint8_t& data2) const {
  status = static_cast<uint8_t>((on ? 0x90 : 0x80) | (channel & 0x0F));
  data1 = static_cast<uint8_t>(key & 0x7F);
  const int32_t value = velocity >= 1.0 ? 127 : static_cast<int32_t>(velocity * 127.0 + 0.5);
  data2 = static_cast<uint8_t>(value & 0x7F);
}

void Pmds_simple::toBytes(uint8_t& status, uint8_t& first, uint8_t& second) const {
  status = static_cast<uint8_t>(type | (channel & 0x0F));
  first = static_cast<uint8_t>(data1 & 0x7F);
  second = static_cast<uint8_t>(data2 & 0x7F);
}

}  // namespace zelvane
