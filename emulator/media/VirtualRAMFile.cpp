// The memory byte source.
#include "media/VirtualRAMFile.h"

#include <algorithm>
#include <cstring>

namespace zelvane {

uint64_t VirtualRAMFile::read(void* destination, uint64_t count) {
  if (!base_ || position_ >= size_) return 0;
  uint64_t n = std::min(count, size_ - position_);
  if (n) std::memcpy(destination, base_ + position_, n);
  position_ += n;
  return n;
}

// Past the end this behaves like the stdio source at end of file: the bytes that
// remain arrive over a zero value and nothing outside the buffer is touched.
uint32_t VirtualRAMFile::readLittleEndian(unsigned bytes) {
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes && base_ && position_ < size_; ++i, ++position_)
    value |= static_cast<uint32_t>(base_[position_]) << (8 * i);
  return value;
}

uint8_t VirtualRAMFile::readU8() { return static_cast<uint8_t>(readLittleEndian(1)); }

uint16_t VirtualRAMFile::readU16() { return static_cast<uint16_t>(readLittleEndian(2)); }

uint32_t VirtualRAMFile::readU32() { return readLittleEndian(4); }

bool VirtualRAMFile::skip(int64_t delta) {
  // A move before the start wraps to a huge offset and is refused by the same test.
  uint64_t target = position_ + static_cast<uint64_t>(delta);
  if (target >= size_) return false;
  position_ = target;
  return true;
}

bool VirtualRAMFile::seek(uint64_t offset) {
  if (offset >= size_) return false;
  position_ = offset;
  return true;
}

}  // namespace zelvane
