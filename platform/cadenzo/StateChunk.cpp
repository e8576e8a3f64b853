/*
 * Writes and reads the engine state chunk. encodeState appends the five header words, the value
 * bits and the text in that order. decodeState checks every header word and the exact total length
 * before it copies anything, so a chunk is either taken whole or refused.
 */
#include "StateChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZVK/ByteOrder.h"

namespace cadenzo {

namespace {

using zelvane::littleEndian32;

// Writes the low byte first, so the output is little-endian whatever the machine's byte order.
void put32(std::vector<uint8_t>& out, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

std::vector<uint8_t> encodeState(const EngineState& state) {
  // Text beyond the limit is cut off, and the size word counts only what is written. For example,
  // 300 values and 10 characters give 20 + 1200 + 10 = 1230 bytes.
  const size_t text = std::min(state.matrixText.size(), kMaxMatrixText);
  const size_t size = kStateHeaderSize + 4 * state.values.size() + text;
  std::vector<uint8_t> out;
  out.reserve(size);
  put32(out, kStateMagic);
  put32(out, kStateVersion);
  put32(out, static_cast<uint32_t>(size));
  put32(out, static_cast<uint32_t>(state.values.size()));
  put32(out, static_cast<uint32_t>(text));
  for (float value : state.values) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put32(out, bits);
  }
  out.insert(out.end(), state.matrixText.begin(), state.matrixText.begin() + static_cast<ptrdiff_t>(text));
  return out;
}

bool decodeState(const uint8_t* bytes, size_t size, uint32_t expectedCount, EngineState& state) {
  if (!bytes || size < kStateHeaderSize) return false;
  if (littleEndian32(bytes) != kStateMagic || littleEndian32(bytes + 4) != kStateVersion) return false;
  if (littleEndian32(bytes + 8) != size) return false;
  const uint32_t count = littleEndian32(bytes + 12);
  const uint32_t text = littleEndian32(bytes + 16);
  if (count != expectedCount || text > kMaxMatrixText) return false;
  // This exact-length check keeps every read below inside the given bytes. It is computed in
  // size_t, so a large count cannot wrap in 32 bits.
  if (kStateHeaderSize + 4 * size_t{count} + text != size) return false;
  std::vector<float> values(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t bits = littleEndian32(bytes + kStateHeaderSize + 4 * size_t{i});
    std::memcpy(&values[i], &bits, 4);
    // A NaN or infinite value refuses the whole chunk.
    if (!std::isfinite(values[i])) return false;
  }
  const char* textStart = reinterpret_cast<const char*>(bytes + kStateHeaderSize + 4 * size_t{count});
  std::string matrix(textStart, text);
  // The text is stored without its terminator, so a zero byte inside it refuses the chunk.
  if (matrix.find('\0') != std::string::npos) return false;
  state.values = std::move(values);
  state.matrixText = std::move(matrix);
  return true;
}

}  // namespace cadenzo
