/*
 * Supplies fixed-value sync and pitch providers whose fields a test sets directly. It also
 * supplies builders that lay out step and curve blocks in byte vectors the way the block readers
 * expect them. FakePitch remembers the manager and voice of its last query. put copies a value's
 * raw bytes to an offset, and curveBlock uses it for the header words and for each 16-byte point.
 */
#pragma once
// Test doubles and block builders for the step-modulator slots and their runtimes.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "instrument/SyncProvider.h"
#include "synth/PitchProvider.h"
#include "synth/StepDataBlocks.h"

namespace synth_test {

class FakeSync : public QNT::SyncProvider {
 public:
  // The free tempo is fixed at 125 and does not follow the tempo field.
  float getFreeTempo() const override { return 125.0f; }
  float getTempo() const override { return tempo; }
  float getPosition() const override { return position; }
  float getBarStart() const override { return barStart; }

  float tempo = 120.0f;
  float position = 0.0f;
  float barStart = 0.0f;
};

class FakePitch : public QNT::PitchProvider {
 public:
  float getFrequency(uint64_t manager, uint64_t voice) override {
    lastManager = manager;
    lastVoice = voice;
    return frequency;
  }
  float frequency = 440.0f;
  // Both fields start at 99, so a test can tell whether getFrequency has run.
  uint64_t lastManager = 99;
  uint64_t lastVoice = 99;
};

// An initialised step block holding the given first steps.
inline std::vector<uint8_t> stepBlock(std::initializer_list<int> steps = {}) {
  // The block starts as 0xAA filler, so every field the defaults own must be overwritten.
  std::vector<uint8_t> block(QNT::StepBlock::kSize, 0xAA);
  QNT::writeStepDefaults(block.data());
  size_t i = 0;
  // Each step is stored as a two's-complement byte, so −5 becomes 0xFB. Only as many steps as
  // given are written, and the caller must not pass more than kStepCount.
  for (int s : steps) block[QNT::StepBlock::kStepsOffset + i++] = static_cast<uint8_t>(static_cast<int8_t>(s));
  return block;
}

template <typename T>
void put(std::vector<uint8_t>& block, size_t offset, T value) {
  // Writes sizeof(T) bytes in host byte order with no bounds check, so offset + sizeof(T) must lie
  // inside the vector.
  std::memcpy(block.data() + offset, &value, sizeof value);
}

// A curve block with the given points; the size word covers them unless given.
inline std::vector<uint8_t> curveBlock(std::initializer_list<QNT::CurvePoint> points) {
  std::vector<uint8_t> block(QNT::CurveBlock::kSize, 0);
  // Only the identifier is set; the flags word and all unused bytes stay zero.
  put<uint32_t>(block, 0, QNT::CurveBlock::kId);
  uint32_t i = 0;
  for (const QNT::CurvePoint& p : points) {
    // Point i starts 16 × i bytes after kPointsOffset. Duration, level and curvature are floats at
    // +0, +4 and +8, the shape byte is at +12, and bytes 13–15 stay zero.
    const size_t at = QNT::CurveBlock::kPointsOffset + 16 * i++;
    put(block, at, p.duration);
    put(block, at + 4, p.level);
    put(block, at + 8, p.curvature);
    block[at + 12] = p.shape;
  }
  put<uint32_t>(block, QNT::CurveBlock::kCountOffset, i);
  // The size word covers exactly the points written; two points give 36 + 32 = 68. This keeps
  // curvePointCount equal to the count word.
  put<uint32_t>(block, 4, 36 + 16 * i);
  return block;
}

}  // namespace synth_test
