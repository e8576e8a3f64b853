// Parsing a generated ten-minute VGM song (YM2612 and SN76489, dense register writes
// every frame) from memory into a chip-music document. The rate counter reads as
// seconds of music parsed per second of CPU.
#include <benchmark/benchmark.h>

#include <string>

#include "VGMBytes.h"
#include "media/VGMX.h"
#include "media/VirtualRAMFile.h"

namespace {

using testing_support::VGMBuilder;
using testing_support::vgmBytes;

constexpr uint32_t kFrameSamples = 735;  // one 60 Hz frame at 44100 Hz
constexpr uint32_t kSongSeconds = 600;
constexpr uint32_t kFrames = kSongSeconds * 44100 / kFrameSamples;

// Every frame: new pitches and levels on all six FM channels (both ports), a key
// cycle, and three PSG tones with volumes, split by two short waits.
std::string denseSong() {
  std::string frame;
  for (int port = 0; port < 2; ++port)
    for (int channel = 0; channel < 3; ++channel) {
      const int command = 0x52 + port;
      frame += vgmBytes({command, 0xA4 + channel, 0x22, command, 0xA0 + channel, 0x69});
      for (int op = 0; op < 4; ++op) frame += vgmBytes({command, 0x40 + 4 * op + channel, 0x20});
      frame +=
          vgmBytes({0x52, 0x28, (port << 2) | channel, 0x52, 0x28, 0xF0 | (port << 2) | channel});
    }
  for (int tone = 0; tone < 3; ++tone)
    frame +=
        vgmBytes({0x50, 0x80 | (tone << 5) | 0x0E, 0x50, 0x0F, 0x50, 0x90 | (tone << 5) | 0x03});
  frame += vgmBytes({0x7F, 0x7F, 0x61}) + testing_support::le16(kFrameSamples - 32);

  std::string commands;
  commands.reserve(frame.size() * kFrames + 1);
  for (uint32_t i = 0; i < kFrames; ++i) commands += frame;
  commands += vgmBytes({0x66});
  VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(0x2C, 7670453).totalSamples(kFrames * kFrameSamples);
  return builder.commands(commands).bytes();
}

void BM_ParseTenMinuteVGM(benchmark::State& state) {
  const std::string file = denseSong();
  for (auto _ : state) {
    VGM::VGMX document;
    zelvane::VirtualRAMFile source(file.data(), file.size());
    if (!document.parseVGM(source, true)) state.SkipWithError("the song did not parse");
    benchmark::DoNotOptimize(document.song.chips.size());
  }
  state.counters["music_seconds"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSongSeconds, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}

BENCHMARK(BM_ParseTenMinuteVGM)->Unit(benchmark::kMillisecond);

}  // namespace
