/*
 * Tests the fields DSPInfo derives from a sample rate and a block size, for standard and
 * unsupported rates, along with its fade table and the list of standard rates.
 */
#include "DSPInfo.h"

#include <cmath>

#include <gtest/gtest.h>

using zelvane::DSPInfo;

namespace {

TEST(DSPInfo, StandardRatesKeepTheirValueAndGiveTheirFadeLength) {
  const struct {
    uint32_t rate;
    uint32_t fadeLength;
  } cases[] = {{22050, 132}, {44100, 264}, {48000, 288}, {64000, 384},
               {88200, 529}, {96000, 576}, {192000, 1152}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    DSPInfo info(c.rate, 512);
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.sampleRateInt, int32_t(c.rate));
    EXPECT_EQ(info.fadeLength, c.fadeLength);
    EXPECT_EQ(info.halfRate, 0.5 * c.rate);
    EXPECT_EQ(info.offline, 0);
  }
}

TEST(DSPInfo, OtherRateBecomes44100) {
  for (uint32_t rate : {0u, 50000u, 44099u}) {
    DSPInfo info(rate, 256);
    EXPECT_EQ(info.sampleRate, 44100.0) << rate;
    EXPECT_EQ(info.fadeLength, 264u);
    // This is 1 / (0.06 × 44100), which is 1 / 2646.
    EXPECT_DOUBLE_EQ(info.inverse60ms, 0.0003779289493575208);
    EXPECT_DOUBLE_EQ(info.blockDuration, 256.0 / 44100.0);
    EXPECT_EQ(info.blockSize, 256u);
  }
}

TEST(DSPInfo, InverseBlockIsFormedInSinglePrecision) {
  DSPInfo info(48000, 3);
  // The quotient is taken in float and then widened, so it differs from the double 1/3.
  EXPECT_EQ(info.inverseBlock, double(1.0f / 3.0f));
  EXPECT_NE(info.inverseBlock, 1.0 / 3.0);
}

TEST(DSPInfo, FadeTableIsAQuarterSineThatNeverReachesOne) {
  DSPInfo info(48000, 512);
  ASSERT_EQ(info.fadeLength, 288u);
  EXPECT_EQ(info.fadeTable[0], 0.0);
  // Entry i is sin(i / fadeLength × π/2). The last index is fadeLength − 1, so the table stops
  // short of 1.
  EXPECT_NEAR(info.fadeTable[287], std::sin(287.0 / 288.0 * M_PI / 2), 1e-15);
  for (uint32_t i = 1; i < info.fadeLength; ++i) {
    ASSERT_GT(info.fadeTable[i], info.fadeTable[i - 1]);
    ASSERT_LT(info.fadeTable[i], 1.0);
  }
}

TEST(DSPInfo, StandardRatesAreAppendedInOrder) {
  std::vector<int32_t> rates{1};
  // The rates are appended after what the vector already holds rather than replacing it.
  zelvane::getStandardSampleRates(rates);
  EXPECT_EQ(rates, (std::vector<int32_t>{1, 22050, 44100, 48000, 64000, 88200, 96000, 192000}));
}

}  // namespace
