/*
 * Turns a song's PCM data blocks into the DAC bank. It clears the key table, marks regions at the
 * single block's seek offsets or at each block's start, and appends samples up to kMaxSamples. It
 * then sets count, format, header size and the first block's rate.
 */
#include "instrument/SongSampleBank.h"

#include <algorithm>
#include <cmath>

namespace {

// VGM data block type of unsigned 8-bit YM2612 PCM.
constexpr uint32_t kUnsigned8BitPcm = 0;

void startRegion(SampleDataBlock& bank, size_t& regions, uint32_t start) {
  // Regions past the 128th are dropped; regions counts only those marked.
  if (regions >= SampleDataBlock::kKeys) return;
  bank.keyMarker[regions] = SampleDataBlock::kRegionStart;
  bank.regionStart[regions] = start;
  ++regions;
}

// Appends as many samples as the bank has room for; returns the new count.
uint32_t appendSamples(SampleDataBlock& bank, uint32_t count, const std::vector<int16_t>& samples,
                       bool unsigned8Bit) {
  const size_t room = SampleDataBlock::kMaxSamples - count;
  const size_t take = std::min(room, samples.size());
  for (size_t i = 0; i < take; ++i) {
    const int16_t s = samples[i];
    // Unsigned 8-bit samples are centred and scaled: 0 becomes -32768, 128 becomes 0, 255 becomes
    // 32512.
    bank.samples[count + i] = unsigned8Bit ? static_cast<int16_t>((s - 128) * 256) : s;
  }
  return count + static_cast<uint32_t>(take);
}

uint32_t bankRate(float rate) {
  const double rounded = std::floor(static_cast<double>(rate) + 0.5);
  // The negated test also catches NaN; a rate that rounds to 0, such as 0.3, falls back to 15734.
  if (!(rounded >= 1.0 && rounded <= 4294967295.0))
    return static_cast<uint32_t>(SampleDataBlock::kDefaultRate);
  return static_cast<uint32_t>(rounded);
}

}  // namespace

void fillBankFromSong(SampleDataBlock& bank, const std::vector<VGMXDataBlock>& blocks) {
  if (blocks.empty()) return;
  std::fill(std::begin(bank.regionStart), std::end(bank.regionStart), 0u);
  std::fill(std::begin(bank.keyMarker), std::end(bank.keyMarker), uint8_t{0});
  // The first block's type decides the conversion of every block.
  const bool unsigned8Bit = blocks.front().type == kUnsigned8BitPcm;

  size_t regions = 0;
  uint32_t count = 0;
  if (blocks.size() == 1 && !blocks.front().seekOffsets.empty()) {
    for (uint32_t offset : blocks.front().seekOffsets) startRegion(bank, regions, offset);
    count = appendSamples(bank, 0, blocks.front().samples, unsigned8Bit);
  } else {
    const size_t used = std::min(blocks.size(), SampleDataBlock::kKeys);
    for (size_t b = 0; b < used; ++b) {
      // A block reached once the bank is full still gets a region, starting at the final count
      // with no samples.
      startRegion(bank, regions, count);
      count = appendSamples(bank, count, blocks[b].samples, unsigned8Bit);
    }
  }
  bank.sampleCount = count;
  bank.sampleFormat = SampleDataBlock::kFormat16Bit;
  // The header covers up to the last sample: 1000 samples give 704 + 2000 = 2704 bytes.
  bank.header.size = count == 0 ? static_cast<uint32_t>(sizeof(OvkaDataBlock))
                                : static_cast<uint32_t>(offsetof(SampleDataBlock, samples)) + 2 * count;
  bank.sampleRate = bankRate(blocks.front().rate);
}
