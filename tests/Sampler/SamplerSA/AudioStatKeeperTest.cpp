/*
 * Tests the meter's update and readAndReset calls. The meter reports a clip flag, the peak since
 * the last read, a held peak and the loudest sample with its sign, and each read says whether it
 * wrote anything.
 */
#include "AudioStatKeeper.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using zelvane::AudioStatKeeper;

namespace {

struct Reading {
  // Values that no read produces, so a read that writes nothing leaves them in place.
  uint8_t clip = 0xEE;
  float peak = -1.0f, held = -1.0f, loudest = -1.0f;
  bool read(AudioStatKeeper& meter) { return meter.readAndReset(&clip, &peak, &held, &loudest); }
};

TEST(AudioStatKeeper, FullScaleSineNeverClipsButOneSampleAboveDoes) {
  AudioStatKeeper meter;
  std::vector<float> sine(512);
  // A period of 128 samples puts sample 32 at the top of the sine, so the 512 samples hold four
  // whole periods that reach 1.
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(std::sin(2 * M_PI * i / 128.0));
  for (int block = 0; block < 4; ++block) meter.update(sine.data(), 512, 48000, 512 / 48000.0);
  Reading r;
  ASSERT_TRUE(r.read(meter));
  EXPECT_EQ(r.clip, 0);
  EXPECT_FLOAT_EQ(r.peak, 1.0f);

  // Only a magnitude above 1 counts as a clip, and a negative sample can be the loudest.
  sine[7] = -1.01f;
  meter.update(sine.data(), 512, 48000, 512 / 48000.0);
  ASSERT_TRUE(r.read(meter));
  EXPECT_EQ(r.clip, 1);
  EXPECT_FLOAT_EQ(r.loudest, -1.01f) << "the loudest sample keeps its sign";
}

TEST(AudioStatKeeper, ReadWithoutUpdateWritesNothing) {
  AudioStatKeeper meter;
  Reading r;
  EXPECT_FALSE(r.read(meter));
  EXPECT_EQ(r.clip, 0xEE);
  EXPECT_EQ(r.peak, -1.0f);
  std::vector<float> block(64, 0.25f);
  meter.update(block.data(), 64, 48000, 64 / 48000.0);
  EXPECT_TRUE(r.read(meter));
  Reading second;
  EXPECT_FALSE(second.read(meter));
  EXPECT_EQ(second.peak, -1.0f);
}

TEST(AudioStatKeeper, LevelDecaysByHalfEveryTenthOfASecond) {
  AudioStatKeeper meter;
  std::vector<float> loud(480, 0.8f), silence(480, 0.0f);
  meter.update(loud.data(), 480, 48000, 0.01);
  Reading r;
  // Ten silent blocks of 0.01 s follow the loud one. The read after nine still gives 0.8, the most
  // since the last read; after the tenth, 0.1 s has passed and half of 0.8 remains.
  for (int i = 0; i < 9; ++i) meter.update(silence.data(), 480, 48000, 0.01);
  ASSERT_TRUE(r.read(meter));
  EXPECT_FLOAT_EQ(r.peak, 0.8f);
  meter.update(silence.data(), 480, 48000, 0.01);
  ASSERT_TRUE(r.read(meter));
  EXPECT_NEAR(r.peak, 0.4f, 1e-4) << "after the read, the peak follows the decayed level";
}

TEST(AudioStatKeeper, HeldPeakIsClearedByThe94thBlockAt48000And512) {
  AudioStatKeeper meter;
  std::vector<float> loud(512, 0.9f), silence(512, 0.0f);
  const double duration = 512 / 48000.0;
  meter.update(loud.data(), 512, 48000, duration);
  Reading r;
  // With the first block this makes 93 blocks of 512/48000 s, which is 0.992 s; the 94th brings
  // the total to 1.0027 s, past one second.
  for (int block = 2; block <= 93; ++block) meter.update(silence.data(), 512, 48000, duration);
  ASSERT_TRUE(r.read(meter));
  EXPECT_FLOAT_EQ(r.held, 0.9f) << "93 blocks stay below one second";
  meter.update(silence.data(), 512, 48000, duration);
  ASSERT_TRUE(r.read(meter));
  EXPECT_EQ(r.held, 0.0f);
}

}  // namespace
