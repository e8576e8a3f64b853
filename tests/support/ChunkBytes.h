#pragma once
// Builds the bytes of chunk files (IFF, RIFF and relatives) for tests: a chunk is an
// identifier, a size field and data, padded to even where the format pads.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

struct ChunkStyle {
  bool bigEndian = true;
  bool pad = true;
  int sizeBytes = 4;
};

constexpr ChunkStyle kIffStyle{true, true, 4};
constexpr ChunkStyle kRiffStyle{false, true, 4};

inline std::string sizeField(uint64_t size, const ChunkStyle& style) {
  std::string bytes(static_cast<size_t>(style.sizeBytes), '\0');
  for (int i = 0; i < style.sizeBytes; ++i) {
    int shift = style.bigEndian ? 8 * (style.sizeBytes - 1 - i) : 8 * i;
    bytes[static_cast<size_t>(i)] = static_cast<char>((size >> shift) & 0xFF);
  }
  return bytes;
}

// A chunk whose size field holds the data length (or `declaredSize` when given).
inline std::string chunk(const std::string& id, const std::string& data,
                         const ChunkStyle& style = kIffStyle, int64_t declaredSize = -1) {
  uint64_t size = declaredSize >= 0 ? static_cast<uint64_t>(declaredSize) : data.size();
  std::string bytes = id + sizeField(size, style) + data;
  if (style.pad && (data.size() & 1)) bytes += '\0';
  return bytes;
}

// A group chunk: identifier, size, four-character type, then the children.
inline std::string group(const std::string& id, const std::string& type,
                         const std::string& children, const ChunkStyle& style = kIffStyle) {
  return chunk(id, type + children, style);
}

inline std::string floatBytes(const std::vector<float>& values) {
  std::string bytes(values.size() * sizeof(float), '\0');
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

}  // namespace testing_support
