#include "plugin/FallShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace acme {
namespace {

// The converter passes nearly all of the lower of the two rates' bands; the shape is
// carried with the same band.
constexpr double kPassedBand = 0.9;
constexpr double kWindowBeta = 6.0;
// A pulse's weight in the probe's chip frames: a sound held that is large against the
// rounding to whole numbers.
constexpr double kPulse = 65536.0;

double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
    const double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

}  // namespace

void FallShape::prepare() {
  for (auto& channel : output_) channel.assign(kProbeFrames, 0.0f);
  kernel_.assign(2 * kHalfLength * kKernelSteps + 1, 0.0f);
  setRates(1.0, 1.0);
}

void FallShape::setRates(double nativeRate, double hostRate) {
  if (kernel_.empty() || nativeRate <= 0.0 || hostRate <= 0.0) return;
  const double cutoff = 0.5 * kPassedBand * std::min(1.0, hostRate / nativeRate);
  const double norm = besselI0(kWindowBeta);
  for (size_t i = 0; i < kernel_.size(); ++i) {
    const double t = static_cast<double>(i) / kKernelSteps - kHalfLength;
    const double sinc =
        t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
    const double r = t / kHalfLength;
    const double window = besselI0(kWindowBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
    kernel_[i] = static_cast<float>(sinc * window);
  }
}

void FallShape::measure(NativeStages& probe, const Ending& ending, int groupFrames,
                        const NativeStages::Settings& settings, double fallDelay, int32_t* chipScratch,
                        size_t chipScratchFrames) {
  probe.select(groupFrames);
  const Decimator& reduction = probe.decimator();
  const auto factor = static_cast<size_t>(reduction.factor());
  // Long enough for every stage to hold the sound as held before the end.
  const size_t warmChips =
      reduction.span() + (ProfileTapFilter::kTaps * static_cast<size_t>(reduction.tapSpacing()) + 1) * factor;
  const size_t warm = (warmChips + factor - 1) / factor + 4;
  const size_t wanted = warm + static_cast<size_t>(std::ceil(std::max(fallDelay, 0.0))) + kAfter + kHalfLength + 2;
  outputFrames_ = std::min({wanted, kProbeFrames, chipScratchFrames / factor});
  const size_t chipCount = outputFrames_ * factor;
  const size_t end = warm * factor + static_cast<size_t>(std::clamp(ending.phase, 0, static_cast<int>(factor) - 1));
  const double period = std::max(ending.period, 1);
  int32_t* chips[kChannels] = {chipScratch, chipScratch + chipScratchFrames};
  for (int c = 0; c < kChannels; ++c) {
    std::fill_n(chips[c], chipCount, 0);
    // One pulse per period where the sound sat, split between the two chip frames
    // around it.
    const double before = std::clamp(ending.soundBefore[c], 1.0, period);
    for (double t = static_cast<double>(end) - before; t >= 0.0; t -= period) {
      const auto i = static_cast<size_t>(t);
      const double part = t - static_cast<double>(i);
      chips[c][i] += static_cast<int32_t>(std::lround(kPulse * (1.0 - part)));
      if (i + 1 < end) chips[c][i + 1] += static_cast<int32_t>(std::lround(kPulse * part));
    }
  }
  const int32_t* input[kChannels] = {chips[0], chips[1]};
  float* output[kChannels] = {output_[0].data(), output_[1].data()};
  probe.process(input, outputFrames_, output, settings);
  fallAt_ = static_cast<double>(end) / static_cast<double>(factor) + fallDelay;
  for (int c = 0; c < kChannels; ++c) {
    float* shape = output_[c].data();
    double steady = 0.0;
    for (size_t m = warm - 4; m < warm; ++m) steady += shape[m];
    steady /= 4.0;
    // A channel the stages silence falls as a plain step: nothing of it is heard.
    if (std::fabs(steady) < 1e-9) {
      for (size_t m = 0; m < outputFrames_; ++m) shape[m] = static_cast<double>(m) < fallAt_ ? 1.0f : 0.0f;
      continue;
    }
    for (size_t m = 0; m < outputFrames_; ++m) shape[m] = m < warm ? 1.0f : static_cast<float>(shape[m] / steady);
  }
}

double FallShape::at(int channel, double offset) const {
  if (offset > kAfter || outputFrames_ == 0) return 0.0;
  const double position = fallAt_ + offset;
  const auto first = static_cast<int64_t>(std::floor(position)) - kHalfLength + 1;
  const float* shape = output_[static_cast<size_t>(channel)].data();
  const auto frames = static_cast<int64_t>(outputFrames_);
  double sum = 0.0;
  double weights = 0.0;
  for (int64_t m = first; m < first + 2 * kHalfLength; ++m) {
    const double index = (position - static_cast<double>(m) + kHalfLength) * kKernelSteps;
    const auto whole = static_cast<size_t>(index);
    if (whole + 1 >= kernel_.size()) continue;
    const double part = index - static_cast<double>(whole);
    const double weight = kernel_[whole] + part * (kernel_[whole + 1] - kernel_[whole]);
    const double value = m < 0 ? 1.0 : m >= frames ? 0.0 : shape[m];
    sum += weight * value;
    weights += weight;
  }
  return weights != 0.0 ? sum / weights : 0.0;
}

}  // namespace acme
