#include "ZVK/RandomSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "ZVK/PlatformTools.h"

namespace {

using zelvane::RandomSource;

std::vector<double> draws(RandomSource& random, int count) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(random.unit());
  return values;
}

// Two instances seeded alike draw alike, each on its own: neither the other instance
// nor the C library's generator moves a sequence.
TEST(RandomSource, ASeedRepeatsItsDrawsWhateverElseDraws) {
  RandomSource first(2024), second(2024);
  std::vector<double> a, b;
  for (int i = 0; i < 100; ++i) {
    a.push_back(first.unit());
    static_cast<void>(std::rand());
    static_cast<void>(second.bipolar());
  }
  second.reseed(2024);
  b = draws(second, 100);
  EXPECT_EQ(a, b);
  first.reseed(2025);
  EXPECT_NE(draws(first, 100), a);
  // The default seed is fixed, so an instance that nobody seeds is reproducible too.
  RandomSource unseeded, defaulted(RandomSource::kDefaultSeed);
  EXPECT_EQ(draws(unseeded, 10), draws(defaulted, 10));
}

TEST(RandomSource, DrawsCoverTheirRangesEvenly) {
  struct Case {
    const char* name;
    double (RandomSource::*draw)();
    double low, high;
  };
  const Case cases[] = {{"unit", &RandomSource::unit, 0.0, 1.0}, {"bipolar", &RandomSource::bipolar, -1.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomSource random(99);
    constexpr int kDraws = 20000;
    constexpr int kBins = 10;
    int bins[kBins] = {};
    std::set<double> distinct;
    for (int i = 0; i < kDraws; ++i) {
      const double value = (random.*c.draw)();
      ASSERT_TRUE(value >= c.low && value <= c.high) << value;
      distinct.insert(value);
      const int bin = static_cast<int>((value - c.low) / (c.high - c.low) * kBins);
      ++bins[bin < kBins ? bin : kBins - 1];
    }
    EXPECT_GT(distinct.size(), kDraws * 99 / 100u);
    for (int bin : bins) EXPECT_NEAR(bin, kDraws / kBins, kDraws / kBins / 10) << "a bin of " << kBins;
  }
  RandomSource random(5), copy(5);
  EXPECT_EQ(random.unitFloat(), static_cast<float>(copy.unit()));
}

TEST(RandomSource, DisablingRandomnessSilencesEveryInstance) {
  // Disabling is permanent for the process, so it happens in a child process.
  EXPECT_EXIT(
      {
        RandomSource random(7);
        zelvane::disableRandom();
        const bool zero = zelvane::randomIsDisabled() && random.unit() == 0.0 && random.unitFloat() == 0.0f &&
                          random.bipolar() == 0.0;
        std::exit(zero ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
