#include "plugin/Repackager.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // The same bursts converted in one go from the first input frame: after a rest the
  // burst comes out at the same host frames, to within a fraction of an input frame.
  uint64_t calls = 0, restarts = 0;
  const std::vector<float> rested = convertBursts(true, &calls, &restarts);
  BurstRenderer renderer({{0, 4000}, {30000, 30500}, {30600, 31000}, {70000, 90000}});
  constexpr size_t kInput = 40000;
  std::vector<float> inLeft(kInput), inRight(kInput);
  float* in[2] = {inLeft.data(), inRight.data()};
  renderer.render(in, kInput);
  zelvane::SpeexProvider provider;
  provider.configure(2, 53267, 48000, 3, true);
  std::vector<float> left(rested.size()), right(rested.size());
  float* out[2] = {left.data(), right.data()};
  uint64_t consumed = kInput, produced = 30000;
  provider.process(in, out, &consumed, &produced);
  ASSERT_EQ(produced, 30000u);
  // Host frames of the first rest-and-return (input 30000 is host 27030).
  double difference = 0.0, level = 0.0;
  for (size_t i = 27000; i < 28000; ++i) {
    difference += (rested[i] - left[i]) * (rested[i] - left[i]);
    level += left[i] * left[i];
  }
  ASSERT_GT(level, 1.0);
  // The segment begins on the host frame whose input lies nearest a whole frame: a
  // shift of a small part of an input frame of a tone at 0.3 rad per frame, under -30 dB.
  EXPECT_LT(difference, 0.001 * level) << difference / level;
  EXPECT_GT(difference, 0.0);
}

// Silences of every length between bursts, several inside one request: sound that comes
// back lands alike whatever the requests, and the converter starts again after the long
// silences only.
TEST(Repackager, SoundBackAfterASilenceLandsAlikeWhateverTheRequests) {
  std::vector<BurstRenderer::Burst> bursts;
  size_t at = 0;
  for (size_t gap : {3u, 60u, 127u, 128u, 129u, 200u, 700u, 5u, 3000u}) {
    bursts.push_back({at, at + 150});
    at += 150 + gap;
  }
  bursts.push_back({at, at + 150});
  std::vector<float> reference;
  uint64_t referenceRestarts = 0;
  for (const size_t request : {4096u, 1u, 97u, 256u}) {
    BurstRenderer renderer(bursts);
    zelvane::SpeexProvider provider;
    provider.configure(2, 53267, 48000, 3, true);
    zelvane::Repackager<float> repackager(2, 4096, &provider, &renderer);
    std::vector<float> left(6000), right(left.size());
    for (size_t done = 0; done < left.size(); done += request) {
      const size_t n = std::min(request, left.size() - done);
      float* channels[4] = {left.data() + done, right.data() + done, nullptr, nullptr};
      repackager.process(channels, n);
    }
    if (reference.empty()) {
      reference = left;
      referenceRestarts = repackager.restarts();
      EXPECT_GE(referenceRestarts, 3u) << "after the silences of 200, 700 and 3000 frames at least";
      EXPECT_LE(referenceRestarts, 5u) << "not after the short ones";
    }
    EXPECT_TRUE(left == reference) << request;
    EXPECT_EQ(repackager.restarts(), referenceRestarts) << request;
  }
}

}  // namespace

// A held level (or silence), then at each song end something new: after `delay` silent
// frames, a tone. Each end is reported lying `offset` frames from its frame, its sound
// falling `fall` frames after that; quiet while a render was all zero. Reporting off,
// the same frames with no ends.
class StartingRenderer : public zelvane::SRCSubRenderer<float> {
 public:
  explicit StartingRenderer(std::vector<size_t> starts, float held = 0.8f, size_t delay = 0, double offset = 0.0,
                            double fall = 20.0, bool reporting = true)
      : starts_(std::move(starts)), held_(held), delay_(delay), offset_(offset), fall_(fall), reporting_(reporting) {}
  void render(float** channels, size_t frames) override {
    reported_.clear();
    quiet_ = true;
    for (size_t i = 0; i < frames; ++i, ++next_) {
      const float v = valueAt(next_);
      for (size_t start : starts_) {
        if (next_ == start && reporting_) reported_.push_back({double(i) + offset_, double(i) + offset_ + fall_});
      }
      channels[0][i] = v;
      channels[1][i] = -v;
      quiet_ = quiet_ && v == 0.0f;
    }
  }
  bool quiet() const override { return quiet_; }
  std::span<const zelvane::SongEnd> songEnds() const override { return reported_; }

  float valueAt(size_t frame) const {
    size_t since = SIZE_MAX;
    for (size_t start : starts_) {
      if (frame >= start) since = frame - start;
    }
    if (since == SIZE_MAX) return held_;
    if (since < delay_) return 0.0f;
    return 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(since - delay_ + 1)));
  }
  StartingRenderer silent() const {
    StartingRenderer copy = *this;
    copy.reporting_ = false;
    return copy;
  }

 private:
  std::vector<size_t> starts_;
  float held_;
  size_t delay_;
  double offset_;
  double fall_;
  bool reporting_;
  std::vector<zelvane::SongEnd> reported_;
  size_t next_ = 0;
  bool quiet_ = false;
};

struct Conversion {
  std::vector<float> left;
  std::vector<size_t> ends;        // host frames at which the music ended
  std::vector<double> fallsAfter;  // and where, from there, its sound falls
};

// total host frames of the renderer through the provider, asked for in requests of the
// given size.
Conversion convertStarts(StartingRenderer renderer, zelvane::Provider<float>& provider, size_t request, size_t total) {
  zelvane::Repackager<float> repackager(2, 4096, &provider, &renderer);
  Conversion result;
  result.left.resize(total);
  std::vector<float> right(total);
  for (size_t done = 0; done < total;) {
    float* channels[4] = {result.left.data() + done, right.data() + done, nullptr, nullptr};
    const auto delivery = repackager.deliver(channels, std::min(request, total - done));
    done += delivery.frames;
    if (!delivery.songEnd) continue;
    result.ends.push_back(done);
    result.fallsAfter.push_back(delivery.fallAfter);
  }
  EXPECT_EQ(repackager.extraFrames(), 0u);
  return result;
}

// A Speex conversion of 53267 Hz to 48000 Hz.
Conversion convertStarts(const StartingRenderer& renderer, size_t request, size_t total) {
  zelvane::SpeexProvider provider;
  provider.configure(2, 53267, 48000, 2, true);
  return convertStarts(renderer, provider, request, total);
}

// The first host frame whose input lies at or after input position `position`.
size_t hostFrameOf(double position) { return size_t(std::ceil(position * 48000.0 / 53267.0)); }

// An end lands on the first host frame whose input lies at or after where the renderer
// says it lies, which may be a little before or after its frame, and says where its
// sound falls from there, in host frames.
TEST(Repackager, ASongEndLandsWhereItLies) {
  for (const double offset : {-40.5, -0.9, -0.4, 0.0, 0.3, 0.95}) {
    SCOPED_TRACE(offset);
    const Conversion played = convertStarts(StartingRenderer({5000}, 0.8f, 0, offset, 30.25), 256, 6000);
    const size_t host = hostFrameOf(5000 + offset);
    ASSERT_EQ(played.ends, std::vector<size_t>{host});
    EXPECT_NEAR(played.fallsAfter[0], (5000 + offset + 30.25) * 48000.0 / 53267.0 - double(host), 1e-9);
  }
}

// Song ends change nothing of the conversion: it runs through them as if none were
// reported, whatever the requests, through a held level, tones and silences long enough
// to rest in.
TEST(Repackager, TheConversionRunsThroughSongEnds) {
  const struct Case {
    const char* name;
    StartingRenderer renderer;
    size_t total;
  } cases[] = {
      {"a held level, then a tone", StartingRenderer({5000}), 9000},
      {"ends close together", StartingRenderer({5000, 5001, 5003, 5010, 5400}), 9000},
      {"silence, rests and sound back", StartingRenderer({100, 20000}, 0.0f, 9000), 34000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion unreported = convertStarts(c.renderer.silent(), 4096, c.total);
    ASSERT_TRUE(unreported.ends.empty());
    for (const size_t request : {1u, 97u, 256u, 4096u}) {
      const Conversion played = convertStarts(c.renderer, request, c.total);
      EXPECT_FALSE(played.ends.empty()) << request;
      EXPECT_TRUE(played.left == unreported.left) << "requests of " << request;
    }
  }
}

// Ends a few frames apart, some on one host frame: each host frame takes the last end
// that falls on it (its fall too), and every request size reports them alike.
TEST(Repackager, EndsCloseTogetherSettleAlikeWhateverTheRequests) {
  // An end on every frame for a while, then a few frames apart.
  std::vector<size_t> starts;
  for (size_t frame = 5000; frame < 5030; ++frame) starts.push_back(frame);
  for (size_t frame = 5030; starts.size() < 60; frame += 2 + (frame % 7)) starts.push_back(frame);
  std::vector<size_t> expected;
  std::vector<double> falls;
  for (size_t frame : starts) {
    const double fall = (double(frame) + 20.0) * 48000.0 / 53267.0 - double(hostFrameOf(frame));
    if (!expected.empty() && expected.back() == hostFrameOf(frame)) {
      falls.back() = fall;
      continue;
    }
    expected.push_back(hostFrameOf(frame));
    falls.push_back(fall);
  }
  ASSERT_LT(expected.size(), starts.size()) << "some ends share a host frame";
  const StartingRenderer renderer(starts);
  for (const size_t request : {1u, 37u, 256u, 4096u}) {
    SCOPED_TRACE(request);
    const Conversion played = convertStarts(renderer, request, 9000);
    ASSERT_EQ(played.ends, expected);
    for (size_t k = 0; k < falls.size(); ++k) EXPECT_NEAR(played.fallsAfter[k], falls[k], 1e-9) << k;
  }
}

// A converter whose need never grows places nothing beyond the input it asks for: an end
// and sound after a silence still come back with every frame asked for.
TEST(Repackager, AConverterWhoseNeedNeverGrowsStillDeliversAroundEnds) {
  class FlatProvider : public HalvingProvider {
   public:
    uint64_t inputNeeded(uint64_t) override { return 1; }
  } provider;
  for (const size_t start : {3u, 400u}) {
    StartingRenderer renderer({start}, 0.0f, 300);
    zelvane::Repackager<float> repackager(2, 4096, &provider, &renderer);
    std::vector<float> left(2048, -1.0f), right(left.size());
    for (size_t done = 0; done < left.size(); done += 64) {
      float* channels[4] = {left.data() + done, right.data() + done, nullptr, nullptr};
      repackager.process(channels, 64);
    }
    EXPECT_EQ(std::count(left.begin(), left.end(), -1.0f), 0) << "every frame given, end " << start;
  }
}

// A converter that takes its input in pairs goes on through an end as ever.
TEST(Repackager, AConverterThatTakesFramesInPairsGoesOnThroughAnEnd) {
  const StartingRenderer renderer({1001}, 0.8f);
  for (const size_t request : {1u, 97u, 4096u}) {
    SCOPED_TRACE(request);
    HalvingProvider provider;
    const Conversion played = convertStarts(renderer, provider, request, 3000);
    ASSERT_EQ(played.ends.size(), 1u);
    for (size_t k = 0; k < played.left.size(); ++k) ASSERT_EQ(played.left[k], renderer.valueAt(2 * k)) << k;
  }
}
