#pragma once
// Encodes a 12-bit signal as OKI ADPCM nibbles in the layout of OKIM6258 data blocks
// (the low nibble of each byte first), choosing at each step the nibble whose decoded
// value comes nearest. The decoder it matches starts at the signal given and at the
// smallest step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

inline std::string okiADPCMBytes(const std::vector<int>& signal, int startSignal) {
  constexpr int kSteps = 49;
  constexpr int kStepAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  auto difference = [](int step, int nibble) {
    const int s = static_cast<int>(std::floor(16.0 * std::pow(1.1, step)));
    const int magnitude = ((nibble >> 2) & 1) * s + ((nibble >> 1) & 1) * (s / 2) + (nibble & 1) * (s / 4) + s / 8;
    return (nibble & 8) ? -magnitude : magnitude;
  };
  int value = startSignal;
  int step = 0;
  std::vector<int> nibbles;
  for (int target : signal) {
    int best = 0;
    int bestError = -1;
    for (int nibble = 0; nibble < 16; ++nibble) {
      const int error = std::abs(std::clamp(value + difference(step, nibble), -2048, 2047) - target);
      if (bestError < 0 || error < bestError) {
        best = nibble;
        bestError = error;
      }
    }
    value = std::clamp(value + difference(step, best), -2048, 2047);
    step = std::clamp(step + kStepAdjust[best & 7], 0, kSteps - 1);
    nibbles.push_back(best);
  }
  if (nibbles.size() % 2) nibbles.push_back(0);
  std::string bytes;
  for (size_t i = 0; i < nibbles.size(); i += 2) bytes.push_back(static_cast<char>(nibbles[i + 1] << 4 | nibbles[i]));
  return bytes;
}

}  // namespace testing_support
