/*
 * Checks how FMPatch::fromRegisters turns a 256-byte register port into the patch of one channel.
 * Each register sits at its base plus the channel plus the operator's offset. Capture starts from
 * the sentinel patch, so any field the reader leaves alone keeps a value the tests can recognise.
 * One test decodes every operator field of a channel surrounded by 0xFF bytes; the other checks
 * how carrier levels are raised while modulator levels stay as they are.
 */
#include <gtest/gtest.h>

#include <array>

#include "PatchTestSupport.h"
#include "instrument/FMPatch.h"

using patch_test::cellsOf;
using patch_test::sentinelPatch;

namespace {

using Port = std::array<uint8_t, 256>;
// Register offsets of operators 1-4. Operator 2 sits at +8 and operator 3 at +4, so register order
// is not operator order.
constexpr int kOffset[4] = {0, 8, 4, 12};

// A port whose total levels for the given channel are tl[0..3] (operators 1-4).
Port portWithLevels(int channel, int algorithm, const std::array<uint8_t, 4>& tl) {
  Port port{};
  port[static_cast<size_t>(0xB0 + channel)] = static_cast<uint8_t>(algorithm);
  for (int i = 0; i < 4; ++i) port[static_cast<size_t>(0x40 + kOffset[i] + channel)] = tl[i];
  return port;
}

FMPatch capture(const Port& port, int channel) {
  FMPatch patch = sentinelPatch();
  patch.fromRegisters(port, channel);
  return patch;
}

}  // namespace

TEST(CaptureFromRegisters, ReadsEveryOperatorFieldOfTheChannel) {
  const int channel = 2;
  Port port;
  port.fill(0xFF);  // the other channels' registers must not leak in
  auto set = [&](int reg, uint8_t value) { port[static_cast<size_t>(reg + channel)] = value; };
  set(0xB0, 0x3D);  // feedback 7, algorithm 5
  set(0xB4, 0xF6);  // pan bits, tremolo 3, vibrato 6
  const uint8_t dtMul[4] = {0x71, 0x12, 0x4F, 0x30};
  const uint8_t ksAr[4] = {0xC5, 0x00, 0x5F, 0x81};
  const uint8_t amD1r[4] = {0x83, 0x1F, 0x00, 0x90};
  const uint8_t d2r[4] = {0x04, 0xFF, 0x10, 0x00};
  const uint8_t slRr[4] = {0x3A, 0xF0, 0x0F, 0x00};
  const uint8_t ssg[4] = {0x0B, 0x05, 0x08, 0xFF};
  for (int i = 0; i < 4; ++i) {
    set(0x30 + kOffset[i], dtMul[i]);
    set(0x40 + kOffset[i], 0x7F);  // every level 0: the carriers are boosted
    set(0x50 + kOffset[i], ksAr[i]);
    set(0x60 + kOffset[i], amD1r[i]);
    set(0x70 + kOffset[i], d2r[i]);
    set(0x80 + kOffset[i], slRr[i]);
    set(0x90 + kOffset[i], ssg[i]);
  }
  FMPatch patch = capture(port, channel);
  EXPECT_EQ(patch.algorithm, 5);
  EXPECT_EQ(patch.feedback, 7);
  EXPECT_EQ(patch.tremolo, 3);
  EXPECT_EQ(patch.vibrato, 6);

  // Worked decode: dtMul 0x71 gives multiple 1 and detune field 7, which reads as -3. 0x4F gives
  // multiple 15 and field 4, which reads as 0.
  const int32_t multiple[4] = {1, 2, 15, 0}, detune[4] = {-3, 1, 0, 3};
  // ksAr 0xC5 gives key scale 3 and rate 5, which is stored inverted as attack 31 - 5 = 26. Decay
  // and decay2 are also 31 minus the low five bits, so 0x90 gives 31 - 16 = 15.
  const int32_t ksr[4] = {3, 0, 1, 2}, attack[4] = {26, 31, 0, 30};
  const int32_t decay[4] = {28, 0, 31, 15}, decay2[4] = {27, 0, 15, 31};
  // Both nibbles of slRr are inverted against 15: 0x3A gives sustain 15 - 3 = 12 and release 15 -
  // 10 = 5.
  const int32_t sustain[4] = {12, 0, 15, 15}, release[4] = {5, 15, 0, 15};
  // The SSG shape is 0 while bit 3 is clear (0x05); otherwise it is the low three bits plus 1, so
  // 0x0B gives 4 and 0xFF gives 8.
  const int32_t shape[4] = {4, 0, 1, 8};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "operator " << i + 1);
    const FMOperator& op = patch.operators[i];
    const bool carrier = i > 0;  // algorithm 5
    EXPECT_EQ(op.multiple, multiple[i]);
    EXPECT_EQ(op.detune, detune[i]);
    EXPECT_EQ(op.keyScaleRate, ksr[i]);
    EXPECT_EQ(op.attack, attack[i]);
    EXPECT_EQ(op.decay, decay[i]);
    EXPECT_EQ(op.decay2, decay2[i]);
    EXPECT_EQ(op.sustain, sustain[i]);
    EXPECT_EQ(op.release, release[i]);
    EXPECT_EQ(op.ssgEnvelope, shape[i]);
    EXPECT_EQ(op.tremoloOn, 0) << "the AM bit is not captured";
    EXPECT_EQ(op.keyScaleAmp, 0);
    EXPECT_EQ(op.velocity, carrier ? 4 : 0);
    // Silent carriers rise together (the sum of nothing counts as 1: +96); modulators stay.
    EXPECT_EQ(op.level, carrier ? 96 : 0);
  }
  // Capture does not write spare or unused13, so they keep their sentinel values.
  EXPECT_EQ(patch.spare, sentinelPatch().spare);
  EXPECT_EQ(patch.operators[0].unused13, sentinelPatch().operators[0].unused13);
}

// The carriers rise together by the same number of steps until their summed amplitude
// estimate is near full scale, never past the loudest carrier's level 127.
TEST(CaptureFromRegisters, BoostsQuietCarriersOnly) {
  struct Case {
    const char* what;
    int algorithm;
    std::array<uint8_t, 4> totalLevels;
    std::array<int32_t, 4> levels;
  };
  // Levels start at 127 minus the total level. In the second case operator 4, algorithm 0's only
  // carrier, reads 127 - 32 = 95 and rises by 32 to 127, while the modulators stay at 111, 0 and
  // 63.
  const Case cases[] = {
      {"four loud carriers: no boost", 7, {0, 0, 0, 0}, {127, 127, 127, 127}},
      {"one carrier at 95 rises by 32", 0, {0x10, 0x7F, 0x40, 0x20}, {111, 0, 63, 127}},
      {"one carrier at 127: no boost", 0, {0x7F, 0x7F, 0x7F, 0x00}, {0, 0, 0, 127}},
      {"two carriers at 111 rise by 8", 4, {0x00, 0x10, 0x00, 0x10}, {127, 119, 127, 119}},
      {"four carriers at 103 rise by 8", 7, {24, 24, 24, 24}, {111, 111, 111, 111}},
      {"a loud carrier keeps the quiet one down", 4, {0x7F, 0x00, 0x7F, 0x7F}, {0, 127, 0, 0}},
      {"carrier at 120 rises to 127", 0, {0, 0, 0, 7}, {127, 127, 127, 127}},
      {"silent carrier rises by 96", 0, {0, 0, 0, 0x7F}, {127, 127, 127, 96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each of channels 0-2 must read its own registers, so a wrong channel offset shows up as
    // wrong levels.
    for (int channel = 0; channel < 3; ++channel) {
      FMPatch patch = capture(portWithLevels(channel, c.algorithm, c.totalLevels), channel);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(patch.operators[i].level, c.levels[i]) << i + 1;
    }
  }
}
