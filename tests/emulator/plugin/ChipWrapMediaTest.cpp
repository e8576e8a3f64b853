// A music file played by a whole instance, as the engine drives it: the media data
// block names a generated VGM, the activated instance loads it into its console
// instrument, and the blocks it processes at 44.1 kHz carry the song from the seventh
// console through the render chain and the rate converter. The same writes played
// straight into a console at the chip rate must sound the same: the converter changes
// the samples, so each part of the song is compared by its levels per frequency band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MediaBlock.h"
#include "TempDir.h"
#include "TimedSong.h"
#include "plugin/ChipWrap.h"

namespace {

constexpr double kHostRate = 44100.0;
constexpr int32_t kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

// Magnitudes at 100 Hz steps from 100 Hz to 12 kHz of a Hann-windowed stretch of a
// signal, scaled to unit length so that two outputs of different gain compare.
std::vector<double> bandLevels(const std::vector<double>& signal, double rate, double fromSeconds, double toSeconds) {
  const auto first = size_t(fromSeconds * rate);
  const auto count = size_t(toSeconds * rate) - first;
  std::vector<double> magnitudes;
  double total = 0.0;
  for (double frequency = 100.0; frequency <= 12000.0; frequency += 100.0) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(count - 1));
      const double phase = 2.0 * kPi * frequency * double(i) / rate;
      re += signal[first + i] * window * std::cos(phase);
      im -= signal[first + i] * window * std::sin(phase);
    }
    magnitudes.push_back(std::hypot(re, im));
    total += re * re + im * im;
  }
  for (double& m : magnitudes) m /= std::sqrt(total);
  return magnitudes;
}

double similarity(const std::vector<double>& a, const std::vector<double>& b) {
  double dot = 0.0;
  for (size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
  return dot;
}

TEST(ChipWrapMedia, APlayedFileSoundsLikeItsWritesPlayedStraight) {
  const testing_support::TimedSong song;
  testing_support::TempDir folder;
  const std::string path = folder.write("song.vgm", song.bytes());

  acme::ChipWrap wrap(nullptr, "MD");
  ASSERT_NE(wrap.controller(), nullptr);
  const OvkaAudioConfig config = makeOvkaAudioConfig(kHostRate, kBlock);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  OvkaEntry* entry = wrap.entry();

  std::vector<uint8_t> block = plugin_test::mediaBlock(path);
  ASSERT_EQ(plugin_test::applyMediaBlock(wrap, block), 0);
  ASSERT_TRUE(wrap.controller()->mediaPlaying());

  const double songSeconds = double(song.tick) / 44100.0;
  const auto hostFrames = size_t(std::ceil(songSeconds * kHostRate)) + kBlock;
  std::vector<double> played;
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  while (played.size() < hostFrames) {
    entry->process(entry, outputs, kBlock, nullptr, nullptr, nullptr);
    played.insert(played.end(), left.begin(), left.end());
  }

  const double chipRate = wrap.chipRate();
  const auto chipFrames = uint64_t(std::ceil(songSeconds * chipRate));
  const auto straightSides = testing_support::playStraight(song, chipRate, chipFrames);
  const std::vector<double> straight(straightSides[0].begin(), straightSides[0].end());

  // The parts of the song, in 44100 Hz ticks, kept clear of the writes that end them
  // so that the converter's delay does not matter: the first FM note with a PSG tone,
  // the DAC samples, the second FM note with two PSG tones, the release with one tone.
  struct Part {
    const char* name;
    uint64_t from, to;
  };
  const Part parts[] = {
      {"first note", 150, 950},
      {"DAC", 1100, 1450},
      {"second note", 1700, 4400},
      {"release", 4700, 6400},
  };
  const auto levelsOfParts = [&parts](const std::vector<double>& signal, double rate) {
    std::vector<std::vector<double>> result;
    for (const Part& part : parts)
      result.push_back(bandLevels(signal, rate, double(part.from) / 44100.0, double(part.to) / 44100.0));
    return result;
  };
  const auto heard = levelsOfParts(played, kHostRate);
  const auto expected = levelsOfParts(straight, chipRate);
  // Each part sounds like its own part of the straight playback, and clearly less like
  // any other: a song played late, early, at another speed or pitch fails here.
  for (size_t i = 0; i < heard.size(); ++i) {
    const double own = similarity(heard[i], expected[i]);
    EXPECT_GT(own, 0.98) << parts[i].name;
    for (size_t j = 0; j < expected.size(); ++j) {
      if (j == i) continue;
      EXPECT_LT(similarity(heard[i], expected[j]), own - 0.2) << parts[i].name << " against " << parts[j].name;
    }
  }
}

}  // namespace
