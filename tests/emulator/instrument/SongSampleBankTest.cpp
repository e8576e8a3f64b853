/*
 * Checks how fillBankFromSong packs a song's sample blocks into a bank, one after another. Each
 * block, or each seek position of a lone block, starts a region marked on the next key, and the
 * key after the last region is cleared. The rate is rounded to the nearest integer and falls back
 * to 15734 when it is zero, rounds to zero, or is negative, NaN or huge. Filling stops at the
 * bank's sample room and 128 keys, and an empty block list leaves the bank unchanged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "instrument/SongSampleBank.h"

namespace {

// A song data block; a rate of 0 is left for the fill to replace with its default.
VGMXDataBlock block(uint32_t type, std::vector<int16_t> samples, float rate = 0.0f) {
  VGMXDataBlock b;
  b.type = type;
  b.samples = std::move(samples);
  b.rate = rate;
  return b;
}

// A bank full of leftovers, so that every field the fill must set shows.
std::unique_ptr<SampleDataBlock> usedBank() {
  auto bank = std::make_unique<SampleDataBlock>();
  for (size_t k = 0; k < SampleDataBlock::kKeys; ++k) {
    bank->regionStart[k] = 999;
    bank->keyMarker[k] = 1;
  }
  bank->sampleCount = 77;
  bank->sampleRate = 1;
  return bank;
}

TEST(SongSampleBank, EachBlockBecomesARegion) {
  auto bank = usedBank();
  fillBankFromSong(*bank, {block(3, {1, 2, 3}, 22472.4f), block(3, {4, 5}), block(3, {6})});
  // Blocks of 3, 2 and 1 samples pack to 6, so their regions start at 0, 3 and 5.
  EXPECT_EQ(bank->sampleCount, 6u);
  const int16_t expected[] = {1, 2, 3, 4, 5, 6};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(bank->samples[i], expected[i]);
  const uint32_t starts[] = {0, 3, 5};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(bank->keyMarker[k], SampleDataBlock::kRegionStart);
    EXPECT_EQ(bank->regionStart[k], starts[k]);
  }
  // The key after the last region loses its leftover marker and start.
  EXPECT_EQ(bank->keyMarker[3], 0);
  EXPECT_EQ(bank->regionStart[3], 0u);
  // 22472.4 rounds down to 22472.
  EXPECT_EQ(bank->sampleRate, 22472u);
  EXPECT_EQ(bank->sampleFormat, SampleDataBlock::kFormat16Bit);
  // 704 plus 2 bytes for each of the 6 samples.
  EXPECT_EQ(bank->header.size, 704u + 12u);
}

TEST(SongSampleBank, OneBlockWithSeekPositionsHasARegionPerPosition) {
  auto bank = usedBank();
  VGMXDataBlock only = block(0, {128, 255, 0, 129}, 15734.0f);
  // The positions come out sorted as regions 1 and 3, and no region is made at 0.
  only.seekOffsets = {3, 1};
  fillBankFromSong(*bank, {only});
  EXPECT_EQ(bank->regionStart[0], 1u);
  EXPECT_EQ(bank->regionStart[1], 3u);
  EXPECT_EQ(bank->keyMarker[1], SampleDataBlock::kRegionStart);
  EXPECT_EQ(bank->keyMarker[2], 0);
  // Unsigned 8-bit PCM becomes signed 16-bit.
  const int16_t expected[] = {0, 127 * 256, -128 * 256, 256};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(bank->samples[i], expected[i]);
}

TEST(SongSampleBank, RegionsAndSamplesStopAtTheBanksRoom) {
  auto bank = usedBank();
  std::vector<VGMXDataBlock> blocks(200, block(3, {7}));
  // The first block leaves 100 samples of room, which the next 100 one-sample blocks fill exactly.
  blocks[0].samples.assign(SampleDataBlock::kMaxSamples - 100, 1);
  fillBankFromSong(*bank, blocks);
  EXPECT_EQ(bank->sampleCount, SampleDataBlock::kMaxSamples - 100 + 100);
  // Blocks past the room still get regions, all starting at the end of the samples, up to key 127.
  EXPECT_EQ(bank->regionStart[127], SampleDataBlock::kMaxSamples);
  EXPECT_EQ(bank->header.size, 704u + 2u * SampleDataBlock::kMaxSamples);

  VGMXDataBlock many = block(3, {});
  for (uint32_t p = 0; p < 300; ++p) many.seekOffsets.insert(p);
  many.samples.assign(SampleDataBlock::kMaxSamples + 5000, 2);
  // A second fill replaces the first; of 300 positions only the first 128 become regions, and the
  // samples are cut at the room.
  fillBankFromSong(*bank, {many});
  EXPECT_EQ(bank->sampleCount, SampleDataBlock::kMaxSamples);
  EXPECT_EQ(bank->regionStart[127], 127u);
}

TEST(SongSampleBank, RateFallsBackToTheDefault) {
  struct Case {
    float rate;
    uint32_t expected;
  } cases[] = {{0.0f, 15734}, {0.4f, 15734}, {-8000.0f, 15734}, {44099.5f, 44100},
               {std::numeric_limits<float>::quiet_NaN(), 15734}, {1e12f, 15734}};
  for (const Case& c : cases) {
    auto bank = usedBank();
    fillBankFromSong(*bank, {block(3, {1}, c.rate)});
    EXPECT_EQ(bank->sampleRate, c.expected) << c.rate;
  }
}

TEST(SongSampleBank, EmptyBlocksLeaveAHeaderOnlyBank) {
  auto bank = usedBank();
  fillBankFromSong(*bank, {block(3, {})});
  EXPECT_EQ(bank->sampleCount, 0u);
  // Without samples the header is 32 bytes rather than 704.
  EXPECT_EQ(bank->header.size, 32u);
  auto untouched = usedBank();
  // No blocks at all, so the leftovers stay.
  fillBankFromSong(*untouched, {});
  EXPECT_EQ(untouched->sampleCount, 77u);
  EXPECT_EQ(untouched->regionStart[0], 999u);
}

}  // namespace
