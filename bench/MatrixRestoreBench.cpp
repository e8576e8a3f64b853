// State restores whose matrices differ, while the console instrument plays a held note
// on an audio thread paced like a host's (256-frame blocks at 48 kHz, one every 5.3 ms):
// 200 restores, each a new matrix, given one every one to two blocks' time at no fixed
// phase to the blocks (burst:0) or one after the other (burst:1). Each restore goes
// - under the lock (way:0): the control call parses the text without the lock and binds
//   it holding the instance lock, as restores did before;
// - handed over (way:1): the control call prepares the matrix and its room without the
//   lock (which it takes only when no block is coming), and the next block binds it.
// Counters: "silent" blocks after the note's attack (a block that found the instance busy
// keeps only the high-pass's tail: less than a tenth of the note's swing, "loud"); for
// way 0 the longest and mean time the control call held the lock ("holdMaxUs",
// "holdMeanUs"); the longest and mean whole control call ("callMaxUs", "callMeanUs");
// the longest and mean block ("blockMaxUs", "blockMeanUs"), which for way 1 include the
// binding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EngineDataBlocks.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"
#include "plugin/InstanceLock.h"
#include "support/HeldNoteBlocks.h"
#include "synth/SynthBase.h"

namespace {

using testing_support::engineBlock;
using testing_support::sendBlock;

using Clock = HeldNoteBlocks::Clock;
constexpr double kHostRate = HeldNoteBlocks::kHostRate;
constexpr int32_t kHostBlock = HeldNoteBlocks::kHostBlock;

constexpr int kRestores = 200;

// A musician's matrix, varied by n so that every restore differs.
std::string matrixText(int n) {
  return "source=cc1;destination=LFO Rate;amount=0." + std::to_string(1 + n % 9) +
         "\nsource=POLYVEL;destination=L02 DETUNE;control=cc7\nsource=PB;destination=L01 TRANSPOSE"
         "\nsource=CP;destination=L03 AMP\nsource=MONOKT;destination=VOICE DETUNE"
         "\nsource=cc20;destination=A:OP4 LEVEL\nsource=POLYRAND;destination=L01 DETUNE;amount=0";
}

void BM_MatrixRestores(benchmark::State& state) {
  const bool handedOver = state.range(0) == 1;
  const bool burst = state.range(1) == 1;
  for (auto _ : state) {
    testing_support::TempDir folder;
    acme::ChipWrap wrap(nullptr, "MD");
    const OvkaAudioConfig config = makeOvkaAudioConfig(kHostRate, kHostBlock);
    wrap.setAudioConfig(&config);
    wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
    std::vector<uint8_t> shared = engineBlock(OVKA_BLOCK_SHARED_PARAMETERS, 32768);
    std::vector<uint8_t> route = engineBlock(OVKA_BLOCK_ROUTE_TEXT, 32768);
    sendBlock(wrap, shared, OVKA_BLOCK_INIT);
    sendBlock(wrap, route, OVKA_BLOCK_INIT);
    QNT::SynthBase& synth = *wrap.controller()->synth();

    HeldNoteBlocks blocks(wrap);

    CallTimes holds, calls;
    for (int r = 0; r < kRestores; ++r) {
      const std::string text = matrixText(r);
      std::memset(route.data() + kOvkaBlockTextOffset, 0, kOvkaBlockTextCapacity);
      std::memcpy(route.data() + kOvkaBlockTextOffset, text.data(), text.size());
      const Clock::time_point called = Clock::now();
      if (handedOver) {
        sendBlock(wrap, route, OVKA_BLOCK_APPLY);
      } else {
        // Parsed and its destinations found without the lock, bound under it with
        // nothing made ahead.
        QNT::SynthBase::PreparedMatrix matrix = synth.prepareModulationMatrix(text.c_str(), 2068);
        matrix.room = QNT::RouteRoom{};
        const Clock::time_point start = Clock::now();
        {
          acme::InstanceLock lock(wrap.mutex());
          synth.setModulationMatrix(matrix);
        }
        holds.add(Clock::now() - start);
      }
      calls.add(Clock::now() - called);
      if (!burst) blocks.pause();
    }
    blocks.stop();

    blocks.report(state);
    holds.report(state, "hold");
    calls.report(state, "call");
  }
}

BENCHMARK(BM_MatrixRestores)
    ->ArgNames({"way", "burst"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
