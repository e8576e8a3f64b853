/*
 * Checks the binary gcd and the Speex-backed converter: reduced rate terms, how much input an
 * output count needs, zero channels, out-of-range quality, a tone converted at the right
 * frequency, and a reconfiguration that must drop all history. Each test configures before it
 * processes, and the last also reserves first and restarts after each configure.
 */
#include "plugin/SpeexProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using zelvane::binaryGcd;
using zelvane::SpeexProvider;

TEST(BinaryGcd, Table) {
  struct Case { uint64_t a, b, gcd; };
  // Zero acts as the identity, so gcd(0, 0) is 0; 1118608 = 4 * 279652 and 44100 = 4 * 11025 share
  // nothing more.
  const Case cases[] = {{0, 7, 7},          {7, 0, 7},         {12, 18, 6},
                        {5, 5, 5},          {0, 0, 0},         {1118608, 44100, 4},
                        {48000, 44100, 300}, {1ull << 40, 1ull << 12, 1ull << 12}};
  for (const Case& c : cases) EXPECT_EQ(binaryGcd(c.a, c.b), c.gcd) << c.a << " " << c.b;
}

TEST(SpeexProvider, ConfigureStoresRatioAndReducedTerms) {
  SpeexProvider provider;
  // Both rates are divided by their gcd of 4, giving 279652 / 11025, while the ratio stays the
  // unreduced quotient.
  provider.configure(2, 1118608, 44100, 4, true);
  EXPECT_EQ(provider.ratio(), 1118608.0 / 44100.0);
  EXPECT_EQ(provider.numerator(), 279652u);
  EXPECT_EQ(provider.denominator(), 11025u);
  EXPECT_EQ(provider.channelCount(), 2u);

  provider.configure(2, 44100, 44100, 4, true);
  EXPECT_EQ(provider.numerator(), 1u);
  EXPECT_EQ(provider.denominator(), 1u);
  EXPECT_EQ(provider.ratio(), 1.0);
}

TEST(SpeexProvider, InputNeededTruncatesAndAsksForAtLeastOne) {
  SpeexProvider provider;
  provider.configure(2, 1118608, 44100, 4, true);
  // No output still asks for one input frame.
  EXPECT_EQ(provider.inputNeeded(0), 1u);
  // At a ratio of about 25.365, 256 outputs need 6493.5 inputs, truncated to 6493.
  EXPECT_EQ(provider.inputNeeded(256), static_cast<uint64_t>(256 * (1118608.0 / 44100.0)));
  provider.configure(2, 44100, 1118608, 4, true);
  // Upsampling gives a ratio of about 0.0394: 30 outputs need 1.18 inputs, truncated to 1, and 1
  // output truncates to 0 and is raised to 1.
  EXPECT_EQ(provider.inputNeeded(1), 1u);
  EXPECT_EQ(provider.inputNeeded(30), 1u);
}

TEST(SpeexProvider, NoChannelsConsumeAndProduceNothing) {
  SpeexProvider provider;
  provider.configure(0, 1118608, 44100, 4, true);
  uint64_t in = 100, out = 10;
  // Both counts come back zero even though 100 inputs and 10 outputs were offered.
  provider.process(nullptr, nullptr, &in, &out);
  EXPECT_EQ(in, 0u);
  EXPECT_EQ(out, 0u);
}

TEST(SpeexProvider, QualityOutsideTheRangeStillGivesAResampler) {
  for (int quality : {-1, 11, 1000}) {
    SpeexProvider provider;
    provider.configure(1, 96000, 48000, quality, false);
    std::vector<float> input(960, 0.25f), output(480, 0.0f);
    float* in[1] = {input.data()};
    float* out[1] = {output.data()};
    uint64_t inCount = input.size(), outCount = output.size();
    provider.process(in, out, &inCount, &outCount);
    EXPECT_GT(outCount, 0u) << quality;
  }
}

// A tone at the chip rate comes out at the host rate with the same frequency.
TEST(SpeexProvider, ConvertsASineToTheOutputRate) {
  SpeexProvider provider;
  const uint64_t inRate = 1118608, outRate = 44100;
  provider.configure(2, inRate, outRate, 4, true);
  provider.reset();
  const double hz = 1000.0;
  std::vector<float> left, right;
  std::vector<float> inL, inR, outL(256), outR(256);
  uint64_t phase = 0;
  while (left.size() < 8820) {
    // The phase runs on across blocks, so the input sine stays continuous from one call to the
    // next.
    const uint64_t need = provider.inputNeeded(256);
    inL.resize(need);
    inR.resize(need);
    for (uint64_t i = 0; i < need; ++i, ++phase) {
      inL[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * phase / inRate));
      inR[i] = -inL[i];
    }
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    uint64_t inCount = need, outCount = 256;
    provider.process(in, out, &inCount, &outCount);
    // Every offered input frame must be consumed, or the tone would skip.
    ASSERT_EQ(inCount, need);
    left.insert(left.end(), outL.begin(), outL.begin() + outCount);
    right.insert(right.end(), outR.begin(), outR.begin() + outCount);
  }
  // Count rising zero crossings over the settled part: 1000 Hz for 0.1 s gives 100.
  int crossings = 0;
  // Skips the first 0.1 s (4410 frames) for the converter's start-up delay, then counts over the
  // next 4410 frames.
  for (size_t i = 4411; i < 8821 && i < left.size(); ++i)
    if (left[i - 1] < 0 && left[i] >= 0) ++crossings;
  EXPECT_NEAR(crossings, 100, 1);
  // The right input is the negated left, so each right output must be exactly the negated left
  // one.
  for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], -right[i]);
}

// A change of rate, quality or channel count after any amount of conversion: the
// converter forgets what it held for the old setting on every channel and converts at
// the new one.
TEST(SpeexProvider, AChangeStartsAfreshOnEveryChannelAtTheNewSetting) {
  struct Setting {
    uint64_t channels;
    uint64_t hostRate;
    int32_t quality;
  };
  struct Case {
    const char* change;
    Setting before, after;
  };
  const Case cases[] = {{"rate 22050 to 32000", {2, 22050, 2}, {2, 32000, 2}},
                        {"rate 22050 to 44100", {2, 22050, 2}, {2, 44100, 2}},
                        {"rate 384000 to 8000", {2, 384000, 2}, {2, 8000, 2}},
                        {"quality 2 to 10", {2, 44100, 2}, {2, 44100, 10}},
                        {"channels 1 to 2", {1, 48000, 2}, {2, 48000, 2}}};
  // The instance's converter: native frames of 21 chip frames in, the host rate out.
  constexpr uint64_t kChipRate = 1118608;
  auto configure = [](SpeexProvider& provider, const Setting& s) {
    // (kChipRate + 10) / 21 rounds the native rate to the nearest whole value, 53267; chip rate
    // over 21 * hostRate is the ratio checked below.
    provider.configure(s.channels, kChipRate, 21 * s.hostRate, (kChipRate + 10) / 21, s.hostRate, s.quality, true);
    provider.restart();
  };
  // Converts frames of the input on every channel; returns the output of each.
  auto convert = [](SpeexProvider& provider, uint64_t channels, const std::vector<float>& input, uint64_t& consumed) {
    // Filled with 9.0, so a frame counted as produced but never written fails the zero check.
    std::vector<std::vector<float>> out(channels, std::vector<float>(input.size() + 64, 9.0f));
    std::vector<float*> in(channels, const_cast<float*>(input.data()));
    std::vector<float*> outs;
    for (auto& o : out) outs.push_back(o.data());
    consumed = input.size();
    uint64_t produced = out[0].size();
    provider.process(in.data(), outs.data(), &consumed, &produced);
    for (auto& o : out) o.resize(produced);
    return out;
  };
  for (const Case& c : cases) {
    for (uint64_t lead = 1; lead <= 24; ++lead) {
      SpeexProvider provider;
      provider.reserve(c.before.channels, 4800000 / 7, 8000);
      configure(provider, c.before);
      uint64_t consumed = 0;
      // Ones of 37 to 888 frames leave history at many phases, which the new setting must not
      // carry over.
      convert(provider, c.before.channels, std::vector<float>(lead * 37, 1.0f), consumed);
      configure(provider, c.after);

      // Exact zeros are required: any trace of the earlier ones would show here.
      for (const std::vector<float>& channel : convert(provider, c.after.channels, std::vector<float>(2000, 0.0f), consumed))
        for (float v : channel) ASSERT_EQ(v, 0.0f) << c.change << " after " << lead * 37;

      std::vector<float> sine(4000);
      for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i)));
      const std::vector<std::vector<float>> out = convert(provider, c.after.channels, sine, consumed);
      const double ratio = double(kChipRate) / double(21 * c.after.hostRate);
      EXPECT_NEAR(double(out[0].size()), double(consumed) / ratio, 2.0) << c.change << " after " << lead * 37;
      for (const std::vector<float>& channel : out) {
        ASSERT_EQ(channel, out[0]) << c.change << " after " << lead * 37;
        // A 0.5 sine may overshoot a little through the filter; 0.6 allows for that and still
        // rejects NaN and infinities.
        for (float v : channel) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 0.6f) << c.change << " after " << lead * 37;
      }
    }
  }
}

}  // namespace
