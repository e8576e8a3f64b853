// OKI ADPCM decoding with the standard 49-step table.
#include "media/OKIADPCM.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace VGM {

namespace {

constexpr int kSteps = 49;
// Indexed by the nibble's three magnitude bits: codes 0-3 lower the step by one, codes 4-7 raise
// it by 2, 4, 6 or 8.
constexpr int kStepAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// diff[step][nibble]: step sizes grow by 10 % from 16; bit 3 of the nibble is the sign.
std::array<std::array<int32_t, 16>, kSteps> buildDifferences() {
  std::array<std::array<int32_t, 16>, kSteps> table{};
  for (int step = 0; step < kSteps; ++step) {
    const int32_t s = static_cast<int32_t>(std::floor(16.0 * std::pow(1.1, step)));
    for (int nibble = 0; nibble < 16; ++nibble) {
      // Example: at step 0 (s = 16), nibble 0x5 gives 16 + 4 + 2 = 22, and nibble 0xD gives -22.
      const int32_t magnitude =
          ((nibble >> 2) & 1) * s + ((nibble >> 1) & 1) * (s / 2) + (nibble & 1) * (s / 4) + s / 8;
      table[static_cast<size_t>(step)][static_cast<size_t>(nibble)] =
          (nibble & 8) ? -magnitude : magnitude;
    }
  }
  return table;
}

const std::array<std::array<int32_t, 16>, kSteps> kDifferences = buildDifferences();

}  // namespace

void decodeOKIADPCM(const uint8_t* bytes, size_t count, int32_t startSignal, NibbleOrder order,
                    std::vector<int16_t>& output) {
  const int firstShift = order == NibbleOrder::kHighFirst ? 4 : 0;
  int32_t signal = startSignal;
  // Each call starts at the smallest step; only the signal carries over, through startSignal.
  int step = 0;
  output.reserve(output.size() + 2 * count);
  for (size_t i = 0; i < count; ++i) {
    for (int shift : {firstShift, 4 - firstShift}) {
      const int nibble = (bytes[i] >> shift) & 0x0F;
      const auto& differences = kDifferences[static_cast<size_t>(step)];
      // Held to the 12-bit range -2048 to 2047, so the scaled sample fits int16: 2047 * 16 = 32752
      // and -2048 * 16 = -32768.
      signal = std::clamp(signal + differences[static_cast<size_t>(nibble)], -2048, 2047);
      output.push_back(static_cast<int16_t>(signal * 16));
      // The sign bit has no effect on the step, which stays within the table's rows 0 to 48.
      step = std::clamp(step + kStepAdjust[nibble & 7], 0, kSteps - 1);
    }
  }
}

}  // namespace VGM
