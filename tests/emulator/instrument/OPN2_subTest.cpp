/*
 * Checks that one OPN2_sub channel turns pitches, key events, pan, levels and patch edits into the
 * expected OPN2 register writes. Each fixture test builds a fresh channel over a RecordingWriter,
 * an OPN2_shadow register image, a patch and a pan value that the fixture owns. A test can
 * therefore change the patch or pan, then see which writes follow and what the shadow holds.
 * Writes are checked both as the ordered list the writer recorded and as bytes in shadow.regs,
 * indexed by port and then register. The last test plays a note on an emulated console and
 * measures the pitch of the rendered sound.
 */
#include "instrument/OPN2_sub.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "RecordingChips.h"
#include "chips/MD_Emu.h"
#include "instrument/ConsoleRegisterWriter.h"

namespace {

using instrument_test::RegisterWrite;
using instrument_test::RecordingWriter;

constexpr double kNtscChipRate = 1118607.8125;
// The FM clock is 48/7 times the chip rate, about 7.67 MHz. At that clock fnumPerHz comes out near
// 39.37, which sets every F-number expected below.
constexpr float kNtscFmClock = static_cast<float>(kNtscChipRate * 48 / 7);
// Every recorded write must carry this chip index.
constexpr uint64_t kChip = 3;

// Operator envelope and frequency fields, in the instrument's units.
struct OperatorFields {
  int32_t level, multiple, detune, attack, decay, sustain, decay2, release, tremoloOn,
      ssgEnvelope, keyScaleRate;
};

void setOperator(FMOperator& op, const OperatorFields& f) {
  op.level = f.level;
  op.multiple = f.multiple;
  op.detune = f.detune;
  op.attack = f.attack;
  op.decay = f.decay;
  op.sustain = f.sustain;
  op.decay2 = f.decay2;
  op.release = f.release;
  op.tremoloOn = f.tremoloOn;
  op.ssgEnvelope = f.ssgEnvelope;
  op.keyScaleRate = f.keyScaleRate;
}

// Every operator at full level, instant attack, holding at full level until released.
FMPatch plainPatch(int algorithm = 7) {
  FMPatch patch{};
  // For the rates, the instrument's units run opposite to the chip's. PatchWriteFillsEveryField
  // shows attack 0 written as attack rate 31, decay 31 as decay rate 0 and release 0 as release
  // rate 15.
  for (FMOperator& op : patch.operators) setOperator(op, {127, 1, 0, 0, 31, 15, 31, 0, 0, 0, 0});
  patch.algorithm = algorithm;
  return patch;
}

class OPN2SubTest : public testing::Test {
 protected:
  OPN2_sub& channel(uint8_t index) {
    // This replaces any earlier channel, so a loop can build one per case. The channel holds
    // pointers to writer, shadow, patch and pan, which outlive it in the fixture.
    sub = std::make_unique<OPN2_sub>(&writer, kChip, index, &shadow, &patch, &pan);
    sub->setClock(kNtscFmClock);
    return *sub;
  }
  std::vector<RegisterWrite> writesOf(uint8_t reg, uint64_t port) const {
    std::vector<RegisterWrite> found;
    for (const RegisterWrite& w : writer.writes)
      if (w.reg == reg && w.port == port) found.push_back(w);
    return found;
  }
  // Total level written for operator op (0-3) of channel 0.
  uint8_t totalLevel(int op) const {
    // Operator register slots are not in operator order. Operator 3 sits at offset 4, and
    // noteStart writes operators 1 to 4 at 0x42, 0x4A, 0x46 and 0x4E.
    return shadow.regs[0][0x40 + FMPatch::kOperatorRegisterOffsets[op]];
  }

  RecordingWriter writer;
  OPN2_shadow shadow;
  FMPatch patch = plainPatch();
  int32_t pan = 0;
  std::unique_ptr<OPN2_sub> sub;
};

TEST_F(OPN2SubTest, FnumPerHzAtTheNtscClock) {
  // This is the block-0 rate. Each block up halves the F-number for the same pitch, as 440 and 880
  // Hz both giving 1083 shows.
  EXPECT_NEAR(channel(0).fnumPerHz(), 39.3705, 1e-4);
  EXPECT_TRUE(writer.writes.empty()) << "setClock writes nothing";
}

TEST_F(OPN2SubTest, FrequencyBecomesBlockAndFnumber) {
  OPN2_sub& s = channel(0);
  s.setFrequency(440.0f);
  // 440 Hz times 39.37 is about 17323, and divided by 2^4 it is 1083 (0x43B). Block 3 would give
  // 2165, above the default ceiling of 1920, so block 4 is used. The high byte holds block 4 as
  // 0x20 plus F-number bits 0x04, and it is written before the low byte 0x3B.
  EXPECT_EQ(writer.writes[0], (RegisterWrite{kChip, 0xA4, 0x24, 0}));
  EXPECT_EQ(writer.writes[1], (RegisterWrite{kChip, 0xA0, 0x3B, 0}));
  // The key code joins block and F-number as block*1024 + F-number - 1024, here 4155. All four
  // operators share it.
  EXPECT_EQ(s.keyCode(0), 4 * 1024 + 1083 - 1024);
  EXPECT_EQ(s.keyCode(3), s.keyCode(0));

  // The same pitch again is written again: frequencies are never compared.
  writer.writes.clear();
  s.setFrequency(440.0f);
  EXPECT_EQ(writesOf(0xA4, 0).size(), 1u);
  EXPECT_EQ(writesOf(0xA0, 0).size(), 1u);
}

TEST_F(OPN2SubTest, FrequencyEdges) {
  struct Case {
    const char* what;
    float hz;
    int32_t ceiling;
    uint8_t high, low;
    int32_t keyCode;
  };
  // Worked: 200000 Hz overflows even block 7, so both bytes are pinned to 0x3F/0xFF and the key
  // code to 8191. 10 Hz gives F-number 394 (0x18A) at block 0; its key code would be negative and
  // reads 0. 48 Hz gives 1890, which stays at block 0 under ceiling 1920 but moves to block 1 as
  // 945 under 1820.
  const Case cases[] = {
      {"an octave up raises the block", 880.0f, 1920, 0x2C, 0x3B, 5 * 1024 + 1083 - 1024},
      {"block 7 is the cap, F-number at most 2047", 200000.0f, 1920, 0x3F, 0xFF, 8 * 1024 - 1},
      {"a low note stays at block 0", 10.0f, 1920, 0x01, 0x8A, 0},
      {"a lower ceiling raises the block sooner", 48.0f, 1820, 0x0B, 0xB1, 1024 + 945 - 1024},
      {"the default ceiling keeps it", 48.0f, 1920, 0x07, 0x62, 1890 - 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writer.writes.clear();
    OPN2_sub& s = channel(0);
    s.setFnumCeiling(c.ceiling);
    s.setFrequency(c.hz);
    EXPECT_EQ(writesOf(0xA4, 0), (std::vector<RegisterWrite>{{kChip, 0xA4, c.high, 0}}));
    EXPECT_EQ(writesOf(0xA0, 0), (std::vector<RegisterWrite>{{kChip, 0xA0, c.low, 0}}));
    EXPECT_EQ(s.keyCode(0), c.keyCode);
  }
}

TEST_F(OPN2SubTest, ChannelsFourToSixUsePortOne) {
  channel(4).setFrequency(440.0f);
  // Channel index 4 is channel 5 of the chip. Its registers are on port 1 at offset 1 (0xA5,
  // 0xA1), and only the port-1 half of the shadow changes.
  EXPECT_EQ(writer.writes[0], (RegisterWrite{kChip, 0xA5, 0x24, 1}));
  EXPECT_EQ(writer.writes[1], (RegisterWrite{kChip, 0xA1, 0x3B, 1}));
  EXPECT_EQ(shadow.regs[1][0xA5], 0x24);
  EXPECT_EQ(shadow.regs[0][0xA5], 0);
}

TEST_F(OPN2SubTest, KeyCodesAndSequences) {
  // Register 0x28 takes channel codes 0-2 and 4-6, skipping 3, and 0xF0 keys all four operators
  // on. Every key write goes to port 0, whatever port the channel uses.
  const uint8_t codes[6] = {0, 1, 2, 4, 5, 6};
  for (uint8_t c = 0; c < 6; ++c) {
    SCOPED_TRACE(int(c));
    OPN2_sub& s = channel(c);
    const RegisterWrite off{kChip, 0x28, codes[c], 0};
    const RegisterWrite on{kChip, 0x28, static_cast<uint8_t>(0xF0 | codes[c]), 0};
    struct Step {
      bool on, retrigger;
      std::vector<RegisterWrite> expected;
    };
    // A key-on with retrigger sends a key-off first. A key-off is sent even when the key is
    // already off, because key writes are never skipped.
    const Step steps[] = {
        {true, false, {on}}, {true, true, {off, on}}, {false, true, {off}}, {false, false, {off}}};
    for (const Step& step : steps) {
      writer.writes.clear();
      s.key(step.on, step.retrigger);
      EXPECT_EQ(writer.writes, step.expected);
    }
    writer.writes.clear();
    s.keyOff();
    s.retrigger();
    // keyOff writes one off, then retrigger writes an off and an on even though the key was
    // already off.
    EXPECT_EQ(writer.writes, (std::vector<RegisterWrite>{off, off, on}));
  }
}

TEST_F(OPN2SubTest, PanBits) {
  struct Case {
    int32_t pan;
    uint8_t bits;
  };
  // Negative pan keeps only the left bit 0x80, positive pan only the right bit 0x40, and zero
  // keeps both. The size of the pan value plays no part.
  for (const Case& c : {Case{-5, 0x80}, Case{0, 0xC0}, Case{7, 0x40}}) {
    SCOPED_TRACE(c.pan);
    shadow.regs[1][0xB5] = 0x35;  // vibrato and tremolo bits of channel 5 stay
    pan = c.pan;
    channel(4).updatePan();
    EXPECT_EQ(shadow.regs[1][0xB5], c.bits | 0x35);
  }
}

TEST_F(OPN2SubTest, TheSamePanTwiceWritesOnce) {
  OPN2_sub& s = channel(1);
  s.updatePan();
  s.updatePan();
  // The second call finds the pan unchanged and writes nothing. Channel index 1's pan register is
  // 0xB5 on port 0.
  EXPECT_EQ(writer.writes, (std::vector<RegisterWrite>{{kChip, 0xB5, 0xC0, 0}}));
  pan = -1;
  s.updatePan();
  EXPECT_EQ(writer.writes.back(), (RegisterWrite{kChip, 0xB5, 0x80, 0}));
}

// Total levels from the note level, the layer amplitude and the patch sensitivities,
// clamped to 0..127 however far the patch values lie outside their ranges.
TEST_F(OPN2SubTest, TotalLevels) {
  struct Case {
    const char* what;
    float noteLevel, amplitude;
    int32_t level, velocity, keyScaleAmp;
    uint8_t carrier, modulator;  // operator 4 (a carrier) and operator 1 (a modulator)
  };
  // Worked: patch level 100 leaves 127-100=27. With velocity 4, note level 0 adds 55, but at
  // velocity 0 it adds nothing. Key scaling 99 at 440 Hz adds key code 4155*99/6400 = 64.
  // Amplitude acts only on carriers, and 0 gives full attenuation of 127.
  const Case cases[] = {
      {"full level", 1.0f, 1.0f, 127, 0, 0, 0, 0},
      {"patch level", 1.0f, 1.0f, 100, 0, 0, 27, 27},
      {"note level 0 is quiet, not silent", 0.0f, 1.0f, 127, 4, 0, 55, 55},
      {"velocity 0 ignores the note level", 0.0f, 1.0f, 127, 0, 0, 0, 0},
      {"amplitude 0 silences only carriers", 1.0f, 0.0f, 127, 0, 0, 127, 0},
      {"half amplitude", 1.0f, 0.5f, 127, 0, 0, 7, 0},
      {"key scaling at 440 Hz", 1.0f, 1.0f, 127, 0, 99, 64, 64},
      {"level far below its range", 1.0f, 1.0f, -1000, 0, 0, 127, 127},
      {"lowest level", 1.0f, 1.0f, INT32_MIN, 0, 0, 127, 127},
      {"level far above its range", 1.0f, 1.0f, 100000, 0, 0, 0, 0},
      {"largest level", 0.0f, 0.0f, INT32_MAX, 7, 99, 0, 0},
      {"largest velocity", 0.0f, 1.0f, 127, INT32_MAX, 0, 127, 127},
      {"negative velocity", 0.0f, 1.0f, 127, -7, 0, 0, 0},
      {"lowest velocity", 0.0f, 1.0f, 127, INT32_MIN, 0, 0, 0},
      {"largest key scaling", 1.0f, 1.0f, 127, 0, INT32_MAX, 127, 127},
      {"lowest key scaling", 1.0f, 1.0f, 127, 0, INT32_MIN, 0, 0},
      {"a note level above 1 counts as 1", 3.0f, 1.0f, 127, 7, 0, 0, 0},
      {"a negative amplitude counts as the smallest", 1.0f, -1.0f, 127, 0, 0, 55, 0},
  };
  patch = plainPatch(4);  // carriers: operators 2 and 4
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (FMOperator& op : patch.operators) {
      op.level = c.level;
      op.velocity = c.velocity;
      op.keyScaleAmp = c.keyScaleAmp;
    }
    OPN2_sub& s = channel(0);
    // syncPatch returns true because a patch is attached. Frequency is set before the level, so
    // key scaling sees 440 Hz.
    ASSERT_TRUE(s.syncPatch());
    s.setFrequency(440.0f);
    s.setAmplitude(c.amplitude);
    s.setLevel(c.noteLevel);
    // totalLevel takes a 0-based index, so 3 and 1 are operators 4 and 2, the carriers.
    EXPECT_EQ(totalLevel(3), c.carrier);
    EXPECT_EQ(totalLevel(1), c.carrier);
    EXPECT_EQ(totalLevel(0), c.modulator);
    EXPECT_EQ(totalLevel(2), c.modulator);
  }
}

TEST_F(OPN2SubTest, KeyScalingFollowsThePitch) {
  patch.operators[0].keyScaleAmp = 99;
  OPN2_sub& s = channel(0);
  s.setAmplitude(1.0f);
  s.setLevel(1.0f);
  s.setFrequency(110.0f);  // block 2, F-number 1083
  // Block 2 with F-number 1083 is key code 3131, scaled by integer division to 48. Block 6 gives
  // 7227, scaled to 111.
  EXPECT_EQ(totalLevel(0), (2 * 1024 + 1083 - 1024) * 99 / 6400);
  s.setFrequency(1760.0f);  // block 6
  EXPECT_EQ(totalLevel(0), (6 * 1024 + 1083 - 1024) * 99 / 6400);
  EXPECT_EQ(totalLevel(1), 0) << "a key scaling of 0 ignores the pitch";
}

TEST_F(OPN2SubTest, NoteStartWritesFrequencyLevelsPanThenKey) {
  OPN2_sub& s = channel(5);
  s.setAmplitude(1.0f);
  s.setFrequency(440.0f);
  writer.writes.clear();
  s.noteStart(69, 1.0f);
  // Channel index 5 writes frequency and levels on port 1 at register offset 2, while its key code
  // 6 goes to port 0 after all of them.
  EXPECT_EQ(writer.writes, (std::vector<RegisterWrite>{
                               {kChip, 0xA6, 0x24, 1},
                               {kChip, 0xA2, 0x3B, 1},
                               {kChip, 0x42, 0, 1},
                               {kChip, 0x4A, 0, 1},
                               {kChip, 0x46, 0, 1},
                               {kChip, 0x4E, 0, 1},
                               {kChip, 0x28, 6, 0},
                               {kChip, 0x28, 0xF6, 0},
                           }))
      << "the pan bits were already centre";
}

TEST_F(OPN2SubTest, WithoutAPatchOnlyFrequencyPanAndKeyAreWritten) {
  // Built directly, so setClock is never called, and with no patch.
  sub = std::make_unique<OPN2_sub>(&writer, kChip, 0, &shadow, nullptr, &pan);
  EXPECT_FALSE(sub->syncPatch());
  // Field updates read the patch, so with none they write nothing.
  sub->updateField(1);
  sub->updateField(65);
  EXPECT_TRUE(writer.writes.empty());
  sub->noteStart(60, 1.0f);
  // With no patch there are no total-level writes, but pan 0xC0 is still written before the key
  // pair. The frequency bytes come from an unset clock.
  EXPECT_EQ(writer.writes, (std::vector<RegisterWrite>{{kChip, 0xA4, 0x00, 0},
                                                       {kChip, 0xA0, 0x01, 0},
                                                       {kChip, 0xB4, 0xC0, 0},
                                                       {kChip, 0x28, 0x00, 0},
                                                       {kChip, 0x28, 0xF0, 0}}));
}

TEST_F(OPN2SubTest, PatchWriteFillsEveryField) {
  FMOperator& op1 = patch.operators[0];
  // Multiple 17, detune -2, AM on, SSG-EG 1 and key scale rate 2 exercise the masking and sign
  // packing of each register.
  setOperator(op1, {127, 17, -2, 0, 31, 15, 28, 0, 1, 1, 2});
  patch.operators[2].detune = 3;
  patch.operators[2].ssgEnvelope = 0;
  patch.algorithm = 12;
  patch.feedback = 5;
  patch.vibrato = 3;
  patch.tremolo = 2;
  OPN2_sub& s = channel(1);
  ASSERT_TRUE(s.syncPatch());
  // Algorithm 12 comes back as 4, so only its low three bits are kept.
  EXPECT_EQ(s.algorithm(), 4);
  const uint8_t* r = shadow.regs[0];
  EXPECT_EQ(r[0x31], 0x61) << "multiple 17 wraps to 1, detune -2 is 6";
  EXPECT_EQ(r[0x51], 0x9F) << "key scale rate 2, attack rate 31";
  EXPECT_EQ(r[0x61], 0x80) << "AM on, decay rate 0";
  EXPECT_EQ(r[0x71], 0x03);
  EXPECT_EQ(r[0x81], 0x0F) << "sustain level 0, release rate 15";
  EXPECT_EQ(r[0x91], 0x08) << "first SSG-EG shape";
  EXPECT_EQ(r[0x35], 0x31) << "operator 3 at offset 4, detune 3";
  EXPECT_EQ(r[0x95], 0x00);
  EXPECT_EQ(r[0xB1], 0x2C) << "feedback 5, algorithm 4";
  EXPECT_EQ(r[0xB5], 0xE3) << "both sides, tremolo 2, vibrato 3";
  EXPECT_EQ(writesOf(0x28, 0).size(), 0u) << "the key is not touched";

  // In step with the shadow: the next write sends only frequency and total levels.
  writer.writes.clear();
  // Once the shadow holds every field, a second sync writes only the frequency pair and the four
  // total levels. Those are rewritten even when unchanged.
  ASSERT_TRUE(s.syncPatch());
  std::vector<uint8_t> regs;
  for (const RegisterWrite& w : writer.writes) regs.push_back(w.reg);
  EXPECT_EQ(regs, (std::vector<uint8_t>{0xA5, 0xA1, 0x41, 0x49, 0x45, 0x4D}));
}

TEST_F(OPN2SubTest, AFieldEqualToTheShadowIsNotWritten) {
  shadow.regs[0][0x30] = 0x71;  // detune 7 (chip state unknown), multiple 1
  OPN2_sub& s = channel(0);
  // Field 1 is operator 1's multiple. The byte is rebuilt from the shadow's other bits, so the
  // unknown detune 7 survives and the result equals the shadow.
  s.updateField(1);
  EXPECT_TRUE(writer.writes.empty()) << "multiple already 1";
  patch.operators[0].detune = -1;
  s.updateField(2);
  // Detune -1 packs as 5 into the upper bits, giving 0x51 while multiple 1 stays.
  EXPECT_EQ(writer.writes, (std::vector<RegisterWrite>{{kChip, 0x30, 0x51, 0}}));
}

TEST_F(OPN2SubTest, SingleFieldUpdates) {
  struct Case {
    int field;
    std::vector<uint8_t> registers;  // written after the change, in order; none: nothing
    bool wholePatch;
  };
  // Field numbers are operator*16 plus a cell index: 1 multiple, 2 detune, 3 attack, up to 10 for
  // key scale rate. Cells that share a register, such as decay and AM on 0x60 or sustain and
  // release on 0x80, each write just that register.
  const Case cases[] = {
      {16 + 1, {0x38}, false},  // operator 2 multiple
      {32 + 2, {0x34}, false},  // operator 3 detune
      {48 + 3, {0x5C}, false},  // operator 4 attack
      {4, {0x60}, false},       // decay
      {5, {0x80}, false},       // sustain
      {6, {0x70}, false},       // decay 2
      {7, {0x80}, false},       // release
      {8, {0x60}, false},       // AM enable
      {9, {0x90}, false},       // SSG-EG
      {10, {0x50}, false},      // key scale rate
      {FMPatch::kFieldFeedback, {0xB0}, false},
      {FMPatch::kFieldVibrato, {0xB4}, false},
      {FMPatch::kFieldTremolo, {0xB4}, false},
      {-1, {}, false},
      {FMPatch::kFieldCount, {}, false},
      // Fields that feed the total levels or the algorithm rewrite the whole patch.
      {FMPatch::kFieldAlgorithm, {}, true},
      {0, {}, true},   // level
      {11, {}, true},  // velocity
      {12, {}, true},  // key scaling
      {13, {}, true},  // spare operator cell
      {FMPatch::kFieldSpare, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    patch = plainPatch();
    OPN2_sub& s = channel(0);
    ASSERT_TRUE(s.syncPatch());
    // Change every field so that each update has something to write.
    for (FMOperator& op : patch.operators) setOperator(op, {100, 2, 1, 5, 5, 5, 5, 5, 1, 2, 1});
    patch.algorithm = 3;
    patch.feedback = 6;
    patch.vibrato = 1;
    patch.tremolo = 1;
    // The shadow is saved so a whole-patch update can be compared with a full sync that starts
    // from the same state.
    const OPN2_shadow before = shadow;
    writer.writes.clear();
    s.updateField(c.field);
    std::vector<RegisterWrite> written = writer.writes;
    if (c.wholePatch) {
      shadow = before;
      writer.writes.clear();
      s.syncPatch();
      EXPECT_EQ(written, writer.writes);
      // A full patch write is more than forty register writes, which tells it apart from a
      // single-field update.
      EXPECT_GT(written.size(), 40u);
    } else {
      std::vector<uint8_t> regs;
      for (const RegisterWrite& w : written) regs.push_back(w.reg);
      EXPECT_EQ(regs, c.registers);
    }
  }
}

// Energy of a run of samples at one frequency (Goertzel), relative to its length.
double energyAt(const std::vector<double>& samples, double hz, double rate) {
  // w is the bin's phase step per sample. The recurrence runs once over the samples, and the final
  // expression is the squared magnitude at hz. Dividing by the count lets runs of different length
  // compare.
  const double w = 2.0 * std::numbers::pi * hz / rate;
  double s1 = 0.0, s2 = 0.0;
  for (double x : samples) {
    const double s0 = x + 2.0 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2) / samples.size();
}

// A real console played through the writer sounds at the note's frequency.
TEST(OPN2SubConsole, TheWrittenNoteSoundsAtItsFrequency) {
  MD_Emu console;
  // The test stops unless init returns 1.
  ASSERT_EQ(console.init(4096, nullptr, 0), 1);
  ChipEmu* chips[1] = {&console};
  ConsoleRegisterWriter consoleWriter(chips, 1);
  FMPatch patch = plainPatch(7);
  // Algorithm 7 makes every operator a carrier, so silencing three of them leaves operator 1
  // alone, with multiple 1 and no feedback.
  for (int op = 1; op < 4; ++op) patch.operators[op].level = 0;  // only operator 1 sounds
  const int32_t pan = 0;
  // Channel index 1 on chip 0 uses the writer's own shadow, so channel and console see the same
  // register contents.
  OPN2_sub sub(&consoleWriter, 0, 1, &consoleWriter.shadow(0), &patch, &pan);
  sub.setClock(kNtscFmClock);
  ASSERT_TRUE(sub.syncPatch());
  sub.setAmplitude(1.0f);
  sub.setFrequency(440.0f);
  sub.noteStart(69, 1.0f);

  // The console renders 21 internal samples per FM sample: sum each group.
  constexpr size_t kGroup = 21;
  // 1118607.8125 / 21 is about 53267 FM samples per second, so 5327 of them are a tenth of a
  // second.
  constexpr size_t kFmSamples = 5327;  // a tenth of a second
  std::vector<int32_t> left(kGroup * kFmSamples), right(left.size());
  for (size_t done = 0; done < left.size(); done += 4096) {
    int32_t* out[2] = {left.data() + done, right.data() + done};
    // Rendering goes in chunks of at most 4096 frames, and the last chunk is the remainder.
    console.render(out, std::min<size_t>(4096, left.size() - done));
  }
  std::vector<double> fm(kFmSamples);
  for (size_t i = 0; i < left.size(); ++i) fm[i / kGroup] += left[i];
  double mean = 0.0;
  for (double x : fm) mean += x / kFmSamples;
  // Removing the mean drops any DC offset before the energies are measured.
  for (double& x : fm) x -= mean;
  const double fmRate = kNtscChipRate / kGroup;
  const double at440 = energyAt(fm, 440.0, fmRate);
  ASSERT_GT(at440, 0.0);
  // 440 Hz must carry over a hundred times the energy of nearby pitches, its subharmonic and its
  // harmonics.
  for (double other : {220.0, 400.0, 480.0, 660.0, 880.0, 1320.0}) {
    EXPECT_LT(energyAt(fm, other, fmRate), at440 / 100.0) << other << " Hz";
  }
}

}  // namespace
