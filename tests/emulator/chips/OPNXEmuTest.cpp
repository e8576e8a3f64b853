#include "chips/OPNX_Emu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FmTestSupport.h"

namespace {

TEST(Construction, DescriptionByModel) {
  struct Case {
    int model;
    const char* chip;
    const char* family;
    int channels, divider, defaultClock;
    std::vector<double> clocks;
  };
  const Case cases[] = {
      {0, "YM2203C", "OPN", 3, 72, 2, {1500000, 3000000, 3579545, 4000000}},
      {1, "YM2608", "OPNA", 6, 144, 0, {8000000}},
      {2, "YM2610", "OPNB", 4, 144, 0, {8000000}},
      {3, "YM2610B", "OPNB2", 6, 144, 0, {8000000}},
      {4, "YM2612", "OPN2", 6, 144, 0, {7670454, 7600489, 7680000, 8000000}},
  };
  for (const Case& c : cases) {
    OPNX_Emu chip(c.model);
    const ChipDescription* d = chip.getDescription();
    EXPECT_STREQ(d->chipName, c.chip);
    EXPECT_STREQ(d->familyName, c.family);
    EXPECT_EQ(d->kind, 1);
    EXPECT_EQ(d->inputCount, 0);
    EXPECT_EQ(d->outputCount, 2);
    EXPECT_EQ(d->clockDivider, c.divider);
    EXPECT_EQ(d->defaultClock, c.defaultClock);
    EXPECT_EQ(d->clocks, c.clocks);
    EXPECT_TRUE(d->parameters.empty());
    EXPECT_EQ(d->outputGains[0], 1.0f / 131071.0f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(d->outputGains[i], 1.0f / 256.0f);
    EXPECT_EQ(chip.channelCount, c.channels);
    for (int i = 0; i < c.channels; ++i) EXPECT_EQ(chip.channels[i].timing, &chip.timing);
    EXPECT_EQ(chip.channels[0].operators[0].keyDelay, c.model == 4 ? 0 : 1);
    EXPECT_EQ(chip.channels[0].operators[0].keyDelayInstant, c.model == 4 ? 1 : 2);
    EXPECT_EQ(chip.adpcm[0].isAdpcmA, c.model >= 1 && c.model <= 3);
  }
}

TEST(Construction, NewYm2612IsSilentAndCentred) {
  OPN2_Emu chip;
  EXPECT_EQ(chip.timing.egCounter, 4);
  EXPECT_EQ(chip.timing.model, 4);
  EXPECT_EQ(chip.specialChannel, 2);
  const int32_t map[2][4] = {{0, 1, 2, -1}, {3, 4, 5, -1}};
  EXPECT_EQ(std::memcmp(chip.channelMap, map, sizeof map), 0);
  for (const OPNXChannel& ch : chip.channels) {
    EXPECT_EQ(ch.pan, 3);
    EXPECT_EQ(ch.panReg, 3);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(ch.operators[k].attenuation, 1023);
      EXPECT_EQ(ch.operators[k].egState, kEgSustainRelease);
      EXPECT_EQ(ch.operators[k].egSlot, k == 0 ? 0 : 1);
      EXPECT_EQ(ch.operators[k].phaseResetOnKey, 1);
    }
  }
  for (const OPNXAdpcmChannel& a : chip.adpcm) {
    EXPECT_EQ(a.endAddress, 0xFFFF);
    EXPECT_EQ(a.attenuation, 191);
  }
  EXPECT_EQ(chip.init(256, nullptr, 0), 1);
  EXPECT_EQ(chip.readRegister(0x28), 0u);
  EXPECT_EQ(chip.getProfileParams(), nullptr);
}

TEST(Construction, Ym2610MapsTwoSlotsPerPort) {
  OPNX_Emu chip(kModelYM2610);
  const int32_t map[2][4] = {{-1, 0, 1, -1}, {-1, 2, 3, -1}};
  EXPECT_EQ(std::memcmp(chip.channelMap, map, sizeof map), 0);
  chip.writeRegister(0x28, 0x15, 0);  // value 5: the third record
  EXPECT_EQ(chip.channels[2].operators[0].keyOn, 1);
  chip.writeRegister(0x28, 0x10, 0);  // value 0: no channel on this chip
  EXPECT_EQ(chip.channels[0].operators[0].keyOn, 0);
}

TEST(Reset, Ym2612RestoresPanAndRecomputesRates) {
  OPN2_Emu chip;
  chip.writeRegister(0xB4, 0x40, 0);
  chip.writeRegister(0xB5, 0x80, 0);
  chip.setParameter(1, 1.0f);
  chip.writeRegister(0x80, 0xFF, 0);
  chip.writeRegister(0x28, 0xF0, 0);
  chip.slotPhase = 5;
  chip.heldLeft[3] = 99;
  chip.reset();
  EXPECT_EQ(chip.channels[0].panReg, 3);
  EXPECT_EQ(chip.channels[0].pan, 3);
  EXPECT_EQ(chip.channels[1].panReg, 3);
  EXPECT_EQ(chip.channels[1].pan, 0);  // still muted
  for (const OPNXChannel& ch : chip.channels)
    for (const OPNXOperator& op : ch.operators) {
      EXPECT_EQ(op.rrEff, 2);  // 0 + 4 x 0 + 2
      EXPECT_EQ(op.phaseInc, 0u);
      EXPECT_EQ(op.keyOn, 0);
      EXPECT_EQ(op.attenuation, 1023);
    }
  EXPECT_EQ(chip.slotPhase, 0u);
  EXPECT_EQ(chip.heldLeft[3], 0);
}

TEST(Reset, Ym2608KeepsPanAndDoesNotRecompute) {
  OPNX_Emu chip(kModelYM2608);
  chip.writeRegister(0xB4, 0x40, 0);
  chip.writeRegister(0x80, 0xFF, 0);
  chip.writeRegister(0x24, 0x12, 0);
  chip.writeRegister(0x22, 0x0F, 0);
  chip.reset();
  EXPECT_EQ(chip.channels[0].panReg, 1);
  EXPECT_EQ(chip.channels[0].pan, 1);
  EXPECT_EQ(chip.channels[0].operators[0].rrEff, 0);
  EXPECT_EQ(chip.timing.timerAReload, 0);
  EXPECT_EQ(chip.timing.lfoOn, 0);
  EXPECT_EQ(chip.timing.egCounter, 4);
}

TEST(Reset, KeepsTheEnvelopeBookkeepingThatOnlyTheEnvelopeClears) {
  OPN2_Emu chip;
  OPNXOperator& op = chip.channels[0].operators[0];
  op.keyDelayCount = 3;
  op.tlFolded = 1;
  op.ssgOutInvert = 1;
  chip.reset();
  EXPECT_EQ(op.keyDelayCount, 3);
  EXPECT_EQ(op.tlFolded, 1);
  EXPECT_EQ(op.ssgOutInvert, 1);
}

TEST(Reset, StopsAdpcmButNotRhythm) {
  OPNX_Emu chip(kModelYM2608);
  chip.adpcm[0].playing = 1;
  chip.rhythm[0].playing = 1;
  chip.rhythm[0].level = 20;
  chip.timing.pcmLeft = 5;
  chip.timing.pcmHold = 1;
  chip.reset();
  EXPECT_EQ(chip.adpcm[0].playing, 0);
  EXPECT_EQ(chip.rhythm[0].playing, 1);
  EXPECT_EQ(chip.rhythm[0].level, 20);
  EXPECT_EQ(chip.timing.pcmLeft, 0);
  EXPECT_EQ(chip.timing.pcmHold, 0);
}

TEST(Parameters, MuteSetsAndRestoresPan) {
  OPN2_Emu chip;
  chip.setParameter(2, 1.0f);
  EXPECT_EQ(chip.channels[2].pan, 0);
  EXPECT_EQ(chip.channels[2].muted, 1);
  chip.setParameter(2, 0.0f);
  EXPECT_EQ(chip.channels[2].pan, 3);
  const OPNXChannel before = chip.channels[5];
  chip.setParameter(6, 1.0f);
  chip.setParameter(100, 1.0f);
  EXPECT_EQ(chip.channels[5], before);
}

TEST(SampleMemory, MaskIsTheNextPowerOfTwo) {
  OPNX_Emu chip(kModelYM2610);
  const uint8_t data[5] = {};
  EXPECT_TRUE(chip.setSampleRom(0, data, 5));
  for (int i = 0; i < kAdpcmAChannels; ++i) EXPECT_EQ(chip.adpcm[i].memoryMask, 7u);
  EXPECT_EQ(chip.adpcm[kAdpcmBChannel].memory, nullptr);
  EXPECT_TRUE(chip.setSampleRom(1, data, 1));
  EXPECT_EQ(chip.adpcm[kAdpcmBChannel].memoryMask, 0u);
  EXPECT_FALSE(chip.setSampleRom(2, data, 5));
  EXPECT_FALSE(chip.setSampleRom(0, data, (uint64_t{1} << 30) + 1));
  EXPECT_EQ(chip.adpcm[0].memoryLength, 5u);
}

// Timer A and the CSM key sequence on the sample-by-sample path (the YM2608).
TEST(TimerA, OverflowsEvery1024MinusReloadSamplesAndRunsCsm) {
  OPNX_Emu chip(kModelYM2608);
  chip.reset();
  chip.writeRegister(0x24, 0xFF, 0);
  chip.writeRegister(0x25, 0x01, 0);  // reload 1021: overflow every 3 samples
  chip.writeRegister(0x27, 0x81, 0);  // CSM, timer A on
  OPNXChannel& third = chip.channels[2];
  std::vector<int> s1KeySamples, othersKeySamples;
  for (int i = 0; i < 9; ++i) {
    fm_test::renderChip(chip, 1);
    if (third.operators[0].keyCsm) s1KeySamples.push_back(i);
    if (third.operators[1].keyCsm) {
      othersKeySamples.push_back(i);
      EXPECT_EQ(third.operators[2].keyCsm, 1);
      EXPECT_EQ(third.operators[3].keyCsm, 1);
    }
  }
  // Starting the timer reloads it on the first sample; then 1022, 1023, overflow.
  EXPECT_EQ(s1KeySamples, (std::vector<int>{0, 3, 6}));
  EXPECT_EQ(othersKeySamples, (std::vector<int>{1, 4, 7}));

  chip.writeRegister(0x27, 0x01, 0);  // CSM off: overflows only reload
  fm_test::renderChip(chip, 6);
  EXPECT_EQ(third.operators[0].keyCsm, 0);
  EXPECT_LE(chip.timing.timerACount, 1023);
}

}  // namespace

namespace {

bool allZero(const fm_test::Stereo& s) {
  for (size_t i = 0; i < s.left.size(); ++i)
    if (s.left[i] != 0 || s.right[i] != 0) return false;
  return true;
}

// Silencing ends every note at once, released or still keyed, SSG-EG ones too, while the
// other registers stay: the chip is quiet at once and the next key-on sounds again.
TEST(Silence, EndsEveryEnvelopeAndKeepsTheRegisters) {
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "released" : "held");
    OPN2_Emu chip;
    ASSERT_EQ(chip.init(4096, nullptr, 0), 1);
    fm_test::busyPatch(chip);
    const fm_test::Stereo first = fm_test::renderChip(chip, 2000);
    ASSERT_FALSE(allZero(first));
    if (released)
      for (int c = 0; c < 6; ++c) chip.writeRegister(0x28, fm_test::keyValue(c, 0), 0);
    const uint8_t level = chip.channels[4].operators[3].tl;

    chip.silence();
    EXPECT_TRUE(allZero(fm_test::renderChip(chip, 2000)));
    EXPECT_EQ(chip.channels[4].operators[3].tl, level);

    for (int c = 0; c < 6; ++c) chip.writeRegister(0x28, fm_test::keyValue(c), 0);
    EXPECT_FALSE(allZero(fm_test::renderChip(chip, 2000)));
  }
}

// An ADPCM-A channel stops on the step that plays its last nibble, while that sum stays
// in the output for two more samples: the chip says it is at rest only once the next
// sample adds nothing, and then it stays so.
TEST(Rest, NotWhileAStoppedChannelsSumIsHeard) {
  OPNX_Emu chip(kModelYM2610);
  chip.reset();
  const std::vector<uint8_t> rising(256, 0x77);  // every nibble a large rise
  ASSERT_TRUE(chip.setSampleRom(0, rising.data(), rising.size()));
  chip.writeRegister(0x01, 0x3F, 1);  // total level: loudest
  chip.writeRegister(0x08, 0xDF, 1);  // channel 1: both sides, loudest
  for (const uint32_t address : {0x10, 0x18, 0x20, 0x28}) chip.writeRegister(address, 0x00, 1);
  chip.writeRegister(0x00, 0x01, 1);  // key channel 1: bytes 0 to 255
  bool sounded = false;
  bool rested = false;
  for (int i = 0; i < 2000; ++i) {
    const bool rest = chip.atRest();
    const fm_test::Stereo s = fm_test::renderChip(chip, 1);
    sounded = sounded || !allZero(s);
    if (rest) {
      EXPECT_TRUE(allZero(s)) << "sample " << i;
    }
    EXPECT_TRUE(!rested || rest) << "sample " << i;
    rested = rest;
  }
  EXPECT_TRUE(sounded);
  EXPECT_TRUE(rested);
}

// The YM2203 adds its third channel's output one sample late: a value held there is
// heard at the next sample, however silent the channels are by then.
TEST(Rest, NotWhileTheYm2203HoldsItsThirdChannelsLastSample) {
  OPNX_Emu chip(kModelYM2203);
  chip.reset();
  ASSERT_TRUE(chip.atRest());
  chip.ch3Delay = 100;
  EXPECT_FALSE(chip.atRest());
  const fm_test::Stereo s = fm_test::renderChip(chip, 2);
  EXPECT_EQ(s.left, (std::vector<int32_t>{100, 0}));
  EXPECT_TRUE(chip.atRest());
}

// An ADPCM-A channel keyed where it cannot be heard (at attenuation 63 or more, or on
// neither side) plays through its sample silently: the chip says it is at rest, and a
// write that makes it heard wakes it. Each case is reached with and without renders
// between its steps.
TEST(Rest, AnAdpcmAChannelOutOfHearingRests) {
  using Step = std::function<void(OPNX_Emu&)>;
  const auto write = [](uint32_t reg, uint32_t value) -> Step {
    return [=](OPNX_Emu& chip) { chip.writeRegister(reg, value, 1); };
  };
  const Step loud = write(0x01, 0x3F);   // total level: loudest
  const Step quiet = write(0x01, 0x00);  // with volume 0: attenuation 94
  const auto levelPan = [write](uint32_t value) { return write(0x08, value); };
  const Step key = write(0x00, 0x01);
  const struct Case {
    const char* name;
    std::vector<Step> steps;
    bool atRest;
  } cases[] = {
      {"heard on both sides", {loud, levelPan(0xDF), key}, false},
      {"heard on the left", {loud, levelPan(0x9F), key}, false},
      {"on neither side", {loud, levelPan(0x1F), key}, true},
      {"at attenuation 63", {write(0x01, 0x1F), levelPan(0xC0), key}, true},
      {"at attenuation 62", {write(0x01, 0x20), levelPan(0xC0), key}, false},
      {"at attenuation 94", {quiet, levelPan(0xC0), key}, true},
      {"on neither side, then panned", {loud, levelPan(0x1F), key, levelPan(0x5F)}, false},
      {"at attenuation 94, then made loud", {quiet, levelPan(0xDF), key, loud}, false},
      {"on neither side, then keyed off", {loud, levelPan(0x1F), key, write(0x00, 0x81)}, true},
  };
  // Every nibble a large rise, read over and over up to an end far beyond these renders.
  const std::vector<uint8_t> rising(256, 0x77);
  for (const Case& c : cases) {
    for (const bool rendered : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (rendered ? ", rendered between the steps" : ""));
      OPNX_Emu chip(kModelYM2610);
      chip.reset();
      ASSERT_TRUE(chip.setSampleRom(0, rising.data(), rising.size()));
      for (const uint32_t address : {0x10, 0x18, 0x20}) chip.writeRegister(address, 0x00, 1);
      chip.writeRegister(0x28, 0xFF, 1);  // end at 0xFFFF
      for (size_t i = 0; i < c.steps.size(); ++i) {
        if (rendered && i > 0) {
          const bool rest = chip.atRest();
          const fm_test::Stereo s = fm_test::renderChip(chip, 999);
          if (rest) {
            EXPECT_TRUE(allZero(s)) << "before step " << i;
          }
        }
        c.steps[i](chip);
      }
      const bool rest = chip.atRest();
      EXPECT_EQ(rest, c.atRest);
      for (int i = 0; i < 5; ++i) {
        const fm_test::Stereo s = fm_test::renderChip(chip, 1000);
        if (rest) {
          EXPECT_TRUE(allZero(s));
          EXPECT_TRUE(chip.atRest());
        } else if (i == 0) {
          EXPECT_FALSE(allZero(s)) << "a channel that does not rest is heard";
        }
      }
    }
  }
}

}  // namespace
