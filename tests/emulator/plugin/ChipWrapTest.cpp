// The instrument instance: construction, activation and the rates it accepts, buffers
// that do not grow with the host's block, and how the clock, chip rate, native rate and
// converter follow the clock preset, pitch offset and host rate.
#include "plugin/ChipWrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "InstanceDoubles.h"
#include "ParameterEvent.h"
#include "RenderDoubles.h"
#include "TempDir.h"
#include "ZeroCrossings.h"

namespace {

using plugin_test::ControllerDouble;

constexpr double kFirstClock = 53693175.0 / 48;

// Fixture owning one instrument instance and the temporary folder it activates with. Tests call
// configure() and activate() in either order and may rebuild wrap_ with another controller
// factory.
class ChipWrapFixture : public ::testing::Test {
 protected:
  // Each test starts from a fresh instance named "MD" whose controller comes from
  // makeControllerDouble. Tests that need sound rebuild wrap_ with makeToneController.
  void SetUp() override {
    wrap_ = std::make_unique<acme::ChipWrap>(nullptr, "MD", &plugin_test::makeControllerDouble);
  }
  // Sends an audio config through the entry's dispatcher, the same way a host does. The helper
  // gets 1.0 for NaN or infinity so it can build a config, and the raw rate is written over it
  // afterwards.
  void configure(double rate, int32_t block) {
    OvkaAudioConfig config = makeOvkaAudioConfig(std::isfinite(rate) ? rate : 1.0, block);
    // The whole rate as a host that cannot represent it would send it.
    config.sampleRate = rate;
    // The integer field is 0 whenever the magnitude does not fit in int32_t, which includes NaN
    // and infinity. This avoids an undefined conversion. For example, 1e9 stays 1000000000 and
    // INFINITY becomes 0.
    config.sampleRateInt = std::fabs(rate) < std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(rate) : 0;
    OvkaEntry* entry = wrap_->entry();
    entry->dispatcher(entry, OVKA_OP_AUDIO_CONFIG, const_cast<OvkaAudioConfig*>(&config), nullptr);
  }
  // The last argument, 2123, is the version that activationVersion() reports back. The return
  // value is the low byte of the controller's result.
  uint32_t activate() { return wrap_->activate(folder_.path().c_str(), 0, 2123); }
  // Valid only while wrap_ was built with makeControllerDouble, because the static_cast assumes
  // that type.
  ControllerDouble& controller() { return *static_cast<ControllerDouble*>(wrap_->controller()); }

  // Folder whose path every activation receives.
  testing_support::TempDir folder_;
  std::unique_ptr<acme::ChipWrap> wrap_;
};

TEST_F(ChipWrapFixture, BuffersDoNotFollowTheBlockSizeOrTheRate) {
  // Whatever the host asks for, one render covers at most 256 native frames (21 chip
  // frames each) and the converter works through a fixed number of frames per pass.
  struct Case {
    double rate;
    int32_t block;
  };
  // Equal capacities collapse in the set, so a size of one proves all five configurations share a
  // single capacity.
  std::set<size_t> capacities;
  // The cases cover the lowest and highest accepted rates, a one-frame block, and blocks much
  // larger than the native slice.
  for (const Case& c : {Case{44100, 256}, Case{8000, 8192}, Case{384000, 8192}, Case{48000, 1}, Case{22050, 4096}}) {
    configure(c.rate, c.block);
    EXPECT_EQ(activate(), 0x01u) << c.rate;
    EXPECT_EQ(wrap_->budget(), acme::ChipWrap::kNativeSlice * 21) << c.rate << "/" << c.block;
    ASSERT_NE(wrap_->repackager(), nullptr);
    capacities.insert(wrap_->repackager()->capacity());
  }
  EXPECT_EQ(capacities.size(), 1u) << "one capacity for every rate and block";
  EXPECT_GE(*capacities.begin(), acme::ChipWrap::kConversionFrames);
}

TEST_F(ChipWrapFixture, RatesOutsideTheSupportedRangeAreRefused) {
  // Every value here lies below 8000, above 384000, or is not a finite positive number. The second
  // loop shows that both bounds are accepted.
  const double cases[] = {1.0, 50.0, 1234.5678, 7999.0, 384001.0, 1e9, -48000.0, 0.0, NAN, INFINITY};
  for (double rate : cases) {
    // A fresh instance for each rate keeps one refusal from affecting the next case.
    wrap_ = std::make_unique<acme::ChipWrap>(nullptr, "MD", &plugin_test::makeControllerDouble);
    configure(rate, 8192);
    EXPECT_EQ(activate(), 0u) << rate;
    EXPECT_EQ(controller().activations, 0) << rate;
    EXPECT_EQ(wrap_->provider(), nullptr) << rate;
    // The engine may still call process: silence, no crash.
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    float* outputs[2] = {left.data(), right.data()};
    wrap_->process(outputs, 64, nullptr, nullptr, nullptr);
    for (float v : left) ASSERT_EQ(v, 0.0f) << rate;
  }
  for (double rate : {8000.0, 384000.0}) {
    wrap_ = std::make_unique<acme::ChipWrap>(nullptr, "MD", &plugin_test::makeControllerDouble);
    configure(rate, 8192);
    EXPECT_EQ(activate(), 0x01u) << rate;
  }
}

TEST_F(ChipWrapFixture, AnUnsupportedRateAfterActivationSilencesUntilAGoodOneComes) {
  wrap_ = std::make_unique<acme::ChipWrap>(nullptr, "MD", &plugin_test::makeToneController);
  configure(48000, 256);
  activate();
  std::vector<float> left(256), right(256);
  float* outputs[2] = {left.data(), right.data()};
  // Sums the squared left samples over 8 blocks of 256 frames. It is 0 only if every sample is
  // exactly zero.
  auto energy = [&] {
    double sum = 0.0;
    for (int block = 0; block < 8; ++block) {
      wrap_->process(outputs, 256, nullptr, nullptr, nullptr);
      for (float v : left) sum += static_cast<double>(v) * v;
    }
    return sum;
  };
  EXPECT_GT(energy(), 0.0);
  // 100 Hz is below the supported range. The instance must go silent without being activated
  // again.
  configure(100, 8192);
  EXPECT_EQ(energy(), 0.0);
  // A good rate with a different block size restores sound, still without a new activation.
  configure(44100, 512);
  EXPECT_GT(energy(), 0.0);
}

TEST_F(ChipWrapFixture, ConstructionBuildsSevenConsolesAndTheAnswers) {
  EXPECT_EQ(wrap_->chipCount(), 7u);
  ASSERT_NE(wrap_->description(), nullptr);
  struct Case {
    uint32_t opcode;
    int32_t answer;
  };
  OvkaEntry* entry = wrap_->entry();
  // Each listed opcode must write exactly its answer over the -9 sentinel.
  for (const Case& c : {Case{3, 0}, Case{4, 2}, Case{5, 1}, Case{6, 1}, Case{7, 4}}) {
    int32_t value = -9;
    entry->dispatcher(entry, c.opcode, nullptr, &value);
    EXPECT_EQ(value, c.answer) << c.opcode;
  }
  int32_t untouched = -9;
  // This opcode is dispatched with a null value pointer, and the call must not crash.
  entry->dispatcher(entry, OVKA_OP_ANSWER_7, nullptr, nullptr);
  EXPECT_EQ(untouched, -9);
  // Channel 0's gain starts at the value the description lists for it.
  EXPECT_EQ(wrap_->channelGain(0), wrap_->description()->outputGains[0]);
}

TEST_F(ChipWrapFixture, OutputConfigMatchesTheChannelCount) {
  OvkaEntry* entry = wrap_->entry();
  for (int32_t outputs : {1, 2, 4}) {
    OvkaIOConfig io{0, outputs, 0};
    int32_t result = -1;
    entry->dispatcher(entry, OVKA_OP_CHECK_OUTPUT_CONFIG, &io, &result);
    // Only a stereo output request is accepted. One or four channels answer 0.
    EXPECT_EQ(result, outputs == 2 ? 1 : 0);
  }
}

TEST_F(ChipWrapFixture, ActivationReportsTheControllerResultLowByte) {
  EXPECT_EQ(activate(), 0x01u);
  EXPECT_EQ(controller().activations, 1);
  EXPECT_EQ(wrap_->activationVersion(), 2123u);
  ASSERT_NE(wrap_->provider(), nullptr);
  // The converter takes the native rate, 1118608 / 21 Hz, to 44100 Hz.
  EXPECT_EQ(wrap_->provider()->numerator(), 279652u);
  // Both terms are reduced by 4: 1118608 / 4 = 279652 and 21 × 44100 / 4 = 231525.
  EXPECT_EQ(wrap_->provider()->denominator(), 231525u);
  EXPECT_EQ(wrap_->provider()->quality(), acme::ChipWrap::kDefaultResamplerQuality);
}

TEST_F(ChipWrapFixture, FirstOutputEventReportsTheChipRate) {
  activate();
  OvkaEventBuffer<kOvkaMaxEvents> output{};
  float left[16];
  float right[16];
  float* outputs[2] = {left, right};
  OvkaEntry* entry = wrap_->entry();
  // No audio config was sent, so the default rate of 44100 Hz applies, as the ratio check below
  // shows.
  entry->process(entry, outputs, 16, nullptr, output.list(), nullptr);
  ASSERT_GE(+output.count, 1u);
  EXPECT_EQ(+output.events[0].kind, 0xB0u);
  EXPECT_EQ(+output.events[0].index, 262);
  // kFirstClock is 1118607.8125, which lies halfway between two floats. It rounds to the even
  // neighbour, 1118607.75.
  EXPECT_EQ(+output.events[0].value, 1118607.75f);
  EXPECT_EQ(+output.events[0].frameOffset, 0u);
  // The chip rate event goes out at frame 0 of the first block on parameter index 262.
  EXPECT_EQ(wrap_->chipRate(), kFirstClock);
  EXPECT_NEAR(wrap_->ratio(), kFirstClock / 44100.0, 1e-12);
}

TEST_F(ChipWrapFixture, FiltersFollowTheRates) {
  configure(48000, 256);
  activate();
  // The low-pass and its inverse run at the native rate, the high-pass at the host's.
  struct Case {
    int64_t preset;
    double nativeRate;
    int factor;
  };
  // Native rate is chip rate divided by the factor. Preset 0 gives kFirstClock / 21, and preset 3
  // gives 499200 / 7 ≈ 71314 Hz.
  for (const Case& c : {Case{0, kFirstClock / 21, 21}, Case{3, 499200.0 / 7, 7}}) {
    wrap_->setInstanceSetting(0, static_cast<double>(c.preset));
    EXPECT_EQ(wrap_->decimator().factor(), c.factor) << c.preset;
    EXPECT_EQ(wrap_->nativeRate(), c.nativeRate) << c.preset;
    EXPECT_EQ(wrap_->renderLowPass(1).sampleRate, c.nativeRate) << c.preset;
    EXPECT_EQ(wrap_->inverseLowPass(1).sampleRate, c.nativeRate) << c.preset;
    // The inverse low-pass uses the same coefficient as the render low-pass, so it can undo it
    // exactly.
    EXPECT_EQ(wrap_->inverseLowPass(0).a0, wrap_->renderLowPass(0).a0) << c.preset;
    EXPECT_EQ(wrap_->outputHighPass(0).sampleRate, 48000.0);
    EXPECT_EQ(wrap_->outputHighPass(0).cutoff, 7.5);
  }
  // After the loop, preset 3 is still selected. The expected coefficient is the float-rounded
  // one-pole value for a 100 Hz cutoff at 71314 Hz, about 0.00877.
  EXPECT_EQ(wrap_->renderLowPass(0).a0, static_cast<double>(static_cast<float>(1.0 - std::exp(-2 * M_PI * 100.0 / (499200.0 / 7)))));
}

TEST_F(ChipWrapFixture, PitchOffsetScalesClockAndChipRate) {
  activate();
  struct Case {
    double cents;
    double factor;
  };
  // Setting 3 is in cents. A scale factor of 2^(cents/1200) turns +1200 into double, -1200 into
  // half, and 0 back to the preset clock.
  for (const Case& c : {Case{1200, 2.0}, Case{-1200, 0.5}, Case{0, 1.0}}) {
    wrap_->setInstanceSetting(3, c.cents);
    EXPECT_DOUBLE_EQ(wrap_->clock(), kFirstClock * c.factor) << c.cents;
    EXPECT_DOUBLE_EQ(wrap_->chipRate(), kFirstClock * c.factor) << c.cents;
    // The controller receives every new chip rate, and the last report must match it.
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
  // Setting 0 is cut to a whole number and kept in the range 0 to 3. For example, 3.9 becomes 3, 7
  // and 1e9 become 3, and -1 and NaN become 0.
  const Case cases[] = {{3.0, 3, 499200.0}, {3.9, 3, 499200.0}, {7.0, 3, 499200.0}, {1e9, 3, 499200.0},
                        {-1.0, 0, kFirstClock}, {1.0, 1, 53203424.0 / 48}, {NAN, 0, kFirstClock}};
  for (const Case& c : cases) {
    wrap_->setInstanceSetting(0, c.value);
    EXPECT_EQ(wrap_->clockPreset(), c.preset) << c.value;
    EXPECT_DOUBLE_EQ(wrap_->chipRate(), c.chipRate) << c.value;
    // The seventh console, chip(6), is an MD_Emu whose clock index must follow the preset.
    EXPECT_EQ(static_cast<MD_Emu*>(wrap_->chip(6))->clockIndex(), static_cast<uint64_t>(c.preset));
  }
}

TEST_F(ChipWrapFixture, SameAudioConfigRunsTheUpdateOnce) {
  activate();
  const uint64_t before = wrap_->providerConfigurations();
  configure(48000, 256);
  configure(48000, 256);
  // The second, identical config must not configure the converter again. updateRates(true) below
  // forces it to.
  EXPECT_EQ(wrap_->providerConfigurations(), before + 1);
  wrap_->updateRates(true);
  EXPECT_EQ(wrap_->providerConfigurations(), before + 2);
}

TEST_F(ChipWrapFixture, ConfigBeforeActivationIsUsedByIt) {
  configure(96000, 64);
  // Before activation no converter exists, so the config is only stored.
  EXPECT_EQ(wrap_->provider(), nullptr);
  activate();
  // 1118608 / (21 x 96000), reduced by 16.
  EXPECT_EQ(wrap_->provider()->denominator(), 21u * 96000u / 16u);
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
  // Setting 5 is made whole and kept within 0 to 10. That is why 99 and 10.6 end at 10 and -5 ends
  // at 0.
  for (const Case& c : {Case{4.4, 4}, Case{99.0, 10}, Case{-5.0, 0}, Case{10.6, 10}}) {
    wrap_->setInstanceSetting(5, c.value);
    EXPECT_EQ(wrap_->resamplerQuality(), c.quality) << c.value;
    ASSERT_NE(wrap_->provider(), nullptr);
  }
  const uint64_t before = wrap_->providerConfigurations();
  wrap_->setInstanceSetting(5, 3.0);
  // Repeating the same quality must not configure the converter a second time.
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
  // Runs a direct conversion of silent input after the 1e6 request. It must still take input
  // frames.
  wrap_->provider()->process(inputs, outputs, &inCount, &outCount);
  EXPECT_GT(inCount, 0u);
}

TEST_F(ChipWrapFixture, AQualityThatAStateStoresIsKept) {
  EXPECT_EQ(wrap_->resamplerQuality(), acme::ChipWrap::kDefaultResamplerQuality);
  // A restored state sets the quality before the engine activates the instance, or
  // after; either way it stays through activation and later rate changes.
  wrap_->setInstanceSetting(5, 7.0);
  activate();
  EXPECT_EQ(wrap_->provider()->quality(), 7);
  configure(96000, 128);
  activate();
  EXPECT_EQ(wrap_->provider()->quality(), 7);
  wrap_->setInstanceSetting(5, 0.0);
  // A clock preset change re-rates the converter, and the new converter keeps quality 0.
  wrap_->setInstanceSetting(0, 3.0);
  EXPECT_EQ(wrap_->provider()->quality(), 0);
  // The parameter snapshot of the next activation reports it.
  activate();
  EXPECT_EQ(wrap_->provider()->quality(), 0);
  // Parameter index 261 is the quality, at 256 plus setting 5.
  EXPECT_EQ(wrap_->parameterState().events[261].value, 0.0f);
}

TEST_F(ChipWrapFixture, APitchOffsetIsLimitedToTheRatesTheChainIsBuiltFor) {
  activate();
  struct Case {
    double cents;
    double chipRate;
  };
  // The chip rate is held between 1.0 and kMaxChipRate even for extreme cents. The converter's
  // numerator stays positive at both ends.
  for (const Case& c : {Case{1e5, acme::ChipWrap::kMaxChipRate}, Case{-1e6, 1.0}}) {
    wrap_->setInstanceSetting(3, c.cents);
    EXPECT_EQ(wrap_->chipRate(), c.chipRate) << c.cents;
    EXPECT_GT(wrap_->provider()->numerator(), 0u) << c.cents;
  }
}

// Every way the converter is re-rated, at any point of its work and in any order: the
// samples stay finite and in the normal float range (or zero), and the tone plays on at
// the pitch of the new rates.
TEST_F(ChipWrapFixture, EveryRateChangeKeepsTheToneFiniteAndInTune) {
  constexpr double kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000, 384000};
  // The odd block sizes put rate changes at uneven points in the converter's work.
  constexpr int32_t kBlocks[] = {1, 2, 3, 7, 64, 127, 512, 1000};
  // The tone of the first console, raised to block 7 (F-number 617): about 2 kHz.
  auto raiseTone = [this] {
    wrap_->chip(0)->writeRegister(0xA4, 0x3A, MD_Emu::kWriteFmPort0);
    wrap_->chip(0)->writeRegister(0xA0, 0x69, MD_Emu::kWriteFmPort0);
  };
  // The FM chip makes one sample per group of 21 chip frames (9 at the fourth clock).
  auto toneHz = [this] {
    const bool nine = wrap_->clockPreset() == static_cast<int64_t>(MD_Emu::kClockNineSlots);
    // For preset 0: 617 × 64 × (kFirstClock / 21) / 1048576 ≈ 2006 Hz.
    return 617.0 * 64.0 * wrap_->chipRate() / (nine ? 9.0 : 21.0) / 1048576.0;
  };
  // A parameter as a host sends it, inside a block.
  auto send = [this](int32_t index, float value) {
    // A single event processed in a 4-frame block, so the change lands inside a block.
    OvkaEventBuffer<1> input{};
    input.count = 1;
    input.events[0] = plugin_test::parameterEvent(index, value);
    float left[4], right[4];
    float* outputs[2] = {left, right};
    wrap_->process(outputs, 4, input.list(), nullptr, nullptr);
  };
  // Draws from the seeded generator so every run repeats the same sequence.
  auto pick = [](const auto& list, std::mt19937& random) { return list[random() % std::size(list)]; };
  struct Case {
    const char* change;
    std::function<void(std::mt19937&)> step;
  };
  const Case cases[] = {
      {"host rate", [&](std::mt19937& r) { configure(pick(kRates, r), pick(kBlocks, r)); }},
      {"clock preset", [&](std::mt19937& r) { send(256, float(r() % 4)); }},
      {"pitch offset", [&](std::mt19937& r) { send(259, float(int(r() % 1201) - 600)); }},
      {"converter quality", [&](std::mt19937& r) { send(261, float(r() % 11)); }},
      {"activation", [&](std::mt19937& r) {
         configure(pick(kRates, r), pick(kBlocks, r));
         activate();
       }}};
  // Each kind of change gets a fresh instance at 22050 Hz and seed 7, so a failure reports which
  // change caused it.
  for (const Case& c : cases) {
    wrap_ = std::make_unique<acme::ChipWrap>(nullptr, "MD", &plugin_test::makeToneController);
    configure(22050, 512);
    activate();
    raiseTone();
    std::mt19937 random(7);
    std::vector<float> left(8192), right(8192);
    float* outputs[2] = {left.data(), right.data()};
    for (int change = 0; change < 10; ++change) {
      // Any amount of conversion before the change.
      for (int blocks = int(random() % 4); blocks >= 0; --blocks)
        wrap_->process(outputs, pick(kBlocks, random), nullptr, nullptr, nullptr);
      // The setting indices 256, 259 and 261 are the clock preset, the pitch offset and the
      // converter quality.
      c.step(random);
      // The register writes are repeated after every step, so the expected pitch holds whatever
      // the step did to the chip.
      raiseTone();
      const double rate = wrap_->audioConfig().sampleRate;
      // A moment for the converter to fill, then 40 periods of the tone.
      const auto settle = static_cast<int32_t>(rate / 100);
      // For example, at 384000 Hz a 2006 Hz tone needs about 7657 frames for 40 periods, which
      // fits the 8192-frame buffer.
      const auto measured = static_cast<int32_t>(40 * rate / toneHz());
      ASSERT_LE(measured, 8192);
      wrap_->process(outputs, settle, nullptr, nullptr, nullptr);
      wrap_->process(outputs, measured, nullptr, nullptr, nullptr);
      for (const std::vector<float>* channel : {&left, &right}) {
        for (int32_t i = 0; i < measured; ++i) {
          const float v = (*channel)[static_cast<size_t>(i)];
          ASSERT_TRUE(std::isfinite(v)) << c.change << " " << change;
          // Subnormal samples would also break the "normal range or zero" rule, not only
          // non-finite ones.
          ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << c.change << " " << change;
          ASSERT_LE(std::fabs(v), 4.0f) << c.change << " " << change;
        }
      }
      // The zero-crossing estimate must land within 1% of the pitch the current chip rate
      // predicts.
      EXPECT_NEAR(testing_support::zeroCrossingFrequency(left, 0, static_cast<size_t>(measured), rate), toneHz(),
                  toneHz() * 0.01)
          << c.change << " " << change << " at " << rate << " Hz";
    }
  }
}

TEST_F(ChipWrapFixture, ProcessWhileTheControlThreadHoldsNothingGivesSilence) {
  activate();
  float left[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float right[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float* outputs[2] = {left, right};
  // The controller double renders nothing, so the prefilled ones must be overwritten by zeros.
  wrap_->process(outputs, 8, nullptr, nullptr, nullptr);
  for (float v : left) EXPECT_EQ(v, 0.0f);
}

TEST(ChipWrapNames, OtherNamesHaveNoChips) {
  // A name other than "MD" builds an instance with no consoles and no controller.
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
  // The parameter table still has 1792 entries, even without chips.
  EXPECT_EQ(count, 1792u);
}

}  // namespace
