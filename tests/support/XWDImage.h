#pragma once
// Reads a screenshot in the X Window Dump format (as xwd writes it) for tests: the header
// fields, then 0xRRGGBB pixels of a TrueColor image of 24 or 32 bits per pixel.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

class XWDImage {
 public:
  // False when the file is missing or not a TrueColor dump of 24 or 32 bits per pixel.
  bool load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes_.size() < 100) return false;
    headerSize_ = field(0);
    width_ = field(4);
    height_ = field(5);
    byteOrder_ = field(7);
    bitsPerPixel_ = field(11);
    bytesPerLine_ = field(12);
    const uint32_t colours = field(19);
    pixelsAt_ = uint64_t(headerSize_) + uint64_t(colours) * 12;
    if (field(13) != 4 /* TrueColor */ || (bitsPerPixel_ != 24 && bitsPerPixel_ != 32)) return false;
    return pixelsAt_ + uint64_t(bytesPerLine_) * height_ <= bytes_.size();
  }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // 0xRRGGBB at (x, y); 0xFFFFFFFF outside the image.
  uint32_t pixel(uint32_t x, uint32_t y) const {
    if (x >= width_ || y >= height_) return 0xFFFFFFFF;
    const size_t at = size_t(pixelsAt_ + uint64_t(y) * bytesPerLine_ + uint64_t(x) * (bitsPerPixel_ / 8));
    uint32_t value = 0;
    for (uint32_t i = 0; i < bitsPerPixel_ / 8; ++i) {
      const uint32_t byte = uint8_t(bytes_[at + i]);
      value |= byteOrder_ == 0 ? byte << (8 * i) : byte << (8 * (bitsPerPixel_ / 8 - 1 - i));
    }
    return value & 0xFFFFFF;
  }

 private:
  // The header is 25 big-endian 32-bit fields.
  uint32_t field(size_t index) const {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes_.data()) + 4 * index;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  }
  std::vector<char> bytes_;
  uint32_t headerSize_ = 0, width_ = 0, height_ = 0, byteOrder_ = 0, bitsPerPixel_ = 0, bytesPerLine_ = 0;
  uint64_t pixelsAt_ = 0;
};

}  // namespace testing_support
