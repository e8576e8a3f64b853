#pragma once
// The two data blocks that the engine hands over for the step-modulator slots: step
// sequences (signed 8-bit steps) and multi-segment curves. The engine owns the memory and
// may rewrite it at any time, so fields are read on every use, little-endian and
// unaligned, and a curve's point count is never trusted beyond the block's own size.
#include <cstddef>
#include <cstdint>

namespace QNT {

namespace StepBlock {
constexpr uint32_t kId = 22362;
constexpr size_t kMinimumOffset = 32;
constexpr size_t kMaximumOffset = 34;
constexpr size_t kStepsOffset = 64;
constexpr size_t kStepCount = 16384;
constexpr size_t kSize = kStepsOffset + kStepCount;
}  // namespace StepBlock

namespace CurveBlock {
constexpr uint32_t kId = 50789;
constexpr size_t kCountOffset = 32;
constexpr size_t kPointsOffset = 36;
constexpr size_t kPointSize = 16;
constexpr size_t kPointArea = 4096;
constexpr size_t kMaxPoints = kPointArea / kPointSize;
constexpr size_t kSize = kPointsOffset + kPointArea;
}  // namespace CurveBlock

// Segment shapes of a curve point.
enum CurveShape : uint8_t { kShapeExponential = 10, kShapeStepped = 11, kShapeHold = 254, kShapeLinear = 255 };

struct CurvePoint {
  float duration = 0.0f;  // time units: seconds at the default rate, speed and tempo
  float level = 0.0f;
  float curvature = 0.0f;
  uint8_t shape = kShapeLinear;
};

// One block as the engine attached it, with the mark that route building sets.
struct DataBlockEntry {
  uint8_t* block = nullptr;  // engine memory, not owned; null when the engine gave none
  uint64_t key = 0;
  bool inUse = false;
};

uint32_t blockId(const uint8_t* block);
uint32_t blockFlags(const uint8_t* block);

// Step blocks.
int8_t stepValue(const uint8_t* block, uint64_t position);  // position masked to 0x3FFF
int16_t stepMinimum(const uint8_t* block);
int16_t stepMaximum(const uint8_t* block);
// Zeroed steps, range 0..127, identifier and flags of an initialised block.
void writeStepDefaults(uint8_t* block);

// Curve blocks. The usable count is the stored count limited by the block's size word
// and by the point area.
uint32_t curvePointCount(const uint8_t* block);
// Point i, which the caller keeps below curvePointCount.
CurvePoint curvePoint(const uint8_t* block, uint32_t i);
// The five-point default curve; clears flag bit 0 and sets bit 4.
void writeCurveDefaults(uint8_t* block);

}  // namespace QNT
