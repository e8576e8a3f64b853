// The instrument instance: construction, activation with its chip budget, and how the
// clock, chip rate and converter follow the clock preset, pitch offset and host rate.
#include "plugin/ChipWrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "InstanceDoubles.h"
#include "TempDir.h"

namespace {

using plugin_test::ControllerDouble;

constexpr double kFirstClock = 53693175.0 / 48;

class ChipWrapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    wrap_ = std::make_unique<acme::ChipWrap>(nullptr, "MD", &plugin_test::makeControllerDouble);
  }
  void configure(double rate, int32_t block) {
    const OvkaAudioConfig config = makeOvkaAudioConfig(rate, block);
    OvkaEntry* entry = wrap_->entry();
    entry->dispatcher(entry, OVKA_OP_AUDIO_CONFIG, const_cast<OvkaAudioConfig*>(&config), nullptr);
  }
  uint32_t activate() { return wrap_->activate(folder_.path().c_str(), 0, 2123); }
  ControllerDouble& controller() { return *static_cast<ControllerDouble*>(wrap_->controller()); }
  // The chip-rate frames one render run can ask for stay inside the chip budget.
  void expectRunsFitTheBudget() const {
    const double chipFrames = std::ceil(wrap_->maxFramesPerRun() * wrap_->ratio()) + 1.0;
    EXPECT_LE(chipFrames, wrap_->budget());
    EXPECT_GT(wrap_->maxFramesPerRun(), 0);
  }

  testing_support::TempDir folder_;
  std::unique_ptr<acme::ChipWrap> wrap_;
};

TEST(ChipWrapBudget, Table) {
  struct Case {
    double rate;
    int32_t block;
    int32_t budget;
  };
  for (const Case& c : {Case{44100, 256, 111472}, Case{48000, 512, 204816}, Case{96000, 64, 12816}}) {
    EXPECT_EQ(acme::ChipWrap::chipBudget(c.rate, c.block), c.budget) << c.rate << "/" << c.block;
  }
}

TEST_F(ChipWrapFixture, ConstructionBuildsSevenConsolesAndTheAnswers) {
  EXPECT_EQ(wrap_->chipCount(), 7u);
  ASSERT_NE(wrap_->description(), nullptr);
  struct Case {
    uint32_t opcode;
    int32_t answer;
  };
  OvkaEntry* entry = wrap_->entry();
  for (const Case& c : {Case{3, 0}, Case{4, 2}, Case{5, 1}, Case{6, 1}, Case{7, 4}}) {
    int32_t value = -9;
    entry->dispatcher(entry, c.opcode, nullptr, &value);
    EXPECT_EQ(value, c.answer) << c.opcode;
  }
  int32_t untouched = -9;
  entry->dispatcher(entry, OVKA_OP_ANSWER_7, nullptr, nullptr);
  EXPECT_EQ(untouched, -9);
  EXPECT_EQ(wrap_->channelGain(0), wrap_->description()->outputGains[0]);
}

TEST_F(ChipWrapFixture, OutputConfigMatchesTheChannelCount) {
  OvkaEntry* entry = wrap_->entry();
  for (int32_t outputs : {1, 2, 4}) {
    OvkaIOConfig io{0, outputs, 0};
    int32_t result = -1;
    entry->dispatcher(entry, OVKA_OP_CHECK_OUTPUT_CONFIG, &io, &result);
    EXPECT_EQ(result, outputs == 2 ? 1 : 0);
  }
}

TEST_F(ChipWrapFixture, ActivationReportsTheControllerResultLowByte) {
  EXPECT_EQ(activate(), 0x01u);
  EXPECT_EQ(controller().activations, 1);
  EXPECT_EQ(wrap_->budget(), 111472);
  EXPECT_EQ(wrap_->activationVersion(), 2123u);
  ASSERT_NE(wrap_->provider(), nullptr);
  EXPECT_EQ(wrap_->provider()->numerator(), 279652u);
  EXPECT_EQ(wrap_->provider()->denominator(), 11025u);
}

TEST_F(ChipWrapFixture, FirstOutputEventReportsTheChipRate) {
  activate();
  OvkaEventBuffer<kOvkaMaxEvents> output{};
  float left[16];
  float right[16];
  float* outputs[2] = {left, right};
  OvkaEntry* entry = wrap_->entry();
  entry->process(entry, outputs, 16, nullptr, output.list(), nullptr);
  ASSERT_GE(+output.count, 1u);
  EXPECT_EQ(+output.events[0].kind, 0xB0u);
  EXPECT_EQ(+output.events[0].index, 262);
  EXPECT_EQ(+output.events[0].value, 1118607.75f);
  EXPECT_EQ(+output.events[0].frameOffset, 0u);
  EXPECT_EQ(wrap_->chipRate(), kFirstClock);
  EXPECT_NEAR(wrap_->ratio(), kFirstClock / 44100.0, 1e-12);
}

TEST_F(ChipWrapFixture, FiltersFollowTheRates) {
  configure(48000, 256);
  activate();
  EXPECT_EQ(wrap_->renderLowPass(1).sampleRate, kFirstClock);
  EXPECT_EQ(wrap_->inverseLowPass(1).sampleRate, 48000.0);
  EXPECT_EQ(wrap_->outputHighPass(0).sampleRate, 48000.0);
  EXPECT_EQ(wrap_->outputHighPass(0).cutoff, 7.5);
  EXPECT_EQ(wrap_->inverseLowPass(0).a0, static_cast<double>(static_cast<float>(1.0 - std::exp(-2 * M_PI * 100.0 / 48000.0))));
}

TEST_F(ChipWrapFixture, PitchOffsetScalesClockAndChipRate) {
  activate();
  struct Case {
    double cents;
    double factor;
  };
  for (const Case& c : {Case{1200, 2.0}, Case{-1200, 0.5}, Case{0, 1.0}}) {
    wrap_->setInstanceSetting(3, c.cents);
    EXPECT_DOUBLE_EQ(wrap_->clock(), kFirstClock * c.factor) << c.cents;
    EXPECT_DOUBLE_EQ(wrap_->chipRate(), kFirstClock * c.factor) << c.cents;
    EXPECT_DOUBLE_EQ(controller().rates.back().chipRate, kFirstClock * c.factor);
  }
}

TEST_F(ChipWrapFixture, ClockPresetsAndOutOfRangeValues) {
  activate();
  struct Case {
    double value;
    int64_t preset;
    double chipRate;
  };
  const Case cases[] = {{3.0, 3, 499200.0}, {3.9, 3, 499200.0}, {7.0, 3, 499200.0}, {1e9, 3, 499200.0},
                        {-1.0, 0, kFirstClock}, {1.0, 1, 53203424.0 / 48}, {NAN, 0, kFirstClock}};
  for (const Case& c : cases) {
    wrap_->setInstanceSetting(0, c.value);
    EXPECT_EQ(wrap_->clockPreset(), c.preset) << c.value;
    EXPECT_DOUBLE_EQ(wrap_->chipRate(), c.chipRate) << c.value;
    EXPECT_EQ(static_cast<MD_Emu*>(wrap_->chip(6))->clockIndex(), static_cast<uint64_t>(c.preset));
  }
}

TEST_F(ChipWrapFixture, SameAudioConfigRunsTheUpdateOnce) {
  activate();
  const uint64_t before = wrap_->providerConfigurations();
  configure(48000, 256);
  configure(48000, 256);
  EXPECT_EQ(wrap_->providerConfigurations(), before + 1);
  wrap_->updateRates(true);
  EXPECT_EQ(wrap_->providerConfigurations(), before + 2);
}

TEST_F(ChipWrapFixture, ConfigBeforeActivationIsUsedByIt) {
  configure(96000, 64);
  EXPECT_EQ(wrap_->provider(), nullptr);
  activate();
  EXPECT_EQ(wrap_->budget(), 12816);
  EXPECT_EQ(wrap_->provider()->denominator(), 96000u / 16u);
  // A second activation without a rate change still configures its new converter.
  activate();
  EXPECT_EQ(wrap_->provider()->channelCount(), 2u);
}

TEST_F(ChipWrapFixture, ResamplerQualityIsClampedAndChangesOnce) {
  activate();
  struct Case {
    double value;
    int32_t quality;
  };
  for (const Case& c : {Case{4.4, 4}, Case{99.0, 10}, Case{-5.0, 0}, Case{10.6, 10}}) {
    wrap_->setInstanceSetting(5, c.value);
    EXPECT_EQ(wrap_->resamplerQuality(), c.quality) << c.value;
    ASSERT_NE(wrap_->provider(), nullptr);
  }
  const uint64_t before = wrap_->providerConfigurations();
  wrap_->setInstanceSetting(5, 3.0);
  wrap_->setInstanceSetting(5, 3.0);
  EXPECT_EQ(wrap_->providerConfigurations(), before + 1);
  // The converter still converts after an out-of-range request.
  wrap_->setInstanceSetting(5, 1e6);
  float in[2][4096] = {};
  float out[2][64] = {};
  float* inputs[2] = {in[0], in[1]};
  float* outputs[2] = {out[0], out[1]};
  uint64_t inCount = 4096;
  uint64_t outCount = 64;
  wrap_->provider()->process(inputs, outputs, &inCount, &outCount);
  EXPECT_GT(inCount, 0u);
}

TEST_F(ChipWrapFixture, RenderRunsNeverExceedTheBudget) {
  activate();
  expectRunsFitTheBudget();
  // A larger block than the one activated with.
  configure(44100, 8192);
  EXPECT_EQ(wrap_->budget(), 111472);
  EXPECT_LE(wrap_->maxFramesPerRun(), 256);
  expectRunsFitTheBudget();
  // A pitch offset far beyond what the budget assumes is limited.
  wrap_->setInstanceSetting(3, 1e5);
  EXPECT_LE(wrap_->chipRate(), acme::ChipWrap::kMaxChipRate);
  expectRunsFitTheBudget();
  configure(8000, 256);
  expectRunsFitTheBudget();
  // The next activation sizes for the new block.
  activate();
  EXPECT_EQ(wrap_->budget(), acme::ChipWrap::chipBudget(8000, 256));
  EXPECT_EQ(wrap_->maxFramesPerRun(), 256);
}

TEST_F(ChipWrapFixture, ProcessWhileTheControlThreadHoldsNothingGivesSilence) {
  activate();
  float left[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float right[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float* outputs[2] = {left, right};
  wrap_->process(outputs, 8, nullptr, nullptr, nullptr);
  for (float v : left) EXPECT_EQ(v, 0.0f);
}

TEST(ChipWrapNames, OtherNamesHaveNoChips) {
  acme::ChipWrap dummy(nullptr, "DUMMY", &plugin_test::makeControllerDouble);
  EXPECT_EQ(dummy.chipCount(), 0u);
  EXPECT_EQ(dummy.controller(), nullptr);
  EXPECT_FALSE(acme::ChipWrap::knowsName("DUMMY"));
  EXPECT_TRUE(acme::ChipWrap::knowsName("MD"));
  // Activation and rate updates of a chipless instance do nothing harmful.
  dummy.activate("", 0, 0);
  dummy.updateRates(true);
  uint64_t count = 0;
  EXPECT_NE(dummy.getParameterTable(&count), nullptr);
  EXPECT_EQ(count, 1792u);
}

}  // namespace
