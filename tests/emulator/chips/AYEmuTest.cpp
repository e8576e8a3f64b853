#include "chips/AYEmu.h"

#include <gtest/gtest.h>

#include "SampleRuns.h"

#include <string>
#include <vector>

namespace {

const int32_t kAy[16] = {0, 6, 12, 18, 24, 42, 60, 90, 126, 186, 258, 378, 528, 762, 1062, 1530};
const int32_t kYm[32] = {0,   6,   12,  12,  12,  18,  18,  24,   30,   36,  42,
                         48,  54,  66,  78,  96,  114, 138, 162,  192,  228, 270,
                         324, 384, 456, 540, 642, 768, 912, 1080, 1284, 1530};

// An AY with every channel on one output, as the console builds it (tick multiplier 2).
struct SingleAY {
  explicit SingleAY(uint64_t tick = 2, uint64_t maxSamples = 4096) : ay(tick, true, 0) {
    EXPECT_EQ(ay.init(maxSamples, nullptr, 0), 1);
  }
  void write(std::initializer_list<std::pair<uint32_t, uint32_t>> writes) {
    for (auto [reg, value] : writes) ay.writeRegister(reg, value, 0);
  }
  std::vector<int32_t> render(uint64_t count) {
    std::vector<int32_t> out(count, 0);
    int32_t* outputs[] = {out.data(), nullptr, nullptr};
    ay.render(outputs, count);
    return out;
  }
  AYEmu ay;
};

using testing_support::runLengths;

TEST(AYTone, HalfPeriodIsThePeriodTimesTheTick) {
  struct Case {
    uint32_t fine, coarse;
    size_t half;
  };
  const Case cases[] = {
      {5, 0, 10},  // period 5, two samples per tick
      {0, 0, 2},   // period 0 behaves as 1
      {0x34, 0x01, 0x134 * 2},
      {0x00, 0xFF, 0xF00 * 2},  // coarse bits above the fourth are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.half);
    SingleAY chip;
    chip.write({{7, 0x3E}, {8, 15}, {0, c.fine}, {1, c.coarse}});  // tone A only, level 15
    std::vector<int32_t> out = chip.render(6 * c.half);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[c.half], 1530);
    std::vector<size_t> runs = runLengths(out);
    ASSERT_EQ(runs.size(), 6u);
    for (size_t r : runs) EXPECT_EQ(r, c.half);
  }
}

// A chip clock that the console's rate does not divide: the tone's changes and the
// envelope's steps fall inside samples, each exactly where it falls.
TEST(AYTone, TicksOfAFractionalLengthPutEveryChangeWhereItFalls) {
  SingleAY chip;
  chip.ay.setTickLength(TickLength::ofRatio(2.5));
  chip.write({{7, 0x3E}, {8, 15}, {0, 3}, {1, 0}});  // tone A, period 3: 7.5 samples a half
  ASSERT_NO_FATAL_FAILURE(
      testing_support::expectEvenEdges(testing_support::edgeTimes(chip.render(3000), 0, 1530), 7.5, 1530));

  // The envelope: a falling saw of 16 steps of 2 ticks of 2.3 samples, 73.6 samples a
  // cycle: ten cycles end at sample 736. A wrap rises over two samples when it falls
  // inside one.
  SingleAY saw;
  saw.ay.setTickLength(TickLength::ofRatio(2.3));
  saw.write({{7, 0x3F}, {8, 0x10}, {11, 1}, {12, 0}, {13, 8}});
  const std::vector<int32_t> out = saw.render(750);
  size_t wraps = 0;
  for (size_t i = 1; i < out.size(); ++i) wraps += out[i] > out[i - 1] && (i < 2 || out[i - 1] <= out[i - 2]);
  EXPECT_EQ(wraps, 10u);
}

TEST(AYTone, PureTonesOnAllChannelsAddUp) {
  SingleAY chip(1);
  chip.write({{7, 0x38}, {8, 15}, {9, 14}, {10, 13}, {0, 1}, {2, 2}, {4, 4}});
  std::vector<int32_t> out = chip.render(16);
  // A flips every sample, B every 2, C every 4 (each starts low).
  const int32_t a = 1530, b = 1062, c = 762;
  const std::vector<int32_t> expected = {0, a, b, a + b, c, a + c, b + c, a + b + c,
                                         0, a, b, a + b, c, a + c, b + c, a + b + c};
  EXPECT_EQ(out, expected);
}

TEST(AYTone, ToneWithoutAPeriodWriteStaysLow) {
  SingleAY chip;
  chip.write({{7, 0x3E}, {8, 15}});
  EXPECT_EQ(chip.render(50), std::vector<int32_t>(50, 0));
}

TEST(AYMixer, ConstantChannelUsesTheLevelTableOfTheEnvelopeType) {
  SingleAY chip;
  chip.write({{7, 0x3F}, {8, 15}});
  EXPECT_EQ(chip.render(4), std::vector<int32_t>(4, 1530));  // the AY table, set-up default
  chip.ay.setParameter(3, 1.0f);
  EXPECT_EQ(chip.render(4), std::vector<int32_t>(4, 1284));  // YM entry 30
  chip.write({{8, 7}});
  EXPECT_EQ(chip.render(2), std::vector<int32_t>(2, kYm[14]));
  chip.write({{8, 0}});
  EXPECT_EQ(chip.render(2), std::vector<int32_t>(2, 0));
}

// Output bits of the noise register for its first shifts from the reset state:
// 17 bits shifting right, the XOR of bits 0 and 2 fed back into bit 16.
const char kNoiseBits[] = "0000000000000000100000000000000101000000";

TEST(AYNoise, SeventeenBitRegisterSequence) {
  SingleAY chip(2);
  chip.write({{7, 0x37}, {8, 15}});                            // noise only on A
  EXPECT_EQ(chip.render(10), std::vector<int32_t>(10, 1530));  // no period yet: holds 1
  chip.write({{6, 0x23}});  // 0x23 & 0x1F = 3 ticks: 6 samples per shift
  const size_t shift = 6, shifts = sizeof kNoiseBits - 1;
  std::vector<int32_t> out = chip.render(shift * (shifts + 1));
  for (size_t i = 0; i < shift; ++i) EXPECT_EQ(out[i], 1530);  // the held bit until the first shift
  for (size_t j = 0; j < shifts; ++j) {
    int32_t expected = kNoiseBits[j] == '1' ? 1530 : 0;
    for (size_t i = 0; i < shift; ++i) ASSERT_EQ(out[(j + 1) * shift + i], expected) << j;
  }
}

TEST(AYNoise, PeriodIsClampedToOneTick) {
  SingleAY chip(1);
  chip.write({{7, 0x37}, {8, 15}, {6, 0}});
  std::vector<int32_t> out = chip.render(18);
  // One shift per sample: the held 1, then the 16 zeros and the one of the sequence.
  EXPECT_EQ(out[0], 1530);
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], 0);
  EXPECT_EQ(out[17], 1530);
}

TEST(AYNoise, ToneAndNoiseGateEachOther) {
  SingleAY chip(1);
  chip.write({{7, 0x36}, {8, 15}, {0, 1}, {6, 0}});  // tone and noise on A
  std::vector<int32_t> out = chip.render(18);
  // The tone is high on odd samples; the noise is high at samples 0 and 17.
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(out[i], (i == 17) ? 1530 : 0) << i;
}

// The envelope alone on channel A (constant mixer, envelope volume), period 1 tick,
// one sample per tick: a 16-step envelope holds each step 2 samples, a 32-step one 1.
std::vector<int32_t> envelopeRun(int shape, bool thirtyTwoSteps, uint64_t count) {
  SingleAY chip(1);
  chip.ay.setParameter(3, thirtyTwoSteps ? 1.0f : 0.0f);
  chip.render(1);  // applies the envelope type
  chip.write({{7, 0x3F}, {8, 0x10}, {11, 1}, {12, 0}, {13, static_cast<uint32_t>(shape)}});
  return chip.render(count);
}

TEST(AYEnvelope, FirstCycleWalksTheWholeTable) {
  std::vector<int32_t> sixteen = envelopeRun(12, false, 32);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(sixteen[static_cast<size_t>(2 * k)], kAy[k]);
    EXPECT_EQ(sixteen[static_cast<size_t>(2 * k + 1)], kAy[k]);
  }
  std::vector<int32_t> thirtyTwo = envelopeRun(12, true, 32);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(thirtyTwo[static_cast<size_t>(k)], kYm[k]);
  std::vector<int32_t> falling = envelopeRun(8, true, 32);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(falling[static_cast<size_t>(k)], kYm[31 - k]);
}

TEST(AYEnvelope, ShapesInBothForms) {
  struct Case {
    std::vector<int> shapes;
    int32_t firstCycleStart, firstCycleEnd, secondCycleStart, secondCycleEnd, later;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 9}, 1530, 0, 0, 0, 0},   // fall once, then silence
      {{4, 5, 6, 7, 15}, 0, 1530, 0, 0, 0},  // rise once, then silence
      {{8}, 1530, 0, 1530, 0, 1530},         // falling saw
      {{10}, 1530, 0, 0, 1530, 1530},        // triangle, falling first
      {{11}, 1530, 0, 1530, 1530, 1530},     // fall once, then hold the top
      {{12}, 0, 1530, 0, 1530, 0},           // rising saw
      {{13}, 0, 1530, 1530, 1530, 1530},     // rise once, then hold the top
      {{14}, 0, 1530, 1530, 0, 0},           // triangle, rising first
  };
  for (bool ym : {false, true}) {
    for (const Case& c : cases) {
      for (int shape : c.shapes) {
        SCOPED_TRACE(std::to_string(shape) + (ym ? " (32 steps)" : " (16 steps)"));
        // Both forms take 32 samples per cycle here.
        std::vector<int32_t> out = envelopeRun(shape, ym, 160);
        EXPECT_EQ(out[0], c.firstCycleStart);
        EXPECT_EQ(out[31], c.firstCycleEnd);
        EXPECT_EQ(out[32], c.secondCycleStart);
        EXPECT_EQ(out[63], c.secondCycleEnd);
        EXPECT_EQ(out[128], c.later);
      }
    }
  }
}

TEST(AYEnvelope, TypeChangeRestartsInTheOtherForm) {
  SingleAY chip(1);
  chip.write({{7, 0x3F}, {8, 0x10}, {11, 1}, {13, 12}});
  chip.render(10);
  chip.ay.setParameter(3, 1.0f);
  std::vector<int32_t> out = chip.render(4);
  // Restarted at the bottom of the 32-step table, at the period that was in use.
  EXPECT_EQ(out, (std::vector<int32_t>{kYm[0], kYm[1], kYm[2], kYm[3]}));
  chip.ay.setParameter(3, 7.0f);  // not a type: nothing changes
  EXPECT_EQ(chip.render(2), (std::vector<int32_t>{kYm[4], kYm[5]}));
}

// An envelope that ended at silence rests, until the type change due at the next render
// starts it again from the top.
TEST(AYEnvelope, TypeChangeWakesAnEnvelopeHeldAtZero) {
  SingleAY chip;
  chip.write({{7, 0x3F}, {8, 0x10}, {11, 1}, {13, 0}});
  chip.render(100);
  ASSERT_TRUE(chip.ay.atRest());
  EXPECT_EQ(chip.render(10), std::vector<int32_t>(10, 0));
  chip.ay.setParameter(3, 1.0f);
  EXPECT_FALSE(chip.ay.atRest());
  EXPECT_EQ(chip.render(1), std::vector<int32_t>{kYm[31]});
}

TEST(AYEnvelope, ShapeWriteKeepsTheSpeedAndClearsThePeriodRegister) {
  SingleAY chip(1);
  chip.ay.setParameter(3, 1.0f);
  chip.render(1);
  chip.write({{7, 0x3F}, {8, 0x10}, {11, 3}, {12, 0}, {13, 12}});
  std::vector<int32_t> out = chip.render(9);
  EXPECT_EQ(out, (std::vector<int32_t>{0, 0, 0, 6, 6, 6, 12, 12, 12}));  // 3 samples per step
  chip.write({{13, 12}});  // a restart at the same speed
  EXPECT_EQ(chip.render(4), (std::vector<int32_t>{0, 0, 0, 6}));

  SingleAY fine(1);
  fine.ay.setParameter(3, 1.0f);
  fine.render(1);
  fine.write({{7, 0x3F}, {8, 0x10}, {11, 1}, {12, 1}, {13, 12}, {11, 2}});
  // Register 12 was cleared by the shape write: only the fine value 2 remains.
  EXPECT_EQ(fine.render(4), (std::vector<int32_t>{0, 0, 6, 6}));
}

TEST(AYEnvelope, ZeroPeriodStaysOnItsFirstEntry) {
  SingleAY chip(1);
  chip.write({{7, 0x3F}, {8, 0x10}, {11, 0}, {12, 0}, {13, 8}});
  EXPECT_EQ(chip.render(40), std::vector<int32_t>(40, 1530));
}

TEST(AYRegisters, ReadBackByNumberModuloSixteen) {
  SingleAY chip;
  chip.write({{7, 0x3F}, {8, 15}});
  chip.write({{0x17, 0x38}});  // remembered as register 7, but not a mixer write
  EXPECT_EQ(chip.ay.readRegister(0x17), 0x38u);
  EXPECT_EQ(chip.ay.readRegister(7), 0x38u);
  EXPECT_EQ(chip.render(4), std::vector<int32_t>(4, 1530));  // still the constant mixer
  chip.write({{3, 0x1AB}});
  EXPECT_EQ(chip.ay.readRegister(3), 0xABu);
}

TEST(AYOutputs, ChannelsGoToTheirOwnOrOneOutput) {
  AYEmu split(1, false, 0);
  ASSERT_EQ(split.init(8, nullptr, 0), 1);
  for (auto [reg, value] : {std::pair{7, 0x3F}, {8, 15}, {9, 14}, {10, 13}})
    split.writeRegister(static_cast<uint32_t>(reg), static_cast<uint32_t>(value), 0);
  std::vector<int32_t> a(4, 1), b(4, 0), c(4, 0);
  int32_t* outputs[] = {a.data(), b.data(), c.data()};
  split.render(outputs, 4);
  EXPECT_EQ(a, std::vector<int32_t>(4, 1531));  // added, not written
  EXPECT_EQ(b, std::vector<int32_t>(4, 1062));
  EXPECT_EQ(c, std::vector<int32_t>(4, 762));

  AYEmu single(1, true, 1);
  ASSERT_EQ(single.init(8, nullptr, 0), 1);
  for (auto [reg, value] : {std::pair{7, 0x3F}, {8, 15}, {9, 14}, {10, 13}})
    single.writeRegister(static_cast<uint32_t>(reg), static_cast<uint32_t>(value), 0);
  std::vector<int32_t> unused(4, 0), all(4, 0);
  int32_t* singleOutputs[] = {unused.data(), all.data(), nullptr};
  single.render(singleOutputs, 4);
  EXPECT_EQ(unused, std::vector<int32_t>(4, 0));
  EXPECT_EQ(all, std::vector<int32_t>(4, 1530 + 1062 + 762));

  std::vector<int16_t> mono(4, 7);
  single.renderInt16(mono.data(), nullptr, 4);
  EXPECT_EQ(mono, std::vector<int16_t>(4, 1530 + 1062 + 762));
}

TEST(AYMutes, MutedChannelKeepsRunning) {
  SingleAY reference(1), muted(1);
  for (SingleAY* chip : {&reference, &muted}) chip->write({{7, 0x3E}, {8, 15}, {0, 3}});
  muted.ay.setParameter(0, 1.0f);
  EXPECT_EQ(muted.render(7), std::vector<int32_t>(7, 0));
  muted.ay.setParameter(0, 0.0f);
  std::vector<int32_t> ref = reference.render(20);
  EXPECT_EQ(muted.render(13), std::vector<int32_t>(ref.begin() + 7, ref.end()));
}

// A tone or the noise that no channel hears moves on without its samples: heard again, it
// is where a voice heard all along is.
TEST(AYMutes, VoicesNobodyHearsKeepRunning) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<uint32_t, uint32_t>> quiet, heard;
  };
  const Case cases[] = {
      {"a tone at level 0", {{8, 0}}, {{8, 15}}},
      {"tone and noise at level 0", {{7, 0x36}, {8, 0}}, {{8, 15}}},
      {"the noise while its channel plays the tone alone", {{7, 0x3E}}, {{7, 0x36}}},
      {"every channel constant", {{7, 0x3F}}, {{7, 0x36}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SingleAY reference(1), quiet(1);
    for (SingleAY* chip : {&reference, &quiet}) chip->write({{7, 0x36}, {8, 15}, {0, 3}, {6, 2}});
    quiet.write(c.quiet);
    quiet.render(101);
    quiet.write(c.heard);
    const std::vector<int32_t> ref = reference.render(400);
    EXPECT_EQ(quiet.render(299), std::vector<int32_t>(ref.begin() + 101, ref.end()));
  }
}

TEST(AYMutes, NoiseMuteLeavesTonesAndTheEnvelopeType) {
  SingleAY toneAlone(1), gated(1), noiseAlone(1);
  toneAlone.write({{7, 0x3E}, {8, 15}, {0, 1}, {6, 0}});
  gated.write({{7, 0x36}, {8, 15}, {0, 1}, {6, 0}});
  noiseAlone.write({{7, 0x37}, {8, 15}, {6, 0}});
  for (SingleAY* chip : {&gated, &noiseAlone}) chip->ay.setNoiseMute(true);
  EXPECT_EQ(gated.render(40), toneAlone.render(40));  // tone and noise: the tone stays
  EXPECT_EQ(noiseAlone.render(40), std::vector<int32_t>(40, 0));
  noiseAlone.ay.setNoiseMute(false);
  EXPECT_NE(noiseAlone.render(40), std::vector<int32_t>(40, 0));

  SingleAY constant;
  constant.write({{7, 0x3F}, {8, 15}});
  constant.ay.setParameter(3, 1.0f);
  constant.ay.setNoiseMute(true);
  EXPECT_EQ(constant.render(2), std::vector<int32_t>(2, 1284));  // still the 32-step levels
}

TEST(AYLifecycle, NothingBeforeInitAndLongRendersMatchShortOnes) {
  AYEmu fresh(2, true, 0);
  std::vector<int32_t> out(4, 0);
  int32_t* outputs[] = {out.data()};
  fresh.writeRegister(8, 15, 0);
  EXPECT_EQ(fresh.render(outputs, 4), 0);
  EXPECT_EQ(out, std::vector<int32_t>(4, 0));

  SingleAY small(2, 16), large(2, 1000);
  for (SingleAY* chip : {&small, &large}) {
    chip->ay.setParameter(3, 1.0f);
    chip->write({{7, 0x30},
                 {8, 0x10},
                 {9, 12},
                 {10, 9},
                 {0, 7},
                 {2, 9},
                 {4, 30},
                 {6, 5},
                 {11, 3},
                 {13, 10}});
  }
  EXPECT_EQ(small.render(1000), large.render(1000));
}

TEST(AYDescription, RecordsAndParameters) {
  AYEmu ay(2, true, 0);
  const ChipDescription* d = ay.getDescription();
  EXPECT_EQ(d->outputCount, 3);
  EXPECT_EQ(d->clockDivider, 8);
  EXPECT_EQ(d->clocks, (std::vector<double>{894886.0, 1000000.0, 1500000.0, 1789772.5, 2005311.75,
                                            1250000.0}));
  EXPECT_EQ(d->defaultClock, 4);
  EXPECT_STREQ(d->chipName, "AY8910");
  EXPECT_STREQ(d->familyName, "AY");
  EXPECT_EQ(d->outputGains[0], 1.0f / 1024);
  EXPECT_EQ(d->outputGains[3], 1.0f / 256);
  ASSERT_EQ(d->parameters.size(), 16u);
  EXPECT_STREQ(d->parameters[0].name, "env type");
  EXPECT_EQ(d->parameters[0].type, zelvane::ParameterInfo::List);
  EXPECT_STREQ(d->parameters[0].listText, "AY (16 steps)|YM (32 steps)");
  EXPECT_EQ(d->parameters[0].maxValue, 1.0f);
  EXPECT_EQ(d->parameters[15].name, nullptr);
}

}  // namespace
