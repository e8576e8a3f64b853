/*
 * Checks applyCurve, which maps a value in 0..1 through one of ten numbered curves, and
 * shapeModulator, which first brings a modulator's value into 0..1 according to its kind. Bipolar
 * values go from -1..1 into 0..1 and come back out after the curve. Raw values are normalised by
 * their range and stay in 0..1. Unipolar values pass straight through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth/ModCurves.h"
#include "synth/Modulator.h"

namespace {

using QNT::applyCurve;
using QNT::shapeModulator;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// At 0.25 the expected values match x, 1 - x, x², 1 - x², x³, 1 - x³, √x, 1 - √x, then the switch
// and its inverse, which are off and on below one half.
TEST(ModCurves, TenCurvesAtAQuarter) {
  const float expected[10] = {0.25f, 0.75f, 0.0625f, 0.9375f, 0.015625f,
                              0.984375f, 0.5f, 0.5f, 0.0f, 1.0f};
  for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(applyCurve(k, 0.25f), expected[k]) << "curve " << k;
}

// EXPECT_EQ, not FLOAT_EQ, so the result must match this computation in double to the bit.
TEST(ModCurves, SquareRootInverseIsComputedInDoublePrecision) {
  const float x = 0.3f;
  EXPECT_EQ(applyCurve(QNT::kCurveSqrtInv, x), static_cast<float>(1.0 - std::sqrt(double{x})));
}

// Exactly 0.5 already counts as on, and so does NaN.
TEST(ModCurves, SwitchesTurnAtOneHalfAndTakeNaNAsOn) {
  const struct {
    float x;
    float on;
  } cases[] = {{0.0f, 0.0f}, {0.4999f, 0.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {kNaN, 1.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(applyCurve(QNT::kCurveSwitch, c.x), c.on) << c.x;
    EXPECT_EQ(applyCurve(QNT::kCurveSwitchInv, c.x), 1.0f - c.on) << c.x;
  }
}

// Numbers outside 0..9 fall back to the identity.
TEST(ModCurves, UnknownCurveNumbersAreLinear) {
  for (int k : {-1, 10, 255}) EXPECT_EQ(applyCurve(k, 0.3f), 0.3f) << k;
}

TEST(ModCurves, SquareRootOfANegativeValueIsNaN) {
  EXPECT_TRUE(std::isnan(applyCurve(QNT::kCurveSqrt, -0.25f)));
  EXPECT_TRUE(std::isnan(applyCurve(QNT::kCurveSqrtInv, -0.25f)));
}

// A bipolar value v goes to (v + 1) / 2, through the curve, and back as 2y - 1: 0 with curve 8,
// the switch, gives 0.5, which is on, then 1.
TEST(ModCurvesShaping, BipolarValuesMapThroughTheUnitRangeAndBack) {
  const struct {
    float value;
    int curve;
    float expected;
  } cases[] = {
      {-1.0f, 0, -1.0f}, {-1.0f, 1, 1.0f}, {-1.0f, 8, -1.0f}, {-1.0f, 9, 1.0f},
      {0.5f, 0, 0.5f},   {0.0f, 8, 1.0f},  {0.0f, 9, -1.0f},
      {0.0f, 2, -0.5f},  // (0.5^2 - 0.5) x 2
  };
  QNT::PitchBendModulator bend;
  for (const auto& c : cases) {
    bend.publish(c.value);
    EXPECT_FLOAT_EQ(shapeModulator(bend, c.curve), c.expected) << c.value << " curve " << c.curve;
  }
}

// 127 on a 0..127 raw source gives 1. Key 60 sits at the centre of the key-track range and gives
// 0.5, which curve 2 squares to 0.25 with no mapping back.
TEST(ModCurvesShaping, RawValuesAreNormalisedByTheirRange) {
  QNT::MIDI7ModulatorRaw key;
  key.publish(127.0f);
  EXPECT_EQ(shapeModulator(key, 0), 1.0f);
  key.publish(0.0f);
  EXPECT_EQ(shapeModulator(key, 1), 1.0f);
  QNT::KeyTrackModulator track;
  track.publishKey(60);  // 0 in -127..127
  EXPECT_EQ(shapeModulator(track, 0), 0.5f);
  EXPECT_EQ(shapeModulator(track, 2), 0.25f);
}

TEST(ModCurvesShaping, UnipolarValuesGoStraightThroughTheCurve) {
  QNT::MIDI7Modulator source;
  source.publish(0.5f);
  EXPECT_EQ(shapeModulator(source, 4), 0.125f);
}

}  // namespace
