#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/OPNXOperator.h"

namespace {

// An operator as a YM2612 channel holds it after key-on, at the given rates.
OPNXOperator keyedOperator(int arEff, int d1rEff = 0, int d2rEff = 0, int rrEff = 2,
                           int slAtt = 0) {
  OPNXOperator op;
  op.keyDelayInstant = 1;
  op.keyDelay = 0;
  op.arEff = static_cast<uint8_t>(arEff);
  op.d1rEff = static_cast<uint8_t>(d1rEff);
  op.d2rEff = static_cast<uint8_t>(d2rEff);
  op.rrEff = static_cast<uint8_t>(rrEff);
  op.slAtt = static_cast<uint16_t>(slAtt);
  op.keyPhase(1);
  op.keyEnvelope(1, 0);
  return op;
}

// Attenuations after each of ticks envelope steps at consecutive counter values.
std::vector<int> stepTicks(OPNXOperator& op, int ticks, uint32_t first = 0) {
  std::vector<int> out;
  for (int i = 0; i < ticks; ++i) {
    op.stepEnvelope(first + static_cast<uint32_t>(i));
    out.push_back(op.attenuation);
  }
  return out;
}

TEST(KeyOnDelay, ZeroDelayEntersAttackInTheFirstSample) {
  OPNXOperator op = keyedOperator(40);
  EXPECT_EQ(op.egState, kEgKeyOnDelay);
  op.runKeyOnDelay();
  EXPECT_EQ(op.egState, kEgAttack);
  EXPECT_EQ(op.attenuation, 1023);  // the attack steps from the next envelope step on
}

TEST(KeyOnDelay, LongerDelayOfTheOtherModels) {
  OPNXOperator op = keyedOperator(40);
  op.keyDelay = 1;
  op.runKeyOnDelay();
  EXPECT_EQ(op.egState, kEgKeyOnDelay);
  op.runKeyOnDelay();
  EXPECT_EQ(op.egState, kEgAttack);
}

TEST(KeyOnDelay, InstantAttackIsLoudFromTheKeyOnSample) {
  OPNXOperator op = keyedOperator(62);
  op.runKeyOnDelay();
  EXPECT_EQ(op.attenuation, 0);
  EXPECT_EQ(op.egState, kEgKeyOnDelay);  // keyDelayInstant 1: one more sample of delay
  op.runKeyOnDelay();
  EXPECT_EQ(op.egState, kEgAttack);
  op.stepEnvelope(0);  // an attack at 0 moves on at once
  EXPECT_EQ(op.egState, kEgSustainRelease);  // sl 0: the decay check passes to sustain
  EXPECT_EQ(op.attenuation, 0);
}

TEST(Attack, FastestSteppedRatesHalveTheDistanceEachTick) {
  for (int rate : {60, 61}) {
    OPNXOperator op = keyedOperator(rate);
    op.runKeyOnDelay();
    EXPECT_EQ(stepTicks(op, 10), (std::vector<int>{511, 255, 127, 63, 31, 15, 7, 3, 1, 0}))
        << rate;
    EXPECT_EQ(op.egState, kEgDecay);
  }
}

TEST(Attack, Rates44To47StepInTicksWhosePatternEntryIsOne) {
  struct Case {
    int rate, steps;
  };
  // Patterns 0 1 0 1 0 1 0 1 / 0 1 0 1 1 1 0 1 / 0 1 1 1 0 1 1 1 / 0 1 1 1 1 1 1 1.
  for (Case c : {Case{44, 4}, Case{45, 5}, Case{46, 6}, Case{47, 7}}) {
    OPNXOperator op = keyedOperator(c.rate);
    op.runKeyOnDelay();
    int steps = 0;
    for (uint32_t tick = 0; tick < 8; ++tick) {
      const int before = op.attenuation;
      op.stepEnvelope(tick);
      steps += op.attenuation != before;
      if (op.attenuation != before) {
        EXPECT_EQ(op.attenuation, before - (before >> 4) - 1);
      }
    }
    EXPECT_EQ(steps, c.steps) << "rate " << c.rate;
  }
}

TEST(Attack, LowRatesStepOnlyWhereTheCounterBitsAllow) {
  // Rate 8 (s = 2): the counter's low 9 bits must be 0; pattern 0 1 0 1 by bits 9-11.
  OPNXOperator op = keyedOperator(8);
  op.runKeyOnDelay();
  int steps = 0;
  for (uint32_t tick = 0; tick < 4096; ++tick) {
    const int before = op.attenuation;
    op.stepEnvelope(tick);
    steps += op.attenuation != before;
  }
  EXPECT_EQ(steps, 4);
}

TEST(Attack, HighRateIncrementsFollowThePattern) {
  // Rate 49: pattern 1 0 0 0 by the counter's low bits; n = 3 on 1, 4 on 0.
  OPNXOperator op = keyedOperator(49);
  op.runKeyOnDelay();
  EXPECT_EQ(stepTicks(op, 2), (std::vector<int>{1023 - (1023 >> 3) - 1, 895 - (895 >> 4) - 1}));
}

TEST(Decay, StopsExactlyAtTheSustainLevel) {
  // Decay rate 60: +8 per tick; sustain level 64.
  OPNXOperator op = keyedOperator(62, 60, 0, 2, 64);
  op.attenuation = 0;
  op.egState = kEgDecay;
  EXPECT_EQ(stepTicks(op, 9), (std::vector<int>{8, 16, 24, 32, 40, 48, 56, 64, 64}));
  EXPECT_EQ(op.egState, kEgSustainRelease);
}

TEST(Decay, AboveTheSustainLevelMovesOnUnlessSsgEgIsOn) {
  OPNXOperator plain = keyedOperator(62, 60, 0, 2, 64);
  plain.attenuation = 100;
  plain.egState = kEgDecay;
  plain.stepEnvelope(0);
  EXPECT_EQ(plain.egState, kEgSustainRelease);
  EXPECT_EQ(plain.attenuation, 100);  // second decay rate 0 does not step

  OPNXOperator ssg = plain;
  ssg.egState = kEgDecay;
  ssg.ssgMode = 8;
  ssg.stepEnvelope(0);
  EXPECT_EQ(ssg.egState, kEgDecay);
  EXPECT_EQ(ssg.attenuation, 132);  // decay rate 60 with SSG-EG: 4 x 8
}

TEST(Release, KeyOffReleasesFromAnyStateAtTheReleaseRate) {
  OPNXOperator op = keyedOperator(62, 0, 0, 56);
  op.attenuation = 1000;
  op.egState = kEgAttack;
  op.keyEnvelope(0, 0);
  EXPECT_EQ(op.egState, kEgAttack);  // a key-off leaves the state to the next step
  // Rate 56, pattern 0 0 0 0: +4 per tick, limited to 1023.
  EXPECT_EQ(stepTicks(op, 7), (std::vector<int>{1004, 1008, 1012, 1016, 1020, 1023, 1023}));
  EXPECT_EQ(op.egState, kEgSustainRelease);
}

TEST(SsgEg, HoldModesStopAbove511WhileKeyed) {
  for (int mode : {11, 13}) {
    OPNXOperator op = keyedOperator(62, 0, 62);
    op.ssgMode = static_cast<uint8_t>(mode);
    op.egState = kEgSustainRelease;
    op.attenuation = 500;
    op.stepEnvelope(0);
    EXPECT_EQ(op.attenuation, 532) << mode;  // 4 x 8 per tick under SSG-EG
    op.stepEnvelope(1);
    EXPECT_EQ(op.attenuation, 532) << mode;
  }
}

TEST(SsgEg, KeyOffWhileInvertedPlaysOnFromTheHeardLevel) {
  OPNXOperator op = keyedOperator(62);
  op.ssgMode = 14;
  op.attenuation = 100;
  op.ssgInverted = 0;  // mode 14 starts inverted: inversion state differs from "> 11"
  op.keyEnvelope(0, 10);
  EXPECT_EQ(op.attenuation, (512 - 100) & 1023);
  EXPECT_EQ(op.ssgInverted, 0);
  EXPECT_EQ(op.tlFolded, 0);

  OPNXOperator folded = keyedOperator(62);
  folded.ssgMode = 14;
  folded.attenuation = 100;
  folded.ssgOutInvert = 1;
  folded.keyEnvelope(0, 10);
  EXPECT_EQ(folded.attenuation, 412 - 80);
  EXPECT_EQ(folded.tlFolded, 1);

  OPNXOperator tooLoud = folded;
  tooLoud.keyOn = 1;
  tooLoud.attenuation = 500;  // 12 - 8 x 10 is negative: silence
  tooLoud.keyEnvelope(0, 10);
  EXPECT_EQ(tooLoud.attenuation, 1023);
}

TEST(PhaseKey, RisingEdgeResetsThePhaseOnce) {
  OPNXOperator op;
  op.phase = 12345;
  op.keyPhase(1);
  EXPECT_EQ(op.phase, 0u);
  op.phase = 777;
  op.keyPhase(1);  // no edge
  EXPECT_EQ(op.phase, 777u);
  op.keyPhase(0);
  op.phaseResetDeferred = 1;
  op.keyPhase(1);
  EXPECT_EQ(op.phase, 777u);
  EXPECT_EQ(op.phaseResetPending, 1);
}

TEST(EnvelopeKey, RisingEdgeRestartsTheEnvelope) {
  OPNXOperator op = keyedOperator(30);
  op.egState = kEgSustainRelease;
  op.keyDelayCount = 9;
  op.keyEnvelope(1, 0);  // same key again: no edge
  EXPECT_EQ(op.egState, kEgSustainRelease);
  op.keyEnvelope(0, 0);
  op.tlFolded = 1;
  op.keyEnvelope(1, 0);
  EXPECT_EQ(op.egState, kEgKeyOnDelay);
  EXPECT_EQ(op.keyDelayCount, 0);
  EXPECT_EQ(op.tlFolded, 0);
}

// Every step of the rates 48 to 63, at each of the four counter positions of the high-rate
// pattern: the attack's shift n (the attenuation falls by (a >> n) + 1; 0: no step), and
// the increase of the other states (four times as much under SSG-EG).
TEST(EnvelopeTables, StepsOfRates48To63) {
  const struct {
    int attackShift[4];
    int increase[4];
  } rows[16] = {
      {{4, 4, 4, 4}, {1, 1, 1, 1}}, {{3, 4, 4, 4}, {2, 1, 1, 1}},  // 48, 49
      {{3, 4, 3, 4}, {2, 1, 2, 1}}, {{3, 3, 3, 4}, {2, 2, 2, 1}},  // 50, 51
      {{3, 3, 3, 3}, {2, 2, 2, 2}}, {{2, 3, 3, 3}, {4, 2, 2, 2}},  // 52, 53
      {{2, 3, 2, 3}, {4, 2, 4, 2}}, {{2, 2, 2, 3}, {4, 4, 4, 2}},  // 54, 55
      {{2, 2, 2, 2}, {4, 4, 4, 4}}, {{1, 2, 2, 2}, {8, 4, 4, 4}},  // 56, 57
      {{1, 2, 1, 2}, {8, 4, 8, 4}}, {{1, 1, 1, 2}, {8, 8, 8, 4}},  // 58, 59
      {{1, 1, 1, 1}, {8, 8, 8, 8}}, {{1, 1, 1, 1}, {8, 8, 8, 8}},  // 60, 61
      {{0, 0, 0, 0}, {8, 8, 8, 8}}, {{0, 0, 0, 0}, {8, 8, 8, 8}},  // 62, 63: no attack step
  };
  for (int rate = 48; rate < 64; ++rate) {
    for (uint32_t counter = 0; counter < 8; ++counter) {  // the pattern repeats every 4
      SCOPED_TRACE("rate " + std::to_string(rate) + " counter " + std::to_string(counter));
      const auto& row = rows[rate - 48];
      OPNXOperator attack = keyedOperator(rate);
      attack.egState = kEgAttack;
      attack.attenuation = 1000;
      attack.stepEnvelope(counter);
      const int n = row.attackShift[counter & 3];
      EXPECT_EQ(attack.attenuation, n ? 1000 - (1000 >> n) - 1 : 1000);

      for (int ssgMode : {0, 8}) {
        OPNXOperator decay = keyedOperator(62, rate, 0, 2, 992);
        decay.egState = kEgDecay;
        decay.attenuation = 400;
        decay.ssgMode = static_cast<uint8_t>(ssgMode);
        decay.stepEnvelope(counter);
        EXPECT_EQ(decay.attenuation, 400 + row.increase[counter & 3] * (ssgMode ? 4 : 1)) << ssgMode;
      }
    }
  }
}

// Rates below 48 step only where the counter's low bits are clear, and then by the entry of
// the rate's low-rate pattern that the next three counter bits select, in this order.
TEST(EnvelopeTables, OrderOfTheLowRatePatterns) {
  const int patterns[4][8] = {
      {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
  for (int rate = 1; rate < 48; ++rate) {
    const int s = rate >> 2;
    for (uint32_t position = 0; position < 8; ++position) {
      SCOPED_TRACE("rate " + std::to_string(rate) + " position " + std::to_string(position));
      const uint32_t counter = position << (11 - s);
      OPNXOperator decay = keyedOperator(62, rate, 0, 2, 992);
      decay.egState = kEgDecay;
      decay.attenuation = 400;
      decay.stepEnvelope(counter);
      EXPECT_EQ(decay.attenuation, 400 + patterns[rate & 3][position]);
      if (s < 11) {  // a counter with a low bit set never steps
        decay.stepEnvelope(counter | 1);
        EXPECT_EQ(decay.attenuation, 400 + patterns[rate & 3][position]);
      }
    }
  }
}

}  // namespace
