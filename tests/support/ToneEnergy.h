#pragma once
// How much of a signal lies at one frequency (the Goertzel filter), per sample; its
// peak and its RMS.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace testing_support {

// Samples [first, end) of `samples` at `rate`; 0 for an empty range.
inline double energyAt(const std::vector<float>& samples, double hz, double rate, size_t first = 0,
                       size_t end = static_cast<size_t>(-1)) {
  end = std::min(end, samples.size());
  if (first >= end) return 0.0;
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = first; i < end; ++i) {
    const double s0 = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / static_cast<double>(end - first);
}

// The largest magnitude among samples [first, end).
inline float peakOf(const std::vector<float>& samples, size_t first = 0, size_t end = static_cast<size_t>(-1)) {
  float peak = 0.0f;
  for (size_t i = first; i < std::min(end, samples.size()); ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

// The root mean square of samples [first, end); 0 for an empty range.
inline double rmsOf(const std::vector<float>& samples, size_t first = 0, size_t end = static_cast<size_t>(-1)) {
  end = std::min(end, samples.size());
  if (first >= end) return 0.0;
  double sum = 0.0;
  for (size_t i = first; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(end - first));
}

}  // namespace testing_support
