#pragma once
// A byte source over a stdio stream opened read-only. A missing or unreadable file
// leaves isOpen() false; every read then yields nothing.
#include <cstdio>

#include "media/VirtualFile.h"

namespace zelvane {

class ZVNFile : public VirtualFile {
 public:
  explicit ZVNFile(const char* path);
  explicit ZVNFile(const zvnstring& path);
  ~ZVNFile() override;
  ZVNFile(const ZVNFile&) = delete;
  ZVNFile& operator=(const ZVNFile&) = delete;

  bool isOpen() const override { return stream_ != nullptr; }
  uint64_t read(void* destination, uint64_t count) override;
  uint8_t readU8() override;
  uint16_t readU16() override;
  uint32_t readU32() override;
  bool skip(int64_t delta) override;
  bool seek(uint64_t offset) override;
  int64_t tell() const override;
  // Measured once at open; later growth of the file is not followed.
  uint64_t size() const override { return static_cast<uint64_t>(size_); }

  void close();

 private:
  void open(const char* path);
  uint32_t readLittleEndian(unsigned bytes);

  FILE* stream_ = nullptr;
  int64_t size_ = 0;
};

}  // namespace zelvane
