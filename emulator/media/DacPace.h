#pragma once
// The pace at which a sound is written to the YM2612's DAC, by a DAC voice or a music
// file's stream. The DAC is heard once per output sample of the chip (clock / 144): a
// writer never writes faster than kMaxDacSampleRate, nor twice at one chip-rate sample.
// A faster sound moves through its samples several at a time, carrying the fraction, and
// keeps its pitch. Any thread.
#include <algorithm>
#include <cmath>

namespace zelvane {

constexpr double kMaxDacSampleRate = 56000.0;

struct DacStep {
  double spacing;  // chip-rate samples until the next write, at least 1
  double skip;     // samples of the sound the write moves on by, 1 to 2^31
};

// period: chip-rate samples between the sound's own samples (positive); rate: the chip
// rate; carry: the fraction of a sample not yet skipped, which the writer keeps.
inline DacStep nextDacStep(double period, double rate, double& carry) {
  const double spacing = std::max({period, rate / kMaxDacSampleRate, 1.0});
  // No bank or block holds 2^31 samples: a larger skip ends or wraps a sound the same way.
  const double skip = std::min(std::floor(spacing / period + carry), 2147483648.0);
  carry = std::max(0.0, spacing / period + carry - skip);
  return {spacing, skip};
}

}  // namespace zelvane
