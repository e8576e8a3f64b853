// Cost of one second of six sounding FM channels at the chip's own rate: the
// sample-by-sample synthesis (YM2608) and the YM2612's channel block path.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/FmChord.h"
#include "chips/OPNX_Emu.h"

namespace {


// Renders one second at the chip's own rate (oneSecond chip samples) in blocks of at most kBlock;
// all setup happens once, before the timed loop, so only the render calls are timed.
void renderOneSecond(benchmark::State& state, OPNX_Emu& chip) {
  const ChipDescription* d = chip.getDescription();
  // The default clock divided by the clock divider, truncated toward zero by the cast.
  const size_t oneSecond = static_cast<size_t>(d->clocks[d->defaultClock] / d->clockDivider);
  constexpr size_t kBlock = 1024;
  std::vector<int32_t> left(kBlock), right(kBlock);
  int32_t* outputs[2] = {left.data(), right.data()};
  chip.init(kBlock, nullptr, 0);
  chip.reset();
  keySixFmChannels(chip);
  for (auto _ : state) {
    for (size_t done = 0; done < oneSecond; done += kBlock) {
      // The last block takes only the remainder, so each iteration renders exactly oneSecond
      // samples.
      const size_t n = std::min(kBlock, oneSecond - done);
      chip.render(outputs, n);
    }
    benchmark::DoNotOptimize(left.data());
  }
  // Items are chip samples.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * oneSecond));
}

void BM_PerSampleSynthesisSixChannels(benchmark::State& state) {
  OPNX_Emu chip(kModelYM2608);
  renderOneSecond(state, chip);
}
BENCHMARK(BM_PerSampleSynthesisSixChannels)->Unit(benchmark::kMillisecond);

void BM_Ym2612BlockPathSixChannels(benchmark::State& state) {
  OPN2_Emu chip;
  renderOneSecond(state, chip);
}
BENCHMARK(BM_Ym2612BlockPathSixChannels)->Unit(benchmark::kMillisecond);

}  // namespace
