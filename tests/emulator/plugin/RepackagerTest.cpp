#include "plugin/Repackager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps every second input frame; asks for three frames more than it needs, so that
// frames stay pending, and produces up to its output capacity.
class HalvingProvider : public zelvane::Provider<float> {
 public:
  void process(float** input, float** output, uint64_t* inputCount, uint64_t* outputCount) override {
    uint64_t produced = 0;
    uint64_t consumed = 0;
    while (consumed + 2 <= *inputCount && produced < *outputCount) {
      for (int c = 0; c < 2; ++c) output[c][produced] = input[c][consumed];
      ++produced;
      consumed += 2;
    }
    *inputCount = consumed;
    *outputCount = produced;
  }
  uint64_t inputNeeded(uint64_t outputFrames) override { return 2 * outputFrames + 3; }
  void reset() override {}
  int64_t inputLatency() override { return 0; }
  int64_t outputLatency() override { return 0; }
};

// A ramp 0, 1, 2, ... on the left, its negative on the right.
class RampRenderer : public zelvane::SRCSubRenderer<float> {
 public:
  void render(float** channels, size_t frames) override {
    for (size_t i = 0; i < frames; ++i, ++next) {
      channels[0][i] = static_cast<float>(next);
      channels[1][i] = -static_cast<float>(next);
    }
    largest = std::max(largest, frames);
  }
  size_t next = 0;
  size_t largest = 0;
};

// A converter that takes and gives nothing.
class StuckProvider : public HalvingProvider {
 public:
  void process(float**, float**, uint64_t* inputCount, uint64_t* outputCount) override {
    *inputCount = 0;
    *outputCount = 0;
  }
};

TEST(Repackager, DeliversEveryRequestExactlyAndInOrder) {
  HalvingProvider provider;
  RampRenderer renderer;
  zelvane::Repackager<float> repackager(2, 1024, &provider, &renderer);
  std::vector<float> left, right;
  for (size_t n : {1u, 7u, 256u, 3u, 100u, 255u, 2u}) {
    std::vector<float> l(n, -1.0f), r(n, -1.0f);
    float* channels[4] = {l.data(), r.data(), nullptr, nullptr};
    repackager.process(channels, n);
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
  }
  for (size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(left[i], 2.0f * static_cast<float>(i)) << i;
    ASSERT_EQ(right[i], -2.0f * static_cast<float>(i)) << i;
  }
  EXPECT_GT(repackager.pendingCount(), 0u);
}

TEST(Repackager, ResetForgetsPendingFrames) {
  HalvingProvider provider;
  RampRenderer renderer;
  zelvane::Repackager<float> repackager(2, 64, &provider, &renderer);
  float l[5], r[5];
  float* channels[4] = {l, r, nullptr, nullptr};
  repackager.process(channels, 5);
  ASSERT_GT(repackager.pendingCount(), 0u);
  repackager.reset(&provider);
  EXPECT_EQ(repackager.pendingCount(), 0u);
  EXPECT_EQ(repackager.leftoverCount(), 0u);
  repackager.process(channels, 1);
  EXPECT_EQ(l[0], static_cast<float>(renderer.next - 5));  // the first frame of the fresh render
}

TEST(Repackager, RequestsBeyondTheBuffersAreConvertedInPasses) {
  HalvingProvider provider;
  RampRenderer renderer;
  zelvane::Repackager<float> repackager(2, 40, &provider, &renderer);
  std::vector<float> l(200), r(200);
  float* channels[4] = {l.data(), r.data(), nullptr, nullptr};
  repackager.process(channels, 200);
  EXPECT_LE(renderer.largest, 40u);
  for (size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i], 2.0f * static_cast<float>(i)) << i;
}

TEST(Repackager, AConverterThatMakesNoProgressGivesSilence) {
  StuckProvider provider;
  RampRenderer renderer;
  zelvane::Repackager<float> repackager(2, 64, &provider, &renderer);
  float l[8] = {1, 1, 1, 1, 1, 1, 1, 1}, r[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float* channels[4] = {l, r, nullptr, nullptr};
  repackager.process(channels, 8);
  for (float v : l) EXPECT_EQ(v, 0.0f);
}

}  // namespace
