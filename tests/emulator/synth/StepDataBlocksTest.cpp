/*
 * Checks the step and curve block helpers against raw byte vectors. Each test fills a buffer with
 * a filler byte, runs a default writer or a reader, and checks values at fixed offsets. Step
 * blocks hold signed one-byte steps that are read by a position which folds back into the block.
 * Curve blocks hold 16-byte points, and the point count is limited by the block's size word.
 */
#include "synth/StepDataBlocks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "StepTestSupport.h"

using namespace QNT;
using synth_test::curveBlock;
using synth_test::put;

TEST(StepDataBlocks, StepDefaultsZeroTheStepsAndMarkTheBlock) {
  // The 0xAA filler makes any byte that writeStepDefaults leaves untouched show up in the checks
  // below.
  std::vector<uint8_t> block(StepBlock::kSize, 0xAA);
  // Puts 0x01 in the word at offset 12 before the write; afterwards blockFlags must read exactly
  // 0x10.
  put<uint32_t>(block, 12, 0x01);
  writeStepDefaults(block.data());
  EXPECT_EQ(blockId(block.data()), 22362u);
  EXPECT_EQ(block[4], 64);
  EXPECT_EQ(blockFlags(block.data()), 0x10u);
  EXPECT_EQ(stepMinimum(block.data()), 0);
  EXPECT_EQ(stepMaximum(block.data()), 127);
  EXPECT_EQ(block[36], 32);
  // Every step byte must be cleared. The streamed index names the first step that is not zero.
  for (size_t i = 0; i < StepBlock::kStepCount; ++i) ASSERT_EQ(block[StepBlock::kStepsOffset + i], 0) << i;
}

TEST(StepDataBlocks, StepsAreSignedAndPositionsWrapInsideTheBlock) {
  std::vector<uint8_t> block = synth_test::stepBlock({-5, 7});
  EXPECT_EQ(stepValue(block.data(), 0), -5);
  // Position 0x4001 reads step 1, which holds 7, so the high bits of the position are dropped.
  EXPECT_EQ(stepValue(block.data(), 0x4001), 7);
  // Only the first two steps were set, so the largest position lands on a step that the defaults
  // cleared.
  EXPECT_EQ(stepValue(block.data(), UINT64_MAX), 0);
}

TEST(StepDataBlocks, DefaultCurveHasFivePointsAndTheExactCurvature) {
  std::vector<uint8_t> block(CurveBlock::kSize, 0x55);
  put<uint32_t>(block, 12, 0x01);
  writeCurveDefaults(block.data());
  // The 0x55 filler survives in the identifier word, so the curve defaults leave offset 0 alone.
  EXPECT_EQ(blockId(block.data()), 0x55555555u) << "the identifier is the engine's to write";
  EXPECT_EQ(blockFlags(block.data()), 0x10u);
  ASSERT_EQ(curvePointCount(block.data()), 5u);
  const CurvePoint expected[] = {{0, 0, 0, 254}, {0.4f, 1, 0, 255}, {0.3f, 0.6f, -10.3616f, 10},
                                 {0.3f, 0.6f, 0, 254}, {1.0f, 0, -10.3616f, 10}};
  for (uint32_t i = 0; i < 5; ++i) {
    const CurvePoint p = curvePoint(block.data(), i);
    EXPECT_EQ(p.duration, expected[i].duration) << i;
    EXPECT_EQ(p.level, expected[i].level) << i;
    EXPECT_NEAR(p.curvature, expected[i].curvature, 1e-4) << i;
    EXPECT_EQ(p.shape, expected[i].shape) << i;
  }
  EXPECT_EQ(std::bit_cast<uint32_t>(curvePoint(block.data(), 2).curvature), 0xC125C91Du);
  // 116 = 36 + 16 × 5: the header plus the five 16-byte points.
  EXPECT_EQ(block[4], 116);
  EXPECT_EQ(block[8], 1);
  // Byte 116 is the first byte after the fifth point.
  EXPECT_EQ(block[36 + 16 * 5], 0) << "the rest of the point area is cleared";
  EXPECT_EQ(block[CurveBlock::kSize - 1], 0);
}

TEST(StepDataBlocks, CurvePointCountNeverReachesPastTheBlock) {
  // Blocks come back from saved state, so count and size word may disagree.
  const struct {
    uint32_t count;
    uint32_t sizeWord;
    uint32_t expected;
  } cases[] = {
      {5, 116, 5},           {1000, 116, 5},       {5, 36 + 16 * 2, 2}, {5, 35, 0},       {5, 0, 0},
      {300, 0xFFFFFFFF, 256}, {0xFFFFFFFF, 36 + 16 * 256, 256},        {0, 116, 0},
  };
  // From these cases the count is the smallest of three values: the count word, the points the
  // size word covers past the 36-byte header, and 256. For example, a size of 68 gives (68 − 36) /
  // 16 = 2 points, and any size under 36 gives 0.
  for (const auto& c : cases) {
    std::vector<uint8_t> block = curveBlock({});
    put(block, CurveBlock::kCountOffset, c.count);
    put(block, 4, c.sizeWord);
    EXPECT_EQ(curvePointCount(block.data()), c.expected) << c.count << " points, size " << c.sizeWord;
  }
}
