#include "plugin/FallShape.h"

#include <algorithm>
#include <cmath>

namespace acme {
namespace {

// The level a period that holds none is measured as.
constexpr float kEvenLevel = 65536.0f;
// A shape stays within the ringing the chain can give a step.
constexpr float kLowest = -0.25f;
constexpr float kHighest = 1.25f;
constexpr size_t kPad = BandInterpolation::kPad;
// The part of the song's level a last period must miss to be moved (it holds half a
// sound, or none); one that holds its sounds is within a fifth or so of the level.
constexpr double kMissing = 0.35;

}  // namespace

void FallShape::prepare() {
  for (auto& channel : shape_) {
    channel.assign(kProbeFrames + 2 * kPad, 0.0f);
    std::fill_n(channel.begin(), kPad, 1.0f);
  }
  for (auto& channel : host_) channel.assign(kHostFrames + 1, 0.0f);
  frames_ = 0;
  hostFrames_ = 0;
  stride_ = 1;
}

void FallShape::measure(FallProbe& probe, const Ending& ending, int groupFrames, const NativeStages::Settings& settings,
                        double fallDelay) {
  const int factor = FallProbe::factor(groupFrames);
  // The end falls in the probe's first native frame: before it, the song's level is held.
  const int end = std::clamp(ending.phase, 0, factor - 1);
  // The interpolation reads the shape that far past kAfter, and a little more.
  const size_t wanted =
      static_cast<size_t>(std::ceil(std::max(fallDelay, 0.0))) + kAfter + BandInterpolation::kHalfLength + 4;
  const int period = std::clamp(ending.period, 1, kLongestPeriod);
  FallProbe::Period repeated{};
  std::array<double, kChannels> mean{};
  double leads = 0.0, weights = 0.0;
  for (int c = 0; c < kChannels; ++c) {
    // What the sound would have gone on to be after the end: its last period again and
    // again.
    const auto& last = ending.last[static_cast<size_t>(c)];
    double sum = 0.0, magnitude = 0.0;
    for (int j = 0; j < period; ++j) {
      sum += last[static_cast<size_t>(j)];
      magnitude += std::fabs(double(last[static_cast<size_t>(j)]));
    }
    // A period that holds no level to speak of (a wave's edge, silence) falls as a level
    // held evenly would.
    const bool level = std::fabs(sum) >= 0.5 * magnitude && magnitude > 0.0;
    auto& values = repeated[static_cast<size_t>(c)];
    for (int j = 0; j < period; ++j)
      values[static_cast<size_t>(j)] = level ? static_cast<float>(last[static_cast<size_t>(j)]) : kEvenLevel;
    mean[static_cast<size_t>(c)] = level ? sum / period : kEvenLevel;
    // Where a chip's sounds come every slot period, its last period repeated falls where
    // the song's level fell. Where they come further apart (its own clock, not the
    // console's), the last period can hold none of them, or the end can cut a sound of
    // two frames in two: the period then holds far less than the song's level, and
    // repeated it would fall up to half a period late. It is moved to where the masses of
    // the song's last frames place the fall; never later, as a lump of sound just before
    // the end (two sounds in a row) would have it.
    const double songLevel = ending.lastLevel[static_cast<size_t>(c)];
    const double missing = songLevel != 0.0 ? 1.0 - (level ? sum / period : 0.0) / songLevel : 0.0;
    if ((level || magnitude == 0.0) && songLevel * mean[static_cast<size_t>(c)] > 0.0 && missing > kMissing) {
      double modelMass = 0.0;
      for (int j = 0; j < 2 * period; ++j) modelMass += rampWeight(j, period) * values[static_cast<size_t>(j % period)];
      const double songLead = ending.lastMass[static_cast<size_t>(c)] / songLevel;
      const double modelLead = modelMass / mean[static_cast<size_t>(c)];
      // Each is 1.5 periods less how long before the end the level fell.
      leads += std::fabs(songLevel) * (modelLead - songLead);
      weights += std::fabs(songLevel);
    }
  }
  const int lead = weights > 0.0 ? static_cast<int>(std::lround(std::clamp(leads / weights, 0.0, 1.0 * period)))
                                 : 0;
  // The repeated period starts lead chip frames before the end: in the native frame
  // before the end's when that is where it lies (or after it), the probe's frames counted
  // from there.
  const int start = end - lead;
  const int origin = start >= 0 ? start / factor : -((factor - 1 - start) / factor);
  frames_ = std::min(wanted + static_cast<size_t>(std::abs(origin)), kProbeFrames);
  float* output[kChannels] = {shape_[0].data() + kPad, shape_[1].data() + kPad};
  probe.run(repeated, groupFrames, start - origin * factor, settings, frames_, output);
  fallAt_ = static_cast<double>(end) / static_cast<double>(factor) + fallDelay - origin;
  for (int c = 0; c < kChannels; ++c) {
    // The level held, as the stages give it out.
    const double held = NativeStages::steadyGain(settings, c) * mean[static_cast<size_t>(c)];
    float* shape = output[c];
    // A channel the stages silence falls as a plain step: nothing of it is heard.
    for (size_t m = 0; m < frames_; ++m) {
      shape[m] = std::fabs(held) < 1e-9 ? (static_cast<double>(m) < fallAt_ ? 1.0f : 0.0f)
                                         : std::clamp(static_cast<float>(1.0 - shape[m] / held), kLowest, kHighest);
    }
    // What the interpolation reads past the shape is silence.
    std::fill(shape + frames_, shape_[static_cast<size_t>(c)].data() + shape_[static_cast<size_t>(c)].size(), 0.0f);
  }
}

void FallShape::carry(const BandInterpolation& interpolation, double first, double step) {
  hostFrames_ = 0;
  if (frames_ == 0 || step <= 0.0 || first > kAfter) return;
  // Host frames until the one past kAfter, the first where the shape is 0.
  const double span = std::floor((kAfter - first) / step) + 1.0;
  hostFrames_ = static_cast<size_t>(std::min(span, 1e9));
  stride_ = (hostFrames_ + kHostFrames - 2) / (kHostFrames - 1);
  const size_t kept = (hostFrames_ - 1) / stride_ + 2;
  const float* padded[kChannels] = {shape_[0].data(), shape_[1].data()};
  float* values[kChannels] = {host_[0].data(), host_[1].data()};
  const double spacing = static_cast<double>(stride_) * step;
  interpolation.run(padded, frames_, fallAt_ + first, spacing, kept, values);
  // Past kAfter the shape is over (only the entry after the last can lie there).
  for (size_t i = kept; i-- > 0 && first + static_cast<double>(i) * spacing > kAfter;) {
    for (float* channel : values) channel[i] = 0.0f;
  }
}

}  // namespace acme
