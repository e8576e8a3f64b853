#pragma once
// Channels hold one output between changes (noise between shifts of its register): fill
// or add whole runs instead of testing the counter every sample.
#include <algorithm>
#include <cstdint>

// Fills out[0, count) with value(), calling shift() whenever the counter reaches the
// period (in samples), which shift() may change. Without a period the counter never
// meets it and the output holds.
template <class Value, class Shift>
void fillBetweenShifts(int32_t* out, uint64_t count, const uint64_t& period, uint64_t& counter,
                       Value value, Shift shift) {
  uint64_t done = 0;
  while (done < count) {
    const int32_t held = value();
    const uint64_t left = count - done;
    const uint64_t run = period > counter ? period - counter : left + 1;
    if (run > left) {
      std::fill(out + done, out + count, held);
      counter += left;
      return;
    }
    std::fill(out + done, out + done + run, held);
    done += run;
    counter = 0;
    shift();
  }
}

// Adds value to out[0, count): one run of a held output.
inline void addRun(int32_t* out, uint64_t count, int32_t value) {
  for (uint64_t i = 0; i < count; ++i) out[i] += value;
}
