#include "plugin/Repackager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/SpeexProvider.h"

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
  const auto firstAfterReset = static_cast<float>(renderer.next);
  repackager.process(channels, 1);
  EXPECT_EQ(l[0], firstAfterReset);
}

TEST(Repackager, RendersOnAScheduleWhateverTheRequests) {
  // By the end of every request the renderer has given exactly what the schedule says
  // for the host frames so far, however the frames were asked for.
  const std::vector<std::vector<size_t>> splits = {{1000}, {1, 999}, {256, 256, 256, 232}, {3, 7, 500, 490}};
  for (const std::vector<size_t>& split : splits) {
    HalvingProvider provider;
    RampRenderer renderer;
    zelvane::Repackager<float> repackager(2, 300, &provider, &renderer);
    std::vector<float> l(1000), r(1000);
    uint64_t done = 0;
    for (size_t n : split) {
      float* channels[4] = {l.data() + done, r.data() + done, nullptr, nullptr};
      repackager.process(channels, n);
      done += n;
      EXPECT_EQ(renderer.next, repackager.scheduled(done)) << split.size() << " at " << done;
    }
    EXPECT_EQ(l[999], 1998.0f);
    EXPECT_EQ(repackager.extraFrames(), 0u);
  }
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

// A converter that takes every frame and never gives one.
class SwallowingProvider : public HalvingProvider {
 public:
  void process(float**, float**, uint64_t*, uint64_t* outputCount) override { *outputCount = 0; }
};

TEST(Repackager, AConverterThatMakesNoProgressGivesSilence) {
  StuckProvider stuck;
  SwallowingProvider swallowing;
  for (zelvane::Provider<float>* provider : std::initializer_list<zelvane::Provider<float>*>{&stuck, &swallowing}) {
    RampRenderer renderer;
    zelvane::Repackager<float> repackager(2, 64, provider, &renderer);
    float l[8] = {1, 1, 1, 1, 1, 1, 1, 1}, r[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float* channels[4] = {l, r, nullptr, nullptr};
    repackager.process(channels, 8);
    for (float v : l) EXPECT_EQ(v, 0.0f);
    EXPECT_LE(renderer.next, 200u);  // the work it gave up on stays bounded
  }
}

// Bursts of a tone between frames of silence; quiet once the last render was silent.
class BurstRenderer : public zelvane::SRCSubRenderer<float> {
 public:
  struct Burst {
    size_t from, to;
  };
  explicit BurstRenderer(std::vector<Burst> bursts) : bursts_(std::move(bursts)) {}
  void render(float** channels, size_t frames) override {
    quiet_ = true;
    for (size_t i = 0; i < frames; ++i, ++next_) {
      float v = 0.0f;
      for (const Burst& b : bursts_)
        if (next_ >= b.from && next_ < b.to) v = 0.5f * static_cast<float>(std::sin(0.3 * static_cast<double>(next_)));
      channels[0][i] = v;
      channels[1][i] = -v;
      if (v != 0.0f) quiet_ = false;
    }
  }
  bool quiet() const override { return quiet_; }

 private:
  std::vector<Burst> bursts_;
  size_t next_ = 0;
  bool quiet_ = false;
};

class CountingSpeex : public zelvane::SpeexProvider {
 public:
  void process(float** input, float** output, uint64_t* inputCount, uint64_t* outputCount) override {
    ++calls;
    SpeexProvider::process(input, output, inputCount, outputCount);
  }
  uint64_t calls = 0;
};

// Host frames 0..total through a Speex conversion of 53267 Hz to 48000 Hz in 256-frame
// requests.
std::vector<float> convertBursts(bool skipping, uint64_t* providerCalls, uint64_t* restarts) {
  BurstRenderer renderer({{0, 4000}, {30000, 30500}, {30600, 31000}, {70000, 90000}});
  CountingSpeex provider;
  provider.configure(2, 53267, 48000, 3, true);
  zelvane::Repackager<float> repackager(2, 4096, &provider, &renderer);
  repackager.setSkipping(skipping);
  std::vector<float> left(100000 / 256 * 256), right(left.size());
  for (size_t done = 0; done < left.size(); done += 256) {
    float* channels[4] = {left.data() + done, right.data() + done, nullptr, nullptr};
    repackager.process(channels, 256);
  }
  *providerCalls = provider.calls;
  *restarts = repackager.restarts();
  EXPECT_EQ(repackager.extraFrames(), 0u);
  return left;
}

TEST(Repackager, SkippingSilenceChangesNoSample) {
  uint64_t callsSkipping = 0, callsRunning = 0, restartsSkipping = 0, restartsRunning = 0;
  const std::vector<float> skipped = convertBursts(true, &callsSkipping, &restartsSkipping);
  const std::vector<float> run = convertBursts(false, &callsRunning, &restartsRunning);
  ASSERT_EQ(skipped.size(), run.size());
  for (size_t i = 0; i < run.size(); ++i) ASSERT_EQ(skipped[i], run[i]) << i;
  // Three silences long enough to rest in: the second burst follows the first too
  // closely. The converter restarts after each and is not run while resting.
  EXPECT_EQ(restartsSkipping, 2u);
  EXPECT_EQ(restartsRunning, restartsSkipping);
  EXPECT_LT(callsSkipping, callsRunning / 2);
}

TEST(Repackager, SoundAfterRestLandsWhereUninterruptedConversionPutsIt) {
  // The same bursts through a renderer that never reports quiet: the converter runs
  // throughout. After a rest the burst comes out at the same host frames, to within a
  // fraction of an input frame.
  uint64_t calls = 0, restarts = 0;
  const std::vector<float> rested = convertBursts(true, &calls, &restarts);
  class Loud : public BurstRenderer {
   public:
    using BurstRenderer::BurstRenderer;
    bool quiet() const override { return false; }
  } renderer({{0, 4000}, {30000, 30500}, {30600, 31000}, {70000, 90000}});
  zelvane::SpeexProvider provider;
  provider.configure(2, 53267, 48000, 3, true);
  zelvane::Repackager<float> repackager(2, 4096, &provider, &renderer);
  std::vector<float> left(rested.size()), right(rested.size());
  for (size_t done = 0; done < left.size(); done += 256) {
    float* channels[4] = {left.data() + done, right.data() + done, nullptr, nullptr};
    repackager.process(channels, 256);
  }
  EXPECT_EQ(repackager.restarts(), 0u);
  // Host frames of the first rest-and-return (input 30000 is host 27030).
  double difference = 0.0, level = 0.0;
  for (size_t i = 27000; i < 28000; ++i) {
    difference += (rested[i] - left[i]) * (rested[i] - left[i]);
    level += left[i] * left[i];
  }
  ASSERT_GT(level, 1.0);
  // A shift of at most one input frame of a tone at 0.3 rad per frame: under -10 dB.
  EXPECT_LT(difference, 0.1 * level);
  EXPECT_GT(difference, 0.0);
}

}  // namespace

// A held level, then at frame `start` something new: a tone from its first frame, which
// the renderer reports as a start anew. Without a start it renders the tone from its
// first frame at once.
class StartingRenderer : public zelvane::SRCSubRenderer<float> {
 public:
  static constexpr size_t kNever = SIZE_MAX;
  explicit StartingRenderer(size_t start) : start_(start) {}
  void render(float** channels, size_t frames) override {
    restartDue_ = false;
    for (size_t i = 0; i < frames; ++i, ++next_) {
      float v = 0.8f;
      if (next_ >= start_) v = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(next_ - start_)));
      if (next_ == start_) {
        restartDue_ = true;
        restartFrame_ = i;
      }
      channels[0][i] = v;
      channels[1][i] = -v;
    }
  }
  bool takeRestart(size_t& frame) override {
    if (!restartDue_) return false;
    restartDue_ = false;
    frame = restartFrame_;
    return true;
  }

 private:
  size_t start_;
  size_t next_ = 0;
  bool restartDue_ = false;
  size_t restartFrame_ = 0;
};

// Host frames of a Speex conversion of 53267 Hz to 48000 Hz, asked for in requests of
// the given size; the cuts the repackager reported, in host frames from the start.
std::vector<float> convertStart(size_t start, size_t request, size_t total, std::vector<size_t>* cuts) {
  StartingRenderer renderer(start);
  zelvane::SpeexProvider provider;
  provider.configure(2, 53267, 48000, 2, true);
  zelvane::Repackager<float> repackager(2, 4096, &provider, &renderer);
  std::vector<float> left(total), right(total);
  for (size_t done = 0; done < total; done += request) {
    const size_t n = std::min(request, total - done);
    float* channels[4] = {left.data() + done, right.data() + done, nullptr, nullptr};
    repackager.process(channels, n);
    for (size_t k = 0; k < repackager.cutCount(); ++k) cuts->push_back(done + repackager.cuts()[k]);
  }
  EXPECT_EQ(repackager.extraFrames(), 0u);
  return left;
}

// What the renderer starts anew is converted, from the host frame of the cut on, exactly
// as a newly made repackager converts it from its first frame: the level held before it
// leaves nothing in the converter, whatever the requests.
TEST(Repackager, AStartAnewIsConvertedAsByANewChain) {
  std::vector<size_t> atFirstFrame;
  const std::vector<float> fresh = convertStart(0, 256, 3000, &atFirstFrame);
  ASSERT_EQ(atFirstFrame, std::vector<size_t>{0});
  std::vector<float> reference;
  for (const size_t request : {256u, 1u, 97u, 4096u}) {
    SCOPED_TRACE(request);
    std::vector<size_t> cuts;
    const std::vector<float> played = convertStart(5000, request, 9000, &cuts);
    ASSERT_EQ(cuts.size(), 1u);
    // Input 5000 comes out near host frame 5000 x 48000 / 53267.
    EXPECT_NEAR(double(cuts[0]), 5000.0 * 48000.0 / 53267.0, 20.0);
    for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(played[cuts[0] + i], fresh[i]) << "host frame " << i << " after the cut";
    if (reference.empty()) reference = played;
    EXPECT_TRUE(played == reference) << "the same samples whatever the requests";
  }
}
