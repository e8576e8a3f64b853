/*
 * Tests how one FM channel turns operator levels and phases into output samples and where `render`
 * writes them. `heldChannel` builds a channel whose phases and levels stay fixed, so each test can
 * predict exact values. `convert` runs one sample of the same channel through four paths:
 * quantised, full, curve and linear. Each path starts from its own copy, so the state one path
 * advances never feeds another. Later tests check the output layouts and pan, renderer edge cases,
 * the DAC role, and the timer-A role with its CSM key sequence.
 */
#include "chips/OPNXChannelRender.h"

#include <gtest/gtest.h>

#include <vector>

#include "FmTestSupport.h"
#include "chips/OPNXTables.h"
#include "chips/OPNX_Emu.h"

namespace {

// One operator's setup: `audible` picks total level 0 or 127, `phase` is held fixed, and
// `attenuation` is the envelope's level.
struct OperatorSetting {
  bool audible;
  uint32_t phase;       // 10-bit phase, held (no increment)
  int32_t attenuation;  // envelope attenuation
};

// A channel with the given algorithm whose four operators (storage order S1, S3, S2, S4)
// hold the given levels and phases.
OPNXChannel heldChannel(OPNXTiming& t, int algorithm, const OperatorSetting (&ops)[4]) {
  // The shared operator tables are built before any output is computed from this channel.
  buildOperatorTables();
  OPNXChannel ch;
  ch.timing = &t;
  ch.algorithm = static_cast<uint8_t>(algorithm);
  for (int k = 0; k < 4; ++k) {
    OPNXOperator& op = ch.operators[k];
    op.keyOn = 1;
    op.egState = kEgSustainRelease;
    op.attenuation = ops[k].attenuation;
    // Total level adds 8 units per step, so 127 adds 1016 to the attenuation and silences the
    // operator, while 0 adds nothing.
    op.tl = ops[k].audible ? 0 : 127;
    // The 10-bit phase sits from bit 11 up in the accumulator, so phase 256 is stored as 524288.
    op.phase = ops[k].phase << 11;
  }
  return ch;
}

// Entry i holds 1000 + i, so a curve render's output shows which index it looked up; subtracting
// 1000 recovers the index.
std::vector<int16_t> markerCurve() {
  std::vector<int16_t> c(512);
  for (int i = 0; i < 512; ++i) c[i] = static_cast<int16_t>(1000 + i);
  return c;
}

// One sample of the same channel, produced by the quantised sum, the full sum, a curve lookup and
// the linear output.
struct Converted {
  int32_t quantised, full, curve, linear;
};

// Each path gets a fresh copy of `source`. `t` is restored from `timing` before the linear render
// because the curve render took it by reference and may have advanced it.
Converted convert(const OPNXChannel& source, const OPNXTiming& timing) {
  const std::vector<int16_t> curve = markerCurve();
  Converted r{};
  // Buffers for one sample: per-operator attenuation and phase, then the channel output.
  int32_t A[1][4], P[1][4], O[1];
  OPNXChannel a = source;
  OPNXTiming t = timing;
  a.computeEnvelopesAndPhases(t.egCounter, 0, 0, A, P, 1);
  a.computeOutputsQuantised(A, P, O, 1);
  r.quantised = O[0];
  OPNXChannel b = source;
  b.computeEnvelopesAndPhases(t.egCounter, 0, 0, A, P, 1);
  b.computeOutputs(A, P, O, 1);
  r.full = O[0];
  int32_t left = 0, right = 0;
  OPNXChannel c = source;
  c.render<ChannelRole::General, ChannelOutput::Curve, PerChannelLayout>(t, 0, 0, 0, curve.data(),
                                                                        &left, &right, 1);
  r.curve = left - 1000;  // as a curve index
  left = 0;
  OPNXChannel d = source;
  t = timing;
  d.render<ChannelRole::General, ChannelOutput::Linear, PerChannelLayout>(t, 0, 0, 0, nullptr,
                                                                         &left, &right, 1);
  r.linear = left;
  return r;
}

// Inaudible at phase 0 with no attenuation; it stands in for an unused operator slot.
constexpr OperatorSetting kSilent = {false, 0, 0};

TEST(QuantisedSum, SmallCarriersLoseTheirLowBitsBeforeTheSum) {
  // operatorOutput(256, 512) = 31 and operatorOutput(768, 831) = -1.
  OPNXTiming t;
  // Slots 2 and 3 are S2 and S4, the carriers of algorithm 4; attenuations 512 and 831 shrink them
  // to 31 and -1.
  const OperatorSetting ops[4] = {kSilent, kSilent, {true, 256, 512}, {true, 768, 831}};
  const OPNXChannel ch = heldChannel(t, 4, ops);
  const Converted r = convert(ch, t);
  EXPECT_EQ(r.quantised, -16);  // q(31) + q(-1) = 0 - 32, halved
  EXPECT_EQ(r.full, 15);        // (31 - 1) >> 1
  EXPECT_EQ(r.curve, 255);      // 9-bit value -1
  // In every case the linear value is the quantised one with its 4 low bits cleared, times 4: -16
  // gives -64, and 4084 gives 4080, then 16320.
  EXPECT_EQ(r.linear, -64);
}

// A single full-level carrier, then four carriers together, at the sine's positive (phase 256) and
// negative (phase 768) peaks. The expected values pin the extremes each output form reaches.
TEST(QuantisedSum, FullScaleExtremes) {
  struct Case {
    const char* name;
    int algorithm;
    uint32_t phase;
    int32_t d1;  // S1 of the previous sample
    int32_t quantised, curveIndex, linear;
  };
  const Case cases[] = {
      {"one carrier, positive", 0, 256, 0, 4084, 511, 16320},
      {"one carrier, negative", 0, 768, 0, -4084, 0, -16384},
      {"four carriers, positive", 7, 256, 8168, 4080, 511, 16320},
      {"four carriers, negative", 7, 768, -8168, -4096, 0, -16384},
  };
  for (const Case& c : cases) {
    OPNXTiming t;
    const bool all = c.algorithm == 7;
    const OperatorSetting loud = {true, c.phase, 0};
    // Algorithm 0 has only S4 as a carrier, so the other slots are silenced; algorithm 7 uses all
    // four at full level.
    const OperatorSetting ops[4] = {all ? loud : kSilent, all ? loud : kSilent, all ? loud : kSilent, loud};
    OPNXChannel ch = heldChannel(t, c.algorithm, ops);
    // In algorithm 7 the S1 term comes from the previous sample, so `op1Delay1` is preset to a
    // full-scale 8168 to match the other three loud carriers.
    ch.op1Delay1 = c.d1;
    const Converted r = convert(ch, t);
    EXPECT_EQ(r.quantised, c.quantised) << c.name;
    EXPECT_EQ(r.curve, c.curveIndex) << c.name;
    EXPECT_EQ(r.linear, c.linear) << c.name;
  }
}

// Below saturation each carrier, and each partial sum, loses its 5 low bits before it is
// added: algorithms 5 and 6 add S2 and S3, then S4; algorithm 7 adds S1 of the previous
// sample and S3, then S2, then S4. The sample is half the sum with its 4 low bits cleared.
TEST(QuantisedSum, AlgorithmsFiveToSevenBelowSaturation) {
  struct Carrier {
    uint32_t phase;
    int32_t attenuation;
  };
  // Each case gives the carriers' phases and attenuations by operator name; `s1Before` matters
  // only in algorithm 7.
  const struct Case {
    const char* name;
    int algorithm;
    int32_t s1Before;  // S1 of the previous sample (algorithm 7)
    Carrier s2, s3, s4;
    int32_t quantised, full;
  } cases[] = {
      // q(936) + q(545) = 928 + 544; + q(-317) = -320: 1152.
      {"algorithm 5", 5, 0, {256, 200}, {256, 250}, {768, 300}, 576, 582},
      // q(77) + q(-50) = 64 - 64; + q(229) = 224: 224.
      {"algorithm 6", 6, 0, {256, 430}, {768, 470}, {256, 330}, 112, 128},
      // q(165) + q(-29) = 160 - 32; + q(107) = 96: 224; + q(545) = 544: 768.
      {"algorithm 7", 7, 165, {256, 400}, {768, 520}, {256, 250}, 384, 394},
      // q(-936) + q(-317) = -960 - 320; + q(-545) = -576: -1856; + q(-229) = -256: -2112.
      {"algorithm 7, negative", 7, -936, {768, 250}, {768, 300}, {768, 330}, -1056, -1014},
  };
  // `SCOPED_TRACE` attaches the case name to every failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OPNXTiming t;
    // Storage order puts S3 in slot 1 and S2 in slot 2, so the case's named carriers are mapped to
    // those slots here.
    const OperatorSetting ops[4] = {kSilent,
                                    {true, c.s3.phase, c.s3.attenuation},
                                    {true, c.s2.phase, c.s2.attenuation},
                                    {true, c.s4.phase, c.s4.attenuation}};
    OPNXChannel ch = heldChannel(t, c.algorithm, ops);
    ch.op1Delay1 = c.s1Before;
    const Converted r = convert(ch, t);
    EXPECT_EQ(r.quantised, c.quantised);
    EXPECT_EQ(r.full, c.full);
  }
}

// The quantised and full paths must leave identical channel state. S1's stored output stays 31,
// although quantising would have turned it into 0.
TEST(QuantisedSum, MemoriesKeepUnquantisedValues) {
  OPNXTiming t;
  const OperatorSetting ops[4] = {{true, 256, 512}, kSilent, {true, 256, 512}, {true, 768, 831}};
  OPNXChannel a = heldChannel(t, 4, ops), b = a;
  int32_t A[1][4], P[1][4], O[1];
  a.computeEnvelopesAndPhases(t.egCounter, 0, 0, A, P, 1);
  a.computeOutputsQuantised(A, P, O, 1);
  b.computeEnvelopesAndPhases(t.egCounter, 0, 0, A, P, 1);
  b.computeOutputs(A, P, O, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.op1Out, 31);
}

// Renders n samples of one full-level S4 through layout `L` and returns the indices of nonzero
// left entries. The buffer holds two entries beyond n strides, so stray writes past the expected
// ones would show. Each write must be 4084, and the right side must match the left.
template <class L>
std::vector<size_t> written(int n) {
  OPNXTiming t;
  const OperatorSetting ops[4] = {kSilent, kSilent, kSilent, {true, 256, 0}};
  OPNXChannel ch = heldChannel(t, 0, ops);
  std::vector<int32_t> left(static_cast<size_t>(n * L::stride + 2)), right(left.size());
  ch.render<ChannelRole::General, ChannelOutput::Full1, L>(t, 0, 0, 0, nullptr, left.data(),
                                                           right.data(), n);
  std::vector<size_t> at;
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i] != 0) {
      EXPECT_EQ(left[i], 4084);
      at.push_back(i);
    }
    EXPECT_EQ(right[i], left[i]);
  }
  return at;
}

// Each layout places samples differently: block writes consecutive entries, Slot21 writes a pair
// every 21, Slot9 one entry every 9, per-channel one every 6, and Single21 one every 21.
TEST(OutputLayout, EntriesPerLayout) {
  EXPECT_EQ(written<BlockLayout>(3), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(written<Slot21Layout>(3), (std::vector<size_t>{0, 1, 21, 22, 42, 43}));
  EXPECT_EQ(written<Slot9Layout>(3), (std::vector<size_t>{0, 9, 18}));
  EXPECT_EQ(written<PerChannelLayout>(3), (std::vector<size_t>{0, 6, 12}));
  EXPECT_EQ(written<Single21Layout>(3), (std::vector<size_t>{0, 21, 42}));
}

// Pan bit 1 enables the left side and bit 0 the right. Entries 2 and 23, next to each written
// pair, must stay zero.
TEST(OutputLayout, PanSelectsTheSidesAndNothingOtherwise) {
  for (uint8_t pan : {0, 1, 2, 3}) {
    OPNXTiming t;
    const OperatorSetting ops[4] = {kSilent, kSilent, kSilent, {true, 256, 0}};
    OPNXChannel ch = heldChannel(t, 0, ops);
    ch.pan = pan;
    std::vector<int32_t> left(44), right(44);
    ch.render<ChannelRole::General, ChannelOutput::Linear, Slot21Layout>(t, 0, 0, 0, nullptr, left.data(),
                                                                         right.data(), 2);
    for (size_t i : {0u, 1u, 21u, 22u}) {
      EXPECT_EQ(left[i], pan & 2 ? 16320 : 0) << int(pan);
      EXPECT_EQ(right[i], pan & 1 ? 16320 : 0) << int(pan);
    }
    EXPECT_EQ(left[2] | right[2] | left[23] | right[23], 0);
  }
}

// With counts of 0 and -5, both the timer-A and the DAC role must leave the output, the channel
// and the timing exactly as they were.
TEST(Renderers, NothingHappensForZeroOrNegativeCounts) {
  OPN2_Emu chip;
  chip.reset();
  fm_test::busyPatch(chip);
  const OPNXChannel before = chip.channels[0];
  OPNXTiming t = chip.timing;
  int32_t out = 3;
  for (int n : {0, -5}) {
    chip.channels[0].render<ChannelRole::TimerA, ChannelOutput::Curve, Slot9Layout>(t, 1, 0, 0, nullptr,
                                                                                    &out, &out, n);
    chip.channels[0].render<ChannelRole::Dac, ChannelOutput::Full4, Slot21Layout>(t, 1, 9, 1, nullptr,
                                                                                  &out, &out, n);
  }
  EXPECT_EQ(out, 3);
  EXPECT_EQ(chip.channels[0], before);
  EXPECT_EQ(t, chip.timing);
}

// Chunk boundaries (128 samples, LFO steps, the sample after a step) never change
// the result: one call equals sample-by-sample calls.
TEST(Renderers, OneCallEqualsSampleBySample) {
  const std::vector<int16_t> curve = markerCurve();
  OPN2_Emu chip;
  chip.reset();
  fm_test::busyPatch(chip);
  // 600 samples span several 128-sample chunks. The per-sample calls step the output by 6,
  // matching the per-channel stride.
  for (int c = 0; c < 6; ++c) {
    OPNXChannel whole = chip.channels[c], single = chip.channels[c];
    OPNXTiming t1 = chip.timing, t2 = chip.timing;
    std::vector<int32_t> a(600 * 6), b(600 * 6), dummy(600 * 6);
    whole.render<ChannelRole::General, ChannelOutput::Curve, PerChannelLayout>(t1, 0, 0, 0, curve.data(),
                                                                               a.data(), dummy.data(), 600);
    for (int i = 0; i < 600; ++i)
      single.render<ChannelRole::General, ChannelOutput::Curve, PerChannelLayout>(
          t2, 0, 0, 0, curve.data(), b.data() + 6 * i, dummy.data(), 1);
    EXPECT_EQ(a, b) << c;
    EXPECT_EQ(whole, single) << c;
    EXPECT_EQ(t1, t2) << c;
  }
}

// A reset chip with no patch is rendered for one full envelope cycle. Every entry must stay zero,
// and the envelope counter must end where it started.
TEST(Renderers, SilentChannelAddsNothingAndKeepsTheClockCycle) {
  const std::vector<int16_t> curve = markerCurve();
  OPN2_Emu chip;
  chip.reset();
  OPNXTiming t = chip.timing;
  std::vector<int32_t> out(kEnvelopeCycle);
  chip.channels[0].render<ChannelRole::General, ChannelOutput::Curve, BlockLayout>(
      t, 0, 0, 0, curve.data(), out.data(), out.data(), kEnvelopeCycle);
  for (int32_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(t.egCounter, chip.timing.egCounter);
}

// Channel 5 in the DAC role adds the curve entry for byte 200 without any keyed operator. With
// Slot9Layout the two samples land at entries 0 and 9, and entry 1 is left alone.
TEST(Renderers, DacRoleAddsTheByteEvenWhileIdle) {
  const std::vector<int16_t> curve = markerCurve();
  OPN2_Emu chip;
  chip.reset();
  OPNXTiming t = chip.timing;
  std::vector<int32_t> left(18), right(18);
  chip.channels[5].render<ChannelRole::Dac, ChannelOutput::Curve, Slot9Layout>(t, 0, 200, 1, curve.data(),
                                                                              left.data(), right.data(), 2);
  EXPECT_EQ(left[0], 1400);  // curve entry 2 x 200
  EXPECT_EQ(left[9], 1400);
  EXPECT_EQ(left[1], 0);
}

// ---- The timer-A role ----

struct TimerSetup {
  // The timer-A reload value, its current count, and the CSM enable flag.
  uint16_t reload, count;
  uint8_t csm;
};

// A default channel whose timer state is written into the shared timing `t`, which the channel
// points at.
OPNXChannel timerChannel(OPNXTiming& t, TimerSetup s) {
  OPNXChannel ch;
  ch.timing = &t;
  t.timerAReload = s.reload;
  t.timerACount = s.count;
  t.csmEnable = s.csm;
  return ch;
}

// Renders n timer-A samples with run flag `run`. The buffer fits n samples at stride 9, and both
// sides share it because only the timer state is checked.
void renderTimer(OPNXChannel& ch, OPNXTiming& t, uint8_t run, int n) {
  std::vector<int32_t> out(static_cast<size_t>(n) * 9 + 1);
  ch.render<ChannelRole::TimerA, ChannelOutput::Linear, Slot9Layout>(t, run, 0, 0, nullptr, out.data(),
                                                                    out.data(), n);
}

// A count of 1023 overflows on every sample and reloads to 1023, so a CSM key is pending after
// each sample.
TEST(TimerARole, Reload1023OverflowsOnEverySample) {
  OPNXTiming t;
  OPNXChannel ch = timerChannel(t, {1023, 1023, 1});
  for (int i = 0; i < 5; ++i) {
    renderTimer(ch, t, 1, 1);
    EXPECT_EQ(t.csmKeyOp1Pending, 1) << "an overflow in sample " << i;
    EXPECT_EQ(t.timerACount, 1023);
  }
}

// From count 0, 1023 samples bring the count to 1023 and the next sample overflows it back to 0.
// That overflow sets S1's CSM key, and the cycle then repeats.
TEST(TimerARole, Reload0OverflowsEvery1024Samples) {
  OPNXTiming t;
  OPNXChannel ch = timerChannel(t, {0, 0, 1});
  renderTimer(ch, t, 1, 1023);
  EXPECT_EQ(t.timerACount, 1023);
  EXPECT_EQ(ch.operators[0].keyCsm, 0);
  renderTimer(ch, t, 1, 1);
  EXPECT_EQ(t.timerACount, 0);
  EXPECT_EQ(ch.operators[0].keyCsm, 1);
  renderTimer(ch, t, 1, 1023);
  EXPECT_EQ(t.timerACount, 1023);
}

// The first sample overflows 1023 and reloads 1000 while keying S1. The next sample releases S1
// and keys the other three, and the third releases them all, leaving the count at 1002.
TEST(TimerARole, CsmSequenceKeysS1ThenTheOthers) {
  OPNXTiming t;
  OPNXChannel ch = timerChannel(t, {1000, 1023, 1});
  renderTimer(ch, t, 1, 1);  // overflow on the first sample
  EXPECT_EQ(ch.operators[0].keyOn, 1);
  EXPECT_EQ(ch.operators[3].keyOn, 0);
  renderTimer(ch, t, 1, 1);
  EXPECT_EQ(ch.operators[0].keyOn, 0);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(ch.operators[k].keyOn, 1);
  renderTimer(ch, t, 1, 1);
  for (const OPNXOperator& op : ch.operators) EXPECT_EQ(op.keyOn, 0);
  EXPECT_EQ(t.timerACount, 1002);
}

// 1023 overflows to the reload value 700 and then counts to 701. With CSM off, no operator gets a
// CSM key and `timerAOverflow` stays 0.
TEST(TimerARole, WithoutCsmAnOverflowOnlyReloads) {
  OPNXTiming t;
  OPNXChannel ch = timerChannel(t, {700, 1023, 0});
  renderTimer(ch, t, 1, 2);
  EXPECT_EQ(t.timerACount, 701);
  EXPECT_EQ(t.timerAOverflow, 0);
  for (const OPNXOperator& op : ch.operators) EXPECT_EQ(op.keyCsm, 0);
}

// With run 0 the count stays at 5, yet the preset pending and release flags are all cleared within
// three samples.
TEST(TimerARole, AStoppedTimerStillCompletesASequence) {
  OPNXTiming t;
  OPNXChannel ch = timerChannel(t, {1000, 5, 1});
  t.csmKeyOp1Pending = 1;
  t.csmReleaseOp1 = 1;
  renderTimer(ch, t, 0, 3);
  EXPECT_EQ(t.timerACount, 5);
  EXPECT_EQ(t.csmKeyOp1Pending | t.csmReleaseOp1 | t.csmReleaseOthers, 0);
  for (const OPNXOperator& op : ch.operators) EXPECT_EQ(op.keyCsm, 0);
}

}  // namespace
