#pragma once
// Unaligned little-endian access to fields of an engine data block by byte offset, and
// the offsets of the blocks' fields that the instance reads or writes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/OvkaRecords.h"

namespace acme::blockbytes {

inline uint8_t* bytes(OvkaDataBlock* block) { return reinterpret_cast<uint8_t*>(block); }

template <typename T>
T read(const OvkaDataBlock* block, size_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(block) + offset, sizeof(T));
  return value;
}

template <typename T>
void write(OvkaDataBlock* block, size_t offset, T value) {
  std::memcpy(bytes(block) + offset, &value, sizeof(T));
}

// Shared parameter block.
constexpr size_t kRouteListOffset = 32;  // uint16[2048] host indices
constexpr size_t kSharedValuesOffset = kOvkaSharedValuesOffset;
constexpr size_t kRouteCountOffset = 12320;
constexpr uint32_t kSharedSlots = 2048;
constexpr uint32_t kSharedSize = 32768;
constexpr uint32_t kSharedType = 1000;
constexpr uint32_t kSharedFlags = 8;

// Route text and keyed text blocks.
constexpr size_t kTextOffset = kOvkaBlockTextOffset;
constexpr size_t kTextCapacity = kOvkaBlockTextCapacity;
constexpr size_t kMaxTextLength = kTextCapacity - 1;
constexpr uint32_t kRouteSize = 32768;
constexpr uint32_t kRouteType = 2068;
constexpr uint32_t kRouteFlags = 0x38;
constexpr uint32_t kKeyedSize = 32288;
constexpr uint32_t kKeyedType = 1818;

// Canvas block.
constexpr size_t kCanvasWidthOffset = 40;
constexpr size_t kCanvasHeightOffset = 42;
constexpr size_t kCanvasRedOffset = 44;
constexpr size_t kCanvasGreenOffset = 300;
constexpr size_t kCanvasBlueOffset = 556;
constexpr size_t kCanvasPixelsOffset = 812;
constexpr size_t kCanvasPixelBytes = 640 * 480;
constexpr uint32_t kCanvasSize = 308012;

// Sample-data block.
constexpr size_t kSampleFieldA = 32;
constexpr size_t kSampleFieldB = 48;
constexpr size_t kSampleDataOffset = 704;
constexpr size_t kSampleDataBytes = 523584;

// Media block.
constexpr size_t kMediaPathOffset = kOvkaMediaPathOffset;
constexpr size_t kMediaPathCapacity = kOvkaMediaPathCapacity;

// Flag bits.
constexpr uint32_t kFlagInitialised = 1u << 0;
constexpr uint32_t kFlagText = 1u << 3;
constexpr uint32_t kFlagReady = 1u << 4;
constexpr uint32_t kFlagsChanged = (1u << 4) | (1u << 5);

}  // namespace acme::blockbytes
