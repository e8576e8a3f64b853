#pragma once
// Lengths of the runs of equal samples: the periods of square waves and held noise.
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

}  // namespace testing_support
