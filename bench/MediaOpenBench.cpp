// Music files opened through the engine's media block while the console instrument plays
// a held note on an audio thread paced like a host's (256-frame blocks at 48 kHz, one
// every 5.3 ms): 500 opens of a VGM that loads (six FM voices and three PSG tones, two
// seconds, and a second of DAC samples), one every one to two blocks' time at no fixed
// phase to the blocks (burst:0) or one after the other (burst:1). The instance has the
// blocks an engine gives it: the canvas, so that every file gets its display, the title,
// the picture, and the sample bank that takes the song's samples.
// Counters: "silent" blocks after the note's attack (a block that found the instance busy
// keeps only the high-pass's tail: less than a tenth of the note's swing, "loud"); the
// opens that loaded ("loaded"); the longest and mean open ("callMaxUs", "callMeanUs");
// the longest and mean block ("blockMaxUs", "blockMeanUs").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "EngineDataBlocks.h"
#include "MediaBlock.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"
#include "support/BusySong.h"
#include "support/HeldNoteBlocks.h"
#include "support/QuietStdout.h"

namespace {

using Clock = HeldNoteBlocks::Clock;
using testing_support::engineBlock;
using testing_support::sendBlock;

constexpr int kOpens = 500;
constexpr int kSongSeconds = 2;
constexpr uint32_t kFMClock = 7670453;
constexpr uint32_t kPcmSamples = 44100;
constexpr uint64_t kTitleKey = 1;
constexpr uint64_t kPictureKey = 2;

void BM_MediaOpens(benchmark::State& state) {
  const bool burst = state.range(0) == 1;
  for (auto _ : state) {
    testing_support::TempDir folder;
    const std::string song = folder.write("song.vgm", busySong(kSongSeconds, kFMClock, kPcmSamples));
    acme::ChipWrap wrap(nullptr, "MD");
    {
      QuietStdout quiet;
      const OvkaAudioConfig config = makeOvkaAudioConfig(HeldNoteBlocks::kHostRate, HeldNoteBlocks::kHostBlock);
      wrap.setAudioConfig(&config);
      wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
    }
    std::vector<uint8_t> canvas = engineBlock(OVKA_BLOCK_CANVAS, 812 + 640 * 480);
    std::vector<uint8_t> title = engineBlock(OVKA_BLOCK_KEYED_TEXT, 32768);
    std::vector<uint8_t> samples = engineBlock(OVKA_BLOCK_SAMPLE_DATA, 704 + 523584);
    std::vector<uint8_t> picture = plugin_test::mediaBlock("");
    std::vector<uint8_t> media = plugin_test::mediaBlock(song);
    sendBlock(wrap, canvas, OVKA_BLOCK_INIT);
    sendBlock(wrap, title, OVKA_BLOCK_INIT, kTitleKey);
    sendBlock(wrap, samples, OVKA_BLOCK_INIT);
    sendBlock(wrap, picture, OVKA_BLOCK_INIT, kPictureKey);

    HeldNoteBlocks blocks(wrap);
    int loaded = 0;
    CallTimes calls;
    for (int open = 0; open < kOpens; ++open) {
      const Clock::time_point called = Clock::now();
      if (plugin_test::applyMediaBlock(wrap, media) == 0) ++loaded;
      calls.add(Clock::now() - called);
      if (!burst) blocks.pause();
    }
    blocks.stop();

    blocks.report(state);
    state.counters["loaded"] = loaded;
    calls.report(state, "call");
  }
}

BENCHMARK(BM_MediaOpens)->ArgNames({"burst"})->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
