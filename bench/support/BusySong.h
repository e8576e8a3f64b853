#pragma once
// The music-file load the playback benchmarks measure: a VGM of six YM2612 voices and
// three SN76489 tones changing note every 60 Hz frame, at 44.1 kHz ticks; with
// pcmSamples, a block of that many 8-bit DAC samples comes first, as drum samples do;
// with opna, the six voices are a YM2608's.
#include <cstdint>
#include <string>

#include "VGMBytes.h"

inline std::string busySong(int seconds, uint32_t fmClock, uint32_t pcmSamples = 0, bool opna = false) {
  using testing_support::vgmBytes;
  std::string commands;
  if (pcmSamples > 0) {
    std::string pcm(pcmSamples, '\0');
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(128 + (i % 50 < 25 ? 50 : -50));
    commands += vgmBytes({0x67, 0x66, 0x00}) + testing_support::le32(pcmSamples) + pcm;
  }
  const int port0 = opna ? 0x56 : 0x52;
  auto fm = [&commands, port0](int channel, int reg, int value) {
    commands += vgmBytes({channel < 3 ? port0 : port0 + 1, reg + channel % 3, value});
  };
  for (int channel = 0; channel < 6; ++channel) {
    for (int slot = 0; slot < 4; ++slot) {
      fm(channel, 0x30 + slot * 4, 0x01 + slot);
      fm(channel, 0x40 + slot * 4, slot == 3 ? 0 : 30);
      fm(channel, 0x50 + slot * 4, 0x1F);
      fm(channel, 0x60 + slot * 4, 0x05);
      fm(channel, 0x80 + slot * 4, 0x2F);
    }
    fm(channel, 0xB0, 0x34);
    fm(channel, 0xB4, 0xC0);
  }
  for (int frame = 0; frame < seconds * 60; ++frame) {
    for (int channel = 0; channel < 6; ++channel) {
      const int note = (frame / 8 + channel * 5) % 24;
      fm(channel, 0xA4, 0x20 | (note >> 3));
      fm(channel, 0xA0, 0x40 + note * 7);
      if (frame % 8 == 0) {
        const int key = channel < 3 ? channel : channel + 1;
        commands += vgmBytes({port0, 0x28, key, port0, 0x28, 0xF0 | key});
      }
    }
    for (int tone = 0; tone < 3; ++tone) {
      const int period = 0x100 + ((frame + tone * 40) % 200);
      commands += vgmBytes({0x50, 0x80 | tone << 5 | (period & 0x0F), 0x50, period >> 4});
      commands += vgmBytes({0x50, 0x90 | tone << 5 | (frame + tone) % 8});
    }
    commands += vgmBytes({0x62});
  }
  commands += vgmBytes({0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(opna ? 0x48 : 0x2C, fmClock).totalSamples(uint32_t(seconds) * 44100);
  return builder.commands(commands).bytes();
}
