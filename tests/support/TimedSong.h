#pragma once
// A short song of FM, PSG and DAC writes as VGM bytes, together with the same writes and
// the 44100 Hz tick of each, so that a test can play them straight into a console and
// compare with what playing the file gives.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "VGMBytes.h"
#include "chips/MD_Emu.h"

namespace testing_support {

// One write of the song at a tick of 44100 Hz; chip 0 is the SN76489, 5 the YM2612.
struct TimedWrite {
  uint64_t tick;
  int32_t chip;
  uint8_t port, reg, value;
};

struct TimedSong {
  static constexpr uint32_t kPSGClock = 3579545;
  static constexpr uint32_t kFMClock = 7670453;

  TimedSong() {
    std::string pcm;
    for (int i = 0; i < 200; ++i) pcm.push_back(char(pcmSample(i)));
    commands += vgmBytes({0x67, 0x66, 0x00}) + le32(uint32_t(pcm.size())) + pcm;
    // FM channel 1: a sine on its last operator; channel 6 plays the DAC.
    for (int slot = 0; slot < 4; ++slot) {
      const int offset = slot * 4;
      fm(0, 0x30 + offset, 0x01);
      fm(0, 0x40 + offset, slot == 3 ? 0 : 127);
      fm(0, 0x50 + offset, 0x1F);
      fm(0, 0x60 + offset, 0);
      fm(0, 0x70 + offset, 0);
      fm(0, 0x80 + offset, 0x0F);
    }
    fm(0, 0xB0, 0x07);
    fm(0, 0xB4, 0xC0);
    fm(0, 0xA4, 0x22);
    fm(0, 0xA0, 0x69);
    fm(0, 0x28, 0xF0);
    fm(0, 0x2B, 0x80);
    fm(1, 0xB6, 0xC0);
    psg(0x8F);
    psg(0x1A);
    psg(0x92);
    wait(1000);
    for (int i = 0; i < 150; ++i) dac(i % 16 == 0 ? 7 : 3);
    psg(0xAE);
    psg(0x0C);
    psg(0xB4);
    fm(0, 0xA4, 0x1A);
    fm(0, 0xA0, 0x20);
    wait(3000);
    fm(0, 0x28, 0x00);
    psg(0x9F);
    wait(2000);
    commands += vgmBytes({0x66});
  }

  std::string bytes() const {
    VGMBuilder builder(0x171);
    builder.set32(0x0C, kPSGClock).set32(0x2C, kFMClock).totalSamples(uint32_t(tick));
    return builder.commands(commands).bytes();
  }

  static uint8_t pcmSample(int index) { return uint8_t(128 + 100 * std::sin(index * 0.3)); }

  void fm(uint8_t port, int reg, int value) {
    commands += vgmBytes({port ? 0x53 : 0x52, reg, value});
    writes.push_back({tick, 5, port, uint8_t(reg), uint8_t(value)});
  }
  void psg(int value) {
    commands += vgmBytes({0x50, value});
    writes.push_back({tick, 0, 0, 0, uint8_t(value)});
  }
  void wait(uint16_t ticks) {
    commands += vgmBytes({0x61, ticks & 0xFF, ticks >> 8});
    tick += ticks;
  }
  // Register 0x2A from the PCM data, then a wait.
  void dac(int waitTicks) {
    commands += vgmBytes({0x80 | waitTicks});
    writes.push_back({tick, 5, 0, 0x2A, pcmSample(pcmPosition++)});
    tick += waitTicks;
  }

  std::string commands;
  std::vector<TimedWrite> writes;
  uint64_t tick = 0;
  int pcmPosition = 0;
};

// The chip-rate sample of a tick of 44100 Hz: the reader carries its rounding, so every
// write lands on the rounded exact position.
inline uint64_t chipSampleOf(uint64_t tick, double chipRate) {
  return uint64_t(std::floor(double(tick) * (chipRate / 44100.0) + 0.5));
}

// The song's writes played straight into a fresh console at their chip-rate samples:
// length samples of the left and right output.
inline std::vector<std::vector<int32_t>> playStraight(const TimedSong& song, double chipRate, uint64_t length) {
  constexpr uint64_t kBlock = 512;
  MD_Emu console;
  console.init(kBlock, nullptr, 0);
  std::vector<std::vector<int32_t>> sides(2, std::vector<int32_t>(length));
  uint64_t rendered = 0;
  const auto renderTo = [&](uint64_t sample) {
    while (rendered < sample) {
      const uint64_t n = std::min<uint64_t>(kBlock, sample - rendered);
      int32_t* channels[2] = {sides[0].data() + rendered, sides[1].data() + rendered};
      console.render(channels, n);
      rendered += n;
    }
  };
  // Writes of different chips at one sample commute; each chip keeps its own order.
  for (const TimedWrite& write : song.writes) {
    renderTo(std::min(length, chipSampleOf(write.tick, chipRate)));
    console.writeRegister(write.reg, write.value, write.chip == 0 ? uint64_t(MD_Emu::kWritePsg) : write.port);
  }
  renderTo(length);
  return sides;
}

}  // namespace testing_support
