// The reduction from the chip rate to the native rate: what it keeps and what it
// removes, that the profile filter may run after it with the same result, and that it
// forgets silence within its span and does not care how its input is cut.
#include "plugin/Decimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "SineLevels.h"
#include "plugin/ProfileTapFilter.h"

namespace {

using acme::Decimator;
using acme::ProfileTapFilter;

constexpr size_t kSlice = 256;

// Native frames of the left channel for chip frames given as left and right (whole
// native frames), in calls of the given native sizes (repeated).
std::vector<float> decimate(Decimator& decimator, const std::vector<int32_t>& left, const std::vector<int32_t>& right,
                            const std::vector<size_t>& sizes, std::vector<float>* rightOut = nullptr) {
  const auto factor = static_cast<size_t>(decimator.factor());
  const size_t total = left.size() / factor;
  std::vector<float> outLeft(total), outRight(total);
  for (size_t done = 0, call = 0; done < total; ++call) {
    const size_t n = std::min({sizes[call % sizes.size()], total - done, kSlice});
    const int32_t* chip[2] = {left.data() + done * factor, right.data() + done * factor};
    float* native[2] = {outLeft.data() + done, outRight.data() + done};
    decimator.process(chip, n, native);
    done += n;
  }
  if (rightOut) *rightOut = outRight;
  return outLeft;
}

std::vector<int32_t> sine(double cyclesPerFrame, size_t frames, double amplitude) {
  std::vector<int32_t> samples(frames);
  for (size_t i = 0; i < frames; ++i)
    samples[i] = static_cast<int32_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerFrame * i)));
  return samples;
}

struct Plan {
  int groupFrames;
  int factor;
  int spacing;
};
const Plan kPlans[] = {{21, 21, 1}, {9, 7, 3}};

TEST(Decimator, KeepsThePassBandAndRemovesWhatWouldMirrorIntoIt) {
  for (const Plan& plan : kPlans) {
    Decimator decimator;
    decimator.prepare(kSlice);
    decimator.select(plan.groupFrames);
    ASSERT_EQ(decimator.factor(), plan.factor);
    ASSERT_EQ(decimator.tapSpacing(), plan.spacing);
    // Frequencies in units of the FM chip's own rate (chip rate / group frames).
    const double group = 1.0 / plan.groupFrames;
    const double native = 1.0 / plan.factor;
    struct Case {
      double frequency;  // of the chip rate
      bool kept;
    };
    const Case cases[] = {{0.01 * group, true},         {0.2 * group, true},           {0.375 * group, true},
                          {native - 0.44 * group, false}, {native + 0.3 * group, false}, {2 * native - 0.1 * group, false},
                          {0.49, false}};
    for (const Case& c : cases) {
      const size_t frames = 8192 * static_cast<size_t>(plan.factor);
      const std::vector<int32_t> in = sine(c.frequency, frames, 1 << 20);
      const std::vector<float> out = decimate(decimator, in, in, {kSlice});
      decimator.clear();
      // Where the tone lands at the native rate.
      double landed = std::fmod(c.frequency, native);
      landed = std::min(landed, native - landed);
      const double level =
          testing_support::toneAmplitude(out, 1024, 4096, landed / native, 1.0) / static_cast<double>(1 << 20);
      if (c.kept)
        EXPECT_NEAR(testing_support::decibels(level), 0.0, 0.01) << plan.groupFrames << " " << c.frequency / group;
      else
        EXPECT_LT(testing_support::decibels(level), -75.0) << plan.groupFrames << " " << c.frequency / group;
    }
  }
}

TEST(Decimator, TheProfileFilterGivesTheSameAfterTheReduction) {
  // Taps 21 chip frames apart weigh the same frames before and after the reduction, so
  // filtering at the chip rate and then reducing equals reducing and then filtering.
  std::vector<float> coefficients(ProfileTapFilter::kCoefficients, 0.0f);
  coefficients[0] = coefficients[1] = 1.0f;
  coefficients[2] = -1.0f;
  coefficients[3] = 2.0f;
  coefficients[10] = coefficients[11] = 3.0f;
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> value(-30000, 30000);
  for (const Plan& plan : kPlans) {
    const size_t frames = 600 * static_cast<size_t>(plan.factor);
    std::vector<int32_t> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
      left[i] = value(random);
      right[i] = value(random);
    }
    // Chip rate first: whole-number taps keep the samples whole.
    std::vector<float> l(left.begin(), left.end()), r(right.begin(), right.end());
    ProfileTapFilter atChipRate;
    atChipRate.process(l.data(), r.data(), frames, coefficients.data());
    std::vector<int32_t> filteredLeft(frames), filteredRight(frames);
    for (size_t i = 0; i < frames; ++i) {
      filteredLeft[i] = static_cast<int32_t>(l[i]);
      filteredRight[i] = static_cast<int32_t>(r[i]);
    }
    Decimator first, second;
    first.prepare(kSlice);
    second.prepare(kSlice);
    first.select(plan.groupFrames);
    second.select(plan.groupFrames);
    std::vector<float> expectedRight, reducedRight;
    const std::vector<float> expected = decimate(first, filteredLeft, filteredRight, {kSlice}, &expectedRight);
    std::vector<float> reduced = decimate(second, left, right, {kSlice}, &reducedRight);
    ProfileTapFilter atNativeRate;
    atNativeRate.setSpacing(second.tapSpacing());
    atNativeRate.process(reduced.data(), reducedRight.data(), reduced.size(), coefficients.data());
    float peak = 0.0f;
    for (float v : expected) peak = std::max(peak, std::fabs(v));
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_NEAR(reduced[i], expected[i], 1e-5f * peak) << plan.groupFrames << " frame " << i;
      ASSERT_NEAR(reducedRight[i], expectedRight[i], 1e-5f * peak) << plan.groupFrames << " frame " << i;
    }
  }
}

TEST(Decimator, HowTheInputIsCutChangesNothing) {
  for (const Plan& plan : kPlans) {
    const std::vector<int32_t> in = sine(0.0013, 3000 * static_cast<size_t>(plan.factor), 1e6);
    std::vector<float> reference;
    for (const std::vector<size_t>& sizes : std::vector<std::vector<size_t>>{{256}, {1}, {7, 100, 3}, {255, 2}}) {
      Decimator decimator;
      decimator.prepare(kSlice);
      decimator.select(plan.groupFrames);
      const std::vector<float> out = decimate(decimator, in, in, sizes);
      if (reference.empty()) reference = out;
      ASSERT_EQ(out, reference) << plan.groupFrames << " first size " << sizes[0];
    }
  }
}

TEST(Decimator, AnImpulseComesOutLateByTheDelayAndIsGoneAfterTheSpan) {
  for (const Plan& plan : kPlans) {
    Decimator decimator;
    decimator.prepare(kSlice);
    decimator.select(plan.groupFrames);
    const auto factor = static_cast<size_t>(plan.factor);
    const size_t frames = 400 * factor;
    std::vector<int32_t> in(frames, 0);
    const size_t at = 100 * factor;
    in[at] = 1 << 24;
    const std::vector<float> out = decimate(decimator, in, in, {kSlice});
    // The weights peak where the impulse's lagged position falls.
    size_t loudest = 0;
    for (size_t i = 0; i < out.size(); ++i)
      if (std::fabs(out[i]) > std::fabs(out[loudest])) loudest = i;
    EXPECT_NEAR(static_cast<double>(loudest), (static_cast<double>(at) + decimator.delay()) / plan.factor, 0.5)
        << plan.groupFrames;
    const size_t quietFrom = (at + decimator.span() + factor - 1) / factor;
    for (size_t i = quietFrom; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << plan.groupFrames << " frame " << i;
  }
}

}  // namespace
