#pragma once
// Builds LHA archives in memory for tests, as published YM files are packed: level-0
// headers and members either stored ("-lh0-") or compressed ("-lh5-"). The -lh5-
// encoder is the smallest that makes a valid stream: literal-only blocks whose literal
// code gives every byte eight bits, so no match is ever searched for.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct LhaMember {
  std::string name;
  std::string data;
  bool compress = true;  // -lh5-; false stores the bytes (-lh0-)
};

namespace lha {

// CRC-16 as LHA computes it (polynomial 0xA001, reflected, starting at 0).
inline uint16_t crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Bits written most significant first, as the -lh5- decoder reads them.
class BitWriter {
 public:
  void put(uint32_t value, int count) {
    for (int bit = count - 1; bit >= 0; --bit) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((value >> bit) & 1));
      if (++filled_ == 8) flushByte();
    }
  }
  std::string finish() {
    while (filled_ != 0) put(0, 1);
    return bytes_;
  }

 private:
  void flushByte() {
    bytes_.push_back(static_cast<char>(current_));
    current_ = 0;
    filled_ = 0;
  }
  std::string bytes_;
  uint8_t current_ = 0;
  int filled_ = 0;
};

// One block per at most 65535 bytes, each:
// - the number of symbols (16 bits);
// - the code-length code: 11 lengths, symbol 0 and symbol 10 one bit each (symbol 10
//   stands for a literal length of 8), the run of zeros after the third length given
//   by its two-bit count;
// - the literal code: 256 lengths, each "symbol 10" (a one bit): every byte value 8 bits,
//   so the code of a byte is the byte itself;
// - the position code: none (count 0, the single position symbol 0);
// - the bytes, 8 bits each.
inline std::string lh5Encode(const std::string& data) {
  BitWriter out;
  for (size_t start = 0; start < data.size(); start += 65535) {
    const size_t count = std::min<size_t>(65535, data.size() - start);
    out.put(static_cast<uint32_t>(count), 16);
    out.put(11, 5);
    out.put(1, 3);  // symbol 0: one bit
    out.put(0, 3);
    out.put(0, 3);
    out.put(3, 2);  // three more zero lengths: symbols 3 to 5
    for (int symbol = 6; symbol < 10; ++symbol) out.put(0, 3);
    out.put(1, 3);  // symbol 10: one bit
    out.put(256, 9);
    for (int literal = 0; literal < 256; ++literal) out.put(1, 1);
    out.put(0, 4);
    out.put(0, 4);
    for (size_t i = start; i < start + count; ++i) out.put(static_cast<uint8_t>(data[i]), 8);
  }
  return out.finish();
}

inline void putLittleEndian(std::string& bytes, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace lha

// A level-0 header per member, then its data, then the closing zero byte.
inline std::string lhaBytes(const std::vector<LhaMember>& members) {
  std::string archive;
  for (const LhaMember& member : members) {
    const std::string packed = member.compress ? lha::lh5Encode(member.data) : member.data;
    std::string header;
    header += member.compress ? "-lh5-" : "-lh0-";
    lha::putLittleEndian(header, static_cast<uint32_t>(packed.size()), 4);
    lha::putLittleEndian(header, static_cast<uint32_t>(member.data.size()), 4);
    lha::putLittleEndian(header, 0x5A210000u, 4);  // a DOS date in 2025, midnight
    header.push_back(0x20);                       // attribute: archive
    header.push_back(0);                          // header level 0
    header.push_back(static_cast<char>(member.name.size()));
    header += member.name;
    lha::putLittleEndian(header, lha::crc16(member.data), 2);
    uint8_t sum = 0;
    for (unsigned char byte : header) sum = static_cast<uint8_t>(sum + byte);
    archive.push_back(static_cast<char>(header.size()));
    archive.push_back(static_cast<char>(sum));
    archive += header;
    archive += packed;
  }
  archive.push_back(0);
  return archive;
}

}  // namespace testing_support
