#pragma once
// How many console samples one tick of a member chip lasts, as a 32.32 fixed-point
// number. A console divides its own clock by a whole number for each member; a music
// file's chip may run at another clock, whose ticks last a fraction more or less. A run
// of ticks (a tone's half period, a noise step) then lasts a whole number of samples,
// and the fraction left over is carried into the next run, so that a long tone keeps
// its exact pitch. All pure: any thread.
#include <algorithm>
#include <cstdint>

struct TickLength {
  static constexpr int kFractionBits = 32;
  static constexpr uint64_t kOne = uint64_t{1} << kFractionBits;
  // Longer ticks than this (a clock below a few Hz) are held here.
  static constexpr double kLongest = double(uint64_t{1} << 30);

  uint64_t fixed = kOne;

  static constexpr TickLength ofSamples(uint64_t samples) { return TickLength{samples << kFractionBits}; }
  // samples is held inside 1 .. kLongest (NaN: 1).
  static TickLength ofRatio(double samples) {
    const double held = samples >= 1.0 ? std::min(samples, kLongest) : 1.0;
    return TickLength{static_cast<uint64_t>(held * double(kOne) + 0.5)};
  }

  bool whole() const { return (fixed & (kOne - 1)) == 0; }
  double samples() const { return double(fixed) / double(kOne); }

  // The samples that ticks ticks last from now: the fraction the previous run left
  // (carry) counts in, and the new fraction is left in carry. With whole ticks the carry
  // stays 0 and the answer is ticks x samples.
  uint64_t run(uint64_t ticks, uint32_t& carry) const {
    const unsigned __int128 exact = static_cast<unsigned __int128>(fixed) * ticks + carry;
    carry = static_cast<uint32_t>(exact);
    return static_cast<uint64_t>(exact >> kFractionBits);
  }

  bool operator==(const TickLength&) const = default;
};
