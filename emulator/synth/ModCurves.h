#pragma once
// The ten curves that shape a route's source or control, and how a modulator's value is
// shaped by its kind before a route uses it.
#include <cstdint>

namespace QNT {

class Modulator;

enum ModCurve : int32_t {
  kCurveLinear = 0,
  kCurveLinearInv = 1,
  kCurveSquared = 2,
  kCurveSquaredInv = 3,
  kCurveCube = 4,
  kCurveCubeInv = 5,
  kCurveSqrt = 6,
  kCurveSqrtInv = 7,
  kCurveSwitch = 8,
  kCurveSwitchInv = 9,
};

// Curve k of x in 0..1; numbers outside 0-9 act as linear. A NaN counts as on for the
// two switches; a negative x gives a NaN from the square-root curves.
float applyCurve(int32_t curve, float x);

// The modulator's value through the curve: unipolar values directly, bipolar values
// mapped to 0..1 and back to -1..1, raw values normalised to 0..1 by their range.
float shapeModulator(const Modulator& modulator, int32_t curve);

}  // namespace QNT
