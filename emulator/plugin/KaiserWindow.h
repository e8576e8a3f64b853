#pragma once
// The Kaiser window the chain's band-limited filters are made with: the reduction's
// stages and the interpolation that carries a fall to host frames.
#include <algorithm>
#include <cmath>

namespace acme {

// The modified Bessel function of the first kind, order 0, by its series.
inline double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
    const double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

// The window's weight at r, from -1 to 1 across it (0 outside).
inline double kaiserWindow(double r, double beta) {
  return besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
}

}  // namespace acme
