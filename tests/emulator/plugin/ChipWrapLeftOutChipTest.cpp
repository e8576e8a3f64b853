// A chip nobody hears, through a whole instance: a song beside a YM2612 that the console
// leaves out for its clock sounds, sample for sample, as the same song without the
// YM2612's writes (its waits kept), whatever the left-out chip writes and whenever: at
// every host rate and block size, across the restart after the second loop, a stop and
// play, another speed, as the first song of an archive, and as a VGMX song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "InstancePlayback.h"
#include "LeftOutChipSongs.h"
#include "TempDir.h"

namespace {

using plugin_test::packOf;
using plugin_test::Playback;
using plugin_test::played;
using plugin_test::setting;
using plugin_test::Timed;
namespace songs = testing_support::left_out_songs;

constexpr int32_t kPlayback = 384;
constexpr double kTicksPerSecond = 44100.0;

float peakOf(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float sample : samples) peak = std::max(peak, std::fabs(sample));
  return peak;
}

// The first frame at which two outputs differ, or their length.
size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const auto [at, other] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return size_t(at - a.begin());
}

// Both files played alike for `seconds`: they sound the same, and not silence.
void expectSameSound(const std::string& withChip, const std::string& without, const Playback& how,
                     double seconds) {
  Playback withIt = how, withoutIt = how;
  withIt.path = withChip;
  withoutIt.path = without;
  const auto frames = size_t(seconds * how.rate);
  const std::vector<float> heard = played(withIt, frames);
  const std::vector<float> alone = played(withoutIt, frames);
  EXPECT_GT(peakOf(alone), 0.01f);
  EXPECT_EQ(firstDifference(heard, alone), frames) << "of " << frames << " frames";
}

// Bursts of 300 SN76489 writes at one sample, the last of which turns its tone on or off,
// beside a YM2612 at 1 MHz written once or twice at every tick: the tones start where
// they start without the YM2612's writes, at any rate, block size and clock preset.
TEST(ChipWrapLeftOutChip, BurstsBesideItKeepTheirTimeAtEveryRateBlockAndPreset) {
  constexpr int32_t kClockPreset = 256;
  const struct Case {
    double rate;
    int32_t block;
    int preset;
  } cases[] = {{44100.0, 256, 0}, {44100.0, 1000, 0}, {96000.0, 256, 0}, {96000.0, 1000, 0}, {48000.0, 512, 3}};
  testing_support::TempDir folder;
  const std::string without = folder.write("without.vgm", songs::burstsSong(0, 6, 2000));
  for (int writes : {1, 2}) {
    const std::string withChip = folder.write("with.vgm", songs::burstsSong(writes, 6, 2000));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(writes) + " writes a tick, " + std::to_string(c.rate) + " Hz, block " +
                   std::to_string(c.block) + ", preset " + std::to_string(c.preset));
      const Playback how("", c.rate, c.block, {setting(0, kClockPreset, float(c.preset))});
      expectSameSound(withChip, without, how, 12300 / kTicksPerSecond);
    }
  }
}

// The same bursts in a song that loops: the song starts again after its second loop,
// is stopped and played again, or plays at another speed, and still sounds as without
// the YM2612's writes.
TEST(ChipWrapLeftOutChip, BurstsBesideItKeepTheirTimeAcrossRestartsStopsAndSpeeds) {
  constexpr int32_t kStop = kPlayback + ChipController::kStop;
  constexpr int32_t kPlay = kPlayback + ChipController::kPlay;
  constexpr int32_t kSpeed = kPlayback + ChipController::kSpeed;
  const struct Case {
    const char* name;
    std::vector<Timed> events;
  } cases[] = {
      {"the restart after the second loop", {}},
      {"a stop and play", {setting(5000, kStop, 1.0f), setting(7000, kPlay, 1.0f)}},
      {"speed 1.7", {setting(0, kSpeed, 1.7f)}},
      {"speed 1.7 from within the song", {setting(5000, kSpeed, 1.7f)}},
  };
  testing_support::TempDir folder;
  // Three bursts of 2000 ticks a loop: the second loop ends at 12,000 ticks.
  const std::string without = folder.write("without.vgm", songs::burstsSong(0, 3, 2000, true));
  for (int writes : {1, 2}) {
    const std::string withChip = folder.write("with.vgm", songs::burstsSong(writes, 3, 2000, true));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(writes) + " writes a tick");
      expectSameSound(withChip, without, Playback("", 44100.0, 256, c.events), 21000 / kTicksPerSecond);
    }
  }
}

// A song whose end command follows a left-out write with no wait between: the heard
// tone lasts to the song's end, alone (which then starts again), as the first song of
// an archive (the next one follows), and in a loop (the repeat starts where it should).
TEST(ChipWrapLeftOutChip, AnEndRightAfterALeftOutWriteComesAtItsTime) {
  constexpr uint32_t kTicks = 4410;
  testing_support::TempDir folder;
  const std::string next = songs::burstsSong(0, 1, 2000);
  for (bool loops : {false, true}) {
    const std::string without = songs::endAfterLeftOutWrite(0, kTicks, loops);
    for (uint32_t every : {1u, 100u}) {
      SCOPED_TRACE("a left-out write every " + std::to_string(every) + " ticks" + (loops ? ", looped" : ""));
      const std::string withChip = songs::endAfterLeftOutWrite(every, kTicks, loops);
      const double seconds = (loops ? 2.5 * kTicks : kTicks + 22050 + 2000) / kTicksPerSecond;
      expectSameSound(folder.write("with.vgm", withChip), folder.write("without.vgm", without), Playback(""),
                      seconds);
      if (loops) continue;
      expectSameSound(packOf(folder, "with.zip", {withChip, next}), packOf(folder, "without.zip", {without, next}),
                      Playback(""), (kTicks + 4000) / kTicksPerSecond);
    }
  }
}

// A VGMX song's chips carry no end marker: each ends with its last write. A left-out
// chip that ends with the heard one ends the song no earlier.
TEST(ChipWrapLeftOutChip, AVgmxSongEndsWithItsHeardChip) {
  constexpr uint32_t kTicks = 4410;
  testing_support::TempDir folder;
  expectSameSound(folder.write("with.vgmx", songs::vgmxEndingTogether(true, kTicks)),
                  folder.write("without.vgmx", songs::vgmxEndingTogether(false, kTicks)), Playback(""),
                  (kTicks + 4000) / kTicksPerSecond);
}

}  // namespace
