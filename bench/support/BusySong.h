#pragma once
// The music-file load the playback benchmarks measure: a VGM of six YM2612 voices and
// three SN76489 tones changing note every 60 Hz frame, at 44.1 kHz ticks; with
// pcmSamples, a block of that many 8-bit DAC samples comes first, as drum samples do;
// with opna, the six voices are a YM2608's. A YM2203's song has its three voices and
// its SSG's three tones instead.
#include <cstdint>
#include <string>

#include "VGMBytes.h"

namespace busy_song {

// The FM voices of a chip whose first port takes the command port0.
struct FmVoices {
  int port0;
  int channels;
  bool pan;  // the chip has the pan and sensitivity register

  void write(std::string& commands, int channel, int reg, int value) const {
    commands += testing_support::vgmBytes({channel < 3 ? port0 : port0 + 1, reg + channel % 3, value});
  }
  void patch(std::string& commands) const {
    for (int channel = 0; channel < channels; ++channel) {
      for (int slot = 0; slot < 4; ++slot) {
        write(commands, channel, 0x30 + slot * 4, 0x01 + slot);
        write(commands, channel, 0x40 + slot * 4, slot == 3 ? 0 : 30);
        write(commands, channel, 0x50 + slot * 4, 0x1F);
        write(commands, channel, 0x60 + slot * 4, 0x05);
        write(commands, channel, 0x80 + slot * 4, 0x2F);
      }
      write(commands, channel, 0xB0, 0x34);
      if (pan) write(commands, channel, 0xB4, 0xC0);
    }
  }
  // Each voice's note of the frame, keyed anew every eighth frame.
  void frame(std::string& commands, int frame) const {
    for (int channel = 0; channel < channels; ++channel) {
      const int note = (frame / 8 + channel * 5) % 24;
      write(commands, channel, 0xA4, 0x20 | (note >> 3));
      write(commands, channel, 0xA0, 0x40 + note * 7);
      if (frame % 8 == 0) {
        const int key = channel < 3 ? channel : channel + 1;
        commands += testing_support::vgmBytes({port0, 0x28, key, port0, 0x28, 0xF0 | key});
      }
    }
  }
};

// The period of tone 0-2 in the frame.
inline int tonePeriod(int frame, int tone) { return 0x100 + ((frame + tone * 40) % 200); }

}  // namespace busy_song

inline std::string busySong(int seconds, uint32_t fmClock, uint32_t pcmSamples = 0, bool opna = false) {
  using testing_support::vgmBytes;
  std::string commands;
  if (pcmSamples > 0) {
    std::string pcm(pcmSamples, '\0');
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(128 + (i % 50 < 25 ? 50 : -50));
    commands += vgmBytes({0x67, 0x66, 0x00}) + testing_support::le32(pcmSamples) + pcm;
  }
  const busy_song::FmVoices voices{opna ? 0x56 : 0x52, 6, true};
  voices.patch(commands);
  for (int frame = 0; frame < seconds * 60; ++frame) {
    voices.frame(commands, frame);
    for (int tone = 0; tone < 3; ++tone) {
      const int period = busy_song::tonePeriod(frame, tone);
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

inline std::string busyYm2203Song(int seconds, uint32_t clock) {
  using testing_support::vgmBytes;
  constexpr int kPort = 0x55;
  std::string commands;
  const busy_song::FmVoices voices{kPort, 3, false};
  voices.patch(commands);
  commands += vgmBytes({kPort, 0x07, 0x38, kPort, 0x08, 0x0C, kPort, 0x09, 0x0C, kPort, 0x0A, 0x0C});
  for (int frame = 0; frame < seconds * 60; ++frame) {
    voices.frame(commands, frame);
    for (int tone = 0; tone < 3; ++tone) {
      const int period = busy_song::tonePeriod(frame, tone);
      commands += vgmBytes({kPort, tone * 2, period & 0xFF, kPort, tone * 2 + 1, period >> 8});
    }
    commands += vgmBytes({0x62});
  }
  commands += vgmBytes({0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x44, clock).totalSamples(uint32_t(seconds) * 44100);
  return builder.commands(commands).bytes();
}
