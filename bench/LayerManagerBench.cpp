// One second of chip time of the layer tick (240 calls) in its heaviest state: all ten
// layers gliding and waiting on delayed starts on all six voices, with a listener that
// does nothing, so only the layer manager's own walk is measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "synth/LayerManager.h"

namespace {

constexpr double kChipRate = 1118608.0 / 48.0;

class SilentListener : public QNT::LayerListener {
 public:
  void refreshPitch(uint64_t, uint64_t) override { ++calls; }
  void refreshAmplitude(uint64_t, uint64_t) override { ++calls; }
  void keyOn(uint64_t, uint64_t, uint8_t) override { ++calls; }
  void keyOff(uint64_t, uint64_t) override { ++calls; }
  void legatoOn(uint64_t, uint64_t) override { ++calls; }
  void retrigger(uint64_t, uint64_t, uint8_t) override { ++calls; }
  uint64_t calls = 0;
};

void BM_LayerTickOneSecond(benchmark::State& state) {
  auto patch = std::make_unique<QNT::PatchBase>();
  for (uint64_t i = 0; i < QNT::LayerManager::kLayerCount; ++i) {
    patch->layers[i] = std::make_unique<QNT::LayerBase>(i);
    patch->layers[i]->voiceCount = 6;
  }
  SilentListener listener;
  QNT::LayerManager manager;
  manager.setPatch(std::move(patch));
  manager.init(&listener, 0);
  for (uint64_t layer = 0; layer < QNT::LayerManager::kLayerCount; ++layer) {
    manager.setLayerParameter(layer, QNT::LayerManager::kActive, 1.0f);
    manager.setLayerParameter(layer, QNT::LayerManager::kGlideAmount, 99.0f);
    // Mode 2 keeps the glides from ending, so every iteration does the same work.
    manager.setLayerParameter(layer, QNT::LayerManager::kGlideMode, 2.0f);
    manager.setLayerParameter(layer, QNT::LayerManager::kDelayStart, 100.0f);
  }
  for (uint64_t voice = 0; voice < 6; ++voice) {
    manager.startVoice(0, voice, 60, 48);
    manager.changeLegatoNote(0, voice, 72, false, false, false);
  }
  for (auto _ : state) {
    for (int tick = 0; tick < 240; ++tick) benchmark::DoNotOptimize(manager.fire(kChipRate));
    // Re-arm the delays so that the next second counts down as this one did.
    state.PauseTiming();
    for (uint64_t voice = 0; voice < 6; ++voice) manager.startVoice(0, voice, 72, 72);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(listener.calls);
  state.counters["audioSecondsPerCpuSecond"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayerTickOneSecond);

}  // namespace
