// One second of a whole console at its internal rate (1,118,608 samples at clock index
// 0): a six-note FM chord with the PSG's three tones and noise, per PSG type and FM chip;
// the chord alone; an idle console; six consoles of one instance; and the memory one
// console holds after init. The "audio" counter is seconds of audio per second of CPU.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "support/FmChord.h"
#include "support/QuietStdout.h"
#include "chips/MD_Emu.h"

namespace {

constexpr uint64_t kBlock = 4096;  // internal samples per render call
constexpr uint64_t kOneSecond = 1118608;


// Three tones at different pitches and levels and white noise, on both PSGs.
void psgChord(MD_Emu& md) {
  for (uint32_t b : {0x8E, 0x0F, 0x90, 0xA3, 0x0B, 0xB2, 0xC9, 0x07, 0xD4, 0xE4, 0xF3})
    md.writeRegister(0, b, MD_Emu::kWritePsg);
  const uint32_t ay[][2] = {{0, 0xFE}, {1, 0},    {2, 0x7A}, {3, 1},  {4, 0x40}, {5, 2},
                            {6, 9},    {7, 0x30}, {8, 15},   {9, 12}, {10, 11}};
  for (const auto& w : ay) md.writeRegister(w[0], w[1], MD_Emu::kWriteAY);
}

std::unique_ptr<MD_Emu> makeConsole(uint64_t maxBlock) {
  auto md = std::make_unique<MD_Emu>();
  QuietStdout quiet;
  md->init(maxBlock, nullptr, 0);
  return md;
}

// Renders one second into the console set in blocks, as an instance does.
void renderOneSecond(const std::vector<std::unique_ptr<MD_Emu>>& consoles,
                     std::vector<int32_t>& left, std::vector<int32_t>& right) {
  int32_t* outputs[2] = {left.data(), right.data()};
  for (uint64_t done = 0; done < kOneSecond; done += kBlock) {
    const uint64_t n = std::min(kBlock, kOneSecond - done);
    std::fill_n(left.data(), n, 0);  // the caller clears; render adds
    std::fill_n(right.data(), n, 0);
    for (const auto& md : consoles) md->render(outputs, n);
  }
  benchmark::DoNotOptimize(left.data());
  benchmark::DoNotOptimize(right.data());
}

enum class Load { Full, FmOnly, Idle };

std::unique_ptr<MD_Emu> loadedConsole(Load load, int psgType = 0, int useOPNA = 0) {
  auto md = makeConsole(kBlock);
  md->setParameter(MD_Emu::kParamPsgType, static_cast<float>(psgType));
  md->setParameter(MD_Emu::kParamUseOPNA, static_cast<float>(useOPNA));
  if (load != Load::Idle) keySixFmChannels(*md);
  if (load == Load::Full) psgChord(*md);
  return md;
}

void runConsoles(benchmark::State& state, const std::vector<std::unique_ptr<MD_Emu>>& consoles) {
  std::vector<int32_t> left(kBlock), right(kBlock);
  for (auto _ : state) renderOneSecond(consoles, left, right);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kOneSecond));
  state.counters["audio"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The full console: FM chord and PSG. Arguments: psgType (0 SN76489 mono, 1 Game Gear
// stereo, 3 AY), useOPNA.
void BM_ConsoleOneSecond(benchmark::State& state) {
  std::vector<std::unique_ptr<MD_Emu>> consoles;
  consoles.push_back(loadedConsole(Load::Full, static_cast<int>(state.range(0)),
                                   static_cast<int>(state.range(1))));
  runConsoles(state, consoles);
}
BENCHMARK(BM_ConsoleOneSecond)
    ->ArgNames({"psgType", "useOPNA"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

// The FM chord with the PSG left as init made it (silent tones, held noise).
void BM_ConsoleFmOnly(benchmark::State& state) {
  std::vector<std::unique_ptr<MD_Emu>> consoles;
  consoles.push_back(loadedConsole(Load::FmOnly));
  runConsoles(state, consoles);
}
BENCHMARK(BM_ConsoleFmOnly)->Unit(benchmark::kMillisecond);

// A console that nothing has been written to: what a voice costs while it does not play.
void BM_ConsoleIdle(benchmark::State& state) {
  std::vector<std::unique_ptr<MD_Emu>> consoles;
  consoles.push_back(loadedConsole(Load::Idle));
  runConsoles(state, consoles);
}
BENCHMARK(BM_ConsoleIdle)->Unit(benchmark::kMillisecond);

// The six voice consoles of one instance, all playing chord and PSG, into one buffer pair.
void BM_SixConsoles(benchmark::State& state) {
  std::vector<std::unique_ptr<MD_Emu>> consoles;
  for (int i = 0; i < 6; ++i) consoles.push_back(loadedConsole(Load::Full));
  runConsoles(state, consoles);
}
BENCHMARK(BM_SixConsoles)->Unit(benchmark::kMillisecond);

int64_t heapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// Heap memory that one console holds once init has run (its object, member chips and
// buffers), for a given largest block. The process-wide FM tables are built beforehand
// and not counted.
void BM_ConsoleMemoryAfterInit(benchmark::State& state) {
  const auto maxBlock = static_cast<uint64_t>(state.range(0));
  makeConsole(64);  // builds the shared tables
  int64_t held = 0;
  for (auto _ : state) {
    const int64_t before = heapBytesInUse();
    auto md = makeConsole(maxBlock);
    held = heapBytesInUse() - before;
    benchmark::DoNotOptimize(md.get());
  }
  state.counters["bytesAfterInit"] =
      benchmark::Counter(static_cast<double>(held), benchmark::Counter::kDefaults,
                         benchmark::Counter::kIs1024);
}
BENCHMARK(BM_ConsoleMemoryAfterInit)
    ->ArgName("maxBlock")
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(204816)  // an instance's whole chip budget: about 200,000 samples
    ->Unit(benchmark::kMicrosecond);

}  // namespace
