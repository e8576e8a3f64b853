// Cost of one second of console output (1,118,608 internal samples at the NTSC
// clock, groups of 21) from a YM2612 with six sounding channels, per DAC mode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "chips/OPNX_Emu.h"

namespace {

constexpr size_t kInternalSamplesPerSecond = 1118608;
constexpr size_t kBlock = 4096;  // internal samples per render call

void keySixChannels(OPN2_Emu& chip) {
  chip.reset();
  chip.writeRegister(0x22, 0x0B, 0);
  for (int c = 0; c < 6; ++c) {
    const uint64_t port = c < 3 ? 0 : 1;
    const uint32_t ch = static_cast<uint32_t>(c % 3);
    chip.writeRegister(0xB0 + ch, 0x38 | static_cast<uint32_t>(c + 2) % 8, port);
    chip.writeRegister(0xB4 + ch, 0xD3, port);
    for (uint32_t slot = 0; slot < 4; ++slot) {
      const uint32_t op = slot * 4 + ch;
      chip.writeRegister(0x30 + op, 0x10 + slot + 1, port);
      chip.writeRegister(0x40 + op, slot >= 2 ? 0x04 : 0x20, port);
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

void BM_ConsoleOneSecond(benchmark::State& state) {
  const int dacMode = static_cast<int>(state.range(0));
  std::vector<int16_t> curve(512);
  for (int i = 0; i < 512; ++i) curve[i] = static_cast<int16_t>(64 * (i - 256));
  std::vector<int32_t> left(kBlock), right(kBlock);
  int32_t* outputs[2] = {left.data(), right.data()};
  OPN2_Emu chip;
  chip.init(kBlock, nullptr, 0);
  keySixChannels(chip);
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
