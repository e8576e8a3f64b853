// Opening a gzip-packed VGM song as a user does: the music-file reader loads the .vgz
// from a folder, which inflates it and parses the song. The song is one block of YM2612
// samples (a sampled drum kit: 16 MiB, or 64 KiB for a small song) and a frame of
// playing; its samples are a wave with noise in the low bits, so that it deflates to
// about two thirds of its size, as recorded sound does (the counter "packedMiB" shows
// it). What grows with the block is the inflating; the time is that of the load alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "ArchiveBytes.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "support/TimedLoads.h"

namespace {

using testing_support::vgmBytes;

constexpr uint32_t kFMClock = 7670453;

std::string sampledSong(uint32_t sampleBytes) {
  std::string samples(sampleBytes, '\0');
  uint32_t noise = 1;
  for (uint32_t i = 0; i < sampleBytes; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const int wave = static_cast<int>(i % 200) < 100 ? static_cast<int>(i % 100) : 100 - static_cast<int>(i % 100);
    samples[i] = static_cast<char>(78 + wave + (noise >> 29));
  }
  const std::string commands = vgmBytes({0x67, 0x66, 0x00}) + testing_support::le32(sampleBytes) + samples +
                               vgmBytes({0x52, 0x2B, 0x80, 0x62, 0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, kFMClock).totalSamples(735);
  return builder.commands(commands).bytes();
}

void BM_OpenVgzOfSamples(benchmark::State& state) {
  const auto sampleBytes = static_cast<uint32_t>(state.range(0));
  testing_support::TempDir folder;
  const std::string packed = testing_support::gzipBytes(sampledSong(sampleBytes));
  timeLoads(state, folder.write("drums.vgz", packed), 1);
  state.counters["packedMiB"] = static_cast<double>(packed.size()) / (1 << 20);
}
BENCHMARK(BM_OpenVgzOfSamples)
    ->ArgName("sampleBytes")
    ->Arg(64 << 10)
    ->Arg(16 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
