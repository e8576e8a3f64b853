/*
 * Tests how a channel computes its samples: which operators each algorithm sums, how many samples
 * modulation takes to reach a carrier, S1 feedback, the half-scale, sixth-channel and no-AM sample
 * forms, AM depth, total level and SSG-EG envelope shapes. `SteadyChannel` freezes levels and
 * phases, so a sample's value depends only on the algorithm network and the channel's delay
 * memories. A final whole-chip test checks the pitch of a keyed sine against the frequency that
 * its F-number and block should give.
 */
#include "chips/OPNXChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FmTestSupport.h"
#include "chips/OPNXTables.h"
#include "chips/OPNX_Emu.h"

namespace {

// A channel whose operators hold a steady level and a fixed phase: each operator is
// audible (attenuation 0) or silent (total level 127), and never changes on its own.
struct SteadyChannel {
  OPNXTiming timing;
  // `ch.timing` points at this struct's own `timing`, so a copy of `SteadyChannel` would still
  // point at the original's timing.
  OPNXChannel ch;

  // `audibleSlots` and `loudSlots` are bit masks over storage slots. A loud slot starts at phase
  // 256 and any other at 0, and a zero increment holds the phase.
  SteadyChannel(int algorithm, unsigned audibleSlots, unsigned loudSlots = 0) {
    buildOperatorTables();
    ch.timing = &timing;
    ch.algorithm = static_cast<uint8_t>(algorithm);
    for (int k = 0; k < 4; ++k) {
      OPNXOperator& op = ch.operators[k];
      op.keyOn = 1;
      op.egState = kEgSustainRelease;
      op.attenuation = 0;
      op.tl = (audibleSlots >> k) & 1 ? 0 : 127;
      op.phase = ((loudSlots >> k) & 1 ? 256u : 0u) << 11;  // phase 256: the sine's peak
      op.phaseInc = 0;
    }
  }
};

// Storage slots: 0 S1, 1 S3, 2 S2, 3 S4.
constexpr unsigned S1 = 1, S3 = 2, S2 = 4, S4 = 8;

// A lone audible slot at its peak gives 8168 only when the algorithm has it as a carrier; for
// example, algorithm 4 sums S2 and S4.
TEST(Algorithms, CarriersAreSummed) {
  const unsigned carriers[8] = {S4, S4, S4, S4, S2 | S4, S2 | S3 | S4, S2 | S3 | S4,
                                S1 | S2 | S3 | S4};
  for (int alg = 0; alg < 8; ++alg) {
    for (int k = 0; k < 4; ++k) {
      SteadyChannel c(alg, 1u << k, 1u << k);
      const int32_t expected = (carriers[alg] >> k) & 1 ? 8168 : 0;
      EXPECT_EQ(c.ch.computeSample(), expected) << "algorithm " << alg << " slot " << k;
    }
    SteadyChannel all(alg, 15, 15);
    if (alg == 7) {
      EXPECT_EQ(all.ch.computeSample(), 4 * 8168);  // a carrier-only sum
    }
  }
}

// Compares a channel with the modulator audible against one with it silenced. `delay` is the first
// sample where they differ; for example, in algorithm 0, S1 reaches the output only in sample 2.
TEST(Algorithms, ModulationReachesTheCarriersWithTheNetworksDelays) {
  struct Case {
    int algorithm;
    unsigned modulator;
    int delay;  // first sample whose output the modulator changes
  };
  const Case cases[] = {
      {0, S1, 2}, {0, S2, 1}, {0, S3, 0}, {1, S1, 2}, {1, S2, 1}, {1, S3, 0},
      {2, S1, 1}, {2, S2, 1}, {2, S3, 0}, {3, S1, 2}, {3, S2, 1}, {3, S3, 0},
      {4, S1, 1}, {4, S3, 0}, {5, S1, 1}, {6, S1, 1}, {7, S1, 0},
  };
  for (const Case& c : cases) {
    SteadyChannel with(c.algorithm, 15, c.modulator);
    // Only the modulator's level differs between the two channels; the phases are the same in
    // both.
    SteadyChannel without(c.algorithm, 15 & ~c.modulator, c.modulator);
    for (int j = 0; j <= c.delay; ++j) {
      const int32_t a = with.ch.computeSample();
      const int32_t b = without.ch.computeSample();
      if (j < c.delay)
        EXPECT_EQ(a, b) << "algorithm " << c.algorithm << " sample " << j;
      else
        EXPECT_NE(a, b) << "algorithm " << c.algorithm << " modulator " << c.modulator;
    }
  }
}

TEST(Algorithms, Algorithm1ModulatesS3ByS1TwoBackPlusS2OneBack) {
  SteadyChannel c(1, 15, S1 | S2);
  c.ch.op1Delay1 = 3000;  // S1 one back: must not reach S3 in this algorithm
  c.ch.op1Delay2 = 1000;
  c.ch.op2Delay = 600;
  // S3 at phase 0 is moved by (1000 + 600) >> 1; S4 at phase 0 by S3 >> 1.
  const int32_t s3 = operatorOutput(800, 0);
  EXPECT_EQ(c.ch.computeSample(), operatorOutput(static_cast<uint32_t>(s3 >> 1), 0));
  EXPECT_EQ(c.ch.op2Delay, 8168);  // S2 is unmodulated in algorithm 1
  EXPECT_EQ(c.ch.op1Delay2, 3000);  // the memories move on by one sample
  EXPECT_EQ(c.ch.op1Delay1, 8168);
}

// Expected phase is 256 + (last + previous) >> (10 - fb), and fb 0 adds nothing. With fb 7, the
// second sample adds 8168 >> 3 = 1021, giving phase 1277.
TEST(Feedback, AddsTheLastTwoS1OutputsToItsPhase) {
  for (int fb : {0, 1, 7}) {
    SteadyChannel c(7, S1, S1);
    c.ch.fb = static_cast<uint8_t>(fb);
    int32_t previous = 0, last = 0;
    for (int j = 0; j < 5; ++j) {
      const int32_t phase = 256 + (fb ? (last + previous) >> (10 - fb) : 0);
      const int32_t expected = operatorOutput(static_cast<uint32_t>(phase), 0);
      ASSERT_EQ(c.ch.computeSample(), expected) << "fb " << fb << " sample " << j;
      previous = last;
      last = expected;
    }
  }
  SteadyChannel fb7(7, S1, S1);
  fb7.ch.fb = 7;
  fb7.ch.computeSample();
  EXPECT_EQ(fb7.ch.computeSample(), operatorOutput(256 + (8168 >> 3), 0));
}

// Both channels are identical: three peak carriers sum to 3 × 8168 in full scale and 3 × 4084 in
// half scale.
TEST(SampleForms, HalfScaleHalvesEachCarrier) {
  SteadyChannel full(5, S2 | S3 | S4, S2 | S3 | S4);
  SteadyChannel half(5, S2 | S3 | S4, S2 | S3 | S4);
  EXPECT_EQ(full.ch.computeSample(), 3 * 8168);
  EXPECT_EQ(half.ch.computeSampleHalf(), 3 * 4084);
}

TEST(SampleForms, SixthChannelFormDiffersOnlyInAlgorithm7) {
  for (int alg = 0; alg < 8; ++alg) {
    SteadyChannel a(alg, 15, S1), b(alg, 15, S1);
    // Distinct increments (3000, 3700, 4400, 5100) keep the phases moving, so any difference
    // between the two forms shows within 40 samples.
    for (int k = 0; k < 4; ++k) a.ch.operators[k].phaseInc = b.ch.operators[k].phaseInc = 3000 + 700 * k;
    bool differ = false;
    for (int j = 0; j < 40; ++j) differ |= a.ch.computeSampleHalf() != b.ch.computeSampleHalfCh6();
    EXPECT_EQ(differ, alg == 7) << "algorithm " << alg;
  }
  // In algorithm 7 the sixth channel's S1 term is the previous sample's.
  SteadyChannel c(7, S1, S1);
  // The previous S1 output is still 0 here, so the first sample is 0 and only the second gives
  // 4084.
  EXPECT_EQ(c.ch.computeSampleHalfCh6(), 0);
  EXPECT_EQ(c.ch.computeSampleHalfCh6(), 4084);
}

TEST(SampleForms, NoAmFormSumsAlgorithm7FromThePreviousSample) {
  SteadyChannel c(7, 15, 15);
  EXPECT_EQ(c.ch.computeSampleNoAm(), 8168);  // current S3 only: the rest is still 0
  EXPECT_EQ(c.ch.computeSampleNoAm(), 4 * 8168);
  // Full AM depth on S1 must not lower its output in this form.
  SteadyChannel am(7, S1, S1);
  am.ch.ams = 3;
  am.ch.operators[0].amOn = 1;
  am.timing.amCurrent = 63;
  am.ch.computeSampleNoAm();
  EXPECT_EQ(am.ch.op1Out, 8168);  // no AM term
}

// S1's term follows the first value passed (40) and the others follow the second (20).
// Sensitivities 1, 2 and 3 give 10/5, 40/20 and 80/40. Slot 3 has AM off, so its term is 0.
TEST(AmplitudeModulation, DepthBySensitivityAndS1LeadsTheOthers) {
  struct Case {
    int ams, s1Term, otherTerm;
  };
  for (Case c : {Case{0, 0, 0}, Case{1, 10, 5}, Case{2, 40, 20}, Case{3, 80, 40}}) {
    SteadyChannel s(7, 15);
    s.ch.ams = static_cast<uint8_t>(c.ams);
    for (auto& op : s.ch.operators) op.amOn = 1;
    s.ch.operators[3].amOn = 0;
    int32_t A[1][4], P[1][4];
    s.ch.computeEnvelopesAndPhases(s.timing.egCounter, 40, 20, A, P, 1);
    EXPECT_EQ(A[0][0], c.s1Term) << "ams " << c.ams;
    EXPECT_EQ(A[0][1], c.otherTerm);
    EXPECT_EQ(A[0][2], c.otherTerm);
    EXPECT_EQ(A[0][3], 0) << "AM off for this operator";
  }
}

// A total level of 10 adds 80. Once `tlFolded` is set, it is no longer added.
TEST(Levels, TotalLevelAddsEightUnitsPerStep) {
  SteadyChannel s(7, 15);
  s.ch.operators[1].tl = 10;
  int32_t A[1][4], P[1][4];
  s.ch.computeEnvelopesAndPhases(s.timing.egCounter, 0, 0, A, P, 1);
  EXPECT_EQ(A[0][1], 80);
  s.ch.operators[1].tlFolded = 1;  // already folded into the attenuation
  s.ch.computeEnvelopesAndPhases(s.timing.egCounter, 0, 0, A, P, 1);
  EXPECT_EQ(A[0][1], 0);
}

// ---- SSG-EG ----

struct SsgTrace {
  std::vector<int32_t> level;  // S1's total attenuation per sample
  std::vector<int32_t> phase;  // S1's 10-bit phase per sample
};

// Traces S1 alone after keying it with fast rates and the given SSG mode. Samples are computed in
// `kChannelChunk` blocks, and the envelope counter is advanced between blocks. The trace length is
// therefore `samples` rounded up to a whole number of chunks.
SsgTrace traceSsg(int mode, int samples) {
  OPNXTiming t;
  OPNXChannel ch;
  ch.timing = &t;
  OPNXOperator& op = ch.operators[0];
  op.keyDelayInstant = 1;
  op.arEff = 62;
  op.d2rEff = 62;  // sl 0: the decay passes straight to the second decay: +32 per tick
  op.rrEff = 62;
  op.ssgMode = static_cast<uint8_t>(mode);
  op.phaseInc = 1000;
  op.keyPhase(1);
  op.keyEnvelope(1, 0);
  SsgTrace trace;
  int32_t A[kChannelChunk][4], P[kChannelChunk][4];
  for (int done = 0; done < samples; done += kChannelChunk) {
    ch.computeEnvelopesAndPhases(t.egCounter, 0, 0, A, P, kChannelChunk);
    t.egCounter = egCounterAfter(t.egCounter, kChannelChunk);
    for (int j = 0; j < kChannelChunk; ++j) {
      trace.level.push_back(A[j][0]);
      trace.phase.push_back(P[j][0]);
    }
  }
  return trace;
}

struct Shape {
  int rises = 0, falls = 0, jumpsUp = 0, jumpsDown = 0, reversals = 0;
};

// Counts level changes from index `from` on. Steps larger than 256 are counted as jumps, not rises
// or falls, and direction reversals are counted only among the smaller steps.
Shape shapeOf(const std::vector<int32_t>& v, size_t from) {
  Shape s;
  int direction = 0;
  for (size_t i = from + 1; i < v.size(); ++i) {
    const int32_t d = v[i] - v[i - 1];
    if (d == 0) continue;
    if (d > 256) ++s.jumpsUp;
    if (d < -256) ++s.jumpsDown;
    if (std::abs(d) > 256) continue;
    const int dir = d > 0 ? 1 : -1;
    (d > 0 ? s.rises : s.falls)++;
    if (direction && dir != direction) ++s.reversals;
    direction = dir;
  }
  return s;
}

// Modes 8 and 12 must give saws that step in one direction and jump back. Modes 10 and 14 must
// give jump-free triangles.
TEST(SsgEg, RepeatingShapes) {
  // Higher total attenuation is quieter: "\" rises in attenuation, "/" falls.
  {
    const Shape s = shapeOf(traceSsg(8, 512).level, 2);  // \\\\ saw
    EXPECT_GT(s.rises, 0);
    EXPECT_EQ(s.falls, 0);
    EXPECT_GE(s.jumpsDown, 3);
  }
  {
    const Shape s = shapeOf(traceSsg(12, 512).level, 2);  // //// saw
    EXPECT_EQ(s.rises, 0);
    EXPECT_GT(s.falls, 0);
    EXPECT_GE(s.jumpsUp, 3);
  }
  for (int mode : {10, 14}) {  // triangles
    const Shape s = shapeOf(traceSsg(mode, 512).level, 2);
    EXPECT_EQ(s.jumpsUp + s.jumpsDown, 0) << mode;
    EXPECT_GE(s.reversals, 3) << mode;
  }
  // The trace is deterministic, so two separate calls can be compared sample by sample.
  EXPECT_GT(traceSsg(10, 40).level[30], traceSsg(10, 40).level[10]);  // starts with "\"
  EXPECT_LT(traceSsg(14, 40).level[30], traceSsg(14, 40).level[10]);  // starts with "/"
}

// Modes 9, 11, 13 and 15 must run one cycle and then hold at 1023 or 0 from sample 200 onward.
TEST(SsgEg, OneShotShapesHoldAfterTheFirstCycle) {
  struct Case {
    int mode;
    bool firstFalls;  // "/" first
    int32_t held;     // total attenuation held afterwards
  };
  for (Case c : {Case{9, false, 1023}, Case{11, false, 0}, Case{13, true, 0}, Case{15, true, 1023}}) {
    const SsgTrace t = traceSsg(c.mode, 512);
    EXPECT_EQ(t.level[30] < t.level[10], c.firstFalls) << c.mode;
    for (size_t i = 200; i < t.level.size(); ++i) ASSERT_EQ(t.level[i], c.held) << c.mode << " @" << i;
  }
}

// A drop of more than 256 marks an envelope restart, and S1's phase must be 0 in exactly that
// sample.
TEST(SsgEg, SawtoothRestartsThePhaseAtEveryCycleEnd) {
  const SsgTrace t = traceSsg(8, 512);
  int restarts = 0;
  for (size_t i = 1; i < t.level.size(); ++i) {
    if (t.level[i] < t.level[i - 1] - 256) {  // the envelope restarted in this sample
      ++restarts;
      EXPECT_EQ(t.phase[i], 0) << i;
      EXPECT_NE(t.phase[i - 1], 0) << i;
    }
  }
  EXPECT_GE(restarts, 3);
}

// ---- The whole chip: pitch of a keyed sine ----

double measuredFrequency(const std::vector<int32_t>& s, double sampleRate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return (crossings - 1) * sampleRate / (last - first);
}

TEST(SinePatch, PitchEqualsTheFNumberAndBlockFrequency) {
  struct Note {
    int block, fnum;
  };
  const double clock = 7670454.0;
  const double rate = clock / 144.0;
  for (Note n : {Note{4, 0x269}, Note{2, 0x4D2}, Note{6, 0x1A0}}) {
    OPN2_Emu chip;
    chip.reset();
    fm_test::sinePatch(chip, 0, n.block, n.fnum);
    chip.writeRegister(0x28, fm_test::keyValue(0, 0x80), 0);  // S4 only
    const fm_test::Stereo out = fm_test::renderChip(chip, 20000);
    // For block 4 and F-number 0x269 (617): 617 × 8 = 4936, and 4936 × rate / 1048576 is about
    // 250.7 Hz. The measurement must land within 0.2% of that.
    const double expected = n.fnum * std::pow(2.0, n.block - 1) * rate / 1048576.0;
    EXPECT_NEAR(measuredFrequency(out.left, rate), expected, expected * 0.002)
        << "block " << n.block << " fnum " << n.fnum;
    EXPECT_EQ(out.left, out.right);
    int32_t peak = 0;
    for (int32_t v : out.left) peak = std::max(peak, std::abs(v));
    EXPECT_EQ(peak, 4084);  // one carrier at full level, halved by the block path
  }
}

}  // namespace
