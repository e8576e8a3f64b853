/*
 * Checks a stereo gain stage: a fresh module passes its input unchanged from the first frame at
 * any block size, and a new gain is ramped linearly across one block, then held. With accumulate
 * set, the result is added to the output instead of replacing it.
 */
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

// A fade-in would reshape the first notes by an amount that grows with the block size.
TEST(StereoGainModule, FreshGainPassesItsInputFromTheFirstFrame) {
  for (uint32_t frames : {64u, 4096u}) {
    SCOPED_TRACE(frames);
    zelvane::DSPInfo info(44100, frames);
    zelvane::StereoGainModule gain;
    gain.init(nullptr, &info);
    StereoBlock in(frames, 0.75f);
    StereoBlock out(frames, 0.0f);
    gain.processAudio(in.channels, out.channels, frames, false);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
  }
}

TEST(StereoGainModule, AccumulateAddsAndNewTargetIsReachedWithinABlock) {
  zelvane::DSPInfo info(48000, 64);
  zelvane::StereoGainModule gain;
  gain.init(nullptr, &info);
  StereoBlock in(64, 0.5f);
  StereoBlock out(64, 0.25f);
  gain.setGain(0.5f);
  EXPECT_EQ(gain.getGain(), 0.5f);
  std::fill(out.left.begin(), out.left.end(), 0.25f);
  gain.processAudio(in.channels, out.channels, 64, true);
  EXPECT_NEAR(out.left[0], 0.25f + 0.5f, 1e-5);
  // The gain at frame i is 1 - 0.5 × i / 64, so frame 63 adds 0.5 × 0.5078 ≈ 0.254 to the 0.25
  // already there.
  EXPECT_NEAR(out.left[63], 0.25f + 0.5f * (1.0f - 0.5f * 63 / 64), 1e-5);
  // Without accumulate the output is replaced, and this block uses 0.5 throughout: 0.5 × 0.5 =
  // 0.25.
  gain.processAudio(in.channels, out.channels, 64, false);
  EXPECT_NEAR(out.left[10], 0.25f, 1e-5);
}

}  // namespace
