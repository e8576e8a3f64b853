#pragma once
// A level that lasts part of an internal sample, for a chip whose clock the console's
// does not divide: each internal sample takes the share of the level that falls inside
// it, so that an edge between two levels lands between samples instead of on one. Parts
// and positions are 32.32 fixed-point internal samples. All pure: any thread.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>

#include "chips/TickLength.h"

namespace sample_shares {

// level x part, rounded; part at most one internal sample.
inline int32_t shareOf(int32_t level, uint64_t part) {
  constexpr int kBits = TickLength::kFractionBits;
  const int64_t product = static_cast<int64_t>(level) * static_cast<int64_t>(part);
  return static_cast<int32_t>((product + (int64_t{1} << (kBits - 1))) >> kBits);
}

// level x part, the part of it below a step carried in fraction (32 bits) into the next
// share: shares of a level taken one after another add up to it exactly.
inline int32_t shareCarried(int32_t level, uint64_t part, uint32_t& fraction) {
  constexpr int kBits = TickLength::kFractionBits;
  const int64_t product = static_cast<int64_t>(level) * static_cast<int64_t>(part) + fraction;
  fraction = static_cast<uint32_t>(product);
  return static_cast<int32_t>(product >> kBits);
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

// A sample held over many internal samples, each taking an Nth of it, as a console
// group of N positions carries one sample at the division. Rounding each Nth alone
// would lose a quiet sample (an Nth of 8 is 0), so what each position leaves over is
// carried, in Nths, into the next: the shares add up to the sample exactly, and each
// stays within one step of its exact Nth. carry is in [0, N); values are below 2^24 in
// magnitude.
template <int N>
class NthShares {
 public:
  // A value as whole Nths and what it leaves over.
  struct Split {
    int32_t whole;  // floor(value / N)
    int32_t over;   // value - whole x N, in [0, N)
  };
  // Runs are laid out or added this many positions at a time, and a laid-out run may be
  // this long at most.
  static constexpr uint64_t kLanes = 8;
  static constexpr uint64_t kLongestLaid = 64;

  static Split splitOf(int32_t value) {
    const uint32_t biased = bias(value);
    const uint32_t whole = divide(biased);
    return {static_cast<int32_t>(whole) - kBias, static_cast<int32_t>(biased - whole * N)};
  }
  // splitOf each of values[0, count), a lane at a time.
  static void splitEach(const int32_t* __restrict values, int count, int32_t* __restrict wholes,
                        int32_t* __restrict overs) {
    for (int i = 0; i < count; ++i) {
      const uint32_t biased = bias(values[i]);
      const uint32_t whole = divide(biased);
      wholes[i] = static_cast<int32_t>(whole) - kBias;
      overs[i] = static_cast<int32_t>(biased - whole * N);
    }
  }

  // floor((carry + value) / N), leaving the rest in carry.
  static int32_t take(int32_t value, int32_t& carry) {
    const Split split = splitOf(carry + value);
    carry = split.over;
    return split.whole;
  }

  // Adds the shares of a held value to out[0, count) and, with kBoth, to other alike.
  template <bool kBoth>
  static void addRun(int32_t* out, int32_t* other, uint64_t count, Split held, int32_t& carry) {
    for (uint64_t done = 0; done < count; done += kLongestLaid) {
      const uint64_t n = std::min(count - done, kLongestLaid);
      const int32_t* extra = extraFrom(held.over, carry, n);
      for (uint64_t i = 0; i < n; ++i) {
        const int32_t share = held.whole + extra[i];
        out[done + i] += share;
        if constexpr (kBoth) other[done + i] += share;
      }
    }
  }

  // addRun into out and, with kBoth, into other alike (else other is out, not written
  // twice), in whole lanes: the last lane adds 0 past count, so out (and other) must
  // hold count + kLanes positions; an empty run is one such lane.
  template <bool kBoth>
  [[gnu::always_inline]] static void addRunInLanes(int32_t* out, int32_t* other, uint64_t count, Split held,
                                                   int32_t& carry) {
    // The run follows its row from where the carry places it, kLongestLaid places at a
    // time: the row repeats every N places, so each stretch starts kStep places after
    // the one before (back N where that passes the row's first N), and the carry moves
    // as the last stretch's place does.
    const unsigned place = kTables.place[held.over][carry];
    const int32_t* rowStart = kTables.extra + uint64_t(held.over) * kRow;
    const int32_t* extra = kTables.extra + place;
    for (; count > kLongestLaid; count -= kLongestLaid, out += kLongestLaid, other += kLongestLaid) {
      for (uint64_t i = 0; i < kLongestLaid; i += kLanes)
        addLanes<kBoth, false>(out + i, other + i, held.whole, extra + i, nullptr);
      extra += kStep;
      if (extra >= rowStart + N) extra -= N;
    }
    carry += kTables.reached[(extra - kTables.extra) + count] - kTables.reached[place];
    uint64_t i = 0;
    for (; i + kLanes < count; i += kLanes) addLanes<kBoth, false>(out + i, other + i, held.whole, extra + i, nullptr);
    // Where the last lane starts is hidden from the optimiser, which would otherwise load
    // its extras one by one.
    const int32_t* lastExtra = extra + i;
    asm("" : "+r"(lastExtra));
    addLanes<kBoth, true>(out + i, other + i, held.whole, lastExtra, kKeep + kLanes - (count - i));
  }

  // Writes the shares of a held value to out[0, count), count <= kLongestLaid, and
  // anything to the kLanes - 1 positions after them: whole lanes, no remainder.
  static void layRun(int32_t* out, uint64_t count, Split held, int32_t& carry) {
    const int32_t* extra = extraFrom(held.over, carry, count);
#pragma GCC unroll 2  // two lanes at a time: the runs of a slow chip are several lanes long
    for (uint64_t i = 0; i < count; i += kLanes)
      for (uint64_t j = 0; j < kLanes; ++j) out[i + j] = held.whole + extra[i + j];
  }

 private:
  // kKeep + kLanes - k keeps the first k of kLanes lanes.
  static constexpr int32_t kKeep[2 * kLanes] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  // Every lane is read before any is written, so that the lanes are worked as vectors
  // even where the compiler cannot tell that out, other and the tables never overlap.
  template <bool kBoth, bool kMasked>
  [[gnu::always_inline]] static void addLanes(int32_t* out, int32_t* other, int32_t whole, const int32_t* extra,
                                              const int32_t* keep) {
    int32_t lanes[kLanes], sums[kLanes], others[kLanes];
    for (uint64_t j = 0; j < kLanes; ++j) lanes[j] = whole + extra[j];
    if constexpr (kMasked)
      for (uint64_t j = 0; j < kLanes; ++j) lanes[j] &= keep[j];
    for (uint64_t j = 0; j < kLanes; ++j) sums[j] = out[j] + lanes[j];
    if constexpr (kBoth)
      for (uint64_t j = 0; j < kLanes; ++j) others[j] = other[j] + lanes[j];
    for (uint64_t j = 0; j < kLanes; ++j) out[j] = sums[j];
    if constexpr (kBoth)
      for (uint64_t j = 0; j < kLanes; ++j) other[j] = others[j];
  }

  // Biased so that the division is of an unsigned number below 2^31, which a multiply
  // and a shift make exact: u / N is u x kMagic >> kShift for
  // u x (kMagic x N - 2^kShift) < 2^kShift.
  static constexpr int32_t kBias = int32_t{1} << 26;
  static constexpr int kShift = 31 + std::bit_width(unsigned(N));
  static constexpr uint64_t kMagic = ((uint64_t{1} << kShift) + N - 1) / N;
  static constexpr uint64_t kLargest = uint64_t{kBias} * N + (uint64_t{1} << 24);
  static_assert(kLargest < uint64_t{1} << 31 && kMagic < uint64_t{1} << 32);
  static_assert(kLargest * (kMagic * N - (uint64_t{1} << kShift)) < uint64_t{1} << kShift);
  static uint32_t bias(int32_t value) { return static_cast<uint32_t>(value + kBias * N); }
  static uint32_t divide(uint32_t u) { return static_cast<uint32_t>((u * kMagic) >> kShift); }

  // Position i of a run whose value leaves over r, the run starting with carry c, takes
  // one more when c + i r passes a multiple of N. Multiples of r reach only the carries
  // that g = gcd(r, N) divides, and any carry behaves as the one of them just below it;
  // so a run follows the row of r, extra[j] = (j r mod N >= N - r), from the place j
  // where j r mod N is that carry, and ends with the carry c mod g + (j + count) r mod N.
  // The rows repeat every N places; each holds a laid-out run from any of its first N.
  static constexpr uint64_t kRow = N + kLongestLaid + kLanes;
  static constexpr unsigned kStep = kLongestLaid % N;
  struct Tables {
    int32_t extra[N * kRow];    // by over, then place
    uint8_t reached[N * kRow];  // j r mod N, alike
    uint16_t place[N][N];       // by over and carry: where its run starts in the rows
  };
  static constexpr Tables makeTables() {
    Tables t{};
    for (int r = 0; r < N; ++r) {
      for (uint64_t j = 0; j < kRow; ++j) {
        const int reached = int(j * r % N);
        t.extra[r * kRow + j] = reached >= N - r ? 1 : 0;
        t.reached[r * kRow + j] = static_cast<uint8_t>(reached);
      }
      const int g = std::gcd(r, N);
      for (int c = 0; c < N; ++c)
        for (int j = 0; j < N; ++j)
          if (j * r % N == c - c % g) {
            t.place[r][c] = static_cast<uint16_t>(r * kRow + j);
            break;
          }
    }
    return t;
  }
  static constexpr Tables kTables = makeTables();
  // The extras of a run of count (at most kLongestLaid) positions, and the carry after it.
  static const int32_t* extraFrom(int32_t over, int32_t& carry, uint64_t count) {
    const unsigned place = kTables.place[over][carry];
    carry += kTables.reached[place + count] - kTables.reached[place];
    return kTables.extra + place;
  }
};

// Adds values[0, count) to out. (Unrolled: a pass is hundreds of positions long.)
inline void addValues(int32_t* __restrict out, uint64_t count, const int32_t* __restrict values) {
#pragma GCC unroll 4
  for (uint64_t i = 0; i < count; ++i) out[i] += values[i];
}

// Adds values[0, count) to left and to right.
inline void addToBoth(int32_t* __restrict left, int32_t* __restrict right, uint64_t count,
                      const int32_t* __restrict values) {
#pragma GCC unroll 4
  for (uint64_t i = 0; i < count; ++i) {
    left[i] += values[i];
    right[i] += values[i];
  }
}

}  // namespace sample_shares
