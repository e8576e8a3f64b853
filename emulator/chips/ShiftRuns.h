#pragma once
// Noise channels hold one output between shifts of their register: fill whole runs
// instead of testing the counter every sample.
#include <algorithm>
#include <cstdint>

// Calls put(first, n, value()) for each run of samples out[0, count) between shifts,
// calling shift() whenever the counter reaches the period (in samples). Without a period
// the counter never meets it and the output holds.
template <class Value, class Shift, class Put>
void runsBetweenShifts(int32_t* out, uint64_t count, uint64_t period, uint64_t& counter,
                       Value value, Shift shift, Put put) {
  uint64_t done = 0;
  while (done < count) {
    const int32_t held = value();
    const uint64_t left = count - done;
    const uint64_t run = period > counter ? period - counter : left + 1;
    if (run > left) {
      put(out + done, left, held);
      counter += left;
      return;
    }
    put(out + done, run, held);
    done += run;
    counter = 0;
    shift();
  }
}

// Fills out[0, count) with the held outputs.
template <class Value, class Shift>
void fillBetweenShifts(int32_t* out, uint64_t count, uint64_t period, uint64_t& counter,
                       Value value, Shift shift) {
  runsBetweenShifts(out, count, period, counter, value, shift,
                    [](int32_t* first, uint64_t n, int32_t v) { std::fill(first, first + n, v); });
}

// Adds the held outputs into out[0, count); a held 0 touches nothing.
template <class Value, class Shift>
void addBetweenShifts(int32_t* out, uint64_t count, uint64_t period, uint64_t& counter,
                      Value value, Shift shift) {
  runsBetweenShifts(out, count, period, counter, value, shift,
                    [](int32_t* first, uint64_t n, int32_t v) {
                      if (v == 0) return;
                      for (uint64_t i = 0; i < n; ++i) first[i] += v;
                    });
}
