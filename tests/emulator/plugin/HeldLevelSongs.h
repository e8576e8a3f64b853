#pragma once
// Songs for the tests of what happens where one song gives way to another: levels held
// to a song's end, tones, silence, built as VGM files of the console's chips.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "OKIADPCMBytes.h"
#include "VGMBytes.h"

namespace held_level_songs {

constexpr uint32_t kTicksPerSecond = 44100;

using testing_support::le16;
using testing_support::vgmBytes;

inline std::string waitTicks(uint32_t ticks) {
  std::string out;
  for (; ticks > 0xFFFF; ticks -= 0xFFFF) out += vgmBytes({0x61, 0xFF, 0xFF});
  if (ticks > 0) out += vgmBytes({0x61}) + le16(static_cast<int>(ticks));
  return out;
}

inline std::string song(const std::string& commands, uint32_t ticks) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(0x2C, 7670453).totalSamples(ticks);
  return builder.commands(commands + vgmBytes({0x66})).bytes();
}

// Silence, then the YM2612's DAC switched on at a level for the song's last levelTicks:
// the level is heard up to the song's very last sample.
inline std::string endsOnALevel(uint32_t ticks, uint32_t levelTicks, int level = 0xE0) {
  return song(waitTicks(ticks - levelTicks) + vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, level}) + waitTicks(levelTicks),
              ticks);
}

// Silence, then the DAC at its top for 5 samples and at its centre for the song's last
// gapTicks.
inline std::string endsAfterABlip(uint32_t ticks, uint32_t gapTicks) {
  constexpr uint32_t kBlipTicks = 5;
  return song(waitTicks(ticks - gapTicks - kBlipTicks) + vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, 0xFF}) +
                  waitTicks(kBlipTicks) + vgmBytes({0x52, 0x2A, 0x80}) + waitTicks(gapTicks),
              ticks);
}

// The DAC held at its top from the first sample to the last.
inline std::string heldDac(uint32_t ticks) { return endsOnALevel(ticks, ticks, 0xFF); }

// A PSG tone of about 440 Hz from the first sample to the last.
inline std::string tone(uint32_t ticks) {
  return song(vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90}) + waitTicks(ticks), ticks);
}

// An FM tone on the YM2612's first channel from the first sample to the last: one
// operator heard (or all four, in parallel) at full level, attacking at once, at about
// 1 kHz in block 6 and an octave lower for each block below. Released releaseTicks before
// the end, it dies away within a few milliseconds.
inline std::string fmTone(uint32_t ticks, int heard = 1, int block = 6, uint32_t releaseTicks = 0) {
  std::vector<int> writes = {0xB0, 0x07, 0xB4, 0xC0};
  for (int op = 0; op < 4; ++op) {
    const int slot = op * 4;
    writes.insert(writes.end(), {0x30 + slot, 0x01, 0x40 + slot, op >= 4 - heard ? 0x00 : 0x7F, 0x50 + slot, 0x1F,
                                 0x60 + slot, 0x00, 0x70 + slot, 0x00, 0x80 + slot, 0x0F});
  }
  writes.insert(writes.end(), {0xA4, block << 3 | 0x02, 0xA0, 0x69, 0x28, 0xF0});
  std::string commands;
  for (size_t i = 0; i < writes.size(); i += 2) commands += vgmBytes({0x52, writes[i], writes[i + 1]});
  if (releaseTicks == 0) return song(commands + waitTicks(ticks), ticks);
  return song(commands + waitTicks(ticks - releaseTicks) + vgmBytes({0x52, 0x28, 0x00}) + waitTicks(releaseTicks),
              ticks);
}

// A PSG tone of period `period` (about 1 kHz at 112) from the first sample to the last.
inline std::string psgTone(uint32_t ticks, int period = 112) {
  return song(vgmBytes({0x50, 0x80 | (period & 0x0F), 0x50, period >> 4, 0x50, 0x90}) + waitTicks(ticks), ticks);
}

// The DAC swinging between its top and its bottom every halfTicks, to the song's end.
inline std::string dacWave(uint32_t ticks, uint32_t halfTicks = 20) {
  std::string commands = vgmBytes({0x52, 0x2B, 0x80});
  for (uint32_t at = 0, k = 0; at < ticks; at += halfTicks, ++k)
    commands += vgmBytes({0x52, 0x2A, k % 2 ? 0x00 : 0xFF}) + waitTicks(std::min(halfTicks, ticks - at));
  return song(commands, ticks);
}

// The same note at about 250 Hz, one operator heard.
inline std::string fmNote(uint32_t ticks) { return fmTone(ticks, 1, 4); }

// Silence for the whole song.
inline std::string silence(uint32_t ticks) { return song(vgmBytes({0x50, 0x9F}) + waitTicks(ticks), ticks); }

// An OKIM6258 song of a level held from a tenth of a second on: an ADPCM block (the
// chip's layout) streamed at 4000 bytes a second, to its end a fifth of a second in;
// the chip holds its last level until the song ends, at 23520 ticks.
inline std::string okimHeldLevel() {
  using testing_support::le32;
  std::vector<int> signal(1600, 1600);  // 12-bit signal, 8000 samples a second
  for (size_t i = 0; i < 800; ++i) signal[i] = int(2 * i);
  const std::string adpcm = testing_support::okiADPCMBytes(signal, 0);
  std::string commands = vgmBytes({0x67, 0x66, 0x04}) + le32(uint32_t(adpcm.size())) + adpcm;
  commands += vgmBytes({0x90, 0x00, 0x17, 0x00, 0x01, 0x91, 0x00, 0x04, 0x01, 0x00, 0x92, 0x00}) + le32(4000);
  commands += vgmBytes({0x95, 0x00, 0x00, 0x00, 0x00, 0x61}) + le16(23520);
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x90, 4000000).totalSamples(23520);
  return builder.commands(commands + vgmBytes({0x66})).bytes();
}

}  // namespace held_level_songs
