#pragma once
// Lengths of the runs of equal samples: the periods of square waves and held noise.
#include <gtest/gtest.h>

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

// The runs of a square wave whose half period is a fraction of samples, such as 7.5:
// each run is one of the two whole lengths around it, and they keep it on average.
inline void expectFractionalRuns(const std::vector<size_t>& runs, double halfPeriod) {
  ASSERT_GT(runs.size(), 100u);
  const auto shorter = static_cast<size_t>(halfPeriod);
  size_t total = 0;
  for (size_t run : runs) {
    EXPECT_TRUE(run == shorter || run == shorter + 1) << run;
    total += run;
  }
  EXPECT_NEAR(double(total) / double(runs.size()), halfPeriod, 0.01);
}

}  // namespace testing_support
