/*
 * Tests the one-pole filters LPFilter, HPFilter and LPFilterInverse. Their coefficients follow the
 * exponential one-pole rule, rounded to float. State carries across blocks and across recompute. A
 * low-pass followed by its inverse returns the input. The high-pass tail decays to exact zero
 * instead of subnormals.
 */
#include "plugin/Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using zelvane::HPFilter;
using zelvane::LPFilter;
using zelvane::LPFilterInverse;

// recompute is required, since the coefficients stay 0 until it runs, as the defaults test shows.
template <typename F>
F configured(double cutoff, double rate) {
  F filter(cutoff);
  filter.sampleRate = rate;
  filter.recompute();
  return filter;
}

// p = exp(-2π·100/44100) ≈ 0.985853, giving a0 = 1 - p ≈ 0.0141466 and b1 = -p. Each is stored as
// the double of its float value, so the comparisons are exact.
TEST(OnePoleFilter, CoefficientsAreSinglePrecisionOfTheOnePoleRule) {
  const auto lp = configured<LPFilter>(100.0, 44100.0);
  const double p = std::exp(-2.0 * M_PI * 100.0 / 44100.0);
  EXPECT_NEAR(p, 0.985853431, 1e-9);
  EXPECT_EQ(lp.a0, static_cast<double>(static_cast<float>(1.0 - p)));
  EXPECT_EQ(static_cast<float>(lp.a0), 0.0141465692f);
  EXPECT_EQ(lp.b1, static_cast<double>(static_cast<float>(-p)));
}

TEST(OnePoleFilter, DefaultsBeforeActivation) {
  LPFilter lp;
  HPFilter hp;
  LPFilterInverse inverse;
  EXPECT_EQ(lp.cutoff, 100.0);
  EXPECT_EQ(inverse.cutoff, 100.0);
  EXPECT_EQ(hp.cutoff, 7.5);
  EXPECT_EQ(lp.sampleRate, 44100.0);
  EXPECT_EQ(lp.a0, 0.0);
  EXPECT_EQ(lp.b1, 0.0);
  EXPECT_EQ(lp.state, 0.0);
}

// An inverse at the same cutoff and rate undoes the low-pass to within 2e-4. Blocks of 700/1300
// and 1/1999 check that state carries over between calls.
TEST(OnePoleFilter, LowPassThenInverseReturnsTheInput) {
  auto lp = configured<LPFilter>(100.0, 48000.0);
  auto inverse = configured<LPFilterInverse>(100.0, 48000.0);
  std::vector<float> input(2000);
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<float>(0.8 * std::sin(i * 0.05) + 0.1 * std::sin(i * 1.3));
  std::vector<float> samples = input;
  // Split blocks, so that the state carries over between calls.
  lp.process(samples.data(), 700);
  lp.process(samples.data() + 700, 1300);
  inverse.process(samples.data(), 1);
  inverse.process(samples.data() + 1, 1999);
  for (size_t i = 0; i < input.size(); ++i) EXPECT_NEAR(samples[i], input[i], 2e-4) << i;
}

// The output follows y[n] = a0·x[n] - b1·y[n-1], and state keeps the last output in double. With
// inputs 1, 1, 0 the third output is -b1·y1.
TEST(OnePoleFilter, LowPassFollowsTheRecurrence) {
  auto lp = configured<LPFilter>(1000.0, 44100.0);
  float samples[3] = {1.0f, 1.0f, 0.0f};
  lp.process(samples, 3);
  const double y0 = lp.a0 * 1.0;
  const double y1 = lp.a0 * 1.0 - lp.b1 * y0;
  const double y2 = -lp.b1 * y1;
  EXPECT_EQ(samples[0], static_cast<float>(y0));
  EXPECT_EQ(samples[1], static_cast<float>(y1));
  EXPECT_EQ(samples[2], static_cast<float>(y2));
  EXPECT_EQ(lp.state, y2);
}

// The first output is 0.5·(1 - a0). After two seconds at 7.5 Hz the constant has fallen below 1%,
// and the output never rises.
TEST(OnePoleFilter, HighPassRemovesAConstant) {
  auto hp = configured<HPFilter>(7.5, 44100.0);
  std::vector<float> samples(44100 * 2, 0.5f);
  hp.process(samples.data(), static_cast<int32_t>(samples.size()));
  EXPECT_NEAR(samples.front(), 0.5f * (1.0f - static_cast<float>(hp.a0)), 1e-6);
  EXPECT_LT(std::fabs(samples.back()), 0.5f * 0.01f);
  for (size_t i = 1; i < samples.size(); ++i) ASSERT_LE(samples[i], samples[i - 1]);
}

// The tail after a sound ends reaches silence without passing through subnormal floats,
// which hosts compute with slowly.
TEST(OnePoleFilter, HighPassTailEndsInSilenceNotSubnormals) {
  for (const double rate : {8000.0, 44100.0, 384000.0}) {
    auto hp = configured<HPFilter>(7.5, rate);
    // Each run uses a 12-second buffer: 0.1 s at 0.5, then zeros long enough for the tail to reach
    // exact 0.
    std::vector<float> samples(static_cast<size_t>(rate) * 12, 0.0f);
    std::fill_n(samples.begin(), static_cast<size_t>(rate) / 10, 0.5f);
    hp.process(samples.data(), static_cast<int32_t>(samples.size()));
    size_t subnormal = 0;
    for (float s : samples) subnormal += std::fpclassify(s) == FP_SUBNORMAL ? 1 : 0;
    EXPECT_EQ(subnormal, 0u) << rate;
    EXPECT_EQ(samples.back(), 0.0f) << rate;
    EXPECT_EQ(hp.state, 0.0) << rate;
  }
}

// recompute changes only the coefficients and keeps the state; clear is what zeroes the state.
TEST(OnePoleFilter, RecomputeKeepsTheState) {
  auto lp = configured<LPFilter>(100.0, 44100.0);
  float x = 1.0f;
  lp.process(&x, 1);
  const double state = lp.state;
  lp.cutoff = 22050.0;
  lp.recompute();
  EXPECT_EQ(lp.state, state);
  lp.clear();
  EXPECT_EQ(lp.state, 0.0);
}

}  // namespace
