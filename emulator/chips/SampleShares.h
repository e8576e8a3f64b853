#pragma once
// A level that lasts part of an internal sample, for a chip whose clock the console's
// does not divide: each internal sample takes the share of the level that falls inside
// it, so that an edge between two levels lands between samples instead of on one. Parts
// and positions are 32.32 fixed-point internal samples. All pure: any thread.
#include <cstdint>

#include "chips/TickLength.h"

namespace sample_shares {

// level x part, rounded; part at most one internal sample.
inline int32_t shareOf(int32_t level, uint64_t part) {
  constexpr int kBits = TickLength::kFractionBits;
  const int64_t product = static_cast<int64_t>(level) * static_cast<int64_t>(part);
  return static_cast<int32_t>((product + (int64_t{1} << (kBits - 1))) >> kBits);
}

// Adds level over [from, to) of out: whole internal samples whole, the two at its ends by
// the part of them it covers. from < to.
inline void addSpan(int32_t* out, uint64_t from, uint64_t to, int32_t level) {
  constexpr int kBits = TickLength::kFractionBits;
  constexpr uint64_t kFraction = TickLength::kOne - 1;
  const uint64_t first = from >> kBits;
  const uint64_t last = to >> kBits;
  if (first == last) {
    out[first] += shareOf(level, to - from);
    return;
  }
  out[first] += shareOf(level, TickLength::kOne - (from & kFraction));
  for (uint64_t i = first + 1; i < last; ++i) out[i] += level;
  if ((to & kFraction) != 0) out[last] += shareOf(level, to & kFraction);
}

// addSpan into both outputs, each with its level; a level the two share is worked out
// once.
inline void addSpan(int32_t* outLeft, int32_t* outRight, uint64_t from, uint64_t to, int32_t left, int32_t right) {
  constexpr int kBits = TickLength::kFractionBits;
  constexpr uint64_t kFraction = TickLength::kOne - 1;
  if (left != right) {
    if (left != 0) addSpan(outLeft, from, to, left);
    if (right != 0) addSpan(outRight, from, to, right);
    return;
  }
  const uint64_t first = from >> kBits;
  const uint64_t last = to >> kBits;
  if (first == last) {
    const int32_t share = shareOf(left, to - from);
    outLeft[first] += share;
    outRight[first] += share;
    return;
  }
  const int32_t lead = shareOf(left, TickLength::kOne - (from & kFraction));
  outLeft[first] += lead;
  outRight[first] += lead;
  for (uint64_t i = first + 1; i < last; ++i) {
    outLeft[i] += left;
    outRight[i] += left;
  }
  if ((to & kFraction) != 0) {
    const int32_t tail = shareOf(left, to & kFraction);
    outLeft[last] += tail;
    outRight[last] += tail;
  }
}

// value / N, rounded (within a step of it for values of up to 2^20 in magnitude).
template <int N>
inline int32_t nthOf(int32_t value) {
  constexpr int kBits = TickLength::kFractionBits;
  constexpr int64_t kReciprocal = (int64_t{1} << kBits) / N + 1;
  return static_cast<int32_t>((value * kReciprocal + (int64_t{1} << (kBits - 1))) >> kBits);
}

// Adds left to left[0, count) and right to right[0, count): a run of a held output.
inline void addRun(int32_t* __restrict left, int32_t* __restrict right, uint64_t count, int32_t valueLeft,
                   int32_t valueRight) {
  for (uint64_t i = 0; i < count; ++i) {
    left[i] += valueLeft;
    right[i] += valueRight;
  }
}

}  // namespace sample_shares
