#pragma once
// The integer part of a value that came from a host, a saved state or a file, without the
// undefined conversion of a NaN, an infinity or a value beyond the integer's range. Any
// thread.
#include <concepts>
#include <cstdint>
#include <limits>

namespace zelvane {

// Truncates toward zero into Int; values beyond Int's range (infinities included) give
// its nearest end, so an unsigned Int takes every negative value as 0. A NaN gives
// nanValue: 0 unless the caller names the value's default.
template <std::integral Int, std::floating_point Real>
constexpr Int integerPart(Real value, Int nanValue = Int{0}) {
  if (value != value) return nanValue;
  // The largest Int may round up to the next power of two as Real: that one is too big.
  if (value >= static_cast<Real>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (value <= static_cast<Real>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

}  // namespace zelvane
