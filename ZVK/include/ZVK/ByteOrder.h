#pragma once
// Fixed-width fields of files and records, read in the byte order their format states,
// whatever the processor's. Any thread.
#include <cstdint>

namespace zelvane {

// The unsigned 32-bit little-endian value of the four bytes at `bytes`.
constexpr uint32_t littleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace zelvane
