#pragma once
// What follows a level the music held where it is taken away: its greatest magnitude and
// its 10 ms moving averages over 60 ms, to hold against what follows alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace plugin_test {

struct Aftermath {
  float peak = 0.0f;
  std::vector<double> means;
};

inline Aftermath aftermath(const std::vector<float>& samples, size_t from, double rate) {
  const auto length = size_t(0.06 * rate);
  const auto window = size_t(0.01 * rate);
  Aftermath result;
  double sum = 0.0;
  for (size_t i = 0; i < length; ++i) {
    const float v = samples.at(from + i);
    result.peak = std::max(result.peak, std::fabs(v));
    sum += v;
    if (i >= window) sum -= samples[from + i - window];
    if (i + 1 >= window) result.means.push_back(sum / double(window));
  }
  return result;
}

// No step: it peaks as what follows alone does, and its 10 ms means keep to those.
inline void expectNoStep(const Aftermath& after, const Aftermath& alone) {
  EXPECT_NEAR(after.peak, alone.peak, 0.05);
  double worst = 0.0;
  for (size_t i = 0; i < after.means.size() && i < alone.means.size(); ++i)
    worst = std::max(worst, std::fabs(after.means[i] - alone.means[i]));
  EXPECT_LE(worst, 0.03) << "10 ms means apart from what follows alone";
}

}  // namespace plugin_test
