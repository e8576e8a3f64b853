#include "plugin/FallShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugin/KaiserWindow.h"

namespace acme {
namespace {

// The level a period that holds none is measured as.
constexpr int32_t kEvenLevel = 65536;
// A shape stays within the ringing the chain can give a step.
constexpr float kLowest = -0.25f;
constexpr float kHighest = 1.25f;
// The converter passes nearly all of the lower of the two rates' bands; the shape is
// carried with the same band.
constexpr double kPassedBand = 0.9;
constexpr double kWindowBeta = 6.0;

}  // namespace

void BandInterpolation::prepare() {
  for (auto& kernel : kernels_) kernel.assign(2 * kHalfLength * kSteps + 1, 0.0f);
  setRates(1.0, 1.0);
  takeRates();
}

void BandInterpolation::setRates(double nativeRate, double hostRate) {
  std::vector<float>& kernel = kernels_[1 - inUse_];
  if (kernel.empty() || nativeRate <= 0.0 || hostRate <= 0.0) return;
  const double cutoff = 0.5 * kPassedBand * std::min(1.0, hostRate / nativeRate);
  for (size_t i = 0; i < kernel.size(); ++i) {
    const double t = static_cast<double>(i) / kSteps - kHalfLength;
    const double sinc =
        t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
    const double r = t / kHalfLength;
    kernel[i] = static_cast<float>(sinc * kaiserWindow(r, kWindowBeta));
  }
  waiting_ = true;
}

void BandInterpolation::takeRates() {
  if (!waiting_) return;
  inUse_ = 1 - inUse_;
  waiting_ = false;
}

double BandInterpolation::at(const float* frames, size_t count, double position) const {
  const std::vector<float>& kernel = kernels_[inUse_];
  const auto first = static_cast<int64_t>(std::floor(position)) - kHalfLength + 1;
  const auto total = static_cast<int64_t>(count);
  double sum = 0.0;
  double weights = 0.0;
  for (int64_t m = first; m < first + 2 * kHalfLength; ++m) {
    const double index = (position - static_cast<double>(m) + kHalfLength) * kSteps;
    const auto whole = static_cast<size_t>(index);
    if (whole + 1 >= kernel.size()) continue;
    const double part = index - static_cast<double>(whole);
    const double weight = kernel[whole] + part * (kernel[whole + 1] - kernel[whole]);
    const double value = m < 0 ? 1.0 : m >= total ? 0.0 : frames[m];
    sum += weight * value;
    weights += weight;
  }
  return weights != 0.0 ? sum / weights : 0.0;
}

void FallShape::prepare() {
  for (auto& channel : shape_) channel.assign(kProbeFrames, 0.0f);
}

void FallShape::measure(NativeStages& probe, const Ending& ending, int groupFrames,
                        const NativeStages::Settings& settings, double fallDelay, int32_t* chipScratch,
                        size_t chipScratchFrames) {
  probe.select(groupFrames);
  const auto factor = static_cast<size_t>(probe.decimator().factor());
  // The end falls in the probe's first native frame: before it, the song's level is held.
  const auto end = static_cast<size_t>(std::clamp(ending.phase, 0, static_cast<int>(factor) - 1));
  const size_t wanted = static_cast<size_t>(std::ceil(std::max(fallDelay, 0.0))) + kAfter + 24;
  frames_ = std::min({wanted, kProbeFrames, chipScratchFrames / factor});
  const size_t chipCount = frames_ * factor;
  const auto period = static_cast<size_t>(std::clamp(ending.period, 1, kLongestPeriod));
  int32_t* chips[kChannels] = {chipScratch, chipScratch + chipScratchFrames};
  std::array<double, kChannels> mean{};
  for (int c = 0; c < kChannels; ++c) {
    // What the sound would have gone on to be after the end: its last period again and
    // again.
    const auto& last = ending.last[static_cast<size_t>(c)];
    double sum = 0.0, magnitude = 0.0;
    for (size_t j = 0; j < period; ++j) {
      sum += last[j];
      magnitude += std::fabs(double(last[j]));
    }
    // A period that holds no level to speak of (a wave's edge, silence) falls as a level
    // held evenly would.
    const bool level = std::fabs(sum) >= 0.5 * magnitude && magnitude > 0.0;
    std::fill_n(chips[c], end, 0);
    for (size_t i = end; i < chipCount; ++i) chips[c][i] = level ? last[(i - end) % period] : kEvenLevel;
    mean[static_cast<size_t>(c)] = level ? sum / static_cast<double>(period) : kEvenLevel;
  }
  const int32_t* input[kChannels] = {chips[0], chips[1]};
  float* output[kChannels] = {shape_[0].data(), shape_[1].data()};
  probe.process(input, frames_, output, settings);
  fallAt_ = static_cast<double>(end) / static_cast<double>(factor) + fallDelay;
  for (int c = 0; c < kChannels; ++c) {
    // The level held, as the stages give it out: their gain at no frequency.
    double gain = settings.gains[c];
    if (settings.coefficients) {
      double taps = 0.0;
      for (int k = 0; k < ProfileTapFilter::kTaps; ++k) taps += settings.coefficients[2 * k + c];
      gain *= taps;
    }
    const double held = gain * mean[static_cast<size_t>(c)];
    float* shape = shape_[static_cast<size_t>(c)].data();
    // A channel the stages silence falls as a plain step: nothing of it is heard.
    for (size_t m = 0; m < frames_; ++m) {
      shape[m] = std::fabs(held) < 1e-9 ? (static_cast<double>(m) < fallAt_ ? 1.0f : 0.0f)
                                         : std::clamp(static_cast<float>(1.0 - shape[m] / held), kLowest, kHighest);
    }
  }
}

double FallShape::at(int channel, double offset, const BandInterpolation& interpolation) const {
  if (offset > kAfter || frames_ == 0) return 0.0;
  return interpolation.at(shape_[static_cast<size_t>(channel)].data(), frames_, fallAt_ + offset);
}

}  // namespace acme
