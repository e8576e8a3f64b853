// What one render block of a whole instrument instance costs while it plays a music
// file, at 48 kHz in 256-frame blocks (5.3 ms each), the files generated:
// - "song" (file:0): six FM voices and three PSG tones changing note every frame;
// - "flood" (file:1): a million YM2612 register writes at one sample, to every register
//   of both ports, which the reader's write budget spreads out;
// - "dac" (file:2): a DAC stream asking for the highest frequency there is.
// Each file plays with the reader's write budget sized as it is (budget:1) and as it was
// before it was sized from what a block can afford (budget:0: a burst of 4096 writes,
// then a quarter of a write per chip-rate sample, let through one at a time). Each
// block's CPU time is taken on its own, the least of several plays; the counters give
// the worst block, the mean and the share of blocks that took more than a quarter of
// their time ("overQuarter%").
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MediaBlock.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "media/VGMReader.h"
#include "plugin/ChipWrap.h"
#include "support/BusySong.h"
#include "support/QuietStdout.h"

namespace {

using testing_support::le32;
using testing_support::vgmBytes;

constexpr double kHostRate = 48000.0;
constexpr int32_t kHostBlock = 256;
constexpr double kBlockSeconds = kHostBlock / kHostRate;
constexpr uint32_t kFMClock = 7670453;

std::string waitTicks(uint32_t ticks) {
  std::string out;
  for (; ticks > 0xFFFF; ticks -= 0xFFFF) out += vgmBytes({0x61, 0xFF, 0xFF});
  return out + vgmBytes({0x61, int(ticks & 0xFF), int(ticks >> 8)});
}

std::string songFile(const std::string& commands, uint32_t ticks) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(0x2C, kFMClock).totalSamples(ticks);
  return builder.commands(commands + vgmBytes({0x66})).bytes();
}

// Frequency writes of one FM channel, each a change, all at the first sample.
std::string floodSong(int seconds, int writes) {
  std::string commands;
  for (int i = 0; i < writes; ++i) commands += vgmBytes({0x52 + (i & 1), 0x30 + (i >> 1) % 0x80, (i * 7) & 0xFF});
  return songFile(commands + waitTicks(uint32_t(seconds) * 44100), uint32_t(seconds) * 44100);
}

// Stream 0 plays a looping block into the YM2612's DAC at every bit of frequency set.
std::string dacSong(int seconds) {
  std::string pcm(44100, '\0');
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = char(128 + (i % 64 < 32 ? 60 : -60));
  std::string commands = vgmBytes({0x67, 0x66, 0x00}) + le32(uint32_t(pcm.size())) + pcm;
  commands += vgmBytes({0x52, 0x2B, 0x80});
  commands += vgmBytes({0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00, 0x92, 0x00}) + le32(0xFFFFFFFF);
  commands += vgmBytes({0x95, 0x00, 0x00, 0x00, 0x01});
  return songFile(commands + waitTicks(uint32_t(seconds) * 44100), uint32_t(seconds) * 44100);
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// An instance at 48 kHz / 256 playing the file.
class PlayingInstance {
 public:
  PlayingInstance(const std::string& path, bool sizedBudget) : wrap_(nullptr, "MD") {
    QuietStdout quiet;
    const OvkaAudioConfig config = makeOvkaAudioConfig(kHostRate, kHostBlock);
    wrap_.setAudioConfig(&config);
    wrap_.activate(folder_.path().c_str(), 0, kOvkaInterfaceVersion);
    std::vector<uint8_t> block = plugin_test::mediaBlock(path);
    const int32_t answer = plugin_test::applyMediaBlock(wrap_, block);
    playing_ = answer == 0 && wrap_.controller() && wrap_.controller()->mediaPlaying();
    auto* reader = playing_ ? dynamic_cast<VGM::Reader*>(wrap_.controller()->reader()) : nullptr;
    if (!reader) {
      playing_ = false;
      return;
    }
    if (!sizedBudget) {
      constexpr double kBurstBefore = 4096.0, kWritesPerSampleBefore = 0.25;
      reader->detach(wrap_.controller());
      reader->budget().resize({kBurstBefore, kWritesPerSampleBefore * wrap_.controller()->rate(), 1.0});
      reader->attach(wrap_.controller());
    }
  }
  bool playing() const { return playing_; }
  // The CPU seconds of one block.
  double block() {
    float* outputs[2] = {left_.data(), right_.data()};
    const double before = threadSeconds();
    wrap_.entry()->process(wrap_.entry(), outputs, kHostBlock, nullptr, nullptr, nullptr);
    const double spent = threadSeconds() - before;
    benchmark::DoNotOptimize(left_.data());
    return spent;
  }

 private:
  testing_support::TempDir folder_;
  acme::ChipWrap wrap_;
  std::vector<float> left_ = std::vector<float>(kHostBlock), right_ = std::vector<float>(kHostBlock);
  bool playing_ = false;
};

enum FileKind { kSong, kFlood, kDac };

void BM_BlockCost(benchmark::State& state) {
#ifdef NDEBUG
  const int seconds = 8;
  const int floodWrites = 1000000;
  const int plays = 5;
#else
  const int seconds = 1;  // an unoptimised build only shows that it runs
  const int floodWrites = 20000;
  const int plays = 2;
#endif
  const auto kind = static_cast<FileKind>(state.range(0));
  const bool sizedBudget = state.range(1) != 0;
  testing_support::TempDir folder;
  const std::string file = kind == kSong ? busySong(seconds, kFMClock) : kind == kFlood ? floodSong(seconds, floodWrites) : dacSong(seconds);
  const std::string path = folder.write("song.vgm", file);
  const auto blocks = size_t(seconds * kHostRate) / kHostBlock;
  // Each block's cost is the least it took over the plays: the work of a block is the
  // same in every play, what other programs on the machine add to it is not.
  std::vector<double> cost(blocks, 1e9);
  double rawWorst = 0.0;
  for (auto _ : state) {
    for (int play = 0; play < plays; ++play) {
      state.PauseTiming();
      PlayingInstance instance(path, sizedBudget);
      if (!instance.playing()) return state.SkipWithError("the instance does not play the generated file");
      state.ResumeTiming();
      for (size_t b = 0; b < blocks; ++b) {
        const double spent = instance.block();
        cost[b] = std::min(cost[b], spent);
        rawWorst = std::max(rawWorst, spent);
      }
    }
  }
  double worst = 0.0, total = 0.0;
  size_t over = 0;
  for (double spent : cost) {
    worst = std::max(worst, spent);
    total += spent;
    if (spent > kBlockSeconds / 4.0) ++over;
  }
  state.counters["worstBlockMs"] = worst * 1000.0;
  state.counters["worstSeenMs"] = rawWorst * 1000.0;  // the longest any play took, noise included
  state.counters["meanBlockMs"] = total * 1000.0 / double(blocks);
  state.counters["overQuarter%"] = 100.0 * double(over) / double(blocks);
  state.counters["blockMs"] = kBlockSeconds * 1000.0;
}
BENCHMARK(BM_BlockCost)
    ->ArgNames({"file", "budget"})
    ->ArgsProduct({{kSong, kFlood, kDac}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
