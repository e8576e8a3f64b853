#include <gtest/gtest.h>

#include <vector>

#include "media/OKIADPCM.h"

namespace {

using Samples = std::vector<int16_t>;

Samples decode(const std::vector<uint8_t>& bytes, int32_t startSignal = 0,
               VGM::NibbleOrder order = VGM::NibbleOrder::kHighFirst) {
  Samples samples;
  VGM::decodeOKIADPCM(bytes.data(), bytes.size(), startSignal, order, samples);
  return samples;
}

TEST(OKIADPCM, NibblesStepThroughTheTable) {
  // 0x08: +2 then -2 at step 0, and the step index stays at 0.
  EXPECT_EQ(decode({0x08}), (Samples{32, 0}));
  EXPECT_EQ(decode({0x08, 0x08}), (Samples{32, 0, 32, 0}));
  // 7s climb the steps 16, 34 and 73 (by 8 each); a 0 at step 24 (157) adds 19.
  EXPECT_EQ(decode({0x77, 0x70}), (Samples{480, 1488, 3664, 3968}));
  EXPECT_EQ(decode({0x08}, -2), (Samples{0, -32}));
}

// The OKIM6258 plays the low nibble of each byte first, the OKIM6295 the high one.
TEST(OKIADPCM, TheNibbleOrderIsTheChips) {
  EXPECT_EQ(decode({0x08}, 0, VGM::NibbleOrder::kLowFirst), (Samples{-32, 0}));
  EXPECT_EQ(decode({0x70, 0x07}, 0, VGM::NibbleOrder::kLowFirst), (Samples{32, 512, 1520, 1664}));
  EXPECT_EQ(decode({0x07, 0x70}, 0, VGM::NibbleOrder::kLowFirst), decode({0x70, 0x07}));
}

TEST(OKIADPCM, SignalStaysWithinTwelveBits) {
  const Samples rising = decode(std::vector<uint8_t>(64, 0x77));
  EXPECT_EQ(rising.back(), 2047 * 16);
  const Samples falling = decode(std::vector<uint8_t>(64, 0xFF));
  EXPECT_EQ(falling.back(), -2048 * 16);
  Samples appended{1};
  VGM::decodeOKIADPCM(nullptr, 0, 0, VGM::NibbleOrder::kLowFirst, appended);
  EXPECT_EQ(appended, Samples{1});
}

}  // namespace
