// One second of a whole console at its internal rate (1,118,608 samples at clock index
// 0): a six-note FM chord with the PSG's three tones and noise, per PSG type and FM chip,
// and the memory one console holds after init.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "support/FmChord.h"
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

// The bank reader reports the missing bank file on standard output; keep it off the
// benchmark's table.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }

 private:
  int saved_;
};

std::unique_ptr<MD_Emu> makeConsole(uint64_t maxBlock) {
  auto md = std::make_unique<MD_Emu>();
  QuietStdout quiet;
  md->init(maxBlock, nullptr, 0);
  return md;
}

// Arguments: psgType (0 SN76489 mono, 1 Game Gear stereo, 3 AY), useOPNA.
void BM_ConsoleOneSecond(benchmark::State& state) {
  auto md = makeConsole(kBlock);
  md->setParameter(MD_Emu::kParamPsgType, static_cast<float>(state.range(0)));
  md->setParameter(MD_Emu::kParamUseOPNA, static_cast<float>(state.range(1)));
  keySixFmChannels(*md);
  psgChord(*md);
  std::vector<int32_t> left(kBlock), right(kBlock);
  int32_t* outputs[2] = {left.data(), right.data()};
  for (auto _ : state) {
    for (uint64_t done = 0; done < kOneSecond; done += kBlock) {
      const uint64_t n = std::min(kBlock, kOneSecond - done);
      std::fill_n(left.data(), n, 0);  // the caller clears; render adds
      std::fill_n(right.data(), n, 0);
      md->render(outputs, n);
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kOneSecond));
}
BENCHMARK(BM_ConsoleOneSecond)
    ->ArgNames({"psgType", "useOPNA"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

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
    ->Unit(benchmark::kMicrosecond);

}  // namespace
