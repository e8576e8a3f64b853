/*
 * Maps a 0..1 value through one of the numbered curves, and shapes a modulator's value into the
 * curve's 0..1 input according to its kind before curving it.
 */
#include "synth/ModCurves.h"

#include <cmath>

#include "synth/Modulator.h"

namespace QNT {

namespace {

// Written as "not below" so that a NaN counts as on.
bool switchedOn(float x) { return !(x < 0.5f); }

}  // namespace

float applyCurve(int32_t curve, float x) {
  switch (curve) {
    case kCurveLinearInv: return 1.0f - x;
    case kCurveSquared: return x * x;
    case kCurveSquaredInv: return 1.0f - x * x;
    case kCurveCube: return x * x * x;
    case kCurveCubeInv: return 1.0f - x * x * x;
    case kCurveSqrt: return std::sqrt(x);
    case kCurveSqrtInv: return static_cast<float>(1.0 - std::sqrt(static_cast<double>(x)));
    case kCurveSwitch: return switchedOn(x) ? 1.0f : 0.0f;
    case kCurveSwitchInv: return switchedOn(x) ? 0.0f : 1.0f;
    default: return x;
  }
}

float shapeModulator(const Modulator& modulator, int32_t curve) {
  const float v = modulator.value();
  switch (modulator.kind()) {
    case Modulator::kBipolar: {
      // Maps -1..1 to 0..1: v -0.5 gives u 0.25, squared 0.0625, then (0.0625 - 0.5) * 2 = -0.875.
      const float u = v * 0.5f + 0.5f;
      // Bipolar switches give -1 or 1, not 0 or 1.
      if (curve == kCurveSwitch) return switchedOn(u) ? 1.0f : -1.0f;
      if (curve == kCurveSwitchInv) return switchedOn(u) ? -1.0f : 1.0f;
      return (applyCurve(curve, u) - 0.5f) * 2.0f;
    }
    case Modulator::kRaw: {
      const float low = modulator.minimum();
      // A key-track value 0 in -127..127 gives (0 + 127) / 254 = 0.5.
      return applyCurve(curve, (v - low) / (modulator.maximum() - low));
    }
    default: return applyCurve(curve, v);
  }
}

}  // namespace QNT
