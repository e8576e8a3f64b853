#pragma once
// Songs of an SN76489 that is heard beside a YM2612 at 1 MHz, a clock the console does
// not play, and the same songs without the YM2612's writes (its waits kept): whatever
// the left-out chip writes, both must sound the same, sample for sample.
#include <cstdint>
#include <string>

#include "VGMBytes.h"

namespace testing_support::left_out_songs {

constexpr uint32_t kPsgClock = 3579545;
constexpr uint32_t kLeftOutClock = 1000000;
// Writes a burst holds: the last turns the tone on or off.
constexpr int kBurstWrites = 300;

// Channel 0 of the SN76489 at period 0xFE (about 440 Hz), still silent.
inline std::string psgToneSetUp() { return vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x9F}); }

// The YM2612's DAC switched on, when the song writes the chip at all.
inline std::string dacOn(bool writes) { return writes ? vgmBytes({0x52, 0x2B, 0x80}) : std::string(); }

// A tick's DAC writes of the YM2612 (none for the song without them), then its wait.
inline std::string tickOf(int writes, int tick) {
  std::string bytes;
  for (int w = 0; w < writes; ++w) bytes += vgmBytes({0x52, 0x2A, (tick + w) & 0xFF});
  return bytes + vgmBytes({0x70});
}

inline std::string vgmFile(const std::string& commands, int64_t loopAt = -1, uint32_t loopTicks = 0) {
  VGMBuilder builder(0x171);
  builder.set32(0x0C, kPsgClock).set32(0x2C, kLeftOutClock);
  if (loopAt < 0) return builder.commands(commands + vgmBytes({0x66})).bytes();
  builder.commands(commands.substr(0, size_t(loopAt))).loopHere(loopTicks);
  return builder.commands(commands.substr(size_t(loopAt)) + vgmBytes({0x66})).bytes();
}

// Bursts of kBurstWrites SN76489 writes at one sample, `spacing` ticks apart, whose last
// write turns the tone on and off in turn, beside the YM2612 written `ymPerTick` times
// at every tick; the whole song loops when asked.
inline std::string burstsSong(int ymPerTick, int bursts, int spacing, bool loops = false) {
  const std::string setUp = psgToneSetUp() + dacOn(ymPerTick != 0);
  std::string body;
  int tick = 0;
  for (int b = 0; b < bursts; ++b) {
    for (int w = 1; w < kBurstWrites; ++w) body += vgmBytes({0x50, 0xFF});
    body += vgmBytes({0x50, b % 2 == 0 ? 0x90 : 0x9F});
    for (int t = 0; t < spacing; ++t) body += tickOf(ymPerTick, tick++);
  }
  if (!loops) return vgmFile(setUp + body);
  return vgmFile(setUp + body, int64_t(setUp.size()), uint32_t(bursts * spacing));
}

// The SN76489's tone held for `ticks`, beside the YM2612 written every `every` ticks
// (0: never) and once more right before the end command, with no wait between them.
inline std::string endAfterLeftOutWrite(uint32_t every, uint32_t ticks, bool loops = false) {
  const std::string setUp = psgToneSetUp() + dacOn(every != 0);
  std::string body = vgmBytes({0x50, 0x90});
  for (uint32_t tick = 0; tick < ticks; ++tick)
    body += tickOf(every != 0 && tick % every == 0 ? 1 : 0, int(tick));
  if (every != 0) body += vgmBytes({0x52, 0x2A, 0x00});
  if (!loops) return vgmFile(setUp + body);
  return vgmFile(setUp + body, int64_t(setUp.size()), ticks);
}

// A VGMX song, whose chips carry no end marker: the SN76489's tone held for `ticks`,
// its last write a silent one at `ticks`, beside the YM2612 written at every tick up to
// `ymTicks` (or not at all).
inline std::string vgmxEndingAt(bool ymWrites, uint32_t ticks, uint32_t ymTicks) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<VGM version=\"0\">\n";
  text += "<Chip id=\"0\" type=\"SN76489\" clock=\"3579545\" rate=\"44100\">\n";
  text += "<W hv=\"8E\" /><W hv=\"0F\" /><W hv=\"90\" /><W hv=\"FF\" dt=\"" + std::to_string(ticks) + "\" />\n";
  text += "</Chip>\n";
  if (ymWrites) {
    text += "<Chip id=\"1\" type=\"YM2612\" clock=\"1000000\" rate=\"44100\">\n<W hr=\"2B\" hv=\"80\" />\n";
    for (uint32_t tick = 1; tick <= ymTicks; ++tick) text += "<W hr=\"2A\" hv=\"11\" dt=\"1\" />\n";
    text += "</Chip>\n";
  }
  return text + "</VGM>\n";
}

inline std::string vgmxEndingTogether(bool ymWrites, uint32_t ticks) { return vgmxEndingAt(ymWrites, ticks, ticks); }

}  // namespace testing_support::left_out_songs
