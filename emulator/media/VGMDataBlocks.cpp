// VGM data blocks read into the song's data blocks: PCM streams, compressed streams,
// sample ROM images (with the OKIM6295 phrase table) and RAM writes.
#include <algorithm>
#include <cstring>

#include "media/OKIADPCM.h"
#include "media/SourceBounds.h"
#include "media/VGMX.h"
#include "media/VirtualFile.h"
#include "media/VirtualRAMFile.h"

using zelvane::passOver;

namespace VGM {

namespace {

constexpr float kYM2612PCMRate = 15734.0f;
constexpr float kPWMRate = 22472.0f;
// OKIM6295 phrase addresses are 20 bits wide, so no ROM byte beyond this is ever read.
constexpr uint64_t kOKIM6295AddressSpace = 0x100000;
constexpr uint32_t kOKIM6295HeaderBytes = 1024;
constexpr uint32_t kCompressionHeaderBytes = 10;

// Bytes of the fields that precede the data of a block type.
uint32_t headerBytesOf(uint8_t type) {
  if (type >= 0xE0) return 4;
  if (type >= 0xC0) return 2;
  if (type >= 0x80) return 8;
  return 0;
}

std::vector<uint8_t> readBytes(zelvane::VirtualFile& source, uint32_t count) {
  std::vector<uint8_t> bytes(count);
  bytes.resize(source.read(bytes.data(), count));
  return bytes;
}

void storeAsYM2612PCM(VGMXDataBlock& block, std::vector<uint8_t> data) {
  block.bytes = std::move(data);
  block.samples.assign(block.bytes.begin(), block.bytes.end());
  block.rate = kYM2612PCMRate;
}

// Centres the values and picks the gain that brings the range up to full scale.
void normalisePWM(std::vector<int16_t>& samples, int16_t& gain) {
  if (samples.empty()) {
    gain = static_cast<int16_t>(0x8000);
    return;
  }
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  const int32_t lo = *low;
  const int32_t range = *high - lo;
  const int32_t centre = lo + range / 2;
  for (int16_t& sample : samples) sample = static_cast<int16_t>(sample - centre);
  int32_t power = 0;
  if (range > 0)
    for (power = 1; power < range; power <<= 1) {
    }
  gain = static_cast<int16_t>(power ? 0x8000 / power : 1);
}

bool allWritten(const std::vector<bool>& written, uint64_t from, uint64_t to) {
  for (uint64_t i = from; i < to; ++i)
    if (!written[i]) return false;
  return true;
}

// The same for a phrase's sound, resuming where the last look stopped: bytes never
// become unwritten, so a ROM of tiny blocks is not scanned again per block.
bool phraseWritten(VGMXOKIROM& image, uint32_t phrase, uint64_t start, uint64_t end) {
  auto& [runStart, runEnd] = image.writtenRun[phrase];
  if (runStart != start || runEnd < start) runStart = runEnd = start;
  while (runEnd < end && image.written[runEnd]) ++runEnd;
  return runEnd >= end;
}

// Reads values of `bits` bits, most significant bit first.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool read(unsigned bits, uint32_t& value) {
    while (held_ < bits) {
      if (next_ == bytes_.size()) return false;  // an incomplete last value is dropped
      buffer_ = (buffer_ << 8) | bytes_[next_++];
      held_ += 8;
    }
    held_ -= bits;
    value = static_cast<uint32_t>((buffer_ >> held_) & ((1u << bits) - 1));
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t next_ = 0;
  uint64_t buffer_ = 0;
  unsigned held_ = 0;
};

}  // namespace

bool VGMX::readDataBlock(zelvane::VirtualFile& source, const uint8_t* header, uint8_t type,
                         uint32_t size, bool secondChip) {
  // A size below its own header would leave a data length of about 4 GiB.
  const uint32_t headerBytes = headerBytesOf(type);
  if (size < headerBytes) return false;
  const uint32_t length = size - headerBytes;
  const uint32_t index = static_cast<uint32_t>(song.dataBlocks.size());
  song.dataBlocks.emplace_back();
  VGMXDataBlock& block = song.dataBlocks.back();
  block.type = type;

  if (type == 0x00) {
    storeAsYM2612PCM(block, readBytes(source, length));
  } else if (type == 0x03) {
    std::vector<uint8_t> data = readBytes(source, length);
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      const int32_t word = (data[i] | (data[i + 1] << 8)) & 0x0FFF;
      block.samples.push_back(static_cast<int16_t>((word ^ 0x800) - 0x800));
    }
    normalisePWM(block.samples, block.gain);
    block.rate = kPWMRate;
  } else if (type == 0x04) {
    std::vector<uint8_t> data = readBytes(source, length);
    decodeOKIADPCM(data.data(), data.size(), -2, NibbleOrder::kLowFirst, block.samples);
  } else if (type == 0x07) {
    block.bytes = readBytes(source, length);
  } else if (type >= 0x40 && type <= 0x7E) {
    std::vector<uint8_t> data = readBytes(source, length);
    zelvane::VirtualRAMFile compressed(data.data(), data.size());
    std::vector<uint16_t> decoded;
    const bool decodable =
        decompressDataBlock(compressed, static_cast<uint32_t>(data.size()), decoded);
    const int baseType = type & 0x3F;
    // Compressed bytes that cannot be decoded would only be noise as PCM: such a block
    // stays empty.
    if (decodable && baseType == 0 && decoded.empty()) {
      storeAsYM2612PCM(block, std::move(data));
    } else if (decodable && (baseType == 0 || baseType == 3)) {
      block.samples.assign(decoded.begin(), decoded.end());
      if (baseType == 3) normalisePWM(block.samples, block.gain);
      block.rate = kPWMRate;
    }
  } else if (type >= 0x80 && type <= 0xBF) {
    block.size = source.readU32();
    block.start = source.readU32();
    if (type == 0x80) {
      block.bytes = readBytes(source, length);
      for (uint8_t byte : block.bytes) block.samples.push_back(static_cast<int16_t>(byte - 128));
    } else if (type == 0x8B) {
      uint32_t clock;
      std::memcpy(&clock, header + 0x98, sizeof clock);
      block.rate =
          static_cast<float>(clock & 0x3FFFFFFF) / ((clock & 0x80000000u) ? 132.0f : 165.0f);
      std::vector<uint8_t> data = readBytes(source, length);
      storeOKIM6295Block(block, index, data.data(), static_cast<uint32_t>(data.size()), secondChip);
    } else {
      passOver(source, length);
    }
  } else if (type >= 0xC0) {
    block.start = type >= 0xE0 ? source.readU32() : source.readU16();
    block.size = length;
    if (type == 0xC2)
      block.bytes = readBytes(source, length);
    else
      passOver(source, length);
  } else {
    passOver(source, length);  // kept empty so that block indices stay those of the file
  }
  return true;
}

bool VGMX::decompressDataBlock(zelvane::VirtualFile& source, uint32_t size,
                               std::vector<uint16_t>& output) {
  if (size < kCompressionHeaderBytes) {
    passOver(source, size);
    return true;
  }
  uint8_t head[kCompressionHeaderBytes] = {};
  source.read(head, sizeof head);
  std::vector<uint8_t> packed = readBytes(source, size - kCompressionHeaderBytes);
  const uint8_t kind = head[0];
  const unsigned decodedBits = head[5];
  const unsigned packedBits = head[6];
  const uint8_t subKind = head[7];
  const uint16_t addOrStart = static_cast<uint16_t>(head[8] | (head[9] << 8));

  // Values of no bits would never end; wider ones than the output are no stream we know.
  if (packedBits == 0 || packedBits > 16) return false;
  if (kind == 0 && decodedBits < packedBits) return false;
  if (kind == 1 && (!decompressionTable || decompressionTableEntries == 0)) return false;

  BitReader reader(packed);
  uint16_t running = addOrStart;
  for (uint32_t x; reader.read(packedBits, x);) {
    uint16_t value = 0;
    if (kind == 0) {
      const unsigned shift = decodedBits - packedBits;
      if (subKind == 0)
        value = static_cast<uint16_t>(x + addOrStart);
      else if (subKind == 1)
        value = static_cast<uint16_t>((shift < 16 ? x << shift : 0) + addOrStart);
    } else if (kind == 1) {
      const int8_t step =
          static_cast<int8_t>(decompressionTable[x & (decompressionTableEntries - 1)]);
      running = static_cast<uint16_t>(running + step);
      value = running;
    }
    output.push_back(value);
  }
  return true;
}

void VGMX::storeOKIM6295Block(VGMXDataBlock& block, uint32_t blockIndex, const uint8_t* data,
                              uint32_t length, bool secondChip) {
  const size_t imageIndex = secondChip ? 1 : 0;
  if (okiROMs.size() <= imageIndex) okiROMs.resize(imageIndex + 1);
  VGMXOKIROM& image = okiROMs[imageIndex];

  // In 64 bits and within the declared ROM size, so that no offset wraps or writes
  // outside the image.
  const uint64_t offset = block.start;
  const uint64_t blockEnd = offset + length;
  const uint64_t romSize = std::min<uint64_t>(block.size, kOKIM6295AddressSpace);
  const uint64_t storedEnd = std::max(offset, std::min(blockEnd, romSize));
  const uint64_t needed =
      std::max<uint64_t>(offset < storedEnd ? storedEnd : 0, kOKIM6295HeaderBytes);
  if (image.rom.size() < needed) {
    image.rom.resize(needed, 0);
    image.written.resize(needed, false);
  }
  for (uint64_t at = offset; at < storedEnd; ++at) {
    image.rom[at] = data[at - offset];
    image.written[at] = true;
  }
  if (offset == 0 && storedEnd >= kOKIM6295HeaderBytes) image.headerComplete = true;

  const std::vector<uint8_t>& rom = image.rom;
  for (uint32_t p = 0; p < image.phrases.size(); ++p) {
    VGMXOKIROM::Phrase& phrase = image.phrases[p];
    const uint64_t entry = 8ull * p;
    if (phrase.decoded) continue;
    if (!image.headerComplete && !allWritten(image.written, entry, entry + 8)) continue;
    const uint64_t start = ((rom[entry] & 0x0Fu) << 16) | (rom[entry + 1] << 8) | rom[entry + 2];
    const uint64_t end =
        (((rom[entry + 3] & 0x0Fu) << 16) | (rom[entry + 4] << 8) | rom[entry + 5]) + 1;
    if (end > romSize || end > image.written.size() || start >= end) continue;
    bool decode;
    if (offset < kOKIM6295HeaderBytes) {
      decode = phraseWritten(image, p, start, end);
    } else {
      if (start >= blockEnd || offset >= end) continue;
      decode = (start >= offset && end <= blockEnd) || phraseWritten(image, p, start, end);
    }
    if (!decode) continue;
    phrase.decoded = true;
    phrase.blockIndex = blockIndex;
    phrase.sampleStart = static_cast<uint32_t>(block.samples.size());
    phrase.sampleCount = static_cast<uint32_t>(2 * (end - start));
    decodeOKIADPCM(rom.data() + start, end - start, 0, NibbleOrder::kHighFirst, block.samples);
  }
}

}  // namespace VGM
