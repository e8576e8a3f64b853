// One second of the render loop's clock (1,118,608 chip-rate samples, in runs of 256)
// with a full timer list: the layer tick at 240 Hz, a DAC voice and a music stream at
// sample rates, and step modulators, up to the 32 reserved entries. Only the timer
// list's own cost is measured: the timers do no work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "instrument/QuantumManager.h"

namespace {

constexpr uint64_t kOneSecond = 1118608;
constexpr uint64_t kRun = 256;

class PeriodicTimer : public zelvane::QuantumTimer {
 public:
  explicit PeriodicTimer(int64_t period) : period_(period) {}
  int64_t fire(double /*rate*/) override { return period_; }

 private:
  int64_t period_;
};

void BM_TimerListOneSecond(benchmark::State& state) {
  const int timerCount = static_cast<int>(state.range(0));
  zelvane::QuantumManager list(32);
  list.setRate(static_cast<double>(kOneSecond));
  std::vector<std::unique_ptr<PeriodicTimer>> timers;
  const int64_t fixedPeriods[] = {kOneSecond / 240, kOneSecond / 22050, kOneSecond / 44100};
  for (int i = 0; i < timerCount; ++i) {
    // Step modulators of 0.12 s, spread so that they do not all fall on one sample.
    const int64_t period = i < 3 ? fixedPeriods[i] : 134233 + 97 * i;
    timers.push_back(std::make_unique<PeriodicTimer>(period));
    list.addTimer(timers.back().get(), static_cast<uint64_t>(i));
  }
  for (auto _ : state) {
    uint64_t remaining = kOneSecond;
    while (remaining > 0) {
      uint64_t frames = remaining < kRun ? remaining : kRun;
      remaining -= frames;
      while (frames > 0) {
        uint64_t samples = 0;
        while (samples == 0) samples = list.advance(frames);
        frames -= samples;
      }
    }
    benchmark::DoNotOptimize(list.now());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kOneSecond));
  state.counters["audioSecondsPerCpuSecond"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimerListOneSecond)->Arg(3)->Arg(32);

}  // namespace
