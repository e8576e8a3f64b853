// The shape of a held level's fall, measured by probing the native stages and carried to
// host frames, is the fall the whole chain gives: the native stages and the rate
// converter, at any phase of the end in its native frame, at host rates below and above
// the native rate, and at the converter's qualities whose filters reach least far.
#include "plugin/FallShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugin/Repackager.h"
#include "plugin/SpeexProvider.h"

namespace {

using acme::FallShape;
using acme::NativeStages;

constexpr double kChipRate = 1118608.0;
constexpr size_t kFactor = 21;

class FramesRenderer : public zelvane::SRCSubRenderer<float> {
 public:
  explicit FramesRenderer(std::vector<float> frames) : frames_(std::move(frames)) {}
  void render(float** channels, size_t frames) override {
    for (size_t i = 0; i < frames; ++i, ++next_) {
      const float v = next_ < frames_.size() ? frames_[next_] : 0.0f;
      channels[0][i] = channels[1][i] = v;
    }
  }

 private:
  std::vector<float> frames_;
  size_t next_ = 0;
};

TEST(FallShape, IsTheFallTheWholeChainGives) {
  std::array<float, 2> gains{1.0f, 1.0f};
  std::array<zelvane::LPFilter, 2> lowPass;
  std::array<zelvane::LPFilterInverse, 2> inverse;
  for (int c = 0; c < 2; ++c) {
    lowPass[c].sampleRate = inverse[c].sampleRate = kChipRate / kFactor;
    lowPass[c].recompute();
    inverse[c].recompute();
  }
  const NativeStages::Settings settings{gains.data(), nullptr, lowPass.data(), inverse.data()};
  for (const int quality : {2, 0, 1}) {
    for (const double host : {44100.0, 48000.0, 96000.0}) {
      for (const size_t phase : {0u, 5u, 13u, 20u}) {
        SCOPED_TRACE(std::to_string(host) + " Hz, quality " + std::to_string(quality) + ", the end at phase " +
                     std::to_string(phase));
        // The DAC's pattern: sound in two slots of every 21 chip frames, held, then none.
        constexpr size_t kNative = 3000;
        const size_t end = 2000 * kFactor + phase;
        std::vector<int32_t> chips(kNative * kFactor, 0);
        for (size_t i = 0; i < end; ++i) chips[i] = (i % kFactor == 6 || i % kFactor == 13) ? 1000 : 0;
        NativeStages stages;
        stages.prepare(kNative);
        stages.select(21);
        std::vector<float> native(kNative), other(kNative);
        const int32_t* input[2] = {chips.data(), chips.data()};
        float* output[2] = {native.data(), other.data()};
        stages.process(input, kNative, output, settings);
        // The chain's host frames.
        zelvane::SpeexProvider provider;
        provider.configure(2, uint64_t(kChipRate), uint64_t(host) * kFactor, uint64_t(kChipRate / kFactor),
                           uint64_t(host), quality, true);
        FramesRenderer renderer(native);
        zelvane::Repackager<float> repackager(2, 4096, &provider, &renderer);
        const auto hostFrames = size_t(double(kNative - 100) / provider.ratio());
        std::vector<float> left(hostFrames), right(hostFrames);
        float* channels[4] = {left.data(), right.data(), nullptr, nullptr};
        repackager.process(channels, hostFrames);
        // The probe, for the song's last period.
        FallShape::Ending ending;
        ending.phase = int(phase);
        for (auto& channel : ending.last)
          std::copy_n(chips.begin() + std::ptrdiff_t(end - kFactor), kFactor, channel.begin());
        acme::FallProbe probe;
        probe.prepare();
        FallShape shape;
        shape.prepare();
        acme::BandInterpolation interpolation;
        interpolation.prepare();
        interpolation.setRates(kChipRate / kFactor, host, quality);
        const double fallDelay = stages.decimator().delay() / double(kFactor);
        shape.measure(probe, ending, 21, settings, fallDelay);
        const double held = 2000.0 / kFactor;
        const double fall = double(end) / double(kFactor) + fallDelay;
        // Carried to the host frames from 8 native frames before the fall on.
        const auto from = size_t(std::ceil((fall - 8.0) / provider.ratio()));
        shape.carry(interpolation, double(from) * provider.ratio() - fall, provider.ratio());
        double worst = 0.0;
        size_t k = 0;
        for (; from + k < hostFrames && double(from + k) * provider.ratio() - fall <= FallShape::kAfter; ++k)
          worst = std::max(worst, std::fabs(left[from + k] / held - shape.atHost(0, k)));
        // The interpolation passes a band close to the converter's, not its very own.
        EXPECT_LT(worst, 0.025);
        EXPECT_EQ(shape.atHost(0, k), 0.0) << "over past the fall";
        // Before the fall it holds the level.
        shape.carry(interpolation, -40.0, provider.ratio());
        EXPECT_NEAR(shape.atHost(0, 0), 1.0, 1e-6);
      }
    }
  }
}

}  // namespace
