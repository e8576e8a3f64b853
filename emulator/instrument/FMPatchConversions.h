#pragma once
// Conversions between chip register bits and patch fields shared by the patch readers.
#include <algorithm>
#include <cstdint>

namespace fmpatch {

// Register detune bits 6-4 (0-7): 1-3 raise, 5-7 lower, 0 and 4 are no detune.
inline int32_t detuneFromRegister(uint32_t bits) {
  int32_t d = static_cast<int32_t>(bits & 7);
  return d >= 4 ? 4 - d : d;
}

// Detune byte of the TFI and DMP files: 0-6 for -3..3, 7 also reads as 3.
inline int32_t detuneFromFileByte(uint8_t byte) {
  int32_t d = byte & 7;
  return d == 7 ? 3 : d - 3;
}

// SSG-EG register nibble: 8-15 give shapes 1-8, anything below 8 is off.
inline int32_t ssgFromRegister(uint32_t bits) {
  return std::max<int32_t>(static_cast<int32_t>(bits & 15), 7) - 7;
}

inline uint8_t inverted(uint8_t byte, uint8_t mask) { return static_cast<uint8_t>(~byte & mask); }

}  // namespace fmpatch
