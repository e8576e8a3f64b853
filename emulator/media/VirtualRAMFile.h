#pragma once
// A byte source over a caller's buffer, which the caller keeps alive for the source's
// lifetime and frees afterwards. Reads never pass the end of the buffer.
#include "media/VirtualFile.h"

namespace zelvane {

class VirtualRAMFile : public VirtualFile {
 public:
  VirtualRAMFile(const void* base, uint64_t size)
      : base_(static_cast<const uint8_t*>(base)), size_(size) {}

  bool isOpen() const override { return base_ != nullptr && size_ != 0; }
  uint64_t read(void* destination, uint64_t count) override;
  uint8_t readU8() override;
  uint16_t readU16() override;
  uint32_t readU32() override;
  // Offsets at or past the end are refused and leave the position as it was.
  bool skip(int64_t delta) override;
  bool seek(uint64_t offset) override;
  int64_t tell() const override { return static_cast<int64_t>(position_); }
  uint64_t size() const override { return size_; }

 private:
  uint32_t readLittleEndian(unsigned bytes);

  const uint8_t* base_;
  uint64_t size_;
  uint64_t position_ = 0;
};

// A memory source that keeps the name of the file its bytes were read from, for readers
// that tell formats by the name's extension.
class NamedRAMFile : public VirtualRAMFile {
 public:
  NamedRAMFile(const zvnstring& name, const void* base, uint64_t size) : VirtualRAMFile(base, size) {
    name_ = name;
  }
};

}  // namespace zelvane
