#pragma once
// Channels hold one output between changes (noise between shifts of its register): fill
// or add whole runs instead of testing the counter every sample.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "chips/SampleShares.h"
#include "chips/TickLength.h"

// The samples of the period after a shift: ticks that are not whole samples make
// periods of varying length, the fraction left over carried into the next.
inline void measureNextPeriod(const TickLength& tick, uint64_t periodTicks, uint64_t& periodSamples, uint32_t& carry) {
  if (!tick.whole()) periodSamples = tick.run(periodTicks, carry);
}

// Fills out[0, count) with value(), calling shift() whenever the counter reaches the
// period (in samples), which shift() may change. Without a period the counter never
// meets it and the output holds. With shares (ticks that are not whole samples), a shift
// falls carry (32 fraction bits, as it stands before shift()) into the sample after the
// run it ends: that sample takes the value before it by that part, which owed carries
// into the next call when the shift ends the last run. Without, owed stays 0.
template <bool kShares, class Value, class Shift>
void fillRunsBetweenShifts(int32_t* out, uint64_t count, const uint64_t& period, uint64_t& counter,
                           const uint32_t& carry, int32_t& owed, Value& value, Shift& shift) {
  uint64_t done = 0;
  while (done < count) {
    const int32_t held = value();
    const uint64_t left = count - done;
    const uint64_t run = period > counter ? period - counter : left + 1;
    if (run > left) {
      std::fill(out + done, out + count, held);
      if constexpr (kShares) out[done] += std::exchange(owed, 0);
      counter += left;
      return;
    }
    std::fill(out + done, out + done + run, held);
    done += run;
    counter = 0;
    if constexpr (kShares) {
      out[done - run] += owed;
      const uint32_t into = carry;
      shift();
      owed = into == 0 ? 0 : sample_shares::shareOf(held - value(), into);
    } else {
      shift();
    }
  }
}

template <class Value, class Shift>
void fillBetweenShifts(int32_t* out, uint64_t count, const uint64_t& period, uint64_t& counter, const uint32_t& carry,
                       int32_t& owed, bool shares, Value value, Shift shift) {
  if (shares)
    fillRunsBetweenShifts<true>(out, count, period, counter, carry, owed, value, shift);
  else
    fillRunsBetweenShifts<false>(out, count, period, counter, carry, owed, value, shift);
}

// As fillBetweenShifts for an output that nobody hears: the counter and the shifts move
// on alike, and nothing is written.
template <class Shift>
void skipBetweenShifts(uint64_t count, const uint64_t& period, uint64_t& counter, Shift shift) {
  while (count > 0) {
    const uint64_t run = period > counter ? period - counter : count + 1;
    if (run > count) {
      counter += count;
      return;
    }
    count -= run;
    counter = 0;
    shift();
  }
}

// Adds value to out[0, count): one run of a held output.
inline void addRun(int32_t* out, uint64_t count, int32_t value) {
  for (uint64_t i = 0; i < count; ++i) out[i] += value;
}
