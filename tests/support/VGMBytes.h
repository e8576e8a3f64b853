#pragma once
// Builds VGM files for tests and benchmarks: a header of a chosen size with the
// version, clocks and the offsets filled in from what follows it (commands, an
// optional "Gd3 " tag), and the loop point at a chosen command.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

inline std::string vgmBytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value & 0xFF));
  return bytes;
}

inline std::string le16(uint32_t value) { return vgmBytes({int(value), int(value >> 8)}); }

inline std::string le32(uint32_t value) {
  return vgmBytes({int(value), int(value >> 8), int(value >> 16), int(value >> 24)});
}

// The text block of a "Gd3 " tag: each text in UTF-16LE followed by a 0 code unit.
inline std::string gd3Texts(const std::vector<std::u16string>& texts) {
  std::string block;
  for (const std::u16string& text : texts) {
    for (char16_t unit : text) block += le16(unit);
    block += le16(0);
  }
  return block;
}

class VGMBuilder {
 public:
  // headerSize 0x40 leaves the data offset 0 (commands at 0x40).
  explicit VGMBuilder(uint32_t version, uint32_t headerSize = 0x100) : header_(headerSize, '\0') {
    header_.replace(0, 4, "Vgm ");
    set32(0x08, version);
    if (headerSize != 0x40) set32(0x34, headerSize - 0x34);
  }

  VGMBuilder& set32(size_t offset, uint32_t value) {
    if (header_.size() < offset + 4) header_.resize(offset + 4, '\0');
    header_.replace(offset, 4, le32(value));
    return *this;
  }
  VGMBuilder& set8(size_t offset, uint8_t value) {
    header_[offset] = static_cast<char>(value);
    return *this;
  }
  VGMBuilder& commands(const std::string& bytes) {
    commands_ += bytes;
    return *this;
  }
  // The loop point is the next command appended.
  VGMBuilder& loopHere(uint32_t loopSamples) {
    loopAt_ = static_cast<int64_t>(commands_.size());
    loopSamples_ = loopSamples;
    return *this;
  }
  VGMBuilder& totalSamples(uint32_t samples) { return set32(0x18, samples); }
  // A "Gd3 " tag after the commands holding this text block.
  VGMBuilder& gd3(const std::string& textBlock) {
    gd3_ = textBlock;
    return *this;
  }
  // Zero bytes after everything else, so that short files reach a size.
  VGMBuilder& padTo(size_t size) {
    padTo_ = size;
    return *this;
  }

  std::string bytes() const {
    std::string header = header_;
    auto put32 = [&header](size_t offset, uint32_t value) {
      header.replace(offset, 4, le32(value));
    };
    if (loopAt_ >= 0) {
      put32(0x1C, static_cast<uint32_t>(header.size() + loopAt_ - 0x1C));
      put32(0x20, loopSamples_);
    }
    std::string file = header + commands_;
    if (!gd3_.empty()) {
      put32(0x14, static_cast<uint32_t>(file.size() - 0x14));
      file = header + commands_ + "Gd3 " + le32(0x100) + le32(static_cast<uint32_t>(gd3_.size())) +
             gd3_;
    }
    if (file.size() < padTo_) file.resize(padTo_, '\0');
    file.replace(0x04, 4, le32(static_cast<uint32_t>(file.size() - 4)));
    return file;
  }

 private:
  std::string header_;
  std::string commands_;
  std::string gd3_;
  int64_t loopAt_ = -1;
  uint32_t loopSamples_ = 0;
  size_t padTo_ = 0;
};

// A song one frame (735 samples) long: the header clocks at their offsets, then the
// commands.
inline std::string vgmSong(std::initializer_list<std::pair<size_t, uint32_t>> clocks,
                           std::initializer_list<int> commands) {
  VGMBuilder builder(0x171);
  for (const auto& [offset, clock] : clocks) builder.set32(offset, clock);
  builder.totalSamples(735);
  return builder.commands(vgmBytes(commands)).bytes();
}

}  // namespace testing_support
