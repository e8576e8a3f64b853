#pragma once
// Conversions of host and block values to integers without the undefined conversion of
// a NaN, an infinity or a value beyond the integer range.
#include <cmath>
#include <cstdint>

namespace QNT {

// Truncates; NaN and values outside the int32 range give INT32_MIN, as the x86
// conversion does.
inline int32_t truncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Truncates; NaN and negative values give 0, values too large give the largest count.
inline uint64_t toUnsigned64(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

}  // namespace QNT
