/*
 * Checks the operator lookup tables that buildOperatorTables fills into g_operatorTables: the
 * 256-entry log-sine and exponent tables, and the 16-bit waveform table whose bit 15 carries the
 * sign. It also checks waveEntry for each waveform selector, and operatorOutput, which turns a
 * 10-bit phase and an attenuation into a signed sample. The fixture builds the tables once per
 * suite before any test reads them through t. The last test builds from four threads at once and
 * checks that the shared tables still hold the expected first entries.
 */
#include "chips/OPNXTables.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class OperatorTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildOperatorTables(); }
  // This reference is only read after SetUpTestSuite has filled the global tables.
  const OPNXOperatorTables& t = g_operatorTables;
};

struct Row {
  int index;
  uint32_t value;
};

TEST_F(OperatorTables, LogSineRows) {
  const Row rows[] = {{0, 2137}, {1, 1731}, {2, 1543}, {3, 1419}, {64, 352},
                      {128, 127}, {252, 0},  {253, 0},  {254, 0},  {255, 0}};
  for (const Row& r : rows) EXPECT_EQ(t.logSin256[r.index], r.value) << "entry " << r.index;
}

// Entry 0 holds the largest value and entry 255 holds zero, so the table descends as the index
// rises.
TEST_F(OperatorTables, ExponentRowsAreStoredInReverse) {
  const Row rows[] = {{0, 1018}, {1, 1013}, {2, 1007}, {3, 1002},
                      {252, 8},  {253, 6},  {254, 3},  {255, 0}};
  for (const Row& r : rows) EXPECT_EQ(t.exp256[r.index], r.value) << "entry " << r.index;
}

TEST_F(OperatorTables, SineWaveformQuadrantsCarryTheSignInBit15) {
  // Steps 0 to 511 have no sign bit. Steps from 512 onward repeat the first half with 0x8000 set,
  // so step 512 is 34905 = 32768 + 2137, which is entry 0 with the sign. Steps 255 and 256 both
  // reach the quarter-wave peak entry, 0.
  const Row rows[] = {{0, 2137},    {255, 0},     {256, 0},     {511, 2137},
                      {512, 34905}, {767, 32768}, {768, 32768}, {1023, 34905}};
  for (const Row& r : rows) EXPECT_EQ(t.waveTable16[0][r.index], r.value) << "step " << r.index;
}

TEST_F(OperatorTables, OtherWaveformsFollowTheirQuadrantRules) {
  struct Case {
    uint32_t waveform, step, expected;
  };
  const uint32_t silence = 3072;
  const Case cases[] = {
      {1, 600, silence},                          // quadrant 2 of the half sine is silent
      {2, 600, t.logSin256[600 & 255]},           // rectified: no sign
      {3, 300, silence},                          // quarter sine: quadrant 1 silent
      {4, 10, t.logSin256[20]},                   // doubled speed, first half
      {4, 300, t.logSin256[88] | 0x8000},         // d = 44: second quadrant negative
      {4, 200, t.logSin256[511 - 400]},           // d >= 128 folds back
      {5, 300, t.logSin256[88]},
      {6, 700, 0x8000},                           // square: negative zero
      {7, 5, 40},                                 // ramp 8d
      {7, 261, 2048 + 40},
      {7, 512, (8 * 255 + 2048) | 0x8000},
      {8, 0, 2 * 2137},
      {8, 768, 0x8000},                           // -2F at d = 0: F = logSin[255] = 0
      {9, 900, silence},
      {10, 300, (2 * t.logSin256[88]) | 0x8000},
      {11, 300, 2 * t.logSin256[88]},
      {12, 0, silence},
      {15, 1023, silence},
      {0x100, 256, 0},                            // only the low 8 bits select the waveform
  };
  for (const Case& c : cases)
    EXPECT_EQ(waveEntry(c.waveform, c.step), c.expected) << "waveform " << c.waveform << " step "
                                                         << c.step;
  // Every step of waveform 6 in the built table must equal the value waveEntry computes for that
  // step.
  for (uint32_t m = 0; m < 1024; ++m) ASSERT_EQ(t.waveTable16[6][m], waveEntry(6, m));
}

TEST_F(OperatorTables, OperatorOutputExamples) {
  struct Case {
    uint32_t phase;
    int32_t attenuation, expected;
  };
  // Phase 512 gives -25, the negation of phase 0's 25, and phase 768 negates phase 256's peak of
  // 8168.
  const Case cases[] = {
      {256, 0, 8168}, {256, 1, 8080}, {256, 64, 4084}, {256, 1022, 0}, {0, 0, 25},
      {1, 0, 75},     {64, 0, 3150},  {128, 0, 5792},  {512, 0, -25},  {768, 0, -8168},
      {640, 100, -1961}, {256, 831, 1},
      {256 + 1024, 0, 8168},  // bits above the 10-bit phase are ignored
  };
  for (const Case& c : cases)
    EXPECT_EQ(operatorOutput(c.phase, c.attenuation), c.expected)
        << "phase " << c.phase << " attenuation " << c.attenuation;
}

TEST_F(OperatorTables, LargeAttenuationsAreSilentAndLimited) {
  bool soundsBelow = false;
  for (uint32_t phase = 0; phase < 1024; ++phase) {
    // kSilentAttenuation must silence every phase, while one step less must still sound at some
    // phase, so it is the smallest silent value.
    ASSERT_EQ(operatorOutput(phase, kSilentAttenuation), 0) << phase;
    soundsBelow = soundsBelow || operatorOutput(phase, kSilentAttenuation - 1) != 0;
    ASSERT_EQ(operatorOutput(phase, 4095), 0) << phase;
    // 4 x attenuation is limited to 4088, so 1022 and 1023 are the same term.
    ASSERT_EQ(operatorOutput(phase, 1022), operatorOutput(phase, 1023)) << phase;
  }
  EXPECT_TRUE(soundsBelow) << "the least silent attenuation";
}

TEST_F(OperatorTables, OutputIsAnOddSymmetricSine) {
  for (uint32_t m = 0; m < 512; ++m) {
    // The second half-cycle mirrors the first with the opposite sign, and the first half never
    // goes negative.
    ASSERT_EQ(operatorOutput(m + 512, 0), -operatorOutput(m, 0)) << m;
    ASSERT_GE(operatorOutput(m, 0), 0);
  }
  EXPECT_EQ(operatorOutput(255, 0), operatorOutput(256, 0));  // peak of the quarter wave
}

TEST(OperatorTablesBuild, ConcurrentFirstBuildsAgree) {
  std::vector<std::thread> threads;
  // Four threads call the build at once and must leave the same contents as a single build.
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { buildOperatorTables(); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(g_operatorTables.logSin256[0], 2137u);
  EXPECT_EQ(g_operatorTables.exp256[0], 1018u);
}

}  // namespace
