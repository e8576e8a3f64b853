#include "media/WriteBudget.h"

#include <gtest/gtest.h>

#include "instrument/QuantumManager.h"

namespace {

using VGM::WriteBudget;

TEST(WriteBudget, ABurstThenAFewEventsPerSample) {
  zelvane::QuantumManager clock(1);
  WriteBudget budget;
  budget.setClock(&clock);
  for (int i = 0; i < int(WriteBudget::kBurst); ++i) ASSERT_TRUE(budget.take()) << i;
  EXPECT_FALSE(budget.take());
  const int64_t wait = budget.samplesUntilNext();
  EXPECT_EQ(wait, int64_t(1.0 / WriteBudget::kEventsPerSample));
  clock.advance(uint64_t(wait - 1));
  EXPECT_FALSE(budget.take()) << "one sample early";
  clock.advance(1);
  EXPECT_TRUE(budget.take());
  EXPECT_FALSE(budget.take());
  // A long quiet time refills no more than the burst.
  clock.advance(100000000);
  for (int i = 0; i < int(WriteBudget::kBurst); ++i) ASSERT_TRUE(budget.take()) << i;
  EXPECT_FALSE(budget.take());
}

TEST(WriteBudget, WithoutAClockEveryEventIsTaken) {
  WriteBudget budget;
  for (int i = 0; i < 3 * int(WriteBudget::kBurst); ++i) ASSERT_TRUE(budget.take());
}

}  // namespace
