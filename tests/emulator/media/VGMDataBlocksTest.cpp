#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "VGMBytes.h"
#include "media/VGMX.h"
#include "media/VirtualRAMFile.h"

namespace {

using testing_support::le16;
using testing_support::le32;
using testing_support::vgmBytes;

using Samples = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kTrailer = 0x66;  // the next command after each block

class DataBlocks : public testing::Test {
 protected:
  // Reads one block of the given bytes and checks that exactly those were consumed.
  bool read(uint8_t type, const std::string& block, bool secondChip = false) {
    file_ = block + static_cast<char>(kTrailer);
    zelvane::VirtualRAMFile source(file_.data(), file_.size());
    const size_t before = document.song.dataBlocks.size();
    const bool stored = document.readDataBlock(source, header.data(), type,
                                               static_cast<uint32_t>(block.size()), secondChip);
    const uint64_t expected = stored ? block.size() : 0;
    EXPECT_EQ(static_cast<uint64_t>(source.tell()), expected) << "type " << int(type);
    EXPECT_EQ(document.song.dataBlocks.size(), before + (stored ? 1 : 0));
    return stored;
  }
  const VGMXDataBlock& last() const { return document.song.dataBlocks.back(); }

  // A compressed block: kind, bits per decoded value, bits per packed value, sub-kind,
  // add or start value, then the packed bytes.
  static std::string compressed(int kind, int decodedBits, int packedBits, int subKind,
                                uint16_t addValue, const std::string& packed) {
    return vgmBytes({kind}) + le32(0) + vgmBytes({decodedBits, packedBits, subKind}) +
           le16(addValue) + packed;
  }

  VGM::VGMX document;
  std::array<uint8_t, 0x100> header{};

 private:
  std::string file_;
};

TEST_F(DataBlocks, StreamTypesKeepBytesOrSamples) {
  ASSERT_TRUE(read(0x00, vgmBytes({0x00, 0x80, 0xFF})));
  EXPECT_EQ(last().bytes, (Bytes{0x00, 0x80, 0xFF}));
  EXPECT_EQ(last().samples, (Samples{0, 128, 255}));
  EXPECT_FLOAT_EQ(last().rate, 15734.0f);
  EXPECT_EQ(last().type, 0u);
  EXPECT_EQ(last().size, 0u);

  // OKI ADPCM from signal -2, the low nibble (8: -2) before the high one (0: +2), as
  // the OKIM6258 plays them.
  ASSERT_TRUE(read(0x04, vgmBytes({0x08})));
  EXPECT_EQ(last().samples, (Samples{-64, -32}));
  EXPECT_FLOAT_EQ(last().rate, 0.0f);

  ASSERT_TRUE(read(0x07, vgmBytes({1, 2, 3})));
  EXPECT_EQ(last().bytes, (Bytes{1, 2, 3}));
  EXPECT_TRUE(last().samples.empty());

  // Types without a conversion are consumed and leave an empty block.
  for (uint8_t type : {0x01, 0x02, 0x05, 0x06, 0x08, 0x3F, 0x7F}) {
    ASSERT_TRUE(read(type, vgmBytes({1, 2, 3, 4, 5})));
    EXPECT_EQ(last().type, type);
    EXPECT_TRUE(last().bytes.empty() && last().samples.empty());
  }
}

TEST_F(DataBlocks, PWMDataIsCentredWithAGain) {
  ASSERT_TRUE(read(0x03, le16(0x800) + le16(0x7FF) + le16(0xF000)));  // top bits ignored
  EXPECT_EQ(last().samples, (Samples{-2047, 2048, 1}));               // range 4095, centre -1
  EXPECT_EQ(last().gain, 8);
  EXPECT_FLOAT_EQ(last().rate, 22472.0f);

  ASSERT_TRUE(read(0x03, le16(0x100) + le16(0x100) + "x"));  // one odd byte passed over
  EXPECT_EQ(last().samples, (Samples{0, 0}));
  EXPECT_EQ(last().gain, 1);

  ASSERT_TRUE(read(0x03, ""));
  EXPECT_EQ(static_cast<uint16_t>(last().gain), 0x8000);
}

TEST_F(DataBlocks, ROMAndRAMBlocksKeepTheirPlace) {
  ASSERT_TRUE(read(0x80, le32(0x20000) + le32(0x100) + vgmBytes({0x00, 0x80, 0xFF})));
  EXPECT_EQ(last().size, 0x20000u);
  EXPECT_EQ(last().start, 0x100u);
  EXPECT_EQ(last().bytes, (Bytes{0x00, 0x80, 0xFF}));
  EXPECT_EQ(last().samples, (Samples{-128, 0, 127}));

  ASSERT_TRUE(read(0x81, le32(0x8000) + le32(0x40) + vgmBytes({1, 2})));
  EXPECT_EQ(last().size, 0x8000u);
  EXPECT_EQ(last().start, 0x40u);
  EXPECT_TRUE(last().bytes.empty());

  ASSERT_TRUE(read(0xC2, le16(0x6000) + vgmBytes({1, 2, 3})));
  EXPECT_EQ(last().start, 0x6000u);
  EXPECT_EQ(last().size, 3u);
  EXPECT_EQ(last().bytes, (Bytes{1, 2, 3}));

  ASSERT_TRUE(read(0xC0, le16(0x1234) + vgmBytes({1, 2})));
  EXPECT_EQ(last().start, 0x1234u);
  EXPECT_EQ(last().size, 2u);
  EXPECT_TRUE(last().bytes.empty());

  ASSERT_TRUE(read(0xE1, le32(0x123456) + vgmBytes({1})));
  EXPECT_EQ(last().start, 0x123456u);
  EXPECT_EQ(last().size, 1u);
}

TEST_F(DataBlocks, SizesBelowTheirHeaderAreRefused) {
  struct Case {
    uint8_t type;
    uint32_t size;
  } cases[] = {{0x80, 7}, {0x8B, 0}, {0xBF, 4}, {0xC0, 1}, {0xC2, 0}, {0xE0, 3}, {0xFF, 2}};
  for (const Case& c : cases)
    EXPECT_FALSE(read(c.type, std::string(c.size, '\x01'))) << int(c.type);
  EXPECT_TRUE(read(0xE0, le32(5)));  // exactly the header: no data
  EXPECT_EQ(last().size, 0u);
}

TEST_F(DataBlocks, BitPackedValues) {
  ASSERT_TRUE(read(0x40, compressed(0, 8, 4, 1, 0, vgmBytes({0x12}))));
  EXPECT_EQ(last().samples, (Samples{0x10, 0x20}));
  EXPECT_FLOAT_EQ(last().rate, 22472.0f);
  EXPECT_TRUE(last().bytes.empty());

  ASSERT_TRUE(read(0x40, compressed(0, 8, 3, 0, 0x100, vgmBytes({0b10100111}))));
  EXPECT_EQ(last().samples, (Samples{0x105, 0x101}));  // the last two bits are dropped

  ASSERT_TRUE(read(0x40, compressed(0, 8, 4, 2, 0, vgmBytes({0x12}))));
  EXPECT_EQ(last().samples, (Samples{0, 0}));  // table sub-kind: no table

  // A shift past the 16 output bits leaves the add value.
  ASSERT_TRUE(read(0x40, compressed(0, 20, 1, 1, 5, vgmBytes({0x81}))));
  EXPECT_EQ(last().samples, Samples(8, 5));

  ASSERT_TRUE(read(0x43, compressed(0, 12, 12, 0, 0, vgmBytes({0x10, 0x03, 0x00}))));
  EXPECT_EQ(last().samples, (Samples{-256, 256}));  // 0x100 and 0x300 centred
  EXPECT_EQ(last().gain, 0x8000 / 512);

  ASSERT_TRUE(read(0x44, compressed(0, 8, 4, 1, 0, vgmBytes({0x12}))));
  EXPECT_TRUE(last().samples.empty());  // OKIM6258 base type: not converted
}

TEST_F(DataBlocks, UndecodableCompressedBlocksStayEmpty) {
  struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      {"no bits per packed value", compressed(0, 8, 0, 0, 0, vgmBytes({0x12}))},
      {"packed values above 16 bits", compressed(0, 24, 17, 0, 0, vgmBytes({1, 2, 3, 4, 5}))},
      {"decoded narrower than packed", compressed(0, 4, 8, 1, 0, vgmBytes({0x12}))},
      {"DPCM without a table", compressed(1, 8, 4, 0, 0, vgmBytes({0x12}))},
  };
  for (uint8_t type : {0x40, 0x43}) {
    for (const Case& c : cases) {
      ASSERT_TRUE(read(type, c.block)) << c.name;
      EXPECT_TRUE(last().bytes.empty()) << c.name;
      EXPECT_TRUE(last().samples.empty()) << c.name;
      EXPECT_EQ(last().type, type) << c.name;
    }
  }
}

TEST_F(DataBlocks, CompressedPCMWithoutValuesKeepsItsBytes) {
  const std::string blocks[] = {vgmBytes({0, 0, 0, 0, 0, 8, 4, 1, 0}),  // shorter than its header
                                compressed(0, 8, 4, 1, 0, "")};
  for (const std::string& block : blocks) {
    ASSERT_TRUE(read(0x40, block));
    EXPECT_EQ(last().bytes, Bytes(block.begin(), block.end()));
    EXPECT_EQ(last().samples.size(), block.size());
    EXPECT_FLOAT_EQ(last().rate, 15734.0f);
  }
}

TEST_F(DataBlocks, DPCMFollowsTheDecompressionTable) {
  document.decompressionTable.reset(new uint8_t[4]{1, 0xFF, 2, 0xFE});
  document.decompressionTableEntries = 4;
  ASSERT_TRUE(read(0x40, compressed(1, 16, 2, 0, 100, vgmBytes({0b00011011}))));
  EXPECT_EQ(last().samples, (Samples{101, 100, 102, 100}));
}

// An OKIM6295 ROM of `size` bytes whose phrase 1 plays the ROM bytes [start, end).
std::string okiROM(uint32_t size, uint32_t start, uint32_t end) {
  std::string rom(size, '\0');
  const uint32_t last = end - 1;
  const char entry[6] = {char(start >> 16), char(start >> 8), char(start),
                         char(last >> 16),  char(last >> 8),  char(last)};
  rom.replace(8, 6, entry, 6);
  for (uint32_t at = start; at < end; ++at) rom[at] = '\x08';
  return rom;
}

std::string romBlock(uint32_t romSize, uint32_t offset, const std::string& data) {
  return le32(romSize) + le32(offset) + data;
}

TEST_F(DataBlocks, OKIM6295PhrasesDecodeWhenTheirBytesAreComplete) {
  header[0x98] = 0x40;  // clock 1000000
  header[0x99] = 0x42;
  header[0x9A] = 0x0F;
  const std::string rom = okiROM(0x800, 0x400, 0x402);
  ASSERT_TRUE(read(0x8B, romBlock(0x800, 0, rom)));
  EXPECT_EQ(last().size, 0x800u);
  EXPECT_FLOAT_EQ(last().rate, 1000000.0f / 165.0f);
  ASSERT_EQ(document.okiROMs.size(), 1u);
  const VGMXOKIROM::Phrase& phrase = document.okiROMs[0].phrases[1];
  EXPECT_TRUE(phrase.decoded);
  EXPECT_EQ(phrase.blockIndex, 0u);
  EXPECT_EQ(phrase.sampleStart, 2u);  // after phrase 0
  EXPECT_EQ(phrase.sampleCount, 4u);
  EXPECT_EQ(Samples(last().samples.begin() + 2, last().samples.begin() + 6),
            (Samples{32, 0, 32, 0}));
  EXPECT_TRUE(document.okiROMs[0].headerComplete);
  // An entry of zeros names the first ROM byte: one byte, two samples.
  EXPECT_EQ(document.okiROMs[0].phrases[2].sampleCount, 2u);
  EXPECT_EQ(last().samples.size(), 4u + 127 * 2);
}

TEST_F(DataBlocks, OKIM6295PhrasesAcrossBlocksInEitherOrder) {
  const std::string rom = okiROM(0x800, 0x400, 0x402);
  // Table first, sound later: the later block decodes it at once.
  ASSERT_TRUE(read(0x8B, romBlock(0x800, 0, rom.substr(0, 0x400))));
  EXPECT_FALSE(document.okiROMs[0].phrases[1].decoded);
  ASSERT_TRUE(read(0x8B, romBlock(0x800, 0x400, rom.substr(0x400, 2))));
  EXPECT_TRUE(document.okiROMs[0].phrases[1].decoded);
  EXPECT_EQ(document.okiROMs[0].phrases[1].blockIndex, 1u);
  EXPECT_EQ(document.okiROMs[0].phrases[1].sampleStart, 0u);
  EXPECT_EQ(last().samples.size(), 4u);  // the other phrases came with the table

  // Sound first, table later, on the second chip: the table block decodes it.
  ASSERT_TRUE(read(0x8B, romBlock(0x800, 0x400, rom.substr(0x400, 2)), true));
  EXPECT_TRUE(last().samples.empty());
  ASSERT_TRUE(read(0x8B, romBlock(0x800, 0, rom.substr(0, 0x400)), true));
  ASSERT_EQ(document.okiROMs.size(), 2u);
  EXPECT_EQ(document.okiROMs[1].phrases[1].blockIndex, 3u);
  EXPECT_EQ(document.okiROMs[1].phrases[1].sampleStart, 2u);
  EXPECT_EQ(document.okiROMs[1].phrases[1].sampleCount, 4u);
}

TEST_F(DataBlocks, OKIM6295PhraseCompletedPieceByPiece) {
  const std::string rom = okiROM(0x800, 0x400, 0x404);
  ASSERT_TRUE(read(0x8B, romBlock(0x800, 0, rom.substr(0, 0x400))));
  ASSERT_TRUE(read(0x8B, romBlock(0x800, 0x400, rom.substr(0x400, 1))));
  ASSERT_TRUE(read(0x8B, romBlock(0x800, 0x402, rom.substr(0x402, 2))));
  EXPECT_FALSE(document.okiROMs[0].phrases[1].decoded);  // 0x401 is still missing
  ASSERT_TRUE(read(0x8B, romBlock(0x800, 0x401, rom.substr(0x401, 1))));
  const VGMXOKIROM::Phrase& phrase = document.okiROMs[0].phrases[1];
  EXPECT_TRUE(phrase.decoded);
  EXPECT_EQ(phrase.blockIndex, 3u);
  EXPECT_EQ(phrase.sampleCount, 8u);
  EXPECT_EQ(last().samples, (Samples{32, 0, 32, 0, 32, 0, 32, 0}));
}

TEST_F(DataBlocks, OKIM6295OffsetsStayInsideTheImage) {
  // Offsets and sizes near 4 GiB neither wrap nor grow the image past the phrase space.
  ASSERT_TRUE(read(0x8B, romBlock(0xFFFFFFFF, 0xFFFFFF00, std::string(0x200, '\x11'))));
  ASSERT_EQ(document.okiROMs.size(), 1u);
  EXPECT_EQ(document.okiROMs[0].rom.size(), 1024u);
  EXPECT_TRUE(last().samples.empty());

  // Data beyond the declared ROM size is not stored; phrases past it do not decode.
  const std::string rom = okiROM(0x800, 0x400, 0x402);
  ASSERT_TRUE(read(0x8B, romBlock(0x401, 0, rom)));
  EXPECT_EQ(document.okiROMs[0].rom.size(), 0x401u);
  EXPECT_FALSE(document.okiROMs[0].phrases[1].decoded);
}

}  // namespace
