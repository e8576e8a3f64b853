// Cost of one second of six sounding FM channels at the chip's own rate: the
// sample-by-sample synthesis (YM2608) and the YM2612's channel block path.
#include <benchmark/benchmark.h>

#include <vector>

#include "chips/OPNX_Emu.h"

namespace {

// Six channels of a four-operator patch with feedback, AM and vibrato, all keyed on.
void keySixChannels(OPNX_Emu& chip) {
  chip.reset();
  chip.writeRegister(0x22, 0x0B, 0);  // LFO on, rate 3
  for (int c = 0; c < 6; ++c) {
    const uint64_t port = c < 3 ? 0 : 1;
    const uint32_t ch = static_cast<uint32_t>(c % 3);
    chip.writeRegister(0xB0 + ch, 0x3C, port);  // FB 7, algorithm 4
    chip.writeRegister(0xB4 + ch, 0xD3, port);  // both outputs, AMS 1, PMS 3
    for (uint32_t slot = 0; slot < 4; ++slot) {
      const uint32_t op = slot * 4 + ch;
      chip.writeRegister(0x30 + op, 0x10 + slot + 1, port);
      chip.writeRegister(0x40 + op, slot == 3 || slot == 2 ? 0x04 : 0x20, port);
      chip.writeRegister(0x50 + op, 0x1C, port);
      chip.writeRegister(0x60 + op, 0x84, port);
      chip.writeRegister(0x70 + op, 0x02, port);
      chip.writeRegister(0x80 + op, 0x27, port);
    }
    chip.writeRegister(0xA4 + ch, 0x22 + static_cast<uint32_t>(c % 2) * 8, port);
    chip.writeRegister(0xA0 + ch, 0x69 + static_cast<uint32_t>(c) * 11, port);
    chip.writeRegister(0x28, 0xF0 | static_cast<uint32_t>(c < 3 ? c : c + 1), 0);
  }
}

void renderOneSecond(benchmark::State& state, OPNX_Emu& chip) {
  const ChipDescription* d = chip.getDescription();
  const size_t oneSecond = static_cast<size_t>(d->clocks[d->defaultClock] / d->clockDivider);
  constexpr size_t kBlock = 1024;
  std::vector<int32_t> left(kBlock), right(kBlock);
  int32_t* outputs[2] = {left.data(), right.data()};
  chip.init(kBlock, nullptr, 0);
  keySixChannels(chip);
  for (auto _ : state) {
    for (size_t done = 0; done < oneSecond; done += kBlock) {
      const size_t n = std::min(kBlock, oneSecond - done);
      chip.render(outputs, n);
    }
    benchmark::DoNotOptimize(left.data());
  }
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
