/*
 * Checks acme::ProfileTapFilter, a stereo filter that rewrites the left and right buffers in place
 * from 32 coefficients read as 16 interleaved left/right pairs, one pair per tap. Each test builds
 * a table with one or two nonzero taps and runs an impulse or a ramp through process. It then
 * checks where the weighted copy lands: tap k sits k times the spacing back, 21 frames unless
 * setSpacing changes it. The tests also check that the delay line carries from one process call to
 * the next, and what delayInTaps reports for a table.
 */
#include "plugin/ProfileTapFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using acme::ProfileTapFilter;

// Every weight but pair k stays zero, so the output is that pair's delayed and weighted input
// alone, with left at 2k and right at 2k + 1.
std::array<float, 32> tap(int k, float left, float right) {
  std::array<float, 32> c{};
  c[2 * k] = left;
  c[2 * k + 1] = right;
  return c;
}

TEST(ProfileTapFilter, FirstPairOnePassesTheSignal) {
  // With only pair 0 at 1.0, each output frame is its own input times one, so both ramps must come
  // back bit for bit.
  const auto coefficients = tap(0, 1.0f, 1.0f);
  ProfileTapFilter filter;
  std::vector<float> left(100), right(100);
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<float>(i) * 0.5f - 3.0f;
    right[i] = -static_cast<float>(i);
  }
  const auto l = left, r = right;
  filter.process(left.data(), right.data(), left.size(), coefficients.data());
  EXPECT_EQ(left, l);
  EXPECT_EQ(right, r);
}

TEST(ProfileTapFilter, TapKWeighsTheSample21KFramesBack) {
  for (int k : {1, 2, 15}) {
    const auto coefficients = tap(k, 0.5f, 2.0f);
    ProfileTapFilter filter;
    // 21 * 16 + 5 = 341 frames leave room for the echo of tap 15, which lands at 3 + 315 = 318.
    // Pair 0 is zero, so the impulse at frame 3 is itself gone from the output.
    const size_t frames = 21 * 16 + 5;
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    left[3] = 1.0f;
    right[3] = 1.0f;
    filter.process(left.data(), right.data(), frames, coefficients.data());
    for (size_t i = 0; i < frames; ++i) {
      const bool echo = i == 3 + 21 * static_cast<size_t>(k);
      EXPECT_EQ(left[i], echo ? 0.5f : 0.0f) << "k " << k << " frame " << i;
      EXPECT_EQ(right[i], echo ? 2.0f : 0.0f) << "k " << k << " frame " << i;
    }
  }
}

TEST(ProfileTapFilter, SpacingSetsHowManyFramesApartTheTapsStand) {
  // At a rate reduced by 21 the taps are one frame apart, by 7 three.
  for (int spacing : {1, 3, 21}) {
    const auto coefficients = tap(2, 1.0f, -1.0f);
    ProfileTapFilter filter;
    filter.setSpacing(spacing);
    EXPECT_EQ(filter.spacing(), spacing);
    std::vector<float> left(100, 0.0f), right(100, 0.0f);
    left[4] = right[4] = 1.0f;
    filter.process(left.data(), right.data(), left.size(), coefficients.data());
    for (size_t i = 0; i < left.size(); ++i) {
      // Tap 2 stands 2 * spacing frames back, so the echo lands at frame 6, 10 or 46.
      const bool echo = i == 4 + 2 * static_cast<size_t>(spacing);
      ASSERT_EQ(left[i], echo ? 1.0f : 0.0f) << "spacing " << spacing << " frame " << i;
      ASSERT_EQ(right[i], echo ? -1.0f : 0.0f) << "spacing " << spacing << " frame " << i;
    }
  }
}

TEST(ProfileTapFilter, TheRingCarriesAcrossCalls) {
  const auto coefficients = tap(1, 1.0f, 1.0f);
  ProfileTapFilter whole, pieces;
  std::vector<float> a(64, 0.0f), b(64, 0.0f);
  a[0] = b[0] = 1.0f;
  std::vector<float> a2 = a, b2 = b;
  whole.process(a.data(), b.data(), 64, coefficients.data());
  // Pieces of 13, 13, 13, 13 and 12 frames must equal one 64-frame call, which holds only if the
  // delayed samples carry over between calls.
  for (size_t at = 0; at < 64; at += 13) {
    const size_t n = std::min<size_t>(13, 64 - at);
    pieces.process(a2.data() + at, b2.data() + at, n, coefficients.data());
  }
  EXPECT_EQ(a, a2);
  EXPECT_EQ(a[21], 1.0f);
  // After 64 frames at the default spacing of 21, the position is 64 % 21 = 1.
  EXPECT_EQ(whole.position(), 64 % 21);
}

}  // namespace

namespace {

// How late a profile gives out what comes in: where its taps' weight centres.
TEST(ProfileTapFilter, DelayIsTheCentreOfTheTapsWeight) {
  std::array<float, 32> twoTaps{};
  twoTaps[2 * 2] = 0.5f;      // left, tap 2
  twoTaps[2 * 4 + 1] = -0.5f;  // right, tap 4
  const struct {
    const char* name;
    std::array<float, 32> coefficients;
    double delay;
  } cases[] = {
      {"passing the signal", tap(0, 1.0f, 1.0f), 0.0},
      {"one tap", tap(5, 0.25f, 0.25f), 5.0},
      {"taps on either side, of either sign", twoTaps, 3.0},
      {"no taps", {}, 0.0},
  };
  // The two-tap case puts 0.5 on tap 2 and -0.5 on tap 4 and expects 3, midway between them. An
  // all-zero table is expected to give 0.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ProfileTapFilter::delayInTaps(c.coefficients.data()), c.delay) << c.name;
}

}  // namespace
