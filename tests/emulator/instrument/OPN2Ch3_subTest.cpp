/*
 * Drives a channel-3 FM voice against a recording writer and checks the register writes it makes
 * in normal, special (one frequency per operator) and CSM modes. The fixture owns the shadow
 * registers, patch, pan and settings the voice is built over. writerFor rebuilds the voice with a
 * chosen mode. The voice reads those members through the pointers it was given, so a test can
 * change settings after building it. Each test compares the recorded writes, or the ones in a
 * register range, with exact lists of port-0 writes.
 */
#include "instrument/OPN2Ch3_sub.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RecordingChips.h"

namespace {

using instrument_test::RecordingWriter;
using instrument_test::RegisterWrite;
using Writes = std::vector<RegisterWrite>;

// The FM clock handed to setClock: 48/7 of the chip rate 1118607.8125.
constexpr float kNtscFmClock = static_cast<float>(1118607.8125 * 48 / 7);
// Chip index carried by every recorded write; port0 builds expected writes with it on port 0.
constexpr uint64_t kChip = 2;

RegisterWrite port0(uint8_t reg, uint8_t value) { return {kChip, reg, value, 0}; }

class OPN2Ch3SubTest : public testing::Test {
 protected:
  OPN2Ch3SubTest() {
    // Every operator gets level 127 and the patch algorithm 7, so each test starts from the same
    // known patch.
    for (FMOperator& op : patch.operators) op.level = 127;
    patch.algorithm = 7;
  }
  // Sets the mode before building the voice and replaces any earlier one, so a loop can call it
  // again with fresh state; the new voice points at the fixture's members and sees later changes
  // to them.
  OPN2Ch3_sub& writerFor(int32_t mode) {
    settings.mode = mode;
    sub = std::make_unique<OPN2Ch3_sub>(&writer, kChip, &shadow, &patch, &pan, &settings);
    return *sub;
  }
  // Keeps the recorded writes whose register lies in [first, last], in write order.
  Writes writesBetween(uint8_t first, uint8_t last) const {
    Writes found;
    for (const RegisterWrite& w : writer.writes)
      if (w.reg >= first && w.reg <= last) found.push_back(w);
    return found;
  }

  RecordingWriter writer;
  OPN2_shadow shadow;
  FMPatch patch{};
  int32_t pan = 0;
  OPN2Ch3Settings settings{};
  std::unique_ptr<OPN2Ch3_sub> sub;
};

TEST_F(OPN2Ch3SubTest, NormalModeWritesTheChannelFrequency) {
  OPN2Ch3_sub& s = writerFor(OPN2Ch3Settings::kNormal);
  settings.coarse[3] = 12;  // ignored outside special mode
  s.setClock(kNtscFmClock);
  s.setFrequency(440.0f);
  // Only CSM mode writes the timer A registers 0x24-0x25.
  EXPECT_EQ(writesBetween(0x24, 0x25), Writes{});
  // High byte first: 0xA6 = 0x24 holds block 4 in bits 5-3 and F-number bits 10-8 equal to 4, so
  // with 0xA2 = 0x3B the F-number is 4 x 256 + 59 = 1083 for 440 Hz.
  EXPECT_EQ(writesBetween(0xA0, 0xAF), (Writes{port0(0xA6, 0x24), port0(0xA2, 0x3B)}));
}

TEST_F(OPN2Ch3SubTest, WithoutSettingsTheChannelIsNormal) {
  // A null settings pointer leaves the voice in normal mode.
  OPN2Ch3_sub s(&writer, kChip, &shadow, &patch, &pan, nullptr);
  EXPECT_EQ(s.mode(), OPN2Ch3Settings::kNormal);
  s.setClock(kNtscFmClock);
  ASSERT_TRUE(s.syncPatch());
  s.noteStart(69, 1.0f);
  // 0xF2 on register 0x28 keys on all four operators of channel index 2, and it is the last write
  // noteStart makes.
  EXPECT_EQ(writer.writes.back(), port0(0x28, 0xF2));
}

TEST_F(OPN2Ch3SubTest, SpecialModeGivesEachOperatorItsFrequency) {
  OPN2Ch3_sub& s = writerFor(OPN2Ch3Settings::kSpecial);
  settings.coarse[0] = 12;   // operator 1 an octave up
  settings.coarse[1] = -12;  // operator 2 an octave down
  settings.coarse[2] = 12;   // operator 3 fixed at middle C, an octave up
  settings.fixed[2] = 1;
  settings.coarse[3] = 7;  // operator 4 a fifth and a quarter tone up
  settings.fine[3] = 50;
  for (FMOperator& op : patch.operators) op.keyScaleAmp = 64;
  s.setClock(kNtscFmClock);
  s.setAmplitude(1.0f);
  s.setLevel(1.0f);
  // setFrequency writes both the frequencies and the key-scaled levels. Clearing first keeps the
  // writes from setAmplitude and setLevel out of the list.
  writer.writes.clear();
  s.setFrequency(440.0f);
  // Pairs go high byte then low, operators 1 to 4 on 0xAD/0xA9, 0xAE/0xAA, 0xAC/0xA8, 0xA6/0xA2.
  // Operators 1 and 2 keep F-number 1083 and move to blocks 5 and 3. Operator 3 ignores 440 Hz and
  // gets 0x508 = 1288 at block 4. Operator 4 gets 0x686 = 1670, about 1083 x 2^(7.5/12).
  EXPECT_EQ(writesBetween(0xA0, 0xAF), (Writes{port0(0xAD, 0x2C), port0(0xA9, 0x3B),
                                               port0(0xAE, 0x1C), port0(0xAA, 0x3B),
                                               port0(0xAC, 0x25), port0(0xA8, 0x08),
                                               port0(0xA6, 0x26), port0(0xA2, 0x86)}));
  // A key code is block x 1024 + F-number - 1024; operator 1 gives 5 x 1024 + 59 = 5179.
  const int32_t keyCodes[4] = {5 * 1024 + 1083 - 1024, 3 * 1024 + 1083 - 1024,
                               4 * 1024 + 1288 - 1024, 4 * 1024 + 1670 - 1024};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // The shadowed level register at 0x42 plus the operator offset holds keyCode x keyScaleAmp /
    // 6400 in integer math: 5179 x 64 / 6400 = 51 for operator 1.
    EXPECT_EQ(s.keyCode(k), keyCodes[k]);
    // Key scaling reads each operator's own pitch.
    EXPECT_EQ(shadow.regs[0][0x42 + FMPatch::kOperatorRegisterOffsets[k]], keyCodes[k] * 64 / 6400);
  }
  EXPECT_EQ(writesBetween(0x24, 0x25), Writes{}) << "no timer outside CSM mode";
}

TEST_F(OPN2Ch3SubTest, CsmModeSetsTimerAToTheNotePeriod) {
  struct Case {
    double period;  // FM samples per note period
    int32_t timer;
  };
  // An expected value is 1024 minus the overflow length in FM samples. 3000 split four ways gives
  // 750, 1500 split two ways gives 750, and 1000 taken once gives 24. 4100 and 4128 lie past 4 x
  // 1024 = 4096 and get 0, like 5000. 0.5 gives 1023. 3e6 asks for about 0.7 Hz.
  const Case cases[] = {
      {3000.0, 1024 - 750},  // four overflows per period
      {5000.0, 0},           // too long even for four
      {4100.0, 0},
      {4128.0, 0},
      {2500.0, 1024 - 1250 / 2},
      {2050.0, 0},
      {2064.0, 0},
      {1500.0, 1024 - 750},  // two overflows
      {1000.0, 24},          // one
      {0.5, 1023},
      {3e6, 0},  // below one F-number unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    writer.writes.clear();
    OPN2Ch3_sub& s = writerFor(OPN2Ch3Settings::kCSM);  // one F-number unit per hertz
    // A frequency of 2097152 / period hertz has the given period in FM samples.
    s.setFrequency(static_cast<float>(2097152.0 / c.period));
    ASSERT_GE(writer.writes.size(), 2u);
    // The ten-bit timer A value comes first, split in two: its top eight bits go to 0x24 and its
    // low two bits to 0x25.
    EXPECT_EQ(writer.writes[0], port0(0x24, static_cast<uint8_t>(c.timer >> 2)));
    EXPECT_EQ(writer.writes[1], port0(0x25, static_cast<uint8_t>(c.timer & 3)));
  }
  writer.writes.clear();
  // For 3000 the value 274 gives 274 >> 2 = 68 and 274 & 3 = 2.
  writerFor(OPN2Ch3Settings::kCSM).setFrequency(2097152.0f / 3000.0f);
  EXPECT_EQ(writer.writes[0], port0(0x24, 68));
  EXPECT_EQ(writer.writes[1], port0(0x25, 2));
  EXPECT_EQ(writesBetween(0xA0, 0xAF).size(), 8u) << "per-operator frequencies follow";
}

TEST_F(OPN2Ch3SubTest, TheModeBitsKeepTheRestOfRegister27) {
  // Bits outside the mode bits 7-6 survive: 0x15 becomes 0x80 | 0x15 = 0x95 for CSM and 0x40 |
  // 0x15 = 0x55 for special.
  shadow.regs[0][0x27] = 0x15;
  OPN2Ch3_sub& s = writerFor(OPN2Ch3Settings::kCSM);
  ASSERT_TRUE(s.syncPatch());
  EXPECT_EQ(writesBetween(0x27, 0x27), Writes{port0(0x27, 0x95)});
  writer.writes.clear();
  // An unchanged mode writes nothing more.
  ASSERT_TRUE(s.syncPatch());
  EXPECT_EQ(writesBetween(0x27, 0x27), Writes{});
  // Changed after the voice was built: syncPatch reads the mode through the settings pointer.
  settings.mode = OPN2Ch3Settings::kSpecial;
  ASSERT_TRUE(s.syncPatch());
  EXPECT_EQ(writesBetween(0x27, 0x27), Writes{port0(0x27, 0x55)});
}

TEST_F(OPN2Ch3SubTest, KeySequences) {
  struct Case {
    const char* what;
    int32_t mode;
    uint8_t register27;
    bool on, retrigger;
    Writes expected;
  };
  // Bit 0 of 0x27 runs timer A. On 0x28, 0xF2 keys all four operators of channel index 2 on and
  // 0x02 keys them off. CSM writes 0x02 even on a note start and sets bit 0 of 0x27 instead.
  const Case cases[] = {
      {"normal: a running timer A is stopped first", 0, 0x41, true, false,
       {port0(0x27, 0x40), port0(0x28, 0xF2)}},
      {"normal retrigger", 0, 0x40, true, true, {port0(0x28, 0x02), port0(0x28, 0xF2)}},
      {"special key off", 1, 0x41, false, false, {port0(0x27, 0x40), port0(0x28, 0x02)}},
      {"CSM: a note start loads timer A", 2, 0x80, true, false,
       {port0(0x27, 0x81), port0(0x28, 0x02)}},
      {"CSM: an already loaded timer stays", 2, 0x81, true, false, {port0(0x28, 0x02)}},
      {"CSM retrigger reloads timer A", 2, 0x81, true, true,
       {port0(0x27, 0x80), port0(0x27, 0x81), port0(0x28, 0x02)}},
      {"CSM key off stops timer A", 2, 0x81, false, false, {port0(0x27, 0x80), port0(0x28, 0x02)}},
      {"CSM key off of a stopped timer", 2, 0x80, false, true, {port0(0x28, 0x02)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shadow.regs[0][0x27] = c.register27;
    writer.writes.clear();
    // The voice reads bit 0 of the shadowed 0x27, so a timer already in the wanted state gets no
    // 0x27 write.
    writerFor(c.mode).key(c.on, c.retrigger);
    EXPECT_EQ(writer.writes, c.expected);
  }
}

}  // namespace
