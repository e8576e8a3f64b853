#include "StereoGainModule.h"

#include <vector>

#include <gtest/gtest.h>

#include "DSPInfo.h"

namespace {

struct StereoBlock {
  std::vector<float> left, right;
  float* channels[2];
  StereoBlock(size_t frames, float value) : left(frames, value), right(frames, value) {
    channels[0] = left.data();
    channels[1] = right.data();
  }
};

TEST(StereoGainModule, FreshGainFadesInOverOneBlockThenHolds) {
  zelvane::DSPInfo info(44100, 512);
  zelvane::StereoGainModule gain;
  gain.init(nullptr, &info);
  StereoBlock in(512, 1.0f);
  StereoBlock out(512, 0.0f);
  gain.processAudio(in.channels, out.channels, 512, false);
  EXPECT_EQ(out.left[0], 0.0f);
  for (size_t i = 1; i < 512; ++i) {
    ASSERT_NEAR(out.left[i], i / 512.0f, 1e-5) << i;
    ASSERT_EQ(out.right[i], out.left[i]);
  }
  gain.processAudio(in.channels, out.channels, 512, false);
  EXPECT_NEAR(out.left[0], 1.0f, 1e-5);
  EXPECT_NEAR(out.right[511], 1.0f, 1e-5);
}

TEST(StereoGainModule, AccumulateAddsAndNewTargetIsReachedWithinABlock) {
  zelvane::DSPInfo info(48000, 64);
  zelvane::StereoGainModule gain;
  gain.init(nullptr, &info);
  StereoBlock in(64, 0.5f);
  StereoBlock out(64, 0.25f);
  gain.processAudio(in.channels, out.channels, 64, false);  // ramps to 1.0
  gain.setGain(0.5f);
  EXPECT_EQ(gain.getGain(), 0.5f);
  std::fill(out.left.begin(), out.left.end(), 0.25f);
  gain.processAudio(in.channels, out.channels, 64, true);
  EXPECT_NEAR(out.left[0], 0.25f + 0.5f, 1e-5);
  EXPECT_NEAR(out.left[63], 0.25f + 0.5f * (1.0f - 0.5f * 63 / 64), 1e-5);
  gain.processAudio(in.channels, out.channels, 64, false);
  EXPECT_NEAR(out.left[10], 0.25f, 1e-5);
}

}  // namespace
