#include "plugin/SpeexProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using zelvane::binaryGcd;
using zelvane::SpeexProvider;

TEST(BinaryGcd, Table) {
  struct Case { uint64_t a, b, gcd; };
  const Case cases[] = {{0, 7, 7},          {7, 0, 7},         {12, 18, 6},
                        {5, 5, 5},          {0, 0, 0},         {1118608, 44100, 4},
                        {48000, 44100, 300}, {1ull << 40, 1ull << 12, 1ull << 12}};
  for (const Case& c : cases) EXPECT_EQ(binaryGcd(c.a, c.b), c.gcd) << c.a << " " << c.b;
}

TEST(SpeexProvider, ConfigureStoresRatioAndReducedTerms) {
  SpeexProvider provider;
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
  EXPECT_EQ(provider.inputNeeded(0), 1u);
  EXPECT_EQ(provider.inputNeeded(256), static_cast<uint64_t>(256 * (1118608.0 / 44100.0)));
  provider.configure(2, 44100, 1118608, 4, true);
  EXPECT_EQ(provider.inputNeeded(1), 1u);
  EXPECT_EQ(provider.inputNeeded(30), 1u);
}

TEST(SpeexProvider, NoChannelsConsumeAndProduceNothing) {
  SpeexProvider provider;
  provider.configure(0, 1118608, 44100, 4, true);
  uint64_t in = 100, out = 10;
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
    ASSERT_EQ(inCount, need);
    left.insert(left.end(), outL.begin(), outL.begin() + outCount);
    right.insert(right.end(), outR.begin(), outR.begin() + outCount);
  }
  // Count rising zero crossings over the settled part: 1000 Hz for 0.1 s gives 100.
  int crossings = 0;
  for (size_t i = 4411; i < 8821 && i < left.size(); ++i)
    if (left[i - 1] < 0 && left[i] >= 0) ++crossings;
  EXPECT_NEAR(crossings, 100, 1);
  for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], -right[i]);
}

}  // namespace
