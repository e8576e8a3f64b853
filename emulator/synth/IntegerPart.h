#pragma once
// The integer part of a value from the host or a saved state, without the undefined
// conversion of a NaN or of a value beyond the integer range.
#include <cmath>
#include <cstdint>

namespace QNT {

inline int64_t integerPart(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18f) return INT64_MAX;
  if (value <= -9.2e18f) return INT64_MIN;
  return static_cast<int64_t>(value);
}

}  // namespace QNT
