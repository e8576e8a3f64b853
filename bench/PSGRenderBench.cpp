// One second of the console's PSGs at the internal rate (NTSC master clock / 48), in
// blocks of 1024 samples: the SN76489 mono and with the Game Gear mask, and the AY.
#include <benchmark/benchmark.h>

#include <vector>

#include "chips/AYEmu.h"
#include "chips/DCSG_Emu.h"

namespace {

constexpr uint64_t kBlock = 1024;
// Each call renders a whole block, so an iteration makes 1093 calls and renders 1,119,232 samples,
// while items processed count kOneSecond per iteration.
constexpr uint64_t kOneSecond = 1118608;

// Three tones at different pitches and levels, white noise from tone 3.
void playChord(DCSG_Emu& psg) {
  // Written once before timing, one byte at a time in list order to port 0, so the timed loop only
  // renders.
  for (uint8_t b : {0x8E, 0x0F, 0x90, 0xA3, 0x0B, 0xB2, 0xC9, 0x07, 0xD4, 0xE7, 0xF3})
    psg.write(0, b);
}

// Both modes use the same instance and chord. Stereo goes through renderStereo with the mask 0xB7
// and separate left and right buffers; mono goes through render with the pointer pair.
void psgSecond(benchmark::State& state, bool stereo) {
  DCSG_Emu psg(1, 5);
  psg.init(kBlock);
  playChord(psg);
  std::vector<int32_t> left(kBlock), right(kBlock);
  int32_t* outputs[] = {left.data(), right.data()};
  for (auto _ : state) {
    for (uint64_t done = 0; done < kOneSecond; done += kBlock) {
      if (stereo)
        psg.renderStereo(left.data(), right.data(), 0xB7, kBlock);
      else
        psg.render(outputs, kBlock);
    }
    // Both buffers are kept observable so the stores of neither render path can be dropped.
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kOneSecond));
}

void BM_DCSGMonoSecond(benchmark::State& state) { psgSecond(state, false); }
void BM_DCSGStereoSecond(benchmark::State& state) { psgSecond(state, true); }

void BM_AYSecond(benchmark::State& state) {
  AYEmu ay(2, true, 0);
  ay.init(kBlock, nullptr, 0);
  ay.setParameter(3, 1.0f);
  const uint32_t writes[][2] = {{0, 0xFE}, {1, 0},     {2, 0x7A}, {3, 1},  {4, 0x40},
                                {5, 2},    {6, 9},     {7, 0x30}, {8, 15}, {9, 0x10},
                                {10, 11},  {11, 0x80}, {12, 2},   {13, 14}};
  // The fourteen register writes go in array order, all before timing starts.
  for (const auto& w : writes) ay.writeRegister(w[0], w[1], 0);
  std::vector<int32_t> out(kBlock), unused(kBlock);
  // render gets two pointers; only out is passed to DoNotOptimize afterwards.
  int32_t* outputs[] = {out.data(), unused.data()};
  for (auto _ : state) {
    for (uint64_t done = 0; done < kOneSecond; done += kBlock) ay.render(outputs, kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kOneSecond));
}

}  // namespace

BENCHMARK(BM_DCSGMonoSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DCSGStereoSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AYSecond)->Unit(benchmark::kMillisecond);
