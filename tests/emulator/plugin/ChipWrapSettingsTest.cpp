// The instance settings that set the chain's rates, through a whole instance playing a
// song: every converter quality, pitch offset and clock preset plays the music at every
// host rate, and a clock preset chosen takes effect whatever the pitch offset and
// whichever of the two was set first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "HeldLevelSongs.h"
#include "InstancePlayback.h"
#include "TempDir.h"
#include "chips/MD_Emu.h"

namespace {

using namespace held_level_songs;
using plugin_test::packOf;
using plugin_test::Playback;
using plugin_test::played;

constexpr uint32_t kClockPreset = 0;
constexpr uint32_t kPitch = 3;
constexpr uint32_t kQuality = 5;
constexpr size_t kMediaConsole = 6;

float peakOf(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (const float v : samples) peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : INFINITY;
  return peak;
}

// A 50 Hz square of the DAC for a tenth of a second, then silence: heard at any pitch
// offset, since its edges reach every rate.
std::string squareSong(testing_support::TempDir& folder) {
  return packOf(folder, "square.zip", {dacWave(4410, 441), silence(4410)});
}

// The song's peak with the settings made, in this order, before the first block.
float peakWith(const std::string& pack, double rate, const std::vector<std::pair<uint32_t, double>>& settings) {
  Playback playback(pack, rate);
  playback.beforeBlock = [&settings](acme::ChipWrap& wrap, size_t frame) {
    if (frame > 0) return;
    for (const auto& [n, value] : settings) wrap.setInstanceSetting(n, value);
  };
  return peakOf(played(playback, size_t(0.12 * rate)));
}

// Each quality with each pitch offset and clock preset, at the lowest host rate (where
// the converter reaches furthest) and a few others: the square is heard at about the
// level it has at the default quality. At 8 kHz the highest qualities with an offset of
// 17 semitones or more once played nothing at all.
TEST(ChipWrapSettings, EveryQualityPitchAndPresetPlaysTheMusic) {
  testing_support::TempDir folder;
  const std::string pack = squareSong(folder);
  struct Rates {
    double rate;
    std::vector<double> cents;
  };
  const Rates rates[] = {{8000.0, {-1200.0, 0.0, 1700.0, 1900.0, 2400.0, 9000.0}},
                         {11025.0, {2400.0, 9000.0}},
                         {44100.0, {9000.0}},
                         {384000.0, {-1200.0, 9000.0}}};
  for (const Rates& r : rates) {
    for (const double cents : r.cents) {
      for (const int preset : {0, 3}) {
        const float reference = peakWith(pack, r.rate, {{kClockPreset, preset}, {kPitch, cents}});
        ASSERT_GT(reference, 0.3f) << r.rate << " Hz, " << cents << " cents, preset " << preset;
        for (const int quality : {0, 5, 8, 10}) {
          SCOPED_TRACE(std::to_string(int(r.rate)) + " Hz, " + std::to_string(int(cents)) + " cents, preset " +
                       std::to_string(preset) + ", quality " + std::to_string(quality));
          const float peak = peakWith(pack, r.rate, {{kClockPreset, preset}, {kPitch, cents}, {kQuality, quality}});
          EXPECT_NEAR(peak, reference, 0.15f * reference);
        }
      }
    }
  }
}

// Where two presets clamp to one clock (a pitch offset of 90 semitones or more), the
// preset chosen still takes effect, whichever was set first: the chips run at it, and
// the song sounds the same either way.
TEST(ChipWrapSettings, APresetTakesEffectAtEveryPitchOffsetInEitherOrder) {
  testing_support::TempDir folder;
  const std::string pack = squareSong(folder);
  for (const double cents : {0.0, 9000.0, 1e5}) {
    for (const int preset : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(int(cents)) + " cents, preset " + std::to_string(preset));
      std::vector<std::vector<float>> heard;
      for (const bool pitchFirst : {true, false}) {
        acme::ChipWrap* seen = nullptr;
        Playback playback(pack, 44100.0);
        playback.beforeBlock = [&](acme::ChipWrap& wrap, size_t frame) {
          seen = &wrap;
          if (frame > 0) return;
          if (pitchFirst) wrap.setInstanceSetting(kPitch, cents);
          wrap.setInstanceSetting(kClockPreset, preset);
          if (!pitchFirst) wrap.setInstanceSetting(kPitch, cents);
          EXPECT_EQ(static_cast<MD_Emu*>(wrap.chip(kMediaConsole))->clockIndex(), uint64_t(preset));
        };
        heard.push_back(played(playback, 4410));
        ASSERT_NE(seen, nullptr);
      }
      EXPECT_TRUE(heard[0] == heard[1]) << "the same samples whichever was set first";
      EXPECT_GT(peakOf(heard[0]), 0.3f);
    }
  }
}

}  // namespace
