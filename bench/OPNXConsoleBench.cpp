// Cost of one second of console output (1,118,608 internal samples at the NTSC
// clock, groups of 21) from a YM2612 with six sounding channels, per DAC mode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "support/FmChord.h"
#include "chips/OPNX_Emu.h"

namespace {

constexpr size_t kInternalSamplesPerSecond = 1118608;
constexpr size_t kBlock = 4096;  // internal samples per render call


void BM_ConsoleOneSecond(benchmark::State& state) {
  const int dacMode = static_cast<int>(state.range(0));
  std::vector<int16_t> curve(512);
  for (int i = 0; i < 512; ++i) curve[i] = static_cast<int16_t>(64 * (i - 256));
  std::vector<int32_t> left(kBlock), right(kBlock);
  int32_t* outputs[2] = {left.data(), right.data()};
  OPN2_Emu chip;
  chip.init(kBlock, nullptr, 0);
  chip.reset();
  keySixFmChannels(chip);
  for (auto _ : state) {
    for (size_t done = 0; done < kInternalSamplesPerSecond; done += kBlock) {
      const size_t n = std::min(kBlock, kInternalSamplesPerSecond - done);
      chip.renderConsole21(outputs, n, curve.data(), dacMode);
    }
    benchmark::DoNotOptimize(left.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kInternalSamplesPerSecond));
}
BENCHMARK(BM_ConsoleOneSecond)->ArgName("dacMode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
