// The stdio byte source.
#include "media/ZVNFile.h"

#include <cstdint>

#include "ZVK/PlatformTools.h"

namespace zelvane {

ZVNFile::ZVNFile(const char* path) { open(path ? path : ""); }

ZVNFile::ZVNFile(const zvnstring& path) { open(path.c_str()); }

ZVNFile::~ZVNFile() { close(); }

void ZVNFile::open(const char* path) {
  stream_ = openRegularFileStream(path, "rb");
  // A failed open leaves stream_ null, so isOpen() is false, size_ stays 0 and every read returns
  // nothing.
  if (!stream_) return;
  if (fseeko(stream_, 0, SEEK_END) == 0) {
    off_t end = ftello(stream_);
    // ftello gives -1 on failure; that and an empty file both leave the size at 0.
    size_ = end > 0 ? static_cast<int64_t>(end) : 0;
  }
  // Measuring the size moved to the end, so the stream is put back at byte 0 before any read.
  fseeko(stream_, 0, SEEK_SET);
  name_ = getFileName(path);
}

void ZVNFile::close() {
  if (stream_) fclose(stream_);
  stream_ = nullptr;
}

uint64_t ZVNFile::read(void* destination, uint64_t count) {
  if (!stream_ || count == 0) return 0;
  return fread(destination, 1, count, stream_);
}

// Reads byte by byte so that a short read leaves exactly the bytes that arrived over
// zero, in little-endian order whatever the host.
uint32_t ZVNFile::readLittleEndian(unsigned bytes) {
  uint8_t raw[4] = {};
  uint64_t got = read(raw, bytes);
  uint32_t value = 0;
  // Byte i lands at bits 8i: the bytes 0x34 0x12 give 0x1234.
  for (uint64_t i = 0; i < got; ++i) value |= static_cast<uint32_t>(raw[i]) << (8 * i);
  return value;
}

uint8_t ZVNFile::readU8() { return static_cast<uint8_t>(readLittleEndian(1)); }

uint16_t ZVNFile::readU16() { return static_cast<uint16_t>(readLittleEndian(2)); }

uint32_t ZVNFile::readU32() { return readLittleEndian(4); }

bool ZVNFile::skip(int64_t delta) {
  return stream_ && fseeko(stream_, static_cast<off_t>(delta), SEEK_CUR) == 0;
}

bool ZVNFile::seek(uint64_t offset) {
  // Offsets above INT64_MAX are refused rather than turning negative in the signed offset.
  if (!stream_ || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// A closed source reports 0, and a failed ftello passes through as -1.
int64_t ZVNFile::tell() const { return stream_ ? static_cast<int64_t>(ftello(stream_)) : 0; }

}  // namespace zelvane
