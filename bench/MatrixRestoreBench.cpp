// State restores whose matrices differ, while the console instrument plays a held note
// on an audio thread paced like a host's (256-frame blocks at 48 kHz, one every 5.3 ms):
// 200 restores, each a new matrix, given one every one to two blocks' time at no fixed
// phase to the blocks (burst:0) or one after the other (burst:1). Each restore goes
// - under the lock (way:0): the control call parses the text without the lock and binds
//   it holding the instance lock, as restores did before;
// - handed over (way:1): the control call prepares the matrix and its room without the
//   lock (which it takes only when no block is coming), and the next block binds it.
// Counters: "silent" blocks after the note's attack (a block that found the instance busy
// keeps only the high-pass's tail: less than a tenth of the note's peak, "loud"); for
// way 0 the longest and mean time the control call held the lock ("holdMaxUs",
// "holdMeanUs"); the longest and mean whole control call ("callMaxUs", "callMeanUs");
// the longest and mean block ("blockMaxUs", "blockMeanUs"), which for way 1 include the
// binding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EngineDataBlocks.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"
#include "plugin/InstanceLock.h"
#include "synth/SynthBase.h"

namespace {

using testing_support::engineBlock;
using testing_support::sendBlock;

using Clock = std::chrono::steady_clock;

constexpr double kHostRate = 48000.0;
constexpr int32_t kHostBlock = 256;
constexpr auto kBlockTime = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * kHostBlock / kHostRate));
constexpr int kRestores = 200;
constexpr int kAttackBlocks = 8;
constexpr float kSilentShare = 0.1f;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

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

    std::atomic<bool> playing{true};
    std::atomic<uint64_t> blocks{0};
    uint64_t silent = 0;
    float loud = 0.0f;  // the peak of the first block after the attack
    Clock::duration longestBlock{}, totalBlock{};
    std::thread audio([&] {
      auto input = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
      auto output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
      std::vector<float> left(kHostBlock), right(kHostBlock);
      float* outputs[2] = {left.data(), right.data()};
      input->count = 1;
      OvkaEvent& note = input->events[0];
      note = OvkaEvent{};
      note.kind = 0x90;
      note.flags = 1;
      note.midi[0] = 0x90;
      note.midi[1] = 69;
      note.midi[2] = 100;
      Clock::time_point due = Clock::now();
      for (uint64_t n = 0; playing.load(); ++n) {
        std::this_thread::sleep_until(due);
        due += kBlockTime;
        const Clock::time_point start = Clock::now();
        wrap.process(outputs, kHostBlock, input->list(), output->list(), nullptr);
        const Clock::duration took = Clock::now() - start;
        input->count = 0;
        if (n < kAttackBlocks) continue;
        longestBlock = std::max(longestBlock, took);
        totalBlock += took;
        float peak = 0.0f;
        for (float sample : left) peak = std::max(peak, std::fabs(sample));
        // A busy block keeps only the high-pass's tail of what played before.
        if (loud == 0.0f) loud = peak;
        if (peak < kSilentShare * loud) ++silent;
        blocks.fetch_add(1);
      }
    });
    while (blocks.load() < 4) std::this_thread::sleep_for(kBlockTime);

    Clock::duration longestHold{}, totalHold{}, longestCall{}, totalCall{};
    uint32_t jitter = 12345;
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
        const Clock::duration held = Clock::now() - start;
        longestHold = std::max(longestHold, held);
        totalHold += held;
      }
      const Clock::duration call = Clock::now() - called;
      longestCall = std::max(longestCall, call);
      totalCall += call;
      if (!burst) {
        // One to two blocks' time, at no fixed phase to the blocks, as a host's control
        // thread does not know when the audio thread runs.
        jitter = jitter * 1664525u + 1013904223u;
        std::this_thread::sleep_for(kBlockTime + kBlockTime * (jitter >> 16) / 65536);
      }
    }
    const uint64_t until = blocks.load() + 4;
    while (blocks.load() < until) std::this_thread::sleep_for(kBlockTime);
    playing.store(false);
    audio.join();

    state.counters["silent"] = static_cast<double>(silent);
    state.counters["blocks"] = static_cast<double>(blocks.load());
    state.counters["holdMaxUs"] = microseconds(longestHold);
    state.counters["holdMeanUs"] = microseconds(totalHold) / kRestores;
    state.counters["callMaxUs"] = microseconds(longestCall);
    state.counters["callMeanUs"] = microseconds(totalCall) / kRestores;
    state.counters["blockMaxUs"] = microseconds(longestBlock);
    const auto judged = static_cast<double>(std::max<uint64_t>(blocks.load(), 1));
    state.counters["blockMeanUs"] = microseconds(totalBlock) / judged;
    state.counters["loud"] = loud;
  }
}

BENCHMARK(BM_MatrixRestores)
    ->ArgNames({"way", "burst"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
