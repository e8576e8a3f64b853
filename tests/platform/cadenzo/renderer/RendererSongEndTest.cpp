// What a default render holds where its music file's song ends: the song's last sound
// as the chain gives it out, and nothing of what would follow it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "FloatWavChannel.h"
#include "HeldLevelSongs.h"
#include "RunTool.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "VGMBytes.h"

namespace {

using held_level_songs::song;
using held_level_songs::vgmBytes;
using held_level_songs::waitTicks;
using testing_support::readLeftChannel;
using testing_support::runTool;

constexpr uint32_t kTicksPerSecond = held_level_songs::kTicksPerSecond;
constexpr uint32_t kOpeningTicks = 2205;
const char* const kRates[] = {"8000", "44100", "192000"};

// A loud PSG note for the first 50 ms: what is heard if the song starts again.
std::string loudOpening() {
  return vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90}) + waitTicks(kOpeningTicks) + vgmBytes({0x50, 0x9F});
}

// The loud opening, then silence to the end of a quarter of a second.
std::string endsInSilence() { return song(loudOpening() + waitTicks(11025 - kOpeningTicks), 11025); }

// The same, its last fifth of a second a loop of silence: heard twice before the song ends.
std::string loopsInSilence() {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(11025).commands(loudOpening() + waitTicks(11025 - kOpeningTicks - 8820));
  return builder.loopHere(8820).commands(waitTicks(8820) + vgmBytes({0x66})).bytes();
}

// The song's frames at the rate, rounded up, as the render counts them.
size_t songFrames(uint32_t ticks, uint32_t rate) {
  return size_t((uint64_t(ticks) * rate + kTicksPerSecond - 1) / kTicksPerSecond);
}

struct Render {
  int status = -1;
  std::string errors;
  std::vector<float> left;
};

// Rendered for its own length unless `more` asks otherwise.
Render renderMusic(testing_support::TempDir& dir, const std::string& name, const std::string& bytes, const char* rate,
                   const std::vector<std::string>& more = {}) {
  const std::string out = dir.file(name + ".wav");
  std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER, "--rate", rate, "--music", dir.write(name, bytes),
                                        "--out", out};
  arguments.insert(arguments.end(), more.begin(), more.end());
  const auto result = runTool(arguments);
  Render render{result.status, result.errors, {}};
  uint32_t got = 0;
  if (result.status == 0) render.left = readLeftChannel(out, got);
  return render;
}

float peakOf(const std::vector<float>& samples, size_t from, size_t to) {
  float peak = 0.0f;
  for (size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

class RendererSongEnd : public testing::Test {
 protected:
  testing_support::TempDir dir_;
  testing_support::ScopedEnv library_{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY};
};

}  // namespace

// After a song that ends in silence, its 10 ms are silence: neither the song again (its
// loud opening) nor an archive's next song, which starts loud, is heard in them.
TEST_F(RendererSongEnd, NothingThatFollowsTheSongIsHeard) {
  const struct Case {
    const char* what;
    std::string name, bytes;
    uint32_t ticks;  // once through, and the loop once more
  } cases[] = {
      {"a song", "silent-end.vgm", endsInSilence(), 11025},
      {"a song whose loop is heard twice", "loop.vgm", loopsInSilence(), 11025 + 8820},
      {"an archive whose second song starts loud", "pack.zip",
       testing_support::zipBytes({{"a.vgm", endsInSilence()}, {"b.vgm", held_level_songs::heldDac(22050)}}), 11025},
  };
  for (const Case& c : cases) {
    for (const char* rate : kRates) {
      SCOPED_TRACE(std::string(c.what) + " at " + rate + " Hz");
      const Render render = renderMusic(dir_, c.name, c.bytes, rate);
      ASSERT_EQ(render.status, 0) << render.errors;
      const auto hz = uint32_t(std::stoul(rate));
      const size_t end = songFrames(c.ticks, hz);
      ASSERT_EQ(render.left.size(), end + size_t(std::lround(0.01 * hz)));
      EXPECT_GT(peakOf(render.left, 0, end), 0.1f) << "the opening is heard";
      EXPECT_LT(peakOf(render.left, end, render.left.size()), 0.001f) << "something follows the song";
    }
  }
}

// A sound that the song's end cuts (a burst of the DAC at its top, a tone) rings out in
// the render's 10 ms as when silence follows the song: frame for frame as the same song
// followed by a silent one, played on for longer, whatever the blocks.
TEST_F(RendererSongEnd, ASoundCutByTheEndRingsOutAsBeforeSilence) {
  constexpr uint32_t kTicks = 4410;
  const struct Case {
    const char* what;
    std::string music;
  } cases[] = {
      {"a burst", loudOpening() + waitTicks(kTicks - kOpeningTicks - 20) +
                      vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, 0xFF}) + waitTicks(20)},
      {"a tone", loudOpening() + vgmBytes({0x50, 0xA0, 0x50, 0x07, 0x50, 0xB0}) + waitTicks(kTicks - kOpeningTicks)},
  };
  for (const Case& c : cases) {
    const std::string cut = song(c.music, kTicks);
    const std::string thenSilence =
        testing_support::zipBytes({{"a.vgm", cut}, {"b.vgm", held_level_songs::silence(22050)}});
    for (const char* rate : kRates) {
      SCOPED_TRACE(std::string(c.what) + " at " + rate + " Hz");
      const Render render = renderMusic(dir_, "cut.vgm", cut, rate, {"--block", "97"});
      const Render silenced = renderMusic(dir_, "then-silence.zip", thenSilence, rate, {"--seconds", "0.2"});
      ASSERT_EQ(render.status, 0) << render.errors;
      ASSERT_EQ(silenced.status, 0) << silenced.errors;
      const size_t end = songFrames(kTicks, uint32_t(std::stoul(rate)));
      ASSERT_GT(render.left.size(), end);
      ASSERT_GT(silenced.left.size(), render.left.size());
      EXPECT_GT(peakOf(render.left, end, render.left.size()), 0.05f) << "the sound rings out past the end";
      size_t differ = 0;
      while (differ < render.left.size() && render.left[differ] == silenced.left[differ]) ++differ;
      EXPECT_EQ(differ, render.left.size()) << "the song ending at frame " << end;
    }
  }
}
