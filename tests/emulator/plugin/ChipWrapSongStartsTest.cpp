// Where one song gives way to the next, through a whole instance: every frame of the song
// that ends comes out, the next one starts on the very host frame where it ends, the
// samples are the same however the host cuts its blocks, and a level that the music held
// leaves no click where it is taken away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Aftermath.h"
#include "HeldLevelSongs.h"
#include "InstancePlayback.h"
#include "MediaBlock.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"

namespace {

using namespace held_level_songs;
using plugin_test::Aftermath;
using plugin_test::aftermath;

struct Setting {
  size_t frame;  // a multiple of four: events are placed four frames apart
  int32_t index;
  float value;
};

using plugin_test::BeforeBlock;
using plugin_test::packOf;

// The left output of a whole instance that opened the file before its first block, for
// frames host frames at rate in blocks of block frames; playback settings sent at their
// frames. releasesEndings off, a chain that never lets go of a song that ended.
std::vector<float> played(const std::string& path, double rate, int32_t block, size_t frames,
                          const std::vector<Setting>& settings = {}, const BeforeBlock& beforeBlock = {},
                          bool releasesEndings = true) {
  plugin_test::Playback playback(path, rate, block);
  for (const Setting& s : settings) playback.events.push_back(plugin_test::setting(s.frame, 384 + s.index, s.value));
  playback.beforeBlock = beforeBlock;
  playback.releasesEndings = releasesEndings;
  return plugin_test::played(playback, frames);
}

// Where the level that sounds in frames from..to (its mean over the frames of more than
// half its peak) falls through its half: a host position, with the part of a frame.
double fallThroughHalf(const std::vector<float>& samples, size_t from, size_t to) {
  size_t i = from;
  for (size_t k = from; k < to; ++k) {
    if (std::fabs(samples.at(k)) > std::fabs(samples[i])) i = k;
  }
  double sum = 0.0;
  size_t count = 0;
  for (size_t k = from; k < to; ++k) {
    if (std::fabs(samples[k]) < 0.5f * std::fabs(samples[i])) continue;
    sum += std::fabs(samples[k]);
    ++count;
  }
  const double half = 0.5 * sum / double(count);
  while (i < to && std::fabs(samples[i]) >= half) ++i;
  EXPECT_LT(i, to) << "the level falls";
  const double above = std::fabs(samples[i - 1]) - half;
  const double below = half - std::fabs(samples.at(i));
  return double(i - 1) + above / (above + below);
}

// Every song of a pack ends where its level falls through a chain that never lets go of
// a song, and the next starts there: after a second of a hundred songs, nothing has
// drifted, at any rate. Each song holds a level for its last 60 samples and is silent
// before it, so where the level falls is where the song ends.
TEST(ChipWrapSongStarts, EverySongEndsWhereItsLevelFallsAndTheNextStartsThere) {
  constexpr uint32_t kSongTicks = 441;  // a hundredth of a second
  constexpr int kSongs = 100;
  testing_support::TempDir folder;
  const std::string pack = packOf(folder, "pack.zip", std::vector<std::string>(kSongs, endsOnALevel(kSongTicks, 60)));
  for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    const double songFrames = rate * kSongTicks / kTicksPerSecond;
    const auto frames = size_t(songFrames * (kSongs + 0.5));
    const std::vector<float> heard = played(pack, rate, 997, frames);
    const std::vector<float> through = played(pack, rate, 997, frames, {}, {}, false);
    for (int k = 0; k < kSongs; ++k) {
      const size_t from = size_t(songFrames * (k + 0.5)), to = size_t(songFrames * (k + 1.5));
      ASSERT_NEAR(fallThroughHalf(heard, from, to), fallThroughHalf(through, from, to), 0.5) << "song " << k;
    }
  }
}

// How the sound of one song came out.
struct Heard {
  size_t first = SIZE_MAX;  // the first frame above 0.1, from where the song starts
  size_t frames = 0;        // how many are above 0.1
  float peak = 0.0f;
};

Heard heard(const std::vector<float>& samples, size_t from, size_t to) {
  Heard result;
  for (size_t i = from; i < to; ++i) {
    const float v = std::fabs(samples.at(i));
    result.peak = std::max(result.peak, v);
    if (v <= 0.1f) continue;
    result.first = std::min(result.first, i - from);
    ++result.frames;
  }
  return result;
}

// A song's last frames come out whole, through every stage of the chain, as through a
// chain that never lets go of a song, whether the next song starts there or the music ends;
// and every song of a pack comes out where it does alone. Each song is silent, then
// sounds to its very end: a level held for its last 88 samples (the frames above 0.1 are
// counted), or a blip of 5 samples 6 or 10 samples before its end (its peak is measured).
TEST(ChipWrapSongStarts, EveryFrameOfASongThatEndsComesOutThroughTheWholeChain) {
  constexpr uint32_t kTicks = 2205;  // 50 ms
  constexpr int kSongs = 10;
  testing_support::TempDir folder;
  const struct Kind {
    const char* name;
    std::string song;
  } kinds[] = {
      {"a level held to the end", endsOnALevel(kTicks, 88, 0xFF)},
      {"a blip 6 samples before the end", endsAfterABlip(kTicks, 6)},
      {"a blip 10 samples before the end", endsAfterABlip(kTicks, 10)},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string pack = packOf(folder, "pack.zip", std::vector<std::string>(kSongs, kind.song));
    const std::string alone = folder.write("alone.vgm", kind.song);
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
      SCOPED_TRACE(rate);
      const double songFrames = rate * kTicks / kTicksPerSecond;
      const auto window = [songFrames](int k) { return size_t(songFrames * (k + 0.5)); };
      const struct Played {
        const char* name;
        std::vector<float> lettingGo, through;
        int songs;
      } renders[] = {
          {"the pack", played(pack, rate, 256, window(kSongs)), played(pack, rate, 256, window(kSongs), {}, {}, false),
           kSongs},
          {"the song alone", played(alone, rate, 256, window(1)), played(alone, rate, 256, window(1), {}, {}, false), 1},
      };
      const Heard first = heard(renders[1].lettingGo, window(0), window(1));
      for (const Played& render : renders) {
        for (int k = 0; k < render.songs; ++k) {
          SCOPED_TRACE(std::string(render.name) + ", song " + std::to_string(k));
          const Heard song = heard(render.lettingGo, window(k), window(k + 1));
          const Heard through = heard(render.through, window(k), window(k + 1));
          ASSERT_GT(through.frames, 0u);
          EXPECT_NEAR(double(song.frames), double(through.frames), 2.0) << "frames above 0.1";
          EXPECT_NEAR(song.peak, through.peak, 0.1 * through.peak);
          EXPECT_NEAR(double(window(k) + song.first) - songFrames * k, double(window(0) + first.first), 1.0)
              << "where it comes out";
        }
      }
    }
  }
}

// The same samples whatever blocks the host asks for, however close together the songs
// start and wherever they fall against the blocks' edges.
TEST(ChipWrapSongStarts, EveryBlockSizeGivesTheSameSamples) {
  testing_support::TempDir folder;
  const struct Case {
    const char* name;
    std::string path;
    double rate;
    double seconds;
  } cases[] = {
      {"the DAC held, three songs of a millisecond, a tone",
       packOf(folder, "short.zip", {heldDac(4410), tone(44), tone(44), tone(44), tone(4410)}), 48000.0, 0.25},
      {"songs shorter than the chain's delay, one after another",
       packOf(folder, "shorter.zip", {heldDac(4410), tone(5), heldDac(3), tone(7), heldDac(5), tone(4410)}), 44100.0,
       0.2},
      {"songs of 256 samples, on the edges of blocks of 256",
       packOf(folder, "edges.zip", {tone(256), heldDac(256), tone(256), heldDac(256), tone(256)}), 44100.0, 0.04},
      {"a tone after a silence the chain rests in",
       packOf(folder, "rest.zip", {silence(13230), tone(4410)}), 96000.0, 0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = size_t(c.seconds * c.rate);
    const std::vector<float> reference = played(c.path, c.rate, 256, frames);
    float peak = 0.0f;
    for (float v : reference) peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.05f) << "the songs are heard";
    for (const int32_t block : {1, 37, 64, 997, 4096}) {
      const std::vector<float> other = played(c.path, c.rate, block, frames);
      size_t first = 0;
      while (first < frames && other[first] == reference[first]) ++first;
      EXPECT_EQ(first, frames) << "blocks of " << block << " differ from blocks of 256 from frame " << first;
    }
  }
}

// Wherever a level the music held is taken away (a song of any length starts, the music
// stops, a song beyond the last is asked for, a file that cannot be played is opened) the
// output makes no step: for 60 ms it peaks as what follows does alone, and its 10 ms
// means keep to those of what follows alone.
TEST(ChipWrapSongStarts, NoClickWhereAHeldLevelIsTakenAway) {
  constexpr double kRate = 44100.0;
  testing_support::TempDir folder;
  const std::string shortAlone = packOf(folder, "short-alone.zip", {tone(50), silence(8820)});
  const std::string shorterAlone = packOf(folder, "shorter-alone.zip", {tone(5), heldDac(3), tone(5), silence(8820)});
  const std::string longAlone = folder.write("long-alone.vgm", tone(8820));
  const std::string refused = folder.write("refused.vgm", "not a song at all");
  const double okimSeconds = 23520.0 / kTicksPerSecond;
  const BeforeBlock openRefused = [&refused](acme::ChipWrap& wrap, size_t frame) {
    if (frame != 22016) return;  // 0.5 s into the song, on the edge of a block
    std::vector<uint8_t> media = plugin_test::mediaBlock(refused);
    EXPECT_NE(plugin_test::applyMediaBlock(wrap, media), 0);
  };
  const struct Case {
    const char* name;
    std::string path;
    double boundary;        // seconds
    std::string alone;      // what follows, played alone; nothing for silence
    std::vector<Setting> settings;
    BeforeBlock beforeBlock;
  } cases[] = {
      {"a short song after the DAC held at its top", packOf(folder, "dac-short.zip", {heldDac(8820), tone(50), silence(8820)}),
       0.2, shortAlone, {}, {}},
      {"a short song after an OKIM6258 level", packOf(folder, "oki-short.zip", {okimHeldLevel(), tone(50), silence(8820)}),
       okimSeconds, shortAlone, {}, {}},
      {"songs shorter than the chain's delay after the DAC held at its top",
       packOf(folder, "dac-shorter.zip", {heldDac(8820), tone(5), heldDac(3), tone(5), silence(8820)}), 0.2,
       shorterAlone, {}, {}},
      {"a song after the DAC held at its top", packOf(folder, "dac-long.zip", {heldDac(8820), tone(8820)}), 0.2, longAlone, {}, {}},
      {"Stop while the DAC is held", folder.write("dac.vgm", heldDac(44100)), 22016 / kRate, "",
       {{22016, ChipController::kStop, 1.0f}}, {}},
      {"Stop while an OKIM6258 level is held", folder.write("oki.vgm", okimHeldLevel()), 22016 / kRate, "",
       {{22016, ChipController::kStop, 1.0f}}, {}},
      {"a song beyond the last while the DAC is held", folder.write("dac2.vgm", heldDac(44100)), 22016 / kRate, "",
       {{22016, ChipController::kSelectSong, 5.0f}}, {}},
      {"a refused file opened while the DAC is held", folder.write("dac3.vgm", heldDac(44100)), 22016 / kRate, "", {},
       openRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto boundary = size_t(std::lround(c.boundary * kRate));
    const std::vector<float> heard = played(c.path, kRate, 256, boundary + size_t(0.07 * kRate), c.settings, c.beforeBlock);
    const Aftermath after = aftermath(heard, boundary, kRate);
    Aftermath alone;
    alone.means.assign(after.means.size(), 0.0);
    if (!c.alone.empty()) alone = aftermath(played(c.alone, kRate, 256, size_t(0.07 * kRate)), 0, kRate);
    plugin_test::expectNoStep(after, alone);
  }
}

}  // namespace
