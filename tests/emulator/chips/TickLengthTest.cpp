/*
 * Checks TickLength, which turns a tick length in samples, possibly fractional, into whole-sample
 * runs. run(ticks, carry) returns the samples for a run and updates a caller-held carry, so the
 * leftover fraction passes to later runs and their sum stays exact. ofRatio clamps its input:
 * below one sample, or NaN, gives one sample, and huge lengths are held at kLongest.
 */
#include "chips/TickLength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(TickLength, RunsCarryTheirFractionSoTheirSumStaysExact) {
  struct Case {
    const char* name;
    double samples;
    uint64_t ticks;
    std::vector<uint64_t> runs;
  };
  const Case cases[] = {
      {"whole ticks", 5.0, 3, {15, 15, 15, 15}},
      {"half a sample over", 2.5, 1, {2, 3, 2, 3}},
      {"a quarter over, three ticks a run", 1.25, 3, {3, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    const TickLength tick = TickLength::ofRatio(c.samples);
    // The carry starts at zero and is passed to every run call. With 2.5 samples a tick and one
    // tick a run, this yields 2, 3, 2, 3.
    uint32_t carry = 0;
    std::vector<uint64_t> runs;
    for (size_t i = 0; i < c.runs.size(); ++i) runs.push_back(tick.run(c.ticks, carry));
    EXPECT_EQ(runs, c.runs) << c.name;
  }
  // A million runs of an awkward length end within one sample of the exact sum.
  const double length = 5.213478;
  const TickLength tick = TickLength::ofRatio(length);
  uint32_t carry = 0;
  uint64_t total = 0;
  for (int i = 0; i < 1000000; ++i) total += tick.run(7, carry);
  // A million runs of 7 ticks must total within one sample of 7 × 5.213478 × 1e6.
  EXPECT_NEAR(double(total), 7.0 * length * 1e6, 1.0);
}

TEST(TickLength, WholeAndHeldLengths) {
  EXPECT_TRUE(TickLength::ofSamples(5).whole());
  EXPECT_EQ(TickLength::ofRatio(5.0), TickLength::ofSamples(5));
  EXPECT_FALSE(TickLength::ofRatio(5.5).whole());
  EXPECT_EQ(TickLength::ofRatio(0.2), TickLength::ofSamples(1)) << "never shorter than a sample";
  EXPECT_EQ(TickLength::ofRatio(1e15).samples(), TickLength::kLongest);
  EXPECT_EQ(TickLength::ofRatio(std::nan("")), TickLength::ofSamples(1));
}

}  // namespace
