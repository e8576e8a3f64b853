#pragma once
// The frequency of a periodic signal from its rising zero crossings.
#include <cstddef>
#include <vector>

namespace testing_support {

// Crossings between samples [first, end) are linearly interpolated; 0 when there are
// fewer than two.
inline double zeroCrossingFrequency(const std::vector<float>& samples, size_t first, size_t end, double rate) {
  double firstCrossing = -1.0, lastCrossing = -1.0;
  int crossings = 0;
  for (size_t i = first + 1; i < end && i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (crossings == 0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * rate / (lastCrossing - firstCrossing);
}

}  // namespace testing_support
