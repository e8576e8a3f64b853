#pragma once
// What a song's end through a whole instance is checked by: the samples heard, and heard
// through a chain that never lets go of a song, and what is let go of measured against
// that chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "HeldLevelSongs.h"
#include "InstancePlayback.h"
#include "TempDir.h"

namespace plugin_test::song_end_checks {

using held_level_songs::kTicksPerSecond;
using held_level_songs::silence;
using plugin_test::packOf;
using plugin_test::Playback;
using plugin_test::played;
using plugin_test::setting;
using plugin_test::Timed;

constexpr int32_t kPlayback = 384;
constexpr int32_t kClockPreset = 256;
constexpr int32_t kHighPass = 257;
constexpr int32_t kPitch = 259;
constexpr int32_t kQuality = 261;

inline float peakOf(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
  float peak = 0.0f;
  for (size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

inline size_t framesAbove(const std::vector<float>& samples, float level, size_t from, size_t to) {
  size_t count = 0;
  for (size_t i = from; i < std::min(to, samples.size()); ++i) count += std::fabs(samples[i]) > level ? 1 : 0;
  return count;
}

// The largest change from one frame to the next in from..to.
inline float largestStep(const std::vector<float>& samples, size_t from, size_t to) {
  float step = 0.0f;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, samples.size()); ++i)
    step = std::max(step, std::fabs(samples[i] - samples[i - 1]));
  return step;
}

// The largest 10 ms mean, in magnitude, between 2 and 30 ms after an end.
inline double worstMeanAfter(const std::vector<float>& samples, size_t end, double rate) {
  const auto window = size_t(0.01 * rate);
  double worst = 0.0;
  for (size_t from = end + size_t(0.002 * rate); from + window <= end + size_t(0.03 * rate); ++from) {
    double sum = 0.0;
    for (size_t i = from; i < from + window; ++i) sum += samples[i];
    worst = std::max(worst, std::fabs(sum / double(window)));
  }
  return worst;
}

// An end of one song of a pack, heard, and heard through a chain that never lets go of a
// song; `end` is the host frame the song ends on.
struct EndHeard {
  std::vector<float> heard;
  std::vector<float> through;
  size_t end = 0;
};

// The songs, then a long silence, with the events; the end lies endTicks into them (a
// Stop is sent there when stops), or up to `slower` times as late where the chips run
// slower than at the first preset without a pitch offset.
inline EndHeard playEnd(testing_support::TempDir& folder, std::vector<std::string> songs, uint32_t endTicks,
                        double rate, std::vector<Timed> events, bool stops = false, double slower = 1.0) {
  EndHeard result;
  songs.push_back(silence(8820));
  result.end = size_t(std::lround(endTicks * rate / kTicksPerSecond));
  if (stops) events.push_back(setting(result.end, kPlayback + ChipController::kStop, 1.0f));
  Playback playback(packOf(folder, "pack.zip", songs), rate, 256, events);
  // 10 ms past the last window, for the chain's delay at the lowest native rates.
  const auto frames = size_t(double(result.end) * std::max(slower, 1.0) + 0.045 * rate);
  result.heard = played(playback, frames);
  playback.releasesEndings = false;
  result.through = played(playback, frames);
  return result;
}

// What is let go of is what the high-pass was given: from 2 to 30 ms after the end the
// 10 ms means are no further from zero than through a chain that never lets go of a song
// (plus 0.005), and from 2 ms on the peak is no higher (plus 0.01). Where a pitch offset
// or a clock preset moves the song's end, or the chain's own delay is longer than 2 ms
// (its stages at a low native rate), the times count from where letting go begins, just
// before the song's sound falls.
inline void expectNothingOfItsOwn(const EndHeard& e, double rate, bool fromTheFall = false) {
  size_t end = e.end;
  if (fromTheFall) {
    end = 0;
    while (end < e.heard.size() && e.heard[end] == e.through[end]) ++end;
    // Nothing let go of: the same samples all along.
    if (end + size_t(0.03 * rate) > e.heard.size()) end = e.end;
  }
  EXPECT_LE(worstMeanAfter(e.heard, end, rate), worstMeanAfter(e.through, end, rate) + 0.005);
  const size_t from = end + size_t(0.002 * rate);
  EXPECT_LE(peakOf(e.heard, from), peakOf(e.through, from) + 0.01f);
}

// The chip rate at a clock preset and pitch offset: the FM chip's songs play at it.
inline double chipRateOf(int preset, double cents) {
  acme::ChipWrap wrap(nullptr, "MD");
  const OvkaAudioConfig config = makeOvkaAudioConfig(44100.0, 256);
  wrap.setAudioConfig(&config);
  wrap.activate(nullptr, 0, kOvkaInterfaceVersion);
  wrap.setInstanceSetting(0, preset);
  wrap.setInstanceSetting(3, cents);
  return wrap.chipRate();
}

}  // namespace plugin_test::song_end_checks
