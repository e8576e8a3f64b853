#pragma once
// The load every FM benchmark measures: six channels of a four-operator patch with
// feedback, AM and vibrato, all keyed on at different pitches.
#include <cstdint>

#include "chips/ChipEmu.h"

inline void keySixFmChannels(ChipEmu& chip) {
  chip.writeRegister(0x22, 0x0B, 0);  // LFO on, rate 3
  for (int c = 0; c < 6; ++c) {
    const uint64_t port = c < 3 ? 0 : 1;
    const uint32_t ch = static_cast<uint32_t>(c % 3);
    chip.writeRegister(0xB0 + ch, 0x3C, port);  // feedback 7, algorithm 4
    chip.writeRegister(0xB4 + ch, 0xD3, port);  // both outputs, AMS 1, PMS 3
    for (uint32_t slot = 0; slot < 4; ++slot) {
      const uint32_t op = slot * 4 + ch;
      chip.writeRegister(0x30 + op, 0x10 + slot + 1, port);
      chip.writeRegister(0x40 + op, slot >= 2 ? 0x04 : 0x20, port);
      chip.writeRegister(0x50 + op, 0x1C, port);
      chip.writeRegister(0x60 + op, 0x84, port);
      chip.writeRegister(0x70 + op, 0x02, port);
      chip.writeRegister(0x80 + op, 0x27, port);
    }
    chip.writeRegister(0xA4 + ch, 0x22 + static_cast<uint32_t>(c % 2) * 8, port);
    chip.writeRegister(0xA0 + ch, 0x69 + static_cast<uint32_t>(c) * 11, port);
    chip.writeRegister(0x28, 0xF0 | static_cast<uint32_t>(c < 3 ? c : c + 1), 0);
  }
}
