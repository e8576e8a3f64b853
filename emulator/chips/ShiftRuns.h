#pragma once
// Channels hold one output between changes (noise between shifts of its register): fill
// or add whole runs instead of testing the counter every sample.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "chips/SampleShares.h"

// Fills out[0, count) with value(), calling shift() whenever the counter reaches the
// period (in samples), which shift() may change. Without a period the counter never
// meets it and the output holds. A shift falls carry (32 fraction bits, as it stands
// before shift()) into the sample after the run it ends: that sample takes the value
// before it by that part, which owed carries into the next call when the shift ends
// the last run.
template <class Value, class Shift>
void fillBetweenShifts(int32_t* out, uint64_t count, const uint64_t& period, uint64_t& counter, const uint32_t& carry,
                       int32_t& owed, Value value, Shift shift) {
  uint64_t done = 0;
  while (done < count) {
    const int32_t held = value();
    const uint64_t left = count - done;
    const uint64_t run = period > counter ? period - counter : left + 1;
    if (run > left) {
      std::fill(out + done, out + count, held);
      out[done] += std::exchange(owed, 0);
      counter += left;
      return;
    }
    std::fill(out + done, out + done + run, held);
    out[done] += owed;
    done += run;
    counter = 0;
    const uint32_t into = carry;
    shift();
    owed = into == 0 ? 0 : sample_shares::shareOf(held - value(), into);
  }
}
// Adds value to out[0, count): one run of a held output.
inline void addRun(int32_t* out, uint64_t count, int32_t value) {
  for (uint64_t i = 0; i < count; ++i) out[i] += value;
}
