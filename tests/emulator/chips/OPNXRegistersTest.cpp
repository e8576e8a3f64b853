#include <gtest/gtest.h>

#include "FmTestSupport.h"
#include "chips/OPNX_Emu.h"

namespace {

using fm_test::writeOperator;

class Registers : public ::testing::Test {
 protected:
  Registers() { chip.reset(); }
  void write(uint32_t reg, uint32_t value, uint64_t port = 0) { chip.writeRegister(reg, value, port); }
  OPNXChannel& ch(int c) { return chip.channels[c]; }
  void setFrequencyFor(int c) { fm_test::setFrequency(chip, c, 4, 0x269); }
  OPN2_Emu chip;
};

TEST_F(Registers, FNumberAndBlockGiveThePhaseIncrement) {
  write(0x30, 0x01);  // DT 0, MUL 1 on S1 of the first channel
  write(0xA4, 0x22);
  EXPECT_EQ(ch(0).fnum[3], 0);  // the latch alone changes no frequency
  write(0xA0, 0x69);
  EXPECT_EQ(ch(0).fnum[3], 0x269);
  EXPECT_EQ(ch(0).block[3], 4);
  EXPECT_EQ(ch(0).operators[0].keyCode, 16);
  EXPECT_EQ(ch(0).operators[0].phaseInc, 9872u);  // ~250.7 Hz at 7670454 Hz

  // The latch stays: the second channel gets the same frequency without a new 0xA5.
  write(0x31, 0x01);
  write(0xA1, 0x69);
  EXPECT_EQ(ch(1).fnum[3], 0x269);
  EXPECT_EQ(ch(1).operators[0].phaseInc, 9872u);
  // ... and so does the fourth channel on port 1: the latch is shared by both ports.
  write(0xA0, 0x69, 1);
  EXPECT_EQ(ch(3).block[3], 4);
}

TEST_F(Registers, DetuneAndMultiple) {
  struct Case {
    int dt, mul;
    uint32_t phaseInc;
  };
  // F-number 0x269, block 4: 4936 before detune and multiple; key code 16.
  const Case cases[] = {
      {0, 0, 4936},  // multiple 0 is one half
      {0, 1, 9872},  {0, 3, 29616}, {0, 15, 148080},
      {1, 1, 9876},  // detune row 1 at key code 16: +2
      {2, 1, 9882},  // row 2: +5
      {3, 1, 9888},  // row 3: +8
      {5, 1, 9868},  // rows 4-7 are rows 0-3 negated
      {7, 2, 19712},
  };
  setFrequencyFor(0);
  for (const Case& c : cases) {
    write(0x30, static_cast<uint32_t>((c.dt << 4) | c.mul));
    EXPECT_EQ(ch(0).operators[0].phaseInc, c.phaseInc) << "dt " << c.dt << " mul " << c.mul;
    EXPECT_EQ(ch(0).operators[0].phaseInc & 1, 0u);
  }
}

TEST_F(Registers, KeyOnAddressesChannelsAndOperators) {
  write(0x28, 0xF0);
  for (const OPNXOperator& op : ch(0).operators) EXPECT_EQ(op.keyOn, 1);
  write(0x28, 0xF4);
  for (const OPNXOperator& op : ch(3).operators) EXPECT_EQ(op.keyOn, 1);
  write(0x28, 0x26);  // bit 5: storage slot 2 (S2) of the sixth channel
  EXPECT_EQ(ch(5).operators[2].keyOn, 1);
  EXPECT_EQ(ch(5).operators[1].keyOn, 0);

  const OPNXChannel before[2] = {ch(2), ch(5)};
  write(0x28, 0xF3);  // no channel
  write(0x28, 0xF7);
  EXPECT_EQ(ch(2), before[0]);
  EXPECT_EQ(ch(5), before[1]);

  write(0x28, 0x00);
  write(0x28, 0x10);
  ch(0).operators[0].egState = kEgAttack;  // as rendering would have moved it on
  write(0x28, 0x10);                       // the same key again is no new key-on
  EXPECT_EQ(ch(0).operators[0].egState, kEgAttack);
  write(0x28, 0x00);
  EXPECT_EQ(ch(0).operators[0].keyOn, 0);
}

TEST_F(Registers, PanOfAMutedChannelWaitsForTheUnmute) {
  chip.setParameter(1, 1.0f);
  write(0xB5, 0x80);  // left only, on the second channel
  EXPECT_EQ(ch(1).panReg, 2);
  EXPECT_EQ(ch(1).pan, 0);
  chip.setParameter(1, 0.0f);
  EXPECT_EQ(ch(1).pan, 2);
}

TEST_F(Registers, PanAndSensitivities) {
  write(0xB4, 0x75);  // right only, AMS 3, PMS 5
  EXPECT_EQ(ch(0).pan, 1);
  EXPECT_EQ(ch(0).ams, 3);
  EXPECT_EQ(ch(0).pms, 5);
  write(0xB2, 0x3D);  // FB 7, algorithm 5 on the third channel
  EXPECT_EQ(ch(2).fb, 7);
  EXPECT_EQ(ch(2).algorithm, 5);
}

TEST_F(Registers, ModeRegister) {
  struct Case {
    uint8_t value, special, csm;
  };
  for (Case c : {Case{0x40, 1, 0}, Case{0x80, 1, 1}, Case{0xC0, 1, 0}, Case{0x00, 0, 0}}) {
    write(0x27, c.value);
    EXPECT_EQ(ch(2).specialMode, c.special) << int(c.value);
    EXPECT_EQ(chip.timing.csmEnable, c.csm) << int(c.value);
  }
  write(0x27, 0x01);
  EXPECT_EQ(chip.timing.timerAOverflow, 1);  // starting timer A reloads it next sample
  EXPECT_EQ(chip.timing.timerARun, 1);
  chip.timing.timerAOverflow = 0;
  write(0x27, 0x01);
  EXPECT_EQ(chip.timing.timerAOverflow, 0);  // no new start
}

TEST_F(Registers, TimerAValue) {
  write(0x24, 0xFF);
  write(0x25, 0x02);
  EXPECT_EQ(chip.timing.timerAReload, 0x3FE);
  write(0x24, 0x01);
  EXPECT_EQ(chip.timing.timerAReload, 0x006);
}

TEST_F(Registers, SpecialModeGivesEachOperatorItsOwnFrequency) {
  for (int slot = 0; slot < 4; ++slot) writeOperator(chip, 2, slot, 0x30, 0x01);
  write(0xA6, 0x22);
  write(0xA2, 0x69);  // the third channel's own frequency: S4 and, without the mode, all
  write(0xAD, 0x1A);  // block 3, F-number high bits 2
  write(0xA9, 0x00);  // S1
  write(0xAE, 0x23);
  write(0xAA, 0x00);  // S2
  write(0xAC, 0x0C);
  write(0xA8, 0x80);  // S3
  EXPECT_EQ(ch(2).fnum[0], 0x200);
  EXPECT_EQ(ch(2).fnum[2], 0x300);
  EXPECT_EQ(ch(2).fnum[1], 0x480);
  for (const OPNXOperator& op : ch(2).operators) EXPECT_EQ(op.phaseInc, 9872u);

  write(0x27, 0x40);
  const uint32_t own[4] = {0x200u << 3, 0x480u << 1, 0x300u << 4, 0x269u << 4};  // f << block
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ch(2).operators[k].phaseInc, own[k]) << k;

  // Port 1 addresses the same registers of the same channel.
  write(0xAD, 0x00, 1);
  write(0xA9, 0x40, 1);
  EXPECT_EQ(ch(2).fnum[0], 0x40);
  EXPECT_EQ(ch(5).fnum[0], 0);
}

TEST_F(Registers, EnvelopeRatesWithKeyScaling) {
  write(0xA4, 0x3F);
  write(0xA0, 0xFF);  // block 7, F-number 0x7FF: key code 31
  ASSERT_EQ(ch(0).operators[0].keyCode, 31);
  write(0x50, 0xCA);  // KS 3, AR 10
  EXPECT_EQ(ch(0).operators[0].arEff, 51);
  write(0x50, 0xDF);  // AR 31
  EXPECT_EQ(ch(0).operators[0].arEff, 62);
  write(0x80, 0xFF);  // SL 15, RR 15
  EXPECT_EQ(ch(0).operators[0].rrEff, 62);
  EXPECT_EQ(ch(0).operators[0].slAtt, 992);
  write(0x80, 0x30);  // SL 3, RR 0
  EXPECT_EQ(ch(0).operators[0].slAtt, 96);
  EXPECT_EQ(ch(0).operators[0].rrEff, 33);  // 31 + 0 + 2

  write(0x50, 0x0A);  // KS 0: key code 31 >> 3 = 3
  EXPECT_EQ(ch(0).operators[0].arEff, 23);
  write(0x60, 0x85);  // AM on, D1R 5
  EXPECT_EQ(ch(0).operators[0].amOn, 1);
  EXPECT_EQ(ch(0).operators[0].d1rEff, 13);
  write(0x70, 0x00);
  EXPECT_EQ(ch(0).operators[0].d2rEff, 0);  // a zero rate stays 0
  write(0x90, 0x0B);
  EXPECT_EQ(ch(0).operators[0].ssgMode, 11);
  write(0x40, 0xFF);
  EXPECT_EQ(ch(0).operators[0].tl, 127);
}

TEST_F(Registers, VibratoFollowsTheLfoOneSampleAheadForS1) {
  for (int slot = 0; slot < 4; ++slot) writeOperator(chip, 0, slot, 0x30, 0x01);
  write(0xB4, 0xC7);  // PMS 7
  setFrequencyFor(0);
  EXPECT_EQ(ch(0).operators[0].phaseInc, 9872u);  // LFO position 0: no offset
  chip.updateChannelRates(ch(0), 28, 0);
  // l = 7, table value 6: offset (0x269 >> 4) + (0x269 >> 5) = 57, added in the first half.
  EXPECT_EQ(ch(0).operators[0].phaseInc, static_cast<uint32_t>(((2 * 0x269 + 57) << 4) >> 2) * 2);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(ch(0).operators[k].phaseInc, 9872u) << k;
  chip.updateChannelRates(ch(0), 28 + 64, 28 + 64);  // the second half of the wave: subtracted
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(ch(0).operators[k].phaseInc, static_cast<uint32_t>(((2 * 0x269 - 57) << 4) >> 2) * 2);
}

TEST_F(Registers, VibratoOffsetsForEveryDepth) {
  // Offset by PMS and position in a quarter wave, for the largest F-number 0x7FF, whose
  // fractions are 31 (f >> 6), 63 (f >> 5) and 127 (f >> 4).
  const int expected[8][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0},          {0, 0, 0, 0, 7, 7, 7, 7},
      {0, 0, 0, 7, 7, 7, 15, 15},        {0, 0, 7, 7, 15, 15, 23, 23},
      {0, 0, 7, 15, 15, 15, 23, 31},     {0, 0, 15, 23, 31, 31, 39, 47},
      {0, 0, 31, 47, 63, 63, 79, 95},    {0, 0, 63, 94, 127, 127, 158, 190},
  };
  write(0x30, 0x00);           // S1: DT 0, MUL 0 (x 1/2)
  write(0xA4, (7 << 3) | 7);   // block 7: the phase increment keeps every bit of 2f + d
  write(0xA0, 0xFF);
  auto offsetAt = [&](int lfoStep) {
    chip.updateChannelRates(ch(0), static_cast<uint8_t>(lfoStep), static_cast<uint8_t>(lfoStep));
    int d = static_cast<int>(ch(0).operators[0].phaseInc >> 5) - 2 * 0x7FF;
    if (d < -2048) d += 4096;
    return d;
  };
  for (int pms = 0; pms < 8; ++pms) {
    write(0xB4, 0xC0 | pms);
    for (int i = 0; i < 8; ++i) {
      const int d = expected[pms][i];
      EXPECT_EQ(offsetAt(4 * i), d) << "pms " << pms << " rising quarter " << i;
      EXPECT_EQ(offsetAt(4 * (15 - i)), d) << "pms " << pms << " falling quarter " << i;
      EXPECT_EQ(offsetAt(64 + 4 * i), -d) << "pms " << pms << " second half " << i;
      EXPECT_EQ(offsetAt(64 + 4 * (15 - i) + 3), -d) << "pms " << pms << " second half " << i;
    }
  }
}

TEST_F(Registers, LfoRegister) {
  write(0x22, 0x0D);
  EXPECT_EQ(chip.timing.lfoOn, 1);
  EXPECT_EQ(chip.timing.lfoFreq, 5);
}

TEST_F(Registers, DacRegisters) {
  write(0x2A, 0xC3);
  write(0x2B, 0x80);
  EXPECT_EQ(chip.dacData, 0xC3);
  EXPECT_EQ(chip.dacEnable, 1);
  write(0x2B, 0x7F);
  EXPECT_EQ(chip.dacEnable, 0);
}

TEST_F(Registers, PortAndRegisterNumbersUseTheirLowBits) {
  write(0x131, 0x07, 3);  // register 0x31 on port 1: the fifth channel
  EXPECT_EQ(ch(4).operators[0].mul, 7);
  write(0xAD, 0x00);
  write(0x1A8, 0x55);  // 0xA8
  EXPECT_EQ(ch(2).fnum[1], 0x55);
  write(0x41, 0x1FF);  // value 0xFF: TL keeps 7 bits
  EXPECT_EQ(ch(1).operators[0].tl, 127);
}

// Registers without a function change nothing, whatever the value.
TEST(RegisterWrites, UnwiredRegistersAreIgnored) {
  struct Case {
    int model;
    uint32_t reg;
    uint64_t port;
  };
  const Case cases[] = {
      {4, 0x33, 0}, {4, 0x9F, 1}, {4, 0xA3, 0}, {4, 0xB7, 1}, {4, 0x28, 1}, {4, 0x10, 0},
      {4, 0x21, 0}, {4, 0x26, 0}, {4, 0x2C, 0}, {4, 0xFF, 0}, {4, 0x00, 0},
      {1, 0x2A, 0}, {1, 0x2B, 0}, {1, 0x2D, 0}, {1, 0x05, 0}, {1, 0x10, 1}, {1, 0x24, 1},
  };
  for (const Case& c : cases) {
    for (uint32_t value : {0x00u, 0x5Au, 0xFFu}) {
      OPNX_Emu chip(c.model);
      chip.reset();
      chip.writeRegister(0x28, 0xF1, 0);  // some live state to compare
      OPNX_Emu reference(c.model);
      reference.reset();
      reference.writeRegister(0x28, 0xF1, 0);
      chip.writeRegister(c.reg, value, c.port);
      bool same = chip.timing == reference.timing && chip.dacData == reference.dacData &&
                  chip.dacEnable == reference.dacEnable && chip.fnumLatch == reference.fnumLatch &&
                  chip.lastModeWrite == reference.lastModeWrite;
      for (int i = 0; i < OPNX_Emu::kMaxChannels; ++i) {
        OPNXChannel a = chip.channels[i], b = reference.channels[i];
        a.timing = b.timing = nullptr;
        same = same && a == b;
      }
      for (int i = 0; i < kRhythmVoices; ++i) same = same && chip.rhythm[i] == reference.rhythm[i];
      EXPECT_TRUE(same) << "model " << c.model << " register " << c.reg << " port " << c.port
                        << " value " << value;
    }
  }
}

TEST(RegisterWrites, Ym2608HasNoDacButAnLfoAndBothPorts) {
  OPNX_Emu chip(kModelYM2608);
  chip.reset();
  chip.writeRegister(0x22, 0x0F, 0);
  EXPECT_EQ(chip.timing.lfoOn, 1);
  chip.writeRegister(0xB6, 0x40, 1);
  EXPECT_EQ(chip.channels[5].panReg, 1);
  chip.writeRegister(0x28, 0x16, 0);
  EXPECT_EQ(chip.channels[5].operators[0].keyOn, 1);
}

}  // namespace
