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
      const Share& share = waiting.shares[c];
      if (std::fabs(heldUpBy(share.share, share.level) * fallFractions[c]) > kWorthShaping) return true;
    }
  }
  return false;
}

void SongEndRelease::begin(const zelvane::HPFilter* filters, uint64_t id, const Levels& levels, double fallAfter,
                           double nativePerHost, double fadeFrames, double decideBefore) {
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
      share.share += free[static_cast<size_t>(c)];
      share.steady += free[static_cast<size_t>(c)];
      share.kept += free[static_cast<size_t>(c)];
    }
    return;
  }
  Fall& added = fall(count_++);
  added.id = id;
  added.decided = false;
  added.measured = false;
  added.frame = 0.0;
  added.carriedFrom = 0.0;
  added.looseFrom = 0.0;
  added.fell = false;
  added.fallAfter = std::max(fallAfter, 0.0);
  added.decideAt = std::max(0.0, added.fallAfter - decideBefore / nativePerHost_);
  for (int c = 0; c < kChannels; ++c) {
    Share& share = added.shares[static_cast<size_t>(c)];
    share.level = levels.last[static_cast<size_t>(c)];
    share.given = levels.given[static_cast<size_t>(c)];
    share.evenly = levels.evenly[static_cast<size_t>(c)];
    share.share = free[static_cast<size_t>(c)];
    share.steady = free[static_cast<size_t>(c)];
    share.kept = free[static_cast<size_t>(c)];
    share.alongFall = 0.0;
    share.loose = 0.0;
    share.unmodelled = 0.0;
  }
}

void SongEndRelease::coefficientsChanged(const zelvane::HPFilter* filters) {
  if (count_ == 0) return;
  Fall& newest = fall(count_ - 1);
  const bool beforeFall = newest.frame < newest.fallAfter;
  for (size_t c = 0; c < kChannels; ++c) {
    double free = filters[c].state;
    for (size_t i = 0; i < count_; ++i) free -= fall(i).shares[c].kept;
    for (size_t i = 0; i < count_; ++i) {
      Fall& each = fall(i);
      Share& share = each.shares[c];
      // Before the newest fall, what is free holds every song's unmodelled part.
      const double taken = beforeFall ? (&each == &newest ? free : 0.0) : share.unmodelled;
      // What is left of the loose part goes on from here, with what is taken.
      const double left = each.decided ? share.loose * looseLeft(each.frame - each.looseFrom) : share.loose;
      share.kept += taken + left - share.loose;
      share.loose = left + taken;
      share.unmodelled = 0.0;
      // The share was modelled on the old filter; the new one holds what the old one held
      // at this frame, which a fast filter took from the song's last frames alone (a
      // wave's last half, not its mean), and goes on from there as slowly as it now is.
      // Of that, only what a level held all along holds up goes along the fall: the part
      // of the share that the state holds too, and that the song's frames weighed evenly
      // hold. The rest goes with the loose part: going along the fall, faster than the
      // rest, where the sound at the host rate does not fall by it, it would step.
      if (!beforeFall || &each != &newest) continue;
      const double moved =
          share.share - heldUpBy(share.share, heldUpBy(share.share + share.loose, share.evenly));
      share.share -= moved;
      share.steady -= moved;
      share.loose += moved;
    }
    // In all, letting go takes away no more than a filter that never lets go holds, on
    // its side of zero: after a fall the song's tail, which the shares do not model, has
    // gone into the state too, and a slow filter would keep what was taken beyond it (a
    // fast one forgets it within a few frames). What letting go would take beyond that
    // is given back over the loose part's fade.
    double kept = 0.0;
    for (size_t i = 0; i < count_; ++i) kept += fall(i).shares[c].kept;
    const double all = gone_[c] + kept;
    const double excess = all - heldUpBy(all, filters[c].state + gone_[c]);
    newest.shares[c].loose -= excess;
    newest.shares[c].kept -= excess;
  }
  for (size_t i = 0; i < count_; ++i) fall(i).looseFrom = fall(i).frame;
}

double SongEndRelease::looseLeft(double since) const {
  const double t = since <= 0.0 ? 0.0 : since >= fade_ ? 1.0 : since / fade_;
  return 1.0 - t * t * (3.0 - 2.0 * t);
}

size_t SongEndRelease::framesToFall() const {
  if (count_ == 0) return SIZE_MAX;
  const Fall& newest = fall(count_ - 1);
  if (newest.fell) return SIZE_MAX;
  const double left = std::ceil(newest.fallAfter - newest.frame);
  return left > 0.0 ? static_cast<size_t>(left) : 0;
}

void SongEndRelease::takeUnmodelled(const zelvane::HPFilter* filters) {
  Fall& newest = fall(count_ - 1);
  newest.fell = true;
  for (size_t c = 0; c < kChannels; ++c) {
    double free = filters[c].state;
    for (size_t i = 0; i < count_; ++i) free -= fall(i).shares[c].kept + fall(i).shares[c].unmodelled;
    newest.shares[c].unmodelled = free;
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
    // Until now the loose parts were kept whole.
    waiting.looseFrom = waiting.frame;
    for (size_t c = 0; c < kChannels; ++c) {
      // What the song's last level holds up goes with it as it falls, unless what follows
      // holds it up.
      Share& share = waiting.shares[c];
      const double held = share.share != 0.0 ? heldUpBy(share.share, share.level) / share.share : 0.0;
      share.alongFall = held * std::clamp(fallFractions[c], 0.0, 1.0);
      share.steady = share.share;
    }
    if (measured) {
      waiting.carriedFrom = waiting.frame;
      waiting.shape.carry(interpolation_, (waiting.frame - waiting.fallAfter) * nativePerHost_, nativePerHost_);
    }
  }
}

bool SongEndRelease::letGo(Fall& fall, const zelvane::HPFilter* filters, const bool* running, size_t count,
                           double* const* removed) const {
  std::array<double, kChannels> pole{}, given{}, kept{};
  for (size_t c = 0; c < kChannels; ++c) {
    pole[c] = -filters[c].b1;
    given[c] = filters[c].a0 * fall.shares[c].given;
    kept[c] = fall.shares[c].kept;
  }
  // Only a measured shape was carried, from its decision on.
  const size_t carried = fall.measured ? static_cast<size_t>(std::max(fall.frame - fall.carriedFrom, 0.0)) : 0;
  const bool loose = fall.shares[0].loose != 0.0 || fall.shares[1].loose != 0.0;
  bool gone = false;
  size_t i = 0;
  for (; i < count; ++i) {
    const double since = fall.frame + static_cast<double>(i) - fall.fallAfter;
    const double looseSince = fall.frame + static_cast<double>(i) - fall.looseFrom;
    // Gone once past the shape with nothing left, or the fades: from here it takes
    // nothing away, and its level gives nothing.
    if (since * nativePerHost_ > FallShape::kAfter && (since >= fade_ || (kept[0] == 0.0 && kept[1] == 0.0)) &&
        (!loose || looseSince >= fade_)) {
      gone = true;
      break;
    }
    const double looseNow = loose ? looseLeft(looseSince) : 0.0;
    // The fade of what no level holds up, from the fall on: smooth at both ends.
    const double t = since <= 0.0 ? 0.0 : since >= fade_ ? 1.0 : since / fade_;
    const double fade = 1.0 - t * t * (3.0 - 2.0 * t);
    for (size_t c = 0; c < kChannels; ++c) {
      if (!running[c]) continue;
      Share& share = fall.shares[c];
      const double level =
          fall.measured ? fall.shape.atHost(static_cast<int>(c), carried + i) : (since < 0.0 ? 1.0 : 0.0);
      // What the song gives the filter this frame, as it falls.
      const double input = given[c] * level;
      share.share = pole[c] * share.share + input;
      share.steady = pole[c] * share.steady + given[c];
      share.loose *= pole[c];
      const double now = share.alongFall * level * share.steady + (1.0 - share.alongFall) * fade * share.share +
                         looseNow * share.loose;
      removed[c][i] += pole[c] * kept[c] + input - now;
      kept[c] = now;
    }
  }
  for (size_t c = 0; c < kChannels; ++c) {
    if (!running[c]) continue;
    if (gone) removed[c][i] += pole[c] * kept[c];
    fall.shares[c].kept = gone ? 0.0 : kept[c];
  }
  return gone;
}

void SongEndRelease::process(zelvane::HPFilter* filters, float* const* samples, size_t count) {
  constexpr float kSmallest = std::numeric_limits<float>::min();
  size_t decided = 0;
  for (size_t k = 0; k < count_; ++k) decided += fall(k).decided ? 1 : 0;
  const size_t undecided = count_ - decided;
  // A decision never comes inside a call: the decided falls take their shares away, frame
  // by frame, and the others keep all of theirs, so that the filter runs as ever for them.
  const bool running[kChannels] = {samples[0] != nullptr, samples[1] != nullptr};
  double* removed[kChannels] = {removed_[0].data(), removed_[1].data()};
  size_t done = 0;
  while (done < count && decided > 0) {
    // The newest end's sound falls at a chunk's edge.
    if (framesToFall() == 0) takeUnmodelled(filters);
    const size_t n = std::min({count - done, kChunk, framesToFall()});
    std::array<bool, kFalls> gone{};
    for (int c = 0; c < kChannels; ++c) std::fill_n(removed[c], n, 0.0);
    for (size_t k = 0; k < count_; ++k) {
      if (fall(k).decided) gone[k] = letGo(fall(k), filters, running, n, removed);
    }
    for (int c = 0; c < kChannels; ++c) {
      if (!running[c]) continue;
      zelvane::HPFilter& filter = filters[c];
      float* frames = samples[c] + done;
      double s = filter.state;
      double gone = gone_[static_cast<size_t>(c)];
      for (size_t i = 0; i < n; ++i) {
        const double x = frames[i];
        s = filter.a0 * x - filter.b1 * s - removed[c][i];
        gone = removed[c][i] - filter.b1 * gone;
        const float y = static_cast<float>(x - s);
        frames[i] = std::fabs(y) < kSmallest ? 0.0f : y;
      }
      filter.state = std::fabs(s) < kSmallest ? 0.0 : s;
      gone_[static_cast<size_t>(c)] = gone;
    }
    // What the filters held beyond the shares at a fall dies away as their states do.
    for (int c = 0; c < kChannels; ++c) {
      double decay = -1.0;
      for (size_t k = 0; k < count_ && running[c]; ++k) {
        double& unmodelled = fall(k).shares[static_cast<size_t>(c)].unmodelled;
        if (unmodelled == 0.0) continue;
        if (decay < 0.0) decay = std::pow(-filters[c].b1, static_cast<double>(n));
        unmodelled *= decay;
      }
    }
    for (size_t k = 0; k < count_; ++k) {
      if (fall(k).decided) fall(k).frame += static_cast<double>(n);
    }
    // Falls whose shares are gone end, oldest first.
    size_t retired = 0;
    while (retired < count_ && fall(retired).decided && gone[retired]) ++retired;
    first_ = (first_ + retired) % kFalls;
    count_ -= retired;
    decided -= retired;
    done += n;
    if (count_ == 0) gone_ = {};
  }
  // The rest, with nothing to let go of: the filters run as ever.
  for (int c = 0; c < kChannels && done < count; ++c) {
    if (!running[c]) continue;
    filters[c].process(samples[c] + done, static_cast<int32_t>(count - done));
    double& gone = gone_[static_cast<size_t>(c)];
    if (gone != 0.0) gone *= std::pow(-filters[c].b1, static_cast<double>(count - done));
  }
  if (undecided > 0) moveOn(filters, samples, count);
}

void SongEndRelease::moveOn(const zelvane::HPFilter* filters, const float* const* samples, size_t count) {
  // Until its decision a fall keeps all of its share, which it adds to frame by frame as
  // the filter would: the filter runs as ever.
  for (int c = 0; c < kChannels; ++c) {
    if (!samples[c]) continue;
    const double pole = -filters[c].b1;
    const double decay = std::pow(pole, static_cast<double>(count));
    const double sum = pole < 1.0 ? (1.0 - decay) / (1.0 - pole) : static_cast<double>(count);
    for (size_t k = 0; k < count_; ++k) {
      if (fall(k).decided) continue;
      Share& share = fall(k).shares[static_cast<size_t>(c)];
      share.share = decay * share.share + filters[c].a0 * share.given * sum;
      share.loose *= decay;
      share.kept = share.share + share.loose;
    }
  }
  for (size_t k = 0; k < count_; ++k) {
    if (!fall(k).decided) fall(k).frame += static_cast<double>(count);
  }
}

void SongEndRelease::pause(zelvane::HPFilter* filters, float* const* samples, size_t count) {
  for (int c = 0; c < kChannels; ++c) {
    if (!samples[c] || count == 0) continue;
    filters[c].process(samples[c], static_cast<int32_t>(count));
    const double decay = std::pow(-filters[c].b1, static_cast<double>(count));
    for (size_t k = 0; k < count_; ++k) {
      Share& share = fall(k).shares[static_cast<size_t>(c)];
      share.share *= decay;
      share.steady *= decay;
      share.kept *= decay;
      share.loose *= decay;
      share.unmodelled *= decay;
    }
    gone_[static_cast<size_t>(c)] *= decay;
  }
}

}  // namespace acme
