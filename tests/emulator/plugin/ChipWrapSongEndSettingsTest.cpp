// A song's end through a whole instance at the settings that move the chain under it: at
// the converter's lowest quality a held level is let go of without a dip, at the clock
// presets whose chip sounds come further apart than a slot period too, and a note played
// just after the end is left as it is; and a high-pass cut-off lowered near an end leaves
// no more than a chain that never lets go of a song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "HeldLevelSongs.h"
#include "InstancePlayback.h"
#include "SongEndChecks.h"
#include "TempDir.h"

namespace {

using namespace held_level_songs;
using namespace plugin_test::song_end_checks;

float lowest(const std::vector<float>& samples, size_t from, size_t to) {
  float low = 0.0f;
  for (size_t i = from; i < std::min(to, samples.size()); ++i) low = std::min(low, samples[i]);
  return low;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float most = 0.0f;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::fabs(a[i] - b[i]));
  return most;
}

// The DAC held at its top for a song, then silence, at converter quality 0: where the
// held level is let go of, nothing goes below -0.1 within 5 ms, where a chain that never
// lets go dips to the level the high-pass took away. At the clock presets whose FM chip
// keeps the song's own spacing (a sound every 9.37 or 21.9 chip frames), at the host
// rates where the converter reaches least far, with a pitch offset that slows the chips,
// and with the end at several phases of the chip's sounds.
TEST(ChipWrapSongEndSettings, AHeldLevelLetsGoWithoutADipAtQualityZero) {
  testing_support::TempDir folder;
  const struct Setting {
    double rate;
    int preset;
    float cents;
  } settings[] = {{128000.0, 3, 0.0f}, {192000.0, 3, 0.0f},     {384000.0, 3, 0.0f}, {176400.0, 2, 0.0f},
                  {384000.0, 0, -1800.0f}, {48000.0, 0, 0.0f}, {96000.0, 0, 0.0f}};
  for (const Setting& s : settings) {
    const std::vector<Timed> events{setting(0, kClockPreset, float(s.preset)), setting(0, kQuality, 0.0f),
                                    setting(0, kPitch, s.cents)};
    const double slower = chipRateOf(0, 0.0) / chipRateOf(s.preset, s.cents);
    for (const uint32_t ticks : {2205u, 2212u, 2216u, 2222u, 2229u}) {
      SCOPED_TRACE("ending at " + std::to_string(ticks) + ", " + std::to_string(int(s.rate)) + " Hz, preset " +
                   std::to_string(s.preset) + ", pitch " + std::to_string(int(s.cents)) + " cents");
      const EndHeard e = playEnd(folder, {heldDac(ticks)}, ticks, s.rate, events, false, slower);
      // Letting go begins just before the level falls.
      size_t from = 0;
      while (from < e.heard.size() && e.heard[from] == e.through[from]) ++from;
      ASSERT_LT(from, e.heard.size()) << "the level is let go of";
      const size_t to = from + size_t(0.005 * s.rate);
      ASSERT_LT(lowest(e.through, from, to), -0.3f) << "the high-pass took the level away";
      EXPECT_GE(lowest(e.heard, from, to), -0.1f);
    }
  }
}

// A note played 0 to 96 host frames after such an end, at quality 0: its own part of the
// output (what it adds to the song) is the same with and without letting go, or the
// output is the same as through a chain that never lets go; never the release across its
// onset, whatever the converter had rendered when the release was decided.
TEST(ChipWrapSongEndSettings, ANoteAfterAnEndIsLeftAsItIsAtQualityZero) {
  constexpr uint32_t kTicks = 2205;
  testing_support::TempDir folder;
  const std::string pack = packOf(folder, "pack.zip", {heldDac(kTicks), silence(8820)});
  const struct Rate {
    double rate;
    std::vector<size_t> after;  // frames after the end the note starts at
  } rates[] = {{48000.0, {0, 8, 12, 16, 40}},
               {96000.0, {16, 20, 24, 28}},
               {192000.0, {28, 32, 36, 40}},
               {384000.0, {52, 64, 80, 96}}};
  for (const Rate& r : rates) {
    const auto end = size_t(std::lround(kTicks * r.rate / kTicksPerSecond));
    const size_t frames = end + size_t(0.02 * r.rate);
    const std::vector<Timed> base{setting(0, kQuality, 0.0f)};
    Playback song(pack, r.rate, 256, base);
    const std::vector<float> songHeard = played(song, frames);
    song.releasesEndings = false;
    const std::vector<float> songThrough = played(song, frames);
    for (const size_t after : r.after) {
      SCOPED_TRACE("a note " + std::to_string(after) + " frames after the end at " + std::to_string(int(r.rate)));
      std::vector<Timed> events = base;
      events.push_back(plugin_test::note(end + after, true));
      Playback withNote(pack, r.rate, 256, events);
      const std::vector<float> heard = played(withNote, frames);
      withNote.releasesEndings = false;
      const std::vector<float> through = played(withNote, frames);
      std::vector<float> ownHeard(frames), ownThrough(frames);
      for (size_t i = 0; i < frames; ++i) {
        ownHeard[i] = heard[i] - songHeard[i];
        ownThrough[i] = through[i] - songThrough[i];
      }
      ASSERT_GT(peakOf(ownThrough), 0.02f) << "the note is heard";
      const float untouched = largestDifference(ownHeard, ownThrough);
      const float asThrough = largestDifference(heard, through);
      EXPECT_LE(std::min(untouched, asThrough), 1e-4f) << "its own part is off by " << untouched;
    }
  }
}

// The high-pass cut-off lowered (to 7.5 Hz or to 0) from 100, 1,000, 5,000 or 20,000 Hz,
// anywhere from 4 frames before a song's end to 8 after it, while an FM tone plays at 16
// kHz or the DAC swings every 20 samples at 44.1 kHz: what the high-pass lets go of leaves
// no more than a chain that never lets go of a song. The 10 ms means from 2 to 30 ms
// after the end are no further from zero (plus 0.005), the peak from 2 ms on is no higher
// (plus 0.01), and no one-frame change within 5 ms of the end is larger (plus 0.02).
TEST(ChipWrapSongEndSettings, ACutOffLoweredNearAnEndLeavesNoMoreThanTheChain) {
  constexpr uint32_t kTicks = 2205;
  testing_support::TempDir folder;
  const struct Song {
    const char* name;
    std::string song;
    double rate;
  } songs[] = {{"an FM tone at 16 kHz", fmTone(kTicks), 16000.0},
               {"the DAC swinging every 20 samples at 44.1 kHz", dacWave(kTicks), 44100.0},
               {"an FM tone at 8 kHz", fmTone(kTicks), 8000.0},
               {"the DAC swinging every 20 samples at 8 kHz", dacWave(kTicks), 8000.0}};
  const struct Change {
    float from, to;
  } changes[] = {{100.0f, 7.5f},  {1000.0f, 7.5f}, {5000.0f, 7.5f}, {20000.0f, 7.5f},
                 {1000.0f, 0.0f}, {5000.0f, 0.0f}, {20000.0f, 0.0f}};
  for (const Song& song : songs) {
    const auto end = size_t(std::lround(kTicks * song.rate / kTicksPerSecond));
    for (const Change& change : changes) {
      for (const int at : {-4, -1, 0, 1, 2, 4, 8}) {
        SCOPED_TRACE(std::string(song.name) + ", the cut-off lowered from " + std::to_string(int(change.from)) +
                     " to " + std::to_string(change.to) + " Hz " + std::to_string(at) + " frames after the end");
        const std::vector<Timed> events{setting(0, kHighPass, change.from),
                                        setting(size_t(int(end) + at), kHighPass, change.to)};
        const EndHeard e = playEnd(folder, {song.song}, kTicks, song.rate, events);
        expectNothingOfItsOwn(e, song.rate);
        const size_t from = e.end - size_t(0.005 * song.rate);
        const size_t to = e.end + size_t(0.005 * song.rate);
        EXPECT_LE(largestStep(e.heard, from, to), largestStep(e.through, from, to) + 0.02f);
      }
    }
  }
}

}  // namespace
