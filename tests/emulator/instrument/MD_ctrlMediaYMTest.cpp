// A YM capture's hardware envelope plays on the media console as the capture writes it:
// a shape set once keeps the envelope running through the frames that hold 0xFF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "LhaBytes.h"
#include "MediaInstrumentRig.h"
#include "TempDir.h"
#include "ZeroCrossings.h"

namespace {

using instrument_test::cents;
using instrument_test::MediaInstrument;

std::string be(uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(char(value >> (8 * i)));
  return out;
}

constexpr uint32_t kClock = 2000000;
constexpr int kEnvelopePeriod = 8;
// Shape 14 rises over 16 steps and falls over 16, each step 16 clocks per period unit.
constexpr double kTriangleHz = kClock / (32.0 * 16.0 * kEnvelopePeriod);

// A YM6 image, packed as published: channel A follows the envelope (tone and noise off,
// volume 0x10), shape 14 is written in the first frame and every later frame holds 0xFF.
std::string envelopeSong(int frames) {
  std::string registers(16 * size_t(frames), '\0');
  auto set = [&](int reg, int frame, int value) { registers[size_t(reg * frames + frame)] = char(value); };
  for (int frame = 0; frame < frames; ++frame) {
    set(7, frame, 0x3F);
    set(8, frame, 0x10);
    set(11, frame, kEnvelopePeriod);
    set(13, frame, frame == 0 ? 0x0E : 0xFF);
  }
  const std::string header = std::string("YM6!LeOnArD!") + be(uint32_t(frames), 4) + be(1, 4) + be(0, 2) +
                             be(kClock, 4) + be(50, 2) + be(0, 4) + be(0, 2);
  return testing_support::lhaBytes({{"env.ym", header + std::string("Env\0Us\0\0", 8) + registers + "End!"}});
}

TEST(MediaYMEnvelope, TheEnvelopeToneSoundsWithoutRestartingEachFrame) {
  testing_support::TempDir folder;
  MediaInstrument rig;
  ASSERT_TRUE(rig.play(folder.write("env.ym", envelopeSong(50))));
  // Half a second: 25 frames, of which all but the first leave the envelope alone.
  std::vector<float> samples = rig.render(0.5);
  const size_t first = samples.size() / 10;
  double mean = 0.0;
  for (size_t i = first; i < samples.size(); ++i) mean += samples[i];
  mean /= double(samples.size() - first);
  for (float& sample : samples) sample = static_cast<float>(sample - mean);
  const double hz = testing_support::zeroCrossingFrequency(samples, first, samples.size(), rig.md->rate());
  RecordProperty("measuredHz", std::to_string(hz));
  EXPECT_NEAR(cents(hz, kTriangleHz), 0.0, 5.0) << hz << " Hz, expected the envelope's " << kTriangleHz << " Hz";
}

}  // namespace
