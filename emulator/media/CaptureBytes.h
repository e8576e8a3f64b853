#pragma once
// A bounded view of a whole capture file held in memory, for the importers of outside
// data: every read names its offset and is checked against the size first.
#include <cstdint>

namespace VGM {

struct CaptureBytes {
  const uint8_t* data = nullptr;
  uint64_t size = 0;

  // True when count bytes start at offset and end inside the data.
  bool holds(uint64_t offset, uint64_t count) const {
    return offset <= size && count <= size - offset;
  }
  // The reads below must be preceded by a holds check.
  uint32_t littleEndian(uint64_t offset, int bytes) const {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[offset + static_cast<uint64_t>(i)];
    return value;
  }
  uint32_t bigEndian(uint64_t offset, int bytes) const {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | data[offset + static_cast<uint64_t>(i)];
    return value;
  }
};

}  // namespace VGM
