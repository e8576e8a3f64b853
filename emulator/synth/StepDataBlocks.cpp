/*
 * Reads and writes the fields of the engine's step and curve data blocks through memcpy at fixed
 * byte offsets, so unaligned blocks are read without undefined behaviour. Each reader returns its
 * field as stored, except the curve point count, which is clamped. The two default writers fill a
 * block's contents first and mark it initialised last, through the shared flag helper.
 */
#include "synth/StepDataBlocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace QNT {

namespace {

constexpr size_t kSizeOffset = 4;
constexpr size_t kFlagsOffset = 12;
constexpr uint32_t kFlagDefaultWanted = 0x01;
constexpr uint32_t kFlagInitialised = 0x10;

// memcpy copies the bytes as they lie, so the blocks' little-endian fields match host integers
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "data blocks are read in place");

template <typename T>
T readAt(const uint8_t* block, size_t offset) {
  T value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

template <typename T>
void writeAt(uint8_t* block, size_t offset, T value) {
  std::memcpy(block + offset, &value, sizeof value);
}

void markInitialised(uint8_t* block) {
  // Only the default-wanted bit is cleared and the initialised bit set; for example, flags 0x03
  // become 0x12.
  const uint32_t flags = (blockFlags(block) & ~kFlagDefaultWanted) | kFlagInitialised;
  writeAt<uint32_t>(block, kFlagsOffset, flags);
}

}  // namespace

uint32_t blockId(const uint8_t* block) { return readAt<uint32_t>(block, 0); }

uint32_t blockFlags(const uint8_t* block) { return readAt<uint32_t>(block, kFlagsOffset); }

int8_t stepValue(const uint8_t* block, uint64_t position) {
  // kStepCount is a power of two, so the mask wraps any position into the 16384 steps: position
  // 16390 reads step 6.
  return static_cast<int8_t>(block[StepBlock::kStepsOffset + (position & (StepBlock::kStepCount - 1))]);
}

int16_t stepMinimum(const uint8_t* block) { return readAt<int16_t>(block, StepBlock::kMinimumOffset); }

int16_t stepMaximum(const uint8_t* block) { return readAt<int16_t>(block, StepBlock::kMaximumOffset); }

void writeStepDefaults(uint8_t* block) {
  std::memset(block + StepBlock::kStepsOffset, 0, StepBlock::kStepCount);
  writeAt<int16_t>(block, StepBlock::kMinimumOffset, 0);
  writeAt<int16_t>(block, StepBlock::kMaximumOffset, 127);
  writeAt<int16_t>(block, 36, 32);
  // A matrix being prepared on another thread reads the identifier to choose the
  // runtimes: it is written only when it is not there yet.
  if (blockId(block) != StepBlock::kId) writeAt<uint32_t>(block, 0, StepBlock::kId);
  writeAt<uint32_t>(block, kSizeOffset, 64);
  markInitialised(block);
}

uint32_t curvePointCount(const uint8_t* block) {
  // Blocks come back from saved state: the count may claim more points than the block
  // holds.
  const uint32_t stored = readAt<uint32_t>(block, CurveBlock::kCountOffset);
  const uint32_t size = readAt<uint32_t>(block, kSizeOffset);
  // Worked example: size 84 leaves 48 bytes after offset 36, room for 3 points of 16 bytes; a size
  // below 36 gives 0 instead of wrapping the unsigned subtraction.
  const uint32_t fitting =
      size < CurveBlock::kPointsOffset ? 0 : (size - CurveBlock::kPointsOffset) / CurveBlock::kPointSize;
  // The point area also caps the count at 256, whatever the stored and size words claim.
  return std::min({stored, fitting, static_cast<uint32_t>(CurveBlock::kMaxPoints)});
}

CurvePoint curvePoint(const uint8_t* block, uint32_t i) {
  const size_t at = CurveBlock::kPointsOffset + CurveBlock::kPointSize * i;
  return CurvePoint{readAt<float>(block, at), readAt<float>(block, at + 4), readAt<float>(block, at + 8),
                    block[at + 12]};
}

void writeCurveDefaults(uint8_t* block) {
  const float curvature = std::bit_cast<float>(0xC125C91Du);
  const CurvePoint points[] = {
      {0.0f, 0.0f, 0.0f, kShapeHold},
      {0.4f, 1.0f, 0.0f, kShapeLinear},
      {0.3f, 0.6f, curvature, kShapeExponential},
      {0.3f, 0.6f, 0.0f, kShapeHold},
      {1.0f, 0.0f, curvature, kShapeExponential},
  };
  constexpr uint32_t count = sizeof points / sizeof points[0];
  // The whole point area is zeroed, so the points beyond the five written, and the padding after
  // each point's shape byte, read as zero.
  std::memset(block + CurveBlock::kPointsOffset, 0, CurveBlock::kPointArea);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = CurveBlock::kPointsOffset + CurveBlock::kPointSize * i;
    writeAt(block, at, points[i].duration);
    writeAt(block, at + 4, points[i].level);
    writeAt(block, at + 8, points[i].curvature);
    block[at + 12] = points[i].shape;
  }
  writeAt<uint32_t>(block, CurveBlock::kCountOffset, count);
  // The size word covers exactly the five points: 36 + 16 × 5 = 116, so curvePointCount reads the
  // count back as 5.
  writeAt<uint32_t>(block, kSizeOffset, CurveBlock::kPointsOffset + CurveBlock::kPointSize * count);
  writeAt<uint32_t>(block, 8, 1);
  markInitialised(block);
}

}  // namespace QNT
