#include "media/WriteBudget.h"

#include <gtest/gtest.h>

#include <cmath>

#include "instrument/QuantumManager.h"

namespace {

using VGM::WriteBudget;

// Takes events at the clock's current sample until the budget says no.
int takeAll(WriteBudget& budget) {
  int taken = 0;
  while (budget.take()) ++taken;
  return taken;
}

TEST(WriteBudget, ABurstThenBatchesAtTheSteadyRate) {
  // The budget counts seconds of the song, whatever the rate of the list it runs on.
  for (double rate : {44100.0, 1118607.8125}) {
    zelvane::QuantumManager clock(1);
    clock.setRate(rate);
    const WriteBudget::Sizing sizing{100.0, 10000.0, 8.0};
    WriteBudget budget(sizing);
    budget.setClock(&clock);
    EXPECT_EQ(takeAll(budget), 100) << rate;
    // Spent: nothing until a batch has gathered, then the batch at one sample.
    const int64_t wait = budget.samplesUntilNext();
    EXPECT_EQ(wait, int64_t(std::ceil(8.0 * rate / 10000.0))) << rate;
    clock.advance(uint64_t(wait - 1));
    EXPECT_FALSE(budget.take()) << rate << ": one sample early";
    clock.advance(1);
    EXPECT_EQ(takeAll(budget), 8) << rate;
    // A second refills its rate, a long quiet time no more than the burst.
    clock.advance(uint64_t(rate / 100.0));
    EXPECT_NEAR(takeAll(budget), 100, 1) << rate;
    clock.advance(uint64_t(rate) * 100);
    EXPECT_EQ(takeAll(budget), 100) << rate;
  }
}

TEST(WriteBudget, WithoutAClockEveryEventIsTaken) {
  WriteBudget budget;
  for (int i = 0; i < 3 * int(budget.sizing().burst); ++i) ASSERT_TRUE(budget.take());
}

}  // namespace
