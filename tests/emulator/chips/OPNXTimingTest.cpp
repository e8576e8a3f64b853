#include "chips/OPNXTiming.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(EnvelopeClock, SkipsLowBitsThreeAndWrapsTo4) {
  OPNXTiming t;
  EXPECT_EQ(t.egCounter, 4);
  t.egCounter = 6;
  t.step();
  EXPECT_EQ(t.egCounter, 8);
  t.egCounter = 0x3FFE;
  t.step();
  EXPECT_EQ(t.egCounter, 4);
  // One full cycle returns to the start.
  for (int i = 0; i < kEnvelopeCycle; ++i) t.step();
  EXPECT_EQ(t.egCounter, 4);
}

TEST(EnvelopeClock, JumpEqualsStepping) {
  struct Case {
    uint16_t counter;
    int n;
    uint16_t expected;
  };
  const Case cases[] = {{4, 1, 5}, {6, 1, 8}, {4, 12285, 4}, {0x3FFE, 1, 4}, {4, 0, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(egCounterAfter(c.counter, c.n), c.expected) << c.counter << " + " << c.n;

  for (uint16_t start : {4, 5, 6, 8, 1000, 0x3FFC, 0x3FFE}) {
    uint16_t stepped = start;
    for (int n = 0; n <= 13000; ++n) {
      ASSERT_EQ(egCounterAfter(start, n), stepped) << "start " << start << " n " << n;
      stepped = egCounterNext(stepped);
    }
    EXPECT_EQ(egCounterAfter(start, 3 * kEnvelopeCycle + 7), egCounterAfter(start, 7));
  }
}

TEST(Lfo, AdvancesEveryPeriodAndReportsTheStepAndTheSampleAfter) {
  OPNXTiming t;
  t.lfoOn = 1;
  t.lfoFreq = 7;  // 5 samples per step
  std::vector<int> changes;
  for (int i = 1; i <= 20; ++i) {
    if (t.step()) changes.push_back(i);
    if (i % 5 == 0) {
      EXPECT_EQ(t.lfoStep, i / 5) << i;
      EXPECT_EQ(t.lfoStepPrev, i / 5 - 1) << "the previous position lags one sample";
    }
  }
  EXPECT_EQ(changes, (std::vector<int>{5, 6, 10, 11, 15, 16, 20}));
  EXPECT_EQ(t.amCurrent, 59);  // the triangle falls from its top at position 0
}

TEST(Lfo, AmIsATriangleOver128PositionsStartingAtItsTop) {
  // Falling 63 -> 0 while bit 6 is clear, rising 0 -> 63 while it is set.
  const std::pair<int, int> rows[] = {{0, 63}, {1, 62}, {62, 1}, {63, 0},  {64, 0},  {65, 1},
                                      {100, 36}, {127, 63}, {128, 63}, {191, 0}, {192, 0}, {255, 63}};
  for (auto [step, depth] : rows) EXPECT_EQ(lfoAmDepth(static_cast<uint8_t>(step)), depth) << step;
}

TEST(Lfo, PeriodOfEveryRate) {
  // Samples per step for rates 0-7; an LFO cycle is 128 steps.
  const uint32_t expected[8] = {108, 77, 71, 67, 62, 44, 8, 5};
  for (uint8_t rate = 0; rate < 8; ++rate) {
    OPNXTiming t;
    t.lfoOn = 1;
    t.lfoFreq = rate;
    uint32_t samples = 0;
    while (t.lfoStep == 0) {
      t.step();
      ++samples;
    }
    EXPECT_EQ(samples, expected[rate]) << "rate " << int(rate);
    // Every later step takes the same time.
    const uint8_t first = t.lfoStep;
    for (uint32_t i = 0; i < 5 * expected[rate]; ++i) t.step();
    EXPECT_EQ(t.lfoStep, first + 5) << "rate " << int(rate);
  }
}

TEST(Lfo, StoppedLfoHoldsTheDeepestAm) {
  OPNXTiming fresh;
  EXPECT_EQ(fresh.amCurrent, 63);
  EXPECT_EQ(fresh.amPrevious, 63);
  for (int i = 0; i < 300; ++i) {
    fresh.step();
    ASSERT_EQ(fresh.amCurrent, 63) << i;
    ASSERT_EQ(fresh.amPrevious, 63) << i;
  }
  OPNXTiming block;
  for (int i = 0; i < 3; ++i) block.stepLfoBlock();
  EXPECT_EQ(block.amCurrent, 63);
  EXPECT_EQ(block.amPrevious, 63);
}

TEST(Lfo, SwitchingOffReturnsToRestOverTwoSamples) {
  OPNXTiming t;
  t.lfoOn = 0;
  t.lfoStep = 9;
  t.lfoStepPrev = 9;
  t.amCurrent = 9;
  t.lfoCount = 3;
  EXPECT_TRUE(t.step());
  EXPECT_EQ(t.lfoStep, 0);
  EXPECT_EQ(t.lfoStepPrev, 9);
  EXPECT_EQ(t.amPrevious, 9);
  EXPECT_EQ(t.amCurrent, 63);  // the counter held at 0
  EXPECT_TRUE(t.step());
  EXPECT_EQ(t.lfoStepPrev, 0);
  EXPECT_FALSE(t.step());
}

TEST(Lfo, BlockStepMatchesStepWhileRunning) {
  OPNXTiming a, b;
  a.lfoOn = b.lfoOn = 1;
  a.lfoFreq = b.lfoFreq = 6;
  for (int i = 0; i < 2000; ++i) {
    const bool changedA = a.step();
    const bool changedB = b.stepLfoBlock();
    ASSERT_EQ(changedA, changedB) << i;
    ASSERT_EQ(a.lfoStep, b.lfoStep) << i;
    ASSERT_EQ(a.lfoStepPrev, b.lfoStepPrev) << i;
    ASSERT_EQ(a.amCurrent, b.amCurrent) << i;
    ASSERT_EQ(a.amPrevious, b.amPrevious) << i;
  }
}

TEST(Lfo, BlockStepNeverAdvancesAStoppedLfo) {
  // A count at or above the (new, shorter) period while the LFO is off.
  OPNXTiming t;
  t.lfoFreq = 7;
  t.lfoCount = 50;
  OPNXTiming perSample = t;
  EXPECT_FALSE(t.stepLfoBlock());
  EXPECT_EQ(t.lfoStep, 0);
  EXPECT_EQ(t.lfoCount, 0u);
  EXPECT_TRUE(perSample.step());  // the chip-wide step counts it once
}

TEST(Lfo, DistanceToTheNextChange) {
  OPNXTiming t;
  EXPECT_EQ(t.lfoDistance(), 0x7FFFFFFF);  // off and at rest: no change ahead
  t.lfoStep = 3;
  t.lfoStepPrev = 3;
  EXPECT_EQ(t.lfoDistance(), 1);  // off but not at rest
  t.lfoOn = 1;
  t.lfoFreq = 7;
  t.lfoCount = 1;
  EXPECT_EQ(t.lfoDistance(), 4);
  t.lfoStepPrev = 2;
  EXPECT_EQ(t.lfoDistance(), 1);  // the sample after a step
  t.lfoStepPrev = 3;
  t.lfoCount = 5;
  EXPECT_EQ(t.lfoDistance(), 1);  // a step is due
}

TEST(Lfo, DistanceWaitsForTheAmToCatchUpAfterAFasterRate) {
  // A faster rate written while the count is past its period: the step and the catch-up
  // of the previous position fall on one sample, and the AM of S2-S4 follows a sample
  // later. No chunk may span that sample.
  OPNXTiming t;
  t.lfoOn = 1;
  t.lfoFreq = 1;  // 77 samples per step
  for (int i = 0; i < 70; ++i) t.stepLfoBlock();
  t.lfoFreq = 7;  // 5 samples per step: the count of 70 is past it
  EXPECT_EQ(t.lfoDistance(), 1);
  EXPECT_TRUE(t.stepLfoBlock());
  EXPECT_EQ(t.lfoStep, t.lfoStepPrev);
  EXPECT_NE(t.amPrevious, t.amCurrent);
  EXPECT_EQ(t.lfoDistance(), 1);
  t.stepLfoBlock();
  EXPECT_EQ(t.amPrevious, t.amCurrent);
  EXPECT_EQ(t.lfoDistance(), 3);
}

}  // namespace
