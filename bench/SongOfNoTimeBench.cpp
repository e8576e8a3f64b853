// What the first block costs once a pitch offset of -20,126 cents has slowed the chips to
// 10 Hz (converter quality 10, 48 kHz, 512 frames): the converter asks it for thousands
// of chip samples, and a VGMX song of a YM2203 written once, 10 ticks in, lasts less
// than half of one, so it ends on the sample where it starts:
// - file:0 the song alone, file:1 beside a YM2612 at a clock the console leaves out;
// - stop:0 the music goes on where the song ends (the song again), stop:1 it stops.
// Each run times one block of a fresh instance (CPU time of the thread); the counters
// give that time and the songs the block started.
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>
#include <vector>

#include "MediaBlock.h"
#include "NoTimeSongs.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"
#include "support/QuietStdout.h"

namespace {

constexpr double kHostRate = 48000.0;
constexpr int32_t kHostBlock = 512;
constexpr uint32_t kPitch = 3;
constexpr uint32_t kQuality = 5;
constexpr double kTenHertzCents = -20126.0;

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_FirstBlockAtTenHertz(benchmark::State& state) {
  const bool leftOutChip = state.range(0) != 0;
  const int32_t extra = state.range(1) != 0 ? kOvkaMediaStopAtSongEnd : 0;
  testing_support::TempDir folder;
  const std::string path = folder.write("song.vgmx", testing_support::vgmxWrittenOnce(leftOutChip));
  std::vector<float> left(kHostBlock), right(kHostBlock);
  float* outputs[2] = {left.data(), right.data()};
  double seconds = 0.0;
  double starts = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    QuietStdout quiet;
    acme::ChipWrap wrap(nullptr, "MD");
    if (plugin_test::activateAndOpen(wrap, path, kHostRate, kHostBlock, extra) != 0 || !wrap.controller())
      return state.SkipWithError("the instance does not play the generated file");
    wrap.setInstanceSetting(kPitch, kTenHertzCents);
    wrap.setInstanceSetting(kQuality, 10);
    const uint64_t startsBefore = wrap.controller()->songStarts();
    state.ResumeTiming();
    const double before = threadSeconds();
    wrap.entry()->process(wrap.entry(), outputs, kHostBlock, nullptr, nullptr, nullptr);
    seconds += threadSeconds() - before;
    starts += double(wrap.controller()->songStarts() - startsBefore);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["blockMs"] = benchmark::Counter(seconds * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["songStarts"] = benchmark::Counter(starts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstBlockAtTenHertz)
    ->ArgNames({"file", "stop"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
