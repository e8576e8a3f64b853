#include "plugin/Filter.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace zelvane {

void OnePoleFilter::recompute() {
  const double p = std::exp(-2.0 * std::numbers::pi * cutoff / sampleRate);
  a0 = static_cast<float>(1.0 - p);
  b1 = static_cast<float>(-p);
}

void LPFilter::process(float* samples, int32_t count) {
  double s = state;
  for (int32_t i = 0; i < count; ++i) {
    s = a0 * samples[i] - b1 * s;
    samples[i] = static_cast<float>(s);
  }
  state = s;
}

void HPFilter::process(float* samples, int32_t count) {
  // The high-pass gives the host its samples. Its tail after the sound ends passes
  // below the smallest normal float, where it is inaudible but slow for every host that
  // goes on computing with it: there it is silence.
  constexpr float kSmallest = std::numeric_limits<float>::min();
  double s = state;
  for (int32_t i = 0; i < count; ++i) {
    const double x = samples[i];
    s = a0 * x - b1 * s;
    const float y = static_cast<float>(x - s);
    samples[i] = std::fabs(y) < kSmallest ? 0.0f : y;
  }
  state = std::fabs(s) < kSmallest ? 0.0 : s;
}

void LPFilterInverse::process(float* samples, int32_t count) {
  double s = state;
  for (int32_t i = 0; i < count; ++i) {
    const double x = samples[i] / a0;
    samples[i] = static_cast<float>(x + b1 * s);
    s = x;
  }
  state = s;
}

}  // namespace zelvane
