#pragma once
// The engine's sample-data block: one bank of 16-bit DAC samples with up to 128 key
// regions. Engine memory, filled by the engine or from a music file's PCM data; the
// instrument only points into it. Every field is little-endian.
#include <cstddef>
#include <cstdint>

#include "plugin/OvkaDataBlock.h"

// Every field falls on its natural alignment, so the layout needs no packing.
struct SampleDataBlock {
  static constexpr uint32_t kId = 47731;
  static constexpr size_t kKeys = 128;
  static constexpr size_t kBlockSize = 524288;
  static constexpr uint32_t kMaxSamples = 261792;
  // The rate of a bank that gives none.
  static constexpr float kDefaultRate = 15734.0f;
  // Key markers.
  static constexpr uint8_t kDefaultStartKey = 1;
  static constexpr uint8_t kDefaultEndKey = 2;
  static constexpr uint8_t kRegionStart = 5;
  static constexpr uint32_t kFormat16Bit = 2;

  OvkaDataBlock header;
  uint32_t sampleCount;           // may claim more than kMaxSamples: readers clamp
  uint32_t sampleRate;            // hertz
  uint8_t reserved[8];
  uint32_t sampleFormat;          // kFormat16Bit once a music file's samples are copied in
  uint8_t reserved2[12];
  uint32_t regionStart[kKeys];    // first sample index of each key's region
  uint8_t keyMarker[kKeys];
  int16_t samples[kMaxSamples];

  // The samples that are really there.
  uint32_t usableSamples() const {
    return sampleCount < kMaxSamples ? sampleCount : kMaxSamples;
  }
};
static_assert(sizeof(SampleDataBlock) == SampleDataBlock::kBlockSize);
static_assert(offsetof(SampleDataBlock, sampleCount) == 32);
static_assert(offsetof(SampleDataBlock, sampleRate) == 36);
static_assert(offsetof(SampleDataBlock, sampleFormat) == 48);
static_assert(offsetof(SampleDataBlock, regionStart) == 64);
static_assert(offsetof(SampleDataBlock, keyMarker) == 576);
static_assert(offsetof(SampleDataBlock, samples) == 704);
