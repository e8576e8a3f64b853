#pragma once
// Small helpers shared by the FM chip tests: register programming of simple patches,
// through any chip that takes FM writes on ports 0 and 1 (an FM chip or the console).
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "chips/OPNX_Emu.h"

namespace fm_test {

// Register of operator slot (storage order 0-3) of channel index 0-5 in group base.
inline void writeOperator(ChipEmu& chip, int channel, int slot, int base, int value) {
  chip.writeRegister(static_cast<uint32_t>(base + slot * 4 + channel % 3),
                     static_cast<uint32_t>(value), channel < 3 ? 0 : 1);
}

inline void writeChannel(ChipEmu& chip, int channel, int base, int value) {
  chip.writeRegister(static_cast<uint32_t>(base + channel % 3), static_cast<uint32_t>(value),
                     channel < 3 ? 0 : 1);
}

inline void setFrequency(ChipEmu& chip, int channel, int block, int fnum) {
  writeChannel(chip, channel, 0xA4, (block << 3) | (fnum >> 8));
  writeChannel(chip, channel, 0xA0, fnum & 0xFF);
}

// Key-on value of register 0x28 for channel index 0-5 and operator bits 4-7.
inline uint32_t keyValue(int channel, int operatorBits = 0xF0) {
  return static_cast<uint32_t>(operatorBits | (channel < 3 ? channel : channel + 1));
}

// A plain sine on one carrier: algorithm 7, only storage slot 3 (S4) audible at full
// level with instant attack and no decay; the other operators at total level 127.
inline void sinePatch(ChipEmu& chip, int channel, int block = 4, int fnum = 0x269) {
  writeChannel(chip, channel, 0xB0, 0x07);
  writeChannel(chip, channel, 0xB4, 0xC0);
  for (int slot = 0; slot < 4; ++slot) {
    writeOperator(chip, channel, slot, 0x30, 0x01);                 // DT 0, MUL 1
    writeOperator(chip, channel, slot, 0x40, slot == 3 ? 0 : 127);  // TL
    writeOperator(chip, channel, slot, 0x50, 0x1F);                 // AR 31
    writeOperator(chip, channel, slot, 0x60, 0x00);
    writeOperator(chip, channel, slot, 0x70, 0x00);
    writeOperator(chip, channel, slot, 0x80, 0x0F);                 // SL 0, RR 15
  }
  setFrequency(chip, channel, block, fnum);
}

// All six channels sounding with different algorithms, feedback, AM and vibrato, one
// SSG-EG operator and the LFO at its fastest rate: exercises every per-sample path.
inline void busyPatch(ChipEmu& chip) {
  chip.writeRegister(0x22, 0x0F, 0);  // LFO on, 5 samples per step
  for (int c = 0; c < 6; ++c) {
    writeChannel(chip, c, 0xB0, (c << 3) | (c + 2) % 8);  // feedback c, algorithm c + 2
    writeChannel(chip, c, 0xB4, 0xC0 | (c % 4) << 4 | (c + 1));
    for (int slot = 0; slot < 4; ++slot) {
      writeOperator(chip, c, slot, 0x30, (slot << 4) | ((slot + c) % 4 + 1));
      writeOperator(chip, c, slot, 0x40, slot == 3 ? 0 : 10 + 6 * slot);
      writeOperator(chip, c, slot, 0x50, 0x40 | (18 + 3 * slot));
      writeOperator(chip, c, slot, 0x60, 0x80 | (5 + c));
      writeOperator(chip, c, slot, 0x70, 3 + slot);
      writeOperator(chip, c, slot, 0x80, 0x36 + slot);
    }
    writeOperator(chip, c, 1, 0x90, 0x08 + c);  // an SSG-EG modulator
    setFrequency(chip, c, 3 + c % 3, 0x200 + 37 * c);
    chip.writeRegister(0x28, keyValue(c), 0);
  }
}

// Renders n chip-rate samples into fresh buffers through the ChipEmu entry.
struct Stereo {
  std::vector<int32_t> left, right;
};

inline Stereo renderChip(OPNX_Emu& chip, size_t n) {
  Stereo s{std::vector<int32_t>(n), std::vector<int32_t>(n)};
  int32_t* outputs[2] = {s.left.data(), s.right.data()};
  chip.render(outputs, n);
  return s;
}

// FNV-1a over the bytes of each left and right sample pair, in time order: pins a long
// render to a stored value.
constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;
inline void hashPairs(uint64_t& hash, const int32_t* left, const int32_t* right, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    for (const int32_t sample : {left[i], right[i]}) {
      const auto v = static_cast<uint32_t>(sample);
      for (int b = 0; b < 32; b += 8) {
        hash ^= (v >> b) & 0xFF;
        hash *= 0x100000001B3ull;
      }
    }
}

}  // namespace fm_test
