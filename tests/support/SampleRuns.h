#pragma once
// Lengths of the runs of equal samples, the periods of square waves and held noise, and
// the times of a square wave's changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

inline std::vector<size_t> runLengths(const std::vector<int32_t>& samples) {
  std::vector<size_t> runs;
  size_t start = 0;
  for (size_t i = 1; i <= samples.size(); ++i)
    if (i == samples.size() || samples[i] != samples[start]) {
      runs.push_back(i - start);
      start = i;
    }
  return runs;
}

// Where a square wave between low and high changes, in samples from the first: a change
// that falls inside a sample leaves it between the two levels by the part of it that
// each covers, so the sample's level tells how far into it the change falls.
inline std::vector<double> edgeTimes(const std::vector<int32_t>& samples, int32_t low, int32_t high) {
  std::vector<double> times;
  int32_t level = samples.empty() ? low : (samples[0] == high ? high : low);
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i] == level) continue;
    const int32_t next = level == low ? high : low;
    // What is left of the old level in this sample is how far into it the change falls.
    times.push_back(double(i) + double(samples[i] - next) / double(level - next));
    level = next;
  }
  return times;
}

// The changes of a square wave whose half period is a fraction of samples, such as 7.5:
// each comes exactly one half period after the one before, to within a sample's share's
// rounding (a level's 1 / level).
inline void expectEvenEdges(const std::vector<double>& times, double halfPeriod, int32_t level) {
  ASSERT_GT(times.size(), 100u);
  bool shared = false;
  for (size_t i = 1; i < times.size(); ++i) {
    ASSERT_NEAR(times[i] - times[i - 1], halfPeriod, 1.0 / level) << "edge " << i;
    shared |= times[i] != std::floor(times[i]);
  }
  EXPECT_TRUE(shared) << "no change falls inside a sample";
}

}  // namespace testing_support
