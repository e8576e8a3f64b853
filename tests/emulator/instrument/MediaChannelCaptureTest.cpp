/*
 * Tests reading a channel's patch, and channel 3's per-operator pitches, back from an OPN2
 * register shadow. captureChannelPatch chooses the port from the channel index.
 * captureChannel3Settings returns false and writes nothing unless bits 7-6 of register 0x27 are
 * set. When they are, it turns each operator's block and fnum into a coarse semitone offset and a
 * fine cent offset from a reference: operator 4 in special mode, the Timer A period in CSM mode.
 * The sentinel values show which fields a capture writes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "PatchTestSupport.h"
#include "instrument/MediaChannelCapture.h"

using patch_test::sentinelPatch;

namespace {

// Frequency register pairs of operators 1-4 in special mode (low, high).
constexpr uint8_t kLow[4] = {0xA9, 0xAA, 0xA8, 0xA2};
// The high register holds the block in bits 5-3 and fnum's top three bits in bits 2-0.
constexpr uint8_t kHigh[4] = {0xAD, 0xAE, 0xAC, 0xA6};

// For example, block 4 with fnum 0x400 writes 0x00 to the low register and 0x24 to the high one.
void setPitch(OPN2_shadow& shadow, int op, int block, int fnum) {
  shadow.regs[0][kLow[op]] = static_cast<uint8_t>(fnum & 0xFF);
  shadow.regs[0][kHigh[op]] = static_cast<uint8_t>(block << 3 | fnum >> 8);
}

// No capture produces these values, so a field that still holds one after a capture was left
// untouched.
OPN2Ch3Settings sentinelSettings() {
  OPN2Ch3Settings s{};
  s.mode = 77;
  for (int k = 0; k < 4; ++k) {
    s.coarse[k] = 500 + k;
    s.fine[k] = 600 + k;
    s.fixed[k] = 700 + k;
  }
  return s;
}

// Channel index 4 reads register 0xB1 on port 1 and index 1 reads it on port 0. 0x3D splits into
// feedback bits 5-3 = 7 and algorithm bits 2-0 = 5.
TEST(MediaChannelCapture, ChannelsFourToSixReadPortOne) {
  OPN2_shadow shadow;
  shadow.regs[1][0xB1] = 0x3D;  // channel 5: feedback 7, algorithm 5
  shadow.regs[0][0xB1] = 0x02;  // channel 2: algorithm 2
  FMPatch patch = sentinelPatch();
  captureChannelPatch(shadow, 4, patch);
  EXPECT_EQ(patch.algorithm, 5);
  EXPECT_EQ(patch.feedback, 7);
  captureChannelPatch(shadow, 1, patch);
  EXPECT_EQ(patch.algorithm, 2);
  EXPECT_EQ(patch.feedback, 0);
}

TEST(MediaChannelCapture, NormalModeLeavesTheSettingsAlone) {
  OPN2_shadow shadow;
  shadow.regs[0][0x27] = 63;
  OPN2Ch3Settings settings = sentinelSettings();
  // 63 leaves bits 7-6 clear: normal mode, false returned, and the sentinels remain.
  EXPECT_FALSE(captureChannel3Settings(shadow, settings));
  EXPECT_EQ(settings.mode, 77);
  EXPECT_EQ(settings.coarse[0], 500);
}

TEST(MediaChannelCapture, SpecialModeGivesOffsetsFromOperatorFour) {
  OPN2_shadow shadow;
  shadow.regs[0][0x27] = 0x40;
  setPitch(shadow, 3, 4, 0x400);  // the reference
  setPitch(shadow, 0, 5, 0x400);  // an octave up
  setPitch(shadow, 1, 3, 0x400);  // an octave down
  // 1216 / 1024 units: 12 x log2 (1.1875) = 2.975 semitones, so 3 and -2 cents.
  setPitch(shadow, 2, 4, 1216);
  OPN2Ch3Settings settings = sentinelSettings();
  ASSERT_TRUE(captureChannel3Settings(shadow, settings));
  EXPECT_EQ(settings.mode, OPN2Ch3Settings::kSpecial);
  // Block 5 against block 4 at the same fnum doubles the frequency, giving +12; block 3 halves it,
  // giving -12. Operator 4, the reference, reads 0.
  const int32_t coarse[4] = {12, -12, 3, 0};
  const int32_t fine[4] = {0, 0, -2, 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(settings.coarse[k], coarse[k]) << "operator " << k + 1;
    EXPECT_EQ(settings.fine[k], fine[k]) << "operator " << k + 1;
    EXPECT_EQ(settings.fixed[k], 700 + k) << "fixed flags are not captured";
  }
}

// A zero fnum on either side gives zero offsets, not the logarithm of zero.
TEST(MediaChannelCapture, SilentOperatorsAndReferencesGiveNoOffset) {
  struct Case {
    const char* what;
    int referenceFnum;  // operator 4
    int otherFnum;      // operators 1-3
    int32_t coarse, fine;
  } cases[] = {
      {"operator without frequency", 0x400, 0, 0, 0},
      {"reference without frequency", 0, 0x400, 0, 0},
      {"both without frequency", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    OPN2_shadow shadow;
    shadow.regs[0][0x27] = 0x40;
    setPitch(shadow, 3, 4, c.referenceFnum);
    for (int k = 0; k < 3; ++k) setPitch(shadow, k, 4, c.otherFnum);
    OPN2Ch3Settings settings = sentinelSettings();
    ASSERT_TRUE(captureChannel3Settings(shadow, settings)) << c.what;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(settings.coarse[k], c.coarse) << c.what;
      EXPECT_EQ(settings.fine[k], c.fine) << c.what;
    }
  }
}

// 216 semitones lies past the ±120 limit, so coarse is clamped to 120 or -120 while fine stays
// within ±100.
TEST(MediaChannelCapture, OffsetsAreHeldToTheParameterRanges) {
  // The lowest and the highest pitch lie 216 semitones apart.
  struct Case {
    int referenceBlock, referenceFnum, otherBlock, otherFnum;
    int32_t coarse;
  } cases[] = {{0, 1, 7, 0x7FF, 120}, {7, 0x7FF, 0, 1, -120}};
  for (const Case& c : cases) {
    OPN2_shadow shadow;
    shadow.regs[0][0x27] = 0x40;
    setPitch(shadow, 3, c.referenceBlock, c.referenceFnum);
    for (int k = 0; k < 3; ++k) setPitch(shadow, k, c.otherBlock, c.otherFnum);
    OPN2Ch3Settings settings = sentinelSettings();
    ASSERT_TRUE(captureChannel3Settings(shadow, settings));
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(settings.coarse[k], c.coarse);
      EXPECT_GE(settings.fine[k], -100);
      EXPECT_LE(settings.fine[k], 100);
    }
  }
}

TEST(MediaChannelCapture, CsmReferenceIsTheTimerPeriod) {
  OPN2_shadow shadow;
  // 0xC0 & 0x80 leaves bit 7 alone set, which is the CSM case.
  shadow.regs[0][0x27] = 0xC0 & 0x80;
  // Timer A period p = (256 - 255) x 4 + 0 = 4, reference log2(1/4) x 12 = -24.
  shadow.regs[0][0x24] = 255;
  // Operator 1 at units 2^21 / 2^4: log2(2^-4) x 12 = -48 semitones, so -24 from it.
  setPitch(shadow, 0, 0, 0);
  shadow.regs[0][kLow[0]] = 0x00;
  shadow.regs[0][kHigh[0]] = static_cast<uint8_t>(7 << 3 | 0x04);  // 0x400 << 7 = 2^17
  OPN2Ch3Settings settings = sentinelSettings();
  ASSERT_TRUE(captureChannel3Settings(shadow, settings));
  EXPECT_EQ(settings.coarse[0], -24);
  EXPECT_EQ(settings.fine[0], 0);
  // Bits 7-6 = 11 are not CSM: special mode, operator 4 the reference.
  shadow.regs[0][0x27] = 0xC0;
  // The same settings object is captured again, now with operator 4 as the reference.
  ASSERT_TRUE(captureChannel3Settings(shadow, settings));
  EXPECT_EQ(settings.mode, OPN2Ch3Settings::kSpecial);
}

}  // namespace
