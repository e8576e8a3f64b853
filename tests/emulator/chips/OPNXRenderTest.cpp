/*
 * Tests for the OPNX emulator's render paths. They compare the block path of the YM2612 model
 * (render, renderSamples) with the per-sample path of the YM2608 and YM2203 models, and cover
 * clipping, the DAC, timer A with CSM, the YM2203 output converter, and the OPNA's spread and
 * grouped output at the console rate. Most tests build two or three chips with the same setup,
 * render them in different ways, and require equal samples. renderSplit and sameState let a test
 * check that chunking a request changes neither the samples nor the channel and timing state left
 * behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "FmTestSupport.h"
#include "chips/OPNX_Emu.h"

namespace {

using fm_test::Stereo;

// Renders in consecutive calls of the given sizes into one pair of buffers.
Stereo renderSplit(OPNX_Emu& chip, std::initializer_list<size_t> sizes) {
  size_t total = 0;
  for (size_t n : sizes) total += n;
  // Both buffers start at zero, so the result depends only on what the chip writes into each slot.
  Stereo s{std::vector<int32_t>(total), std::vector<int32_t>(total)};
  int32_t* outputs[2] = {s.left.data(), s.right.data()};
  size_t at = 0;
  for (size_t n : sizes) {
    // The third argument is the offset into the buffers, so consecutive calls fill one run of
    // samples without gaps or overlap.
    chip.renderSamples(outputs, n, at);
    at += n;
  }
  return s;
}

// Equal timing and channel state means the chip will go on producing the same samples from here.
bool sameState(const OPNX_Emu& a, const OPNX_Emu& b) {
  if (!(a.timing == b.timing)) return false;
  for (int c = 0; c < OPNX_Emu::kMaxChannels; ++c) {
    OPNXChannel x = a.channels[c], y = b.channels[c];
    // Each channel holds a timing pointer into its own chip, so the address is cleared and only
    // values are compared.
    x.timing = y.timing = nullptr;
    if (!(x == y)) return false;
  }
  return true;
}

// Register 0x24 holds the high eight bits of the timer A value and 0x25 the low two: (0xFC << 2) |
// 1 = 1009, leaving 1024 - 1009 = 15 counts to overflow.
void timerAndDac(OPNX_Emu& chip) {
  chip.writeRegister(0x24, 0xFC, 0);
  chip.writeRegister(0x25, 0x01, 0);  // reload 1009: overflow every 15 samples
  chip.writeRegister(0x27, 0x81, 0);  // CSM, timer A on
  chip.writeRegister(0x2A, 0xC0, 0);
  chip.writeRegister(0x2B, 0x80, 0);
}

TEST(BlockPath, ZeroSamplesAddNothing) {
  for (int model : {kModelYM2612, kModelYM2608}) {
    OPNX_Emu chip(model);
    chip.reset();
    fm_test::busyPatch(chip);
    const OPNXTiming before = chip.timing;
    int32_t left = 5, right = 6;
    int32_t* outputs[2] = {&left, &right};
    // A count of zero must write no output and advance no counter; the preset 5 and 6 would show
    // any write.
    chip.render(outputs, 0);
    EXPECT_EQ(left, 5);
    EXPECT_EQ(right, 6);
    EXPECT_EQ(chip.timing, before) << model;
  }
}

// Each setup renders 300 samples three ways: in one call, one sample per call, and in uneven
// pieces 7 + 30 + 63 + 128 + 72 = 300.
TEST(BlockPath, AnySplitOfARequestGivesTheSameSamples) {
  struct Setup {
    const char* name;
    void (*extra)(OPNX_Emu&);
  };
  const Setup setups[] = {
      {"LFO and SSG-EG", [](OPNX_Emu&) {}},
      {"LFO off", [](OPNX_Emu& c) { c.writeRegister(0x22, 0x00, 0); }},
      {"timer A, CSM and DAC", timerAndDac},
  };
  for (const Setup& setup : setups) {
    OPN2_Emu whole, ones, pieces;
    for (OPNX_Emu* chip : {static_cast<OPNX_Emu*>(&whole), static_cast<OPNX_Emu*>(&ones),
                           static_cast<OPNX_Emu*>(&pieces)}) {
      chip->reset();
      fm_test::busyPatch(*chip);
      setup.extra(*chip);
    }
    const Stereo a = renderSplit(whole, {300});
    Stereo b{std::vector<int32_t>(300), std::vector<int32_t>(300)};
    int32_t* outputs[2] = {b.left.data(), b.right.data()};
    for (size_t i = 0; i < 300; ++i) ones.renderSamples(outputs, 1, i);
    const Stereo c = renderSplit(pieces, {7, 30, 63, 128, 72});
    EXPECT_EQ(a.left, b.left) << setup.name;
    EXPECT_EQ(a.right, b.right) << setup.name;
    EXPECT_EQ(a.left, c.left) << setup.name;
    EXPECT_TRUE(sameState(whole, ones)) << setup.name;
    EXPECT_TRUE(sameState(whole, pieces)) << setup.name;
    // The sound check stops the comparison from passing only because every version stayed silent.
    bool sounds = false;
    for (int32_t v : a.left) sounds |= v != 0;
    EXPECT_TRUE(sounds) << setup.name;
  }
}

// For the one-carrier algorithms the block path's channel output (S4 >> 1) is the
// per-sample half-scale synthesis: the two paths must agree sample by sample.
TEST(BlockPath, MatchesThePerSampleSynthesisForOneCarrier) {
  OPN2_Emu blocks;
  OPNX_Emu perSample(kModelYM2608);
  for (OPNX_Emu* chip : {static_cast<OPNX_Emu*>(&blocks), &perSample}) {
    chip->reset();
    fm_test::busyPatch(*chip);
    // Register 0xB0 gets feedback c and algorithm c % 4, so channels 0 to 5 use algorithms 0, 1,
    // 2, 3, 0, 1.
    for (int c = 0; c < 6; ++c) fm_test::writeChannel(*chip, c, 0xB0, (c << 3) | c % 4);
    // The YM2608 model would otherwise have different key-on delays, which would shift its
    // envelopes against the block path.
    for (OPNXChannel& ch : chip->channels)
      for (OPNXOperator& op : ch.operators) {  // the YM2612's key-on delays on both
        op.keyDelay = 0;
        op.keyDelayInstant = 1;
      }
  }
  const Stereo a = fm_test::renderChip(blocks, 2000);
  const Stereo b = fm_test::renderChip(perSample, 2000);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
}

// The stopped LFO holds its counter at 0, the top of the AM triangle: an operator with
// AM enabled stays attenuated by its sensitivity's share of 63, on both render paths.
TEST(BothPaths, AmEnabledCarrierStaysAttenuatedWhileTheLfoIsOff) {
  struct Case {
    int ams, attenuation;
  };
  // AMS 1 takes a quarter of the 63-unit depth (63 >> 2 = 15), AMS 2 the full 63, and AMS 3 twice
  // it, 126.
  const Case cases[] = {{0, 0}, {1, 63 >> 2}, {2, 63}, {3, 2 * 63}};
  for (int model : {kModelYM2612, kModelYM2608}) {
    int32_t peaks[4] = {};
    for (const Case& c : cases) {
      OPNX_Emu chip(model);
      chip.reset();
      fm_test::sinePatch(chip, 0);
      fm_test::writeOperator(chip, 0, 3, 0x60, 0x80);  // AM on for the carrier S4
      fm_test::writeChannel(chip, 0, 0xB4, 0xC0 | c.ams << 4);
      chip.writeRegister(0x28, fm_test::keyValue(0), 0);
      const fm_test::Stereo s = fm_test::renderChip(chip, 2000);
      // Peaks are taken only after sample 1000, so the attack has finished and they reflect the
      // steady level.
      for (size_t i = 1000; i < s.left.size(); ++i)
        peaks[c.ams] = std::max(peaks[c.ams], std::abs(s.left[i]));
      int32_t A[1][4], P[1][4];
      // A one-sample envelope computation reads the carrier S4's attenuation (column 3) directly,
      // without going through the output.
      chip.channels[0].computeEnvelopesAndPhases(chip.timing.egCounter, chip.timing.amCurrent,
                                                 chip.timing.amPrevious, A, P, 1);
      EXPECT_EQ(A[0][3], c.attenuation) << "model " << model << " ams " << c.ams;
    }
    // 126 units of 3/32 dB: about 11.8 dB, a factor of about 0.26 in amplitude.
    EXPECT_GT(peaks[0], 4000) << model;
    // 126 x 3/32 dB = 11.8 dB, and 10^(-11.8 / 20) is about 0.257.
    EXPECT_NEAR(static_cast<double>(peaks[3]) / peaks[0], 0.257, 0.01) << model;
    EXPECT_LT(peaks[2], peaks[1]);
    EXPECT_LT(peaks[1], peaks[0]);
  }
}

TEST(BlockPath, ChannelWithoutPanAdvancesAsIfHeard) {
  OPN2_Emu heard, unheard;
  for (OPN2_Emu* chip : {&heard, &unheard}) {
    chip->reset();
    fm_test::busyPatch(*chip);
  }
  // 0x05 keeps AMS 0 and PMS 5 but clears both output bits, so only the pan differs from the heard
  // chip.
  fm_test::writeChannel(unheard, 4, 0xB4, 0x05);  // same sensitivities, no output bits
  // A parameter of 1.0 mutes a channel, so only channel 4 can be heard in either chip.
  for (uint64_t c = 0; c < 6; ++c) {
    if (c == 4) continue;
    heard.setParameter(c, 1.0f);
    unheard.setParameter(c, 1.0f);
  }
  const Stereo a = fm_test::renderChip(heard, 500);
  const Stereo b = fm_test::renderChip(unheard, 500);
  bool heardSomething = false;
  for (size_t i = 0; i < 500; ++i) {
    heardSomething |= a.left[i] != 0;
    ASSERT_EQ(b.left[i] | b.right[i], 0) << i;
  }
  EXPECT_TRUE(heardSomething);
  OPNXChannel x = heard.channels[4], y = unheard.channels[4];
  // Pan is the one intended difference; everything else in the channel has to match.
  x.pan = y.pan = x.panReg = y.panReg = 0;
  x.timing = y.timing = nullptr;
  EXPECT_EQ(x, y);
  EXPECT_EQ(heard.timing, unheard.timing);
}

TEST(BlockPath, SilentChannelOnlyAdvancesItsPhases) {
  OPN2_Emu chip;
  chip.reset();
  fm_test::setFrequency(chip, 1, 4, 0x269);
  // Slot k gets MUL k + 1, so each operator has a different phase increment to check against.
  for (int slot = 0; slot < 4; ++slot) fm_test::writeOperator(chip, 1, slot, 0x30, slot + 1);
  int32_t prefill = 1000;
  Stereo s{std::vector<int32_t>(777, prefill), std::vector<int32_t>(777, prefill)};
  int32_t* outputs[2] = {s.left.data(), s.right.data()};
  chip.render(outputs, 777);
  for (int32_t v : s.left) ASSERT_EQ(v, prefill);
  for (const OPNXOperator& op : chip.channels[1].operators)
    EXPECT_EQ(op.phase, (777u * op.phaseInc) & 0x1FFFFF);
  EXPECT_EQ(chip.timing.egCounter, egCounterAfter(4, 777));
}

TEST(BlockPath, EnvelopeClockWraps) {
  OPN2_Emu chip;
  chip.reset();
  chip.timing.egCounter = 0x3FFE;
  fm_test::renderChip(chip, 1);
  EXPECT_EQ(chip.timing.egCounter, 4);
}

TEST(BlockPath, DacByteReplacesTheSixthChannel) {
  struct Case {
    uint8_t data, pan;
    int32_t left, right;
  };
  // The DAC output is (data - 0x80) << 5: 0xFF gives 127 x 32 = 4064 and 0x00 gives -128 x 32 =
  // -4096. Pan 0x80 sends it to the left only.
  for (Case c : {Case{0x80, 0xC0, 0, 0}, Case{0xFF, 0xC0, 4064, 4064}, Case{0x00, 0xC0, -4096, -4096},
                 Case{0xFF, 0x80, 4064, 0}}) {
    OPN2_Emu chip;
    chip.reset();
    chip.writeRegister(0xB6, c.pan, 1);
    chip.writeRegister(0x2A, c.data, 0);
    chip.writeRegister(0x2B, 0x80, 0);
    const Stereo s = fm_test::renderChip(chip, 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(s.left[i], c.left) << int(c.data);
      EXPECT_EQ(s.right[i], c.right) << int(c.data);
    }
  }
}

TEST(BlockPath, DacKeepsTheFmPartRunning) {
  OPN2_Emu withDac, without;
  for (OPN2_Emu* chip : {&withDac, &without}) {
    chip->reset();
    fm_test::busyPatch(*chip);
  }
  // Enabling the DAC only replaces channel 6's output; the envelopes, phases and timing of the FM
  // part must match those of the chip without it.
  withDac.writeRegister(0x2B, 0x80, 0);
  fm_test::renderChip(withDac, 300);
  fm_test::renderChip(without, 300);
  EXPECT_TRUE(sameState(withDac, without));
}

TEST(BlockPath, TimerAOverflowsOnAOneSampleChunkAndRunsTheCsmSequence) {
  OPN2_Emu oneCall, sampleBySample;
  for (OPN2_Emu* chip : {&oneCall, &sampleBySample}) {
    chip->reset();
    fm_test::sinePatch(*chip, 2);        // instant attack: the key-on sample shows
    chip->writeRegister(0xA9, 0x40, 0);  // S1's own frequency in the special mode
    chip->writeRegister(0x24, 0x80, 0);  // reload 512
    chip->writeRegister(0x27, 0x81, 0);
    // Clearing the start-triggered overflow lets the count run on from 1020 instead of being
    // reloaded on the first sample.
    chip->timing.timerAOverflow = 0;  // as if started long ago
    chip->timing.timerACount = 1020;
  }
  OPNXOperator* ops = sampleBySample.channels[2].operators;
  Stereo pieces{std::vector<int32_t>(6), std::vector<int32_t>(6)};
  int32_t* outputs[2] = {pieces.left.data(), pieces.right.data()};
  sampleBySample.renderSamples(outputs, 3, 0);
  EXPECT_EQ(sampleBySample.timing.timerACount, 1023);
  EXPECT_EQ(ops[0].keyCsm, 0);
  // The fourth sample takes the count past 1023, so it is reloaded to 0x80 << 2 = 512 and S1 is
  // keyed in the same sample.
  sampleBySample.renderSamples(outputs, 1, 3);  // overflow: reload, S1 keyed by CSM
  EXPECT_EQ(sampleBySample.timing.timerACount, 512);
  EXPECT_EQ(ops[0].keyCsm, 1);
  EXPECT_EQ(ops[0].keyOn, 1);
  EXPECT_EQ(ops[0].attenuation, 0);
  sampleBySample.renderSamples(outputs, 1, 4);  // S3, S2, S4 on; S1 released
  EXPECT_EQ(ops[0].keyCsm, 0);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(ops[k].keyCsm, 1);
  sampleBySample.renderSamples(outputs, 1, 5);  // the other three released
  for (int k = 1; k < 4; ++k) EXPECT_EQ(ops[k].keyCsm, 0);
  // After the reload at sample 3, samples 4 and 5 each add one count: 512 + 2 = 514.
  EXPECT_EQ(sampleBySample.timing.timerACount, 514);

  const Stereo whole = fm_test::renderChip(oneCall, 6);
  EXPECT_TRUE(sameState(oneCall, sampleBySample));
  EXPECT_EQ(whole.left, pieces.left);
}

TEST(BlockPath, BuffersAreNotClippedButThePerSamplePathIs) {
  OPN2_Emu blocks;
  OPNX_Emu perSample(kModelYM2608);
  for (OPNX_Emu* chip : {static_cast<OPNX_Emu*>(&blocks), &perSample}) {
    chip->reset();
    for (int c = 0; c < 6; ++c) {
      // With F-number 0 the phase stays where it is set below, so each sample gives the same
      // output.
      fm_test::sinePatch(*chip, c, 0, 0);  // F-number 0: the phase stands still
      for (int slot = 0; slot < 4; ++slot) fm_test::writeOperator(*chip, c, slot, 0x40, 0);
      chip->writeRegister(0x28, fm_test::keyValue(c), 0);
      // 256 << 11 is a quarter of the 21-bit phase range, the peak of the sine, and with TL 0 each
      // carrier is at full level.
      for (OPNXOperator& op : chip->channels[c].operators) op.phase = 256u << 11;
    }
  }
  Stereo a{std::vector<int32_t>(8, 40000), std::vector<int32_t>(8, 40000)};
  int32_t* outputs[2] = {a.left.data(), a.right.data()};
  blocks.render(outputs, 8);
  // Each channel adds at most 4095 (algorithm 7 limits its carrier sum), onto 40000.
  EXPECT_EQ(a.left[7], 40000 + 6 * 4095);
  const Stereo b = fm_test::renderChip(perSample, 8);
  EXPECT_EQ(b.left[7], 32767);
}

TEST(PerSamplePath, Ym2203ConverterKeepsFewerBitsForLargerValues) {
  // Values up to about ±511 come through unchanged, while larger magnitudes lose more low bits:
  // 1023 becomes 1022, 4095 becomes 4088 and 20001 becomes 19968. Negative values round downwards,
  // so -601 becomes -602.
  const std::pair<int32_t, int32_t> rows[] = {{600, 600},     {601, 600},    {-601, -602},
                                              {511, 511},     {-512, -512},  {1023, 1022},
                                              {4095, 4088},   {20001, 19968}, {-32768, -32768}};
  for (auto [in, out] : rows) EXPECT_EQ(reduceToFloatingConverter(in), out) << in;
}

TEST(PerSamplePath, Ym2203SoundsOnTheLeftOnly) {
  OPNX_Emu chip(kModelYM2203);
  chip.reset();
  fm_test::sinePatch(chip, 0);
  chip.writeRegister(0x28, 0xF0, 0);
  const Stereo s = fm_test::renderChip(chip, 400);
  bool sounds = false;
  for (size_t i = 0; i < s.left.size(); ++i) {
    sounds |= s.left[i] != 0;
    ASSERT_EQ(s.right[i], 0);
    // Every sample must already be a value the converter leaves unchanged, which shows that the
    // per-sample path applies the converter.
    ASSERT_EQ(s.left[i], reduceToFloatingConverter(s.left[i]));
  }
  EXPECT_TRUE(sounds);
}

// ---- The OPNA at the console rate ----

class Spread : public ::testing::Test {
 protected:
  Spread() {
    chip.reset();
    // The kick voice reads from this vector of constant 1000s, so each non-zero output sample can
    // be checked against one value.
    chip.rhythm[0].sample = &constant;
    chip.writeRegister(0x11, 0x3F, 0);
    chip.writeRegister(0x18, 0xDF, 0);
    chip.writeRegister(0x10, 0x01, 0);  // the kick plays a constant 15/16 x 1000 = 937
  }
  // Takes a member-function pointer so that one helper can drive both spread paths. It returns the
  // indices where the rhythm sample appeared and checks that both sides carry 8 x 937.
  std::vector<size_t> positions(int (OPNX_Emu::*path)(int32_t**, uint64_t), size_t count) {
    std::vector<int32_t> left(count), right(count);
    int32_t* outputs[2] = {left.data(), right.data()};
    (chip.*path)(outputs, count);
    std::vector<size_t> at;
    for (size_t i = 0; i < count; ++i) {
      if (left[i] != 0) {
        EXPECT_EQ(left[i], 8 * 937);
        EXPECT_EQ(right[i], 8 * 937);
        at.push_back(i);
      }
    }
    return at;
  }
  std::vector<int16_t> constant = std::vector<int16_t>(1000, 1000);
  OPNX_Emu chip{kModelYM2608};
};

TEST_F(Spread, NineFollowsAcrossCalls) {
  // From phase 0, 20 samples hit 0, 9 and 18, leaving phase 20 mod 9 = 2.
  EXPECT_EQ(positions(&OPNX_Emu::renderSpread9, 20), (std::vector<size_t>{0, 9, 18}));
  EXPECT_EQ(chip.subsamplePhase, 2u);
  // From phase 2 the next group starts 9 - 2 = 7 samples in, then at 16; the phase becomes (2 +
  // 20) mod 9 = 4.
  EXPECT_EQ(positions(&OPNX_Emu::renderSpread9, 20), (std::vector<size_t>{7, 16}));
  EXPECT_EQ(chip.subsamplePhase, 4u);
  EXPECT_TRUE(positions(&OPNX_Emu::renderSpread9, 0).empty());
  EXPECT_EQ(chip.subsamplePhase, 4u);
  // Four samples cover group positions 4 to 7, where nothing sounds, and leave phase 8.
  EXPECT_TRUE(positions(&OPNX_Emu::renderSpread9, 4).empty());  // positions 4..7 of the group
  EXPECT_EQ(chip.subsamplePhase, 8u);
  // From phase 8 the first sample is position 8 and the second starts a new group, so output
  // appears at index 1.
  EXPECT_EQ(positions(&OPNX_Emu::renderSpread9, 2), (std::vector<size_t>{1}));
}

TEST_F(Spread, TwentyOneFollowsAcrossCalls) {
  EXPECT_EQ(positions(&OPNX_Emu::renderSpread21, 50), (std::vector<size_t>{0, 21, 42}));
  // The first call left phase 50 mod 21 = 8, so output falls at 21 - 8 = 13 and 34.
  EXPECT_EQ(positions(&OPNX_Emu::renderSpread21, 50), (std::vector<size_t>{13, 34}));
  // The phase is treated as 0 when it is at or above the group size, so the first sample sounds.
  chip.subsamplePhase = 30;  // out of range counts as 0
  EXPECT_EQ(positions(&OPNX_Emu::renderSpread21, 3), (std::vector<size_t>{0}));
}

TEST(Grouped, AddsEightTimesTheClampedSampleAtEachGroupStart) {
  OPNX_Emu chip(kModelYM2608);
  chip.reset();
  for (int c = 0; c < 6; ++c) {
    fm_test::sinePatch(chip, c, 0, 0);
    for (int slot = 0; slot < 4; ++slot) fm_test::writeOperator(chip, c, slot, 0x40, 0);
    chip.writeRegister(0x28, fm_test::keyValue(c), 0);
    for (OPNXOperator& op : chip.channels[c].operators) op.phase = 256u << 11;
  }
  std::vector<int32_t> left(40), right(40);
  int32_t* outputs[2] = {left.data(), right.data()};
  // Four groups of nine from offset 8 put the clamped full-scale sum at indices 8, 17, 26 and 35
  // and leave every other index at zero.
  chip.renderGrouped<9>(outputs, 4, 8);
  for (size_t i = 0; i < 40; ++i) {
    const bool groupStart = i >= 8 && (i - 8) % 9 == 0;
    EXPECT_EQ(left[i], groupStart ? 8 * 32767 : 0) << i;
  }
}

}  // namespace
