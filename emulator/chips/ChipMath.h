#pragma once
// Small conversions shared by the chip emulators.
#include <cmath>
#include <cstdint>

// The integer part of a parameter value; NaN and values outside the int32 range give
// INT32_MIN, so that they select nothing valid.
inline int32_t integerPart(float value) {
  if (!(value > -2147483649.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The value truncated toward zero to 64 bits; NaN and values outside the int64 range
// give INT64_MIN.
inline int64_t truncateToInt64(float value) {
  if (!(value > -9223372036854775808.0f && value < 9223372036854775808.0f)) return INT64_MIN;
  return static_cast<int64_t>(value);
}
