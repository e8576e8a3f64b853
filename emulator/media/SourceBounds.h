#pragma once
// Bounds of a byte source for parsers of outside data: what is left to read, and a
// skip that also reaches the very end (memory sources refuse to be positioned there).
#include <algorithm>
#include <cstdint>

#include "media/VirtualFile.h"

namespace zelvane {

inline uint64_t bytesLeft(const VirtualFile& source) {
  const int64_t position = source.tell();
  if (position < 0 || static_cast<uint64_t>(position) >= source.size()) return 0;
  return source.size() - static_cast<uint64_t>(position);
}

// Moves over count bytes; false when fewer remain.
inline bool passOver(VirtualFile& source, uint64_t count) {
  if (count == 0) return true;
  if (count > bytesLeft(source)) return false;
  if (source.skip(static_cast<int64_t>(count))) return true;
  uint8_t scratch[256];
  while (count) {
    uint64_t got = source.read(scratch, std::min<uint64_t>(count, sizeof scratch));
    if (got == 0) return false;
    count -= got;
  }
  return true;
}

}  // namespace zelvane
