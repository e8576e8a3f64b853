#pragma once
// An abstract byte source, so that one parser reads a file on disk or a buffer in
// memory alike. Fixed-width reads are little-endian. A source is used by one thread
// at a time and holds no lock.
#include <cstdint>

#include "ZVK/zvnstring.h"

namespace zelvane {

class VirtualFile {
 public:
  virtual ~VirtualFile();

  virtual bool isOpen() const = 0;
  // Copies up to count bytes; returns how many were copied (fewer at the end).
  virtual uint64_t read(void* destination, uint64_t count) = 0;
  // At the end of the data these yield the bytes that remain over a zero value
  // (0 when none remain) and advance past them.
  virtual uint8_t readU8() = 0;
  virtual uint16_t readU16() = 0;
  virtual uint32_t readU32() = 0;
  virtual bool skip(int64_t delta) = 0;
  virtual bool seek(uint64_t offset) = 0;
  virtual int64_t tell() const = 0;
  virtual uint64_t size() const = 0;
  virtual bool probe() { return true; }

  // The file name without folders; empty for memory sources.
  const zvnstring& getName() const { return name_; }

 protected:
  zvnstring name_;
};

}  // namespace zelvane
