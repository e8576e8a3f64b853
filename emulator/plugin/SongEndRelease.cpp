#include "plugin/SongEndRelease.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace acme {
namespace {

// The part of share that a level holds up: of the same sign, and no larger.
double heldUpBy(double share, double level) {
  return share >= 0.0 ? std::min(share, std::max(level, 0.0)) : std::max(share, std::min(level, 0.0));
}

}  // namespace

void SongEndRelease::begin(const zelvane::HPFilter* filters, const std::array<double, kChannels>& levels,
                           double fallAfter, double nativePerHost, double fadeFrames, double decideBefore) {
  active_ = true;
  decided_ = false;
  shape_ = nullptr;
  frame_ = 0.0;
  fallAfter_ = std::max(fallAfter, 0.0);
  nativePerHost_ = nativePerHost > 0.0 ? nativePerHost : 1.0;
  fade_ = std::max(fadeFrames, 1.0);
  decideAt_ = std::max(0.0, fallAfter_ - decideBefore / nativePerHost_);
  for (int c = 0; c < kChannels; ++c) {
    Share& share = shares_[static_cast<size_t>(c)];
    const double state = filters[c].state;
    share.level = levels[static_cast<size_t>(c)];
    share.held = heldUpBy(state, share.level);
    share.rest = state - share.held;
    share.kept = state;
    share.falling = 0.0;
  }
}

size_t SongEndRelease::framesToDecision() const {
  if (!active_ || decided_) return SIZE_MAX;
  const double left = std::ceil(decideAt_ - frame_);
  return left > 0.0 ? static_cast<size_t>(left) : 0;
}

void SongEndRelease::decide(const std::array<double, kChannels>& fallFractions, const FallShape* shape) {
  decided_ = true;
  shape_ = shape;
  for (int c = 0; c < kChannels; ++c) shares_[static_cast<size_t>(c)].falling = std::clamp(fallFractions[static_cast<size_t>(c)], 0.0, 1.0);
}

void SongEndRelease::process(zelvane::HPFilter* filters, float* const* samples, size_t count) {
  constexpr float kSmallest = std::numeric_limits<float>::min();
  std::array<double, kChannels> states{};
  for (int c = 0; c < kChannels; ++c) states[static_cast<size_t>(c)] = filters[c].state;
  size_t i = 0;
  for (; i < count && active_; ++i) {
    const double since = frame_ - fallAfter_;
    const double offset = since * nativePerHost_;
    // The fade of what no level holds up, from the fall on.
    const double fade = since <= 0.0 ? 1.0 : since >= fade_ ? 0.0 : 0.5 * (1.0 + std::cos(std::numbers::pi * since / fade_));
    bool done = decided_ && fade == 0.0 && offset > FallShape::kAfter;
    for (int c = 0; c < kChannels; ++c) {
      if (!samples[c]) continue;
      Share& share = shares_[static_cast<size_t>(c)];
      const zelvane::HPFilter& filter = filters[c];
      const double pole = -filter.b1;
      const double fall = !decided_ ? 1.0 : shape_ ? shape_->at(c, offset) : offset < 0.0 ? 1.0 : 0.0;
      // What the song's level gives the filter this frame, as it falls.
      const double input = filter.a0 * share.level * fall;
      const double x = samples[c][i];
      double& s = states[static_cast<size_t>(c)];
      s = filter.a0 * x - filter.b1 * s;
      share.held = pole * share.held + input;
      share.rest *= pole;
      const double weight = decided_ ? share.falling * fall + (1.0 - share.falling) * fade : 1.0;
      const double kept = done ? 0.0 : share.held * weight + share.rest * fade;
      s -= pole * share.kept + input - kept;
      share.kept = kept;
      const float y = static_cast<float>(x - s);
      samples[c][i] = std::fabs(y) < kSmallest ? 0.0f : y;
    }
    frame_ += 1.0;
    if (done) active_ = false;
  }
  for (int c = 0; c < kChannels; ++c) {
    if (!samples[c]) continue;
    const double s = states[static_cast<size_t>(c)];
    filters[c].state = std::fabs(s) < kSmallest ? 0.0 : s;
  }
  if (i < count) {
    for (int c = 0; c < kChannels; ++c) {
      if (samples[c]) filters[c].process(samples[c] + i, static_cast<int32_t>(count - i));
    }
  }
}

}  // namespace acme
