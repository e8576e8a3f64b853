#include "plugin/SongEndRelease.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace acme {
namespace {

// The part of share that a level holds up: of the same sign, and no larger.
double heldUpBy(double share, double level) {
  return share >= 0.0 ? std::min(share, std::max(level, 0.0)) : std::max(share, std::min(level, 0.0));
}

}  // namespace

void SongEndRelease::prepare() {
  interpolation_.prepare();
  for (Fall& fall : falls_) fall.shape.prepare();
}

bool SongEndRelease::wantsShape(uint64_t id, const std::array<double, kChannels>& fallFractions) const {
  // A share this small falling as a step rings by less than a ten-thousandth.
  constexpr double kWorthShaping = 1e-3;
  for (size_t i = 0; i < count_; ++i) {
    const Fall& waiting = fall(i);
    if (waiting.id != id) continue;
    for (size_t c = 0; c < kChannels; ++c) {
      if (std::fabs(waiting.shares[c].held * fallFractions[c]) > kWorthShaping) return true;
    }
  }
  return false;
}

void SongEndRelease::begin(const zelvane::HPFilter* filters, uint64_t id, const std::array<double, kChannels>& levels,
                           double fallAfter, double nativePerHost, double fadeFrames, double decideBefore) {
  nativePerHost_ = nativePerHost > 0.0 ? nativePerHost : 1.0;
  fade_ = std::max(fadeFrames, 1.0);
  std::array<double, kChannels> free{};
  for (int c = 0; c < kChannels; ++c) {
    free[static_cast<size_t>(c)] = filters[c].state;
    for (size_t i = 0; i < count_; ++i) free[static_cast<size_t>(c)] -= fall(i).shares[static_cast<size_t>(c)].kept;
  }
  // With kFalls under way (ends a few frames apart), the new end's share goes with the
  // newest, which lets go of it a little sooner: every share is let go of on time.
  if (count_ == kFalls) {
    Fall& newest = fall(count_ - 1);
    for (int c = 0; c < kChannels; ++c) {
      Share& share = newest.shares[static_cast<size_t>(c)];
      share.rest += free[static_cast<size_t>(c)];
      share.kept += free[static_cast<size_t>(c)];
    }
    return;
  }
  Fall& added = fall(count_++);
  added.id = id;
  added.decided = false;
  added.measured = false;
  added.frame = 0.0;
  added.fallAfter = std::max(fallAfter, 0.0);
  added.decideAt = std::max(0.0, added.fallAfter - decideBefore / nativePerHost_);
  for (int c = 0; c < kChannels; ++c) {
    Share& share = added.shares[static_cast<size_t>(c)];
    share.level = levels[static_cast<size_t>(c)];
    share.held = heldUpBy(free[static_cast<size_t>(c)], share.level);
    share.rest = free[static_cast<size_t>(c)] - share.held;
    share.kept = free[static_cast<size_t>(c)];
    share.falling = 0.0;
  }
}

size_t SongEndRelease::framesToDecision(uint64_t* id) const {
  for (size_t i = 0; i < count_; ++i) {
    const Fall& waiting = fall(i);
    if (waiting.decided) continue;
    if (id) *id = waiting.id;
    const double left = std::ceil(waiting.decideAt - waiting.frame);
    return left > 0.0 ? static_cast<size_t>(left) : 0;
  }
  return SIZE_MAX;
}

FallShape& SongEndRelease::shapeOf(uint64_t id) {
  for (size_t i = 0; i < count_; ++i) {
    if (fall(i).id == id) return fall(i).shape;
  }
  return falls_[0].shape;
}

void SongEndRelease::decide(uint64_t id, const std::array<double, kChannels>& fallFractions, bool measured) {
  for (size_t i = 0; i < count_; ++i) {
    Fall& waiting = fall(i);
    if (waiting.id != id) continue;
    waiting.decided = true;
    waiting.measured = measured;
    for (int c = 0; c < kChannels; ++c)
      waiting.shares[static_cast<size_t>(c)].falling = std::clamp(fallFractions[static_cast<size_t>(c)], 0.0, 1.0);
  }
}

void SongEndRelease::step(Fall& fall, size_t channel, double pole, double a0, double& kept, double& input) const {
  Share& share = fall.shares[channel];
  const double since = fall.frame - fall.fallAfter;
  const double offset = since * nativePerHost_;
  const bool done = fall.decided && since >= fade_ && offset > FallShape::kAfter;
  // The fade of what no level holds up, from the fall on: smooth at both ends.
  const double t = since <= 0.0 ? 0.0 : since >= fade_ ? 1.0 : since / fade_;
  const double fade = 1.0 - t * t * (3.0 - 2.0 * t);
  const double level = !fall.decided   ? 1.0
                       : fall.measured ? fall.shape.at(static_cast<int>(channel), offset, interpolation_)
                                       : (offset < 0.0 ? 1.0 : 0.0);
  // What the song's level gives the filter this frame, as it falls.
  input = a0 * share.level * level;
  share.held = pole * share.held + input;
  share.rest *= pole;
  const double weight = fall.decided ? share.falling * level + (1.0 - share.falling) * fade : 1.0;
  kept = done ? 0.0 : share.held * weight + share.rest * fade;
}

void SongEndRelease::process(zelvane::HPFilter* filters, float* const* samples, size_t count) {
  constexpr float kSmallest = std::numeric_limits<float>::min();
  std::array<double, kChannels> states{};
  for (int c = 0; c < kChannels; ++c) states[static_cast<size_t>(c)] = filters[c].state;
  size_t i = 0;
  for (; i < count && count_ > 0; ++i) {
    for (int c = 0; c < kChannels; ++c) {
      if (!samples[c]) continue;
      const zelvane::HPFilter& filter = filters[c];
      const double pole = -filter.b1;
      const double x = samples[c][i];
      double& s = states[static_cast<size_t>(c)];
      s = filter.a0 * x - filter.b1 * s;
      // Each fall takes away what of its share it no longer keeps.
      for (size_t k = 0; k < count_; ++k) {
        Share& share = fall(k).shares[static_cast<size_t>(c)];
        double kept = 0.0, input = 0.0;
        step(fall(k), static_cast<size_t>(c), pole, filter.a0, kept, input);
        s -= pole * share.kept + input - kept;
        share.kept = kept;
      }
      const float y = static_cast<float>(x - s);
      samples[c][i] = std::fabs(y) < kSmallest ? 0.0f : y;
    }
    // Falls whose shares are gone end, oldest first.
    for (size_t k = 0; k < count_; ++k) fall(k).frame += 1.0;
    while (count_ > 0) {
      const Fall& oldest = fall(0);
      const double since = oldest.frame - 1.0 - oldest.fallAfter;
      if (!oldest.decided || since < fade_ || since * nativePerHost_ <= FallShape::kAfter) break;
      first_ = (first_ + 1) % kFalls;
      --count_;
    }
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
