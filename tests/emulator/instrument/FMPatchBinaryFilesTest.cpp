/*
 * Checks FMPatch's reader and writer for 42-byte TFI, and its readers for 49- or 51-byte DMP and
 * 128-byte Y12 images. Each read starts from sentinelPatch, so a field the reader fails to set, or
 * a refused image, shows against the sentinel through cellsOf and fieldsInRange. The files store
 * operator blocks in record order 1, 3, 2, 4, which kFileOrder maps back. Level and envelope bytes
 * come back inverted against their maximum: a level byte b reads as 127-b, a rate as 31-b, and
 * sustain or release as 15-b.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "PatchTestSupport.h"
#include "instrument/FMPatch.h"

using patch_test::cellsOf;
using patch_test::fieldsInRange;
using patch_test::sentinelPatch;

namespace {

using TFIBytes = std::array<uint8_t, 42>;
using Y12Bytes = std::array<uint8_t, 128>;

// Operator block n of the binary files holds record operator kFileOrder[n].
constexpr int kFileOrder[4] = {0, 2, 1, 3};

// Reads over a sentinel patch, so any field readTFI leaves alone keeps its sentinel value.
FMPatch readTFI(const TFIBytes& bytes) {
  FMPatch patch = sentinelPatch();
  patch.readTFI(bytes);
  return patch;
}

// A TFI whose every byte is in range: algorithm 4, feedback 5, and per block n:
// multiple n+1, detune byte 2+n, total level 10n, KS n, AR 3n, D1R 4n, D2R 5n, RR n+2,
// SL n+3, SSG 0 for block 0 else 8+n.
TFIBytes sampleTFI() {
  // Byte 0 is the algorithm and byte 1 the feedback, followed by four 10-byte operator blocks
  // starting at offset 2.
  TFIBytes b{};
  b[0] = 4;
  b[1] = 5;
  for (int n = 0; n < 4; ++n) {
    uint8_t* o = b.data() + 2 + 10 * n;
    const uint8_t u = static_cast<uint8_t>(n);
    // Field order within a block: multiple, detune, total level, key scale, attack, decay, decay
    // 2, release, sustain, SSG-EG.
    const uint8_t block[10] = {static_cast<uint8_t>(u + 1), static_cast<uint8_t>(2 + u),
                               static_cast<uint8_t>(10 * u), u,
                               static_cast<uint8_t>(3 * u), static_cast<uint8_t>(4 * u),
                               static_cast<uint8_t>(5 * u), static_cast<uint8_t>(u + 2),
                               static_cast<uint8_t>(u + 3),
                               static_cast<uint8_t>(n == 0 ? 0 : 8 + n)};
    std::copy(block, block + 10, o);
  }
  return b;
}

}  // namespace

TEST(TFIReader, ReadsEveryFieldInTheFileOperatorOrder) {
  FMPatch patch = readTFI(sampleTFI());
  EXPECT_EQ(patch.algorithm, 4);
  EXPECT_EQ(patch.feedback, 5);
  EXPECT_EQ(patch.vibrato, 0);
  EXPECT_EQ(patch.tremolo, 0);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const FMOperator& op = patch.operators[kFileOrder[n]];
    EXPECT_EQ(op.multiple, n + 1);
    // The detune byte minus 3: for block 2 the byte is 4, which reads as 1.
    EXPECT_EQ(op.detune, n - 1);
    EXPECT_EQ(op.level, 127 - 10 * n);
    EXPECT_EQ(op.keyScaleRate, n);
    EXPECT_EQ(op.attack, 31 - 3 * n);
    EXPECT_EQ(op.decay, 31 - 4 * n);
    EXPECT_EQ(op.decay2, 31 - 5 * n);
    // Release is 15 minus the release byte. For block 1 the byte is 3, giving 12.
    EXPECT_EQ(op.release, 15 - (n + 2));
    EXPECT_EQ(op.sustain, 15 - (n + 3));
    // An SSG byte of 8+n reads as shape n+1, and byte 0 reads as shape 0 (off).
    EXPECT_EQ(op.ssgEnvelope, n == 0 ? 0 : n + 1);
    EXPECT_EQ(op.tremoloOn, 0);
  }
  // Algorithm 4: operators 2 and 4 are the carriers.
  const int velocity[4] = {0, 4, 0, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(patch.operators[i].velocity, velocity[i]) << "operator " << i + 1;
    EXPECT_EQ(patch.operators[i].keyScaleAmp, 0);
  }
  // TFI carries no data for these, so they must keep the sentinel's values.
  EXPECT_EQ(patch.spare, sentinelPatch().spare);
  EXPECT_EQ(patch.operators[0].unused13, sentinelPatch().operators[0].unused13);
}

TEST(TFIReader, MasksAndMapsSingleBytes) {
  struct Case {
    int offset;
    uint8_t byte;
    // Pointers to members let one table cover both channel and operator fields; a null
    // channelField selects operator 1's field.
    int32_t FMPatch::*channelField;  // null: operator 1's field below
    int32_t FMOperator::*operatorField;
    int32_t expected;
  };
  // Worked masks: 0x0C keeps its low three bits as algorithm 4. Detune bytes 0, 3 and 7 read as
  // -3, 0 and 3, and 0x0E also reads as 3. The level byte 0x80 masks to 0 and reads as 127. The
  // attack byte 0xE0 masks to 0 and reads as 31. The SSG byte 0x18 masks to 8 and reads as shape
  // 1.
  const Case cases[] = {
      {0, 0x0C, &FMPatch::algorithm, nullptr, 4},
      {1, 0xFF, &FMPatch::feedback, nullptr, 7},
      {2 + 1, 7, nullptr, &FMOperator::detune, 3},
      {2 + 1, 0, nullptr, &FMOperator::detune, -3},
      {2 + 1, 3, nullptr, &FMOperator::detune, 0},
      {2 + 1, 0x0E, nullptr, &FMOperator::detune, 3},
      {2 + 9, 8, nullptr, &FMOperator::ssgEnvelope, 1},
      {2 + 9, 15, nullptr, &FMOperator::ssgEnvelope, 8},
      {2 + 9, 7, nullptr, &FMOperator::ssgEnvelope, 0},
      {2 + 9, 0x18, nullptr, &FMOperator::ssgEnvelope, 1},
      {2 + 2, 0x80, nullptr, &FMOperator::level, 127},
      {2 + 2, 0x7F, nullptr, &FMOperator::level, 0},
      {2 + 0, 0xF3, nullptr, &FMOperator::multiple, 3},
      {2 + 3, 0xFE, nullptr, &FMOperator::keyScaleRate, 2},
      {2 + 4, 0xE0, nullptr, &FMOperator::attack, 31},
      {2 + 7, 0xF0, nullptr, &FMOperator::release, 15},
      {2 + 8, 0x0F, nullptr, &FMOperator::sustain, 0},
  };
  for (const Case& c : cases) {
    TFIBytes bytes = sampleTFI();
    bytes[static_cast<size_t>(c.offset)] = c.byte;
    FMPatch patch = readTFI(bytes);
    int32_t got = c.channelField ? patch.*c.channelField : patch.operators[0].*c.operatorField;
    EXPECT_EQ(got, c.expected) << "offset " << c.offset << " byte " << int{c.byte};
  }
}

// Shape 1 was read from byte 8, so writing it must give back byte 8, not 1.
TEST(TFIWriter, WritesSSGShapeOneAsEight) {
  TFIBytes bytes = sampleTFI();
  bytes[2 + 9] = 8;
  std::vector<uint8_t> written;
  ASSERT_TRUE(readTFI(bytes).writeTFI(written));
  ASSERT_EQ(written.size(), 42u);
  EXPECT_EQ(written[2 + 9], 8);
}

// Every byte value that the reader keeps whole comes back unchanged, one byte at a time.
TEST(TFIWriter, ReadThenWriteIsByteIdenticalForEveryInRangeByte) {
  // The in-range test depends on offset: offsets 0 and 1 allow 0 to 7. Within a block, (offset-2)
  // mod 10 picks the field, and detune allows only 0 to 6. The SSG byte allows 0 or 8 to 15, the
  // values that survive a read unchanged.
  auto inRange = [](int offset, int value) {
    if (offset < 2) return value <= 7;
    switch ((offset - 2) % 10) {
      case 0: return value <= 15;
      case 1: return value <= 6;
      case 2: return value <= 127;
      case 3: return value <= 3;
      case 4: case 5: case 6: return value <= 31;
      case 7: case 8: return value <= 15;
      default: return value == 0 || (value >= 8 && value <= 15);
    }
  };
  int checked = 0;
  for (int offset = 0; offset < 42; ++offset) {
    for (int value = 0; value < 256; ++value) {
      if (!inRange(offset, value)) continue;
      TFIBytes bytes = sampleTFI();
      bytes[static_cast<size_t>(offset)] = static_cast<uint8_t>(value);
      std::vector<uint8_t> written;
      readTFI(bytes).writeTFI(written);
      ASSERT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), written)
          << "offset " << offset << " value " << value;
      ++checked;
    }
  }
  // At least 42×4 values must have been checked, so the round-trip loop cannot pass while doing
  // nothing.
  EXPECT_GT(checked, 42 * 4);
}

// writeTFI must resize the vector to 42 and overwrite it, whatever size and 0xAA contents it had
// before.
TEST(TFIWriter, MakesTheVectorExactly42Bytes) {
  FMPatch patch = readTFI(sampleTFI());
  for (size_t size : {size_t{0}, size_t{41}, size_t{42}, size_t{500}}) {
    std::vector<uint8_t> bytes(size, 0xAA);
    EXPECT_TRUE(patch.writeTFI(bytes));
    EXPECT_EQ(bytes.size(), 42u);
    std::vector<uint8_t> fresh;
    patch.writeTFI(fresh);
    EXPECT_EQ(bytes, fresh) << "nothing of the old contents stays, size " << size;
  }
}

// Out-of-range fields are written by their low eight bits: algorithm 0x1FF gives 0xFF. A level of
// 200 gives 127-200 = -73, stored as byte 183. Detune -4 plus 3 gives -1, stored as 0xFF.
TEST(TFIWriter, WritesTheLowBitsOfOutOfRangeFields) {
  FMPatch patch{};
  patch.algorithm = 0x1FF;
  patch.operators[0].level = 200;  // 127 - 200 = -73
  patch.operators[0].detune = -4;  // -1
  std::vector<uint8_t> bytes;
  patch.writeTFI(bytes);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[2 + 2], static_cast<uint8_t>(-73));
  EXPECT_EQ(bytes[2 + 1], 0xFF);
}

// Whatever the bytes, every field the reader sets lands in its range.
TEST(TFIReader, KeepsFieldsInRangeForAnyBytes) {
  // Fills with 0x00, 0xFF, the top bit alone, the low seven bits and alternating bits.
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x7F}, uint8_t{0x55}}) {
    TFIBytes bytes;
    bytes.fill(fill);
    EXPECT_TRUE(fieldsInRange(readTFI(bytes))) << "fill " << int{fill};
  }
}

// --- DMP ----------------------------------------------------------------------------

namespace {

// A DMP image: header bytes, then vibrato 5, feedback 6, algorithm 7, tremolo 2 and
// four operator blocks whose SSG-EG byte is 9 (shape 2) and block n has multiple n+1.
std::vector<uint8_t> dmpImage(std::vector<uint8_t> header) {
  // The header is followed by vibrato, feedback, algorithm and tremolo, then 4 blocks of 11 bytes.
  // A 3-byte header makes 3+4+44 = 51 bytes; a 1-byte header makes 49.
  std::vector<uint8_t> bytes = std::move(header);
  for (uint8_t b : {5, 6, 7, 2}) bytes.push_back(b);
  for (int n = 0; n < 4; ++n) {
    const uint8_t u = static_cast<uint8_t>(n);
    // Block order here differs from TFI: multiple, total level, attack, decay, sustain, release,
    // AM, key scale, detune, decay 2, SSG-EG.
    const uint8_t block[11] = {static_cast<uint8_t>(u + 1), static_cast<uint8_t>(20 + u),
                               static_cast<uint8_t>(1 + u), static_cast<uint8_t>(2 + u),
                               static_cast<uint8_t>(3 + u), static_cast<uint8_t>(4 + u),
                               static_cast<uint8_t>(n & 1), static_cast<uint8_t>(3 - u),
                               static_cast<uint8_t>(u), static_cast<uint8_t>(5 + u), 9};
    bytes.insert(bytes.end(), block, block + 11);
  }
  return bytes;
}

std::vector<uint8_t> dmp51(uint8_t version, uint8_t system, uint8_t mode) {
  return dmpImage({version, system, mode});
}

}  // namespace

TEST(DMPReader, ReadsEveryFieldOfA51ByteImage) {
  std::vector<uint8_t> bytes = dmp51(11, 2, 1);
  ASSERT_EQ(bytes.size(), 51u);
  FMPatch patch = sentinelPatch();
  ASSERT_TRUE(patch.readDMP(bytes.data(), bytes.size()));
  EXPECT_EQ(patch.vibrato, 5);
  EXPECT_EQ(patch.feedback, 6);
  EXPECT_EQ(patch.algorithm, 7);
  EXPECT_EQ(patch.tremolo, 2);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const FMOperator& op = patch.operators[kFileOrder[n]];
    EXPECT_EQ(op.multiple, n + 1);
    EXPECT_EQ(op.level, 127 - (20 + n));
    EXPECT_EQ(op.attack, 31 - (1 + n));
    EXPECT_EQ(op.decay, 31 - (2 + n));
    EXPECT_EQ(op.sustain, 15 - (3 + n));
    EXPECT_EQ(op.release, 15 - (4 + n));
    EXPECT_EQ(op.tremoloOn, n & 1);
    EXPECT_EQ(op.keyScaleRate, 3 - n);
    // The detune byte for block n is n, so it reads as n-3, the same byte-minus-3 mapping as TFI.
    EXPECT_EQ(op.detune, n - 3);
    EXPECT_EQ(op.decay2, 31 - (5 + n));
    EXPECT_EQ(op.ssgEnvelope, 2);
    EXPECT_EQ(op.velocity, 4) << "algorithm 7: every operator is a carrier";
    EXPECT_EQ(op.keyScaleAmp, 0);
  }
}

TEST(DMPReader, MasksOutOfRangeBytes) {
  // Every operator byte is 0xFF, the maximum for each field before masking. The SSG byte 0xFF
  // keeps its low four bits, 15, and reads as shape 8.
  std::vector<uint8_t> bytes(51, 0xFF);
  bytes[0] = 11;
  bytes[1] = 2;
  bytes[2] = 1;
  FMPatch patch = sentinelPatch();
  ASSERT_TRUE(patch.readDMP(bytes.data(), bytes.size()));
  EXPECT_TRUE(fieldsInRange(patch));
  EXPECT_EQ(patch.operators[0].detune, 3) << "detune byte 7 reads as 3, as in TFI";
  EXPECT_EQ(patch.operators[0].ssgEnvelope, 8);
}

TEST(DMPReader, AcceptsVersionsSystemsAndModesAsTheFormatDefines) {
  // WithSSG and WithoutSSG separate accepted images by whether the SSG byte 9 was read as shape 2
  // or left at 0.
  enum Result { Refused, WithSSG, WithoutSSG };
  struct Case {
    uint8_t version, system, mode;
    Result result;
  };
  const Case cases[] = {
      {0, 0, 0, WithSSG},      {8, 5, 7, WithSSG},      {9, 1, 0, WithSSG},
      {9, 1, 1, WithoutSSG},   {9, 1, 5, WithoutSSG},   {9, 2, 1, WithoutSSG},
      {9, 0, 0, Refused},      {9, 2, 2, Refused},      {10, 1, 0, WithSSG},
      {10, 1, 7, WithSSG},     {10, 2, 0, WithSSG},     {10, 4, 1, Refused},
      {11, 2, 1, WithSSG},     {11, 2, 0, Refused},     {11, 8, 0, WithoutSSG},
      {11, 8, 1, WithoutSSG},  {11, 5, 1, WithoutSSG},  {11, 3, 0, Refused},
      {11, 1, 0, Refused},     {255, 2, 1, WithSSG},    {255, 7, 2, Refused},
      // YM2413 (OPLL) voices, alone, on the Master System's FM unit and the NES's VRC7,
      // with or without the unit's flag: two operators on fixed waves, no four-operator
      // patch. Versions before 11 name no system and are read as before.
      {11, 0x13, 1, Refused},  {11, 0x43, 1, Refused},  {11, 0x46, 1, Refused},
      {11, 0x03, 1, Refused},  {11, 0x06, 1, Refused},  {12, 0x06, 1, Refused},
      {11, 0x06, 0, Refused},  {10, 0x13, 0, WithSSG},  {10, 0x03, 0, WithSSG},
      {9, 0x06, 1, WithoutSSG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << int{c.version} << " system "
                                    << int{c.system} << " mode " << int{c.mode});
    std::vector<uint8_t> bytes = dmp51(c.version, c.system, c.mode);
    FMPatch patch = sentinelPatch();
    bool accepted = patch.readDMP(bytes.data(), bytes.size());
    EXPECT_EQ(accepted, c.result != Refused);
    // A refused image must leave every cell of the sentinel in place; an accepted one is checked
    // only through operator 1's SSG shape.
    if (c.result == Refused)
      EXPECT_EQ(cellsOf(patch), cellsOf(sentinelPatch())) << "a refused image changes nothing";
    else
      EXPECT_EQ(patch.operators[0].ssgEnvelope, c.result == WithSSG ? 2 : 0);
  }
}

// With a one-byte header, the image is accepted only when that byte is 0; with 1 it is refused and
// the patch left untouched.
TEST(DMPReader, Reads49ByteImagesOnlyWhenTheFirstByteIsZero) {
  std::vector<uint8_t> bytes = dmpImage({0});
  ASSERT_EQ(bytes.size(), 49u);
  FMPatch patch = sentinelPatch();
  ASSERT_TRUE(patch.readDMP(bytes.data(), bytes.size()));
  EXPECT_EQ(patch.vibrato, 5);
  EXPECT_EQ(patch.feedback, 6);
  EXPECT_EQ(patch.algorithm, 7);
  EXPECT_EQ(patch.tremolo, 2);
  EXPECT_EQ(patch.operators[kFileOrder[3]].multiple, 4);
  EXPECT_EQ(patch.operators[0].ssgEnvelope, 2);

  bytes[0] = 1;
  FMPatch refused = sentinelPatch();
  EXPECT_FALSE(refused.readDMP(bytes.data(), bytes.size()));
  EXPECT_EQ(cellsOf(refused), cellsOf(sentinelPatch()));
}

// Only 49 and 51 bytes are accepted, so every nearby size and 200 must be refused. A null pointer
// with a valid size is also refused, leaving the patch unchanged.
TEST(DMPReader, RefusesOtherSizesAndNoBytes) {
  std::vector<uint8_t> big = dmp51(11, 2, 1);
  big.resize(200, 0);
  for (size_t size : {size_t{0}, size_t{1}, size_t{42}, size_t{48}, size_t{50}, size_t{52},
                      size_t{200}}) {
    FMPatch patch = sentinelPatch();
    EXPECT_FALSE(patch.readDMP(big.data(), size)) << "size " << size;
    EXPECT_EQ(cellsOf(patch), cellsOf(sentinelPatch()));
  }
  FMPatch patch = sentinelPatch();
  EXPECT_FALSE(patch.readDMP(nullptr, 51));
  EXPECT_EQ(cellsOf(patch), cellsOf(sentinelPatch()));
}

// --- Y12 ----------------------------------------------------------------------------

TEST(Y12Reader, ReadsTheRegisterImagesOfEachOperatorGroup) {
  // Each operator group takes 16 bytes at offset 16n, and only its first 7 are read. Byte 64 holds
  // algorithm and byte 65 feedback; the remaining bytes are filled with 0xEE and 0xFF to show they
  // are ignored.
  Y12Bytes bytes{};
  for (int n = 0; n < 4; ++n) {
    uint8_t* g = bytes.data() + 16 * n;
    const uint8_t u = static_cast<uint8_t>(n);
    g[0] = static_cast<uint8_t>((4 + n) << 4 | (n + 2));  // DT 4-7: 0, -1, -2, -3
    g[1] = static_cast<uint8_t>(30 + u);                   // TL
    g[2] = static_cast<uint8_t>(u << 6 | (10 + u));        // KS, AR
    g[3] = static_cast<uint8_t>((n & 1) << 7 | (12 + u));  // AM, D1R
    g[4] = static_cast<uint8_t>(14 + u);                   // D2R
    g[5] = static_cast<uint8_t>((n + 1) << 4 | (5 + u));   // SL, RR
    g[6] = static_cast<uint8_t>(n == 0 ? 3 : 8 + n);       // SSG-EG
    for (int k = 7; k < 16; ++k) g[k] = 0xFF;              // not read
  }
  // 0xFC keeps its low three bits, 4; 0x0B keeps its low three bits, 3.
  bytes[64] = 0xFC;  // algorithm 4
  bytes[65] = 0x0B;  // feedback 3
  for (size_t k = 66; k < 128; ++k) bytes[k] = 0xEE;
  FMPatch patch = sentinelPatch();
  patch.readY12(bytes);
  EXPECT_EQ(patch.algorithm, 4);
  EXPECT_EQ(patch.feedback, 3);
  EXPECT_EQ(patch.vibrato, 0);
  EXPECT_EQ(patch.tremolo, 0);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const FMOperator& op = patch.operators[kFileOrder[n]];
    EXPECT_EQ(op.multiple, n + 2);
    // Register detune values 4 to 7 are read as 0, -1, -2 and -3.
    EXPECT_EQ(op.detune, -n);
    EXPECT_EQ(op.level, 127 - (30 + n));
    EXPECT_EQ(op.keyScaleRate, n);
    EXPECT_EQ(op.attack, 31 - (10 + n));
    EXPECT_EQ(op.tremoloOn, n & 1);
    EXPECT_EQ(op.decay, 31 - (12 + n));
    EXPECT_EQ(op.decay2, 31 - (14 + n));
    EXPECT_EQ(op.sustain, 15 - (n + 1));
    EXPECT_EQ(op.release, 15 - (5 + n));
    // Group 0's SSG byte 3 lacks bit 3 and reads as shape 0. Bytes 8+n read as shape n+1.
    EXPECT_EQ(op.ssgEnvelope, n == 0 ? 0 : n + 1);
  }
  const int velocity[4] = {0, 4, 0, 4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(patch.operators[i].velocity, velocity[i]);
}

TEST(Y12Reader, MapsDetuneRegisterBitsToSignedDetune) {
  // Register values 0 to 3 read as themselves. Values 4 to 7 read as the negative of the value
  // minus 4, so 6 gives -2.
  const int32_t expected[8] = {0, 1, 2, 3, 0, -1, -2, -3};
  for (int d = 0; d < 8; ++d) {
    Y12Bytes bytes{};
    bytes[0] = static_cast<uint8_t>(d << 4 | 0x80);  // bit 7 is not part of detune
    FMPatch patch{};
    patch.readY12(bytes);
    EXPECT_EQ(patch.operators[0].detune, expected[d]) << "register detune " << d;
  }
}

TEST(Y12Reader, KeepsFieldsInRangeForAnyBytes) {
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x7F}}) {
    Y12Bytes bytes;
    bytes.fill(fill);
    FMPatch patch = sentinelPatch();
    patch.readY12(bytes);
    EXPECT_TRUE(fieldsInRange(patch)) << "fill " << int{fill};
  }
}
