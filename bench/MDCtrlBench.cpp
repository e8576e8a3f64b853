// One second of the console instrument at the chip rate (1,118,608 samples at clock
// index 0): six voices sounding a chord, each on its own voice console, with layer 1
// (FM channel 1) and the three PSG tone layers active, rendered through the instrument's
// render loop with its layer timer running. The "audio" counter is seconds of audio per
// second of CPU.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "chips/MD_Emu.h"
#include "support/QuietStdout.h"
#include "instrument/MD_ctrl.h"
#include "synth/LayerManager.h"

namespace {

constexpr int32_t kBlock = 4096;  // chip-rate samples per render call

struct Instrument {
  Instrument() {
    QuietStdout quiet;
    for (size_t i = 0; i < MD_ctrl::kConsoles; ++i) {
      consoles[i] = std::make_unique<MD_Emu>();
      consoles[i]->init(kBlock, nullptr, 0);
      consoles[i]->selectClock(0);
      chips[i] = consoles[i].get();
    }
    md = std::make_unique<MD_ctrl>(chips.data(), chips.size(), nullptr);
    const ChipDescription& description = *consoles[0]->getDescription();
    md->setRate(0, description.clocks[0] / static_cast<double>(description.clockDivider), description.clocks[0]);
    md->activate(nullptr, 0);
    for (uint64_t layer : {6, 7, 8}) md->layerManager()->setLayerParameter(layer, QNT::LayerManager::kActive, 1.0f);
    for (uint8_t key : {48, 55, 60, 64, 67, 72}) md->processMidi(0x90, key, 100);
  }

  std::array<std::unique_ptr<MD_Emu>, MD_ctrl::kConsoles> consoles;
  std::array<ChipEmu*, MD_ctrl::kConsoles> chips{};
  std::unique_ptr<MD_ctrl> md;
};

void BM_InstrumentChordOneSecond(benchmark::State& state) {
  Instrument instrument;
  const auto oneSecond = static_cast<int64_t>(instrument.md->rate() + 0.5);
  std::vector<int32_t> left(kBlock), right(kBlock);
  for (auto _ : state) {
    for (int64_t done = 0; done < oneSecond; done += kBlock) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(kBlock, oneSecond - done));
      std::fill_n(left.data(), n, 0);  // the caller clears; render adds
      std::fill_n(right.data(), n, 0);
      int32_t* outputs[2] = {left.data(), right.data()};
      instrument.md->render(outputs, 2, n);
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.SetItemsProcessed(state.iterations() * oneSecond);
  state.counters["audio"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstrumentChordOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

