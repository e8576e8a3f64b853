#include "plugin/ChipFrameHistory.h"

#include <algorithm>
#include <type_traits>

namespace acme {

void ChipFrameHistory::prepare(size_t sliceFrames, size_t keptFrames) {
  slice_ = sliceFrames;
  kept_ = keptFrames;
  // Once the slices have started again at the front, they reach the kept frames at the
  // back only after they hold as many themselves.
  for (auto& channel : frames_) channel.assign(2 * (kept_ + slice_), 0);
  reach_ = kept_;
  clear();
}

void ChipFrameHistory::clear() {
  // The first slice goes just after the kept frames; every frame read after it, bar those
  // before it, is written by a slice first.
  for (auto& channel : frames_) std::fill(channel.begin() + static_cast<std::ptrdiff_t>(kept_ - reach_),
                                          channel.begin() + static_cast<std::ptrdiff_t>(kept_), 0);
  start_ = kept_;
  end_ = kept_;
  wrappedAt_ = kept_;
}

void ChipFrameHistory::next(size_t count, int32_t** channels) {
  count = std::min(count, slice_);
  if (end_ + count > frames_[0].size()) {
    wrappedAt_ = end_;
    end_ = 0;
  }
  start_ = end_;
  for (int c = 0; c < kChannels; ++c) {
    int32_t* first = frames_[static_cast<size_t>(c)].data() + start_;
    std::fill_n(first, count, 0);
    channels[c] = first;
  }
  end_ += count;
}

int64_t ChipFrameHistory::sum(int c, int64_t from, int64_t to) const {
  const std::vector<int32_t>& frames = frames_[static_cast<size_t>(c)];
  int64_t total = 0;
  // At most two runs: before the front, and from it.
  while (from < to) {
    const size_t first = place(from);
    const int64_t run = std::min<int64_t>(
        to - from, from < -static_cast<int64_t>(start_) ? -static_cast<int64_t>(start_) - from : to - from);
    for (int64_t k = 0; k < run; ++k) total += frames[first + static_cast<size_t>(k)];
    from += run;
  }
  return total;
}

double ChipFrameHistory::decayingSum(int c, int64_t from, int64_t end, size_t groupFrames, size_t groups,
                                     double decay, double* plain) const {
  const auto group = static_cast<int64_t>(groupFrames);
  from = std::max(from, end - group * static_cast<int64_t>(groups));
  double total = 0.0, weight = 1.0;
  int64_t even = 0;
  int64_t last = end;
  // Whole groups that lie in place, after the front, are summed as runs of a length known
  // here, which the compiler unrolls.
  const int32_t* frames = frames_[static_cast<size_t>(c)].data() + start_;
  const int64_t inPlace = std::max(from, -static_cast<int64_t>(start_));
  auto whole = [&](auto length) {
    for (; last - length >= inPlace; last -= length) {
      int32_t run = 0;
      for (int64_t i = last - length; i < last; ++i) run += frames[i];
      total += weight * static_cast<double>(run);
      even += run;
      weight *= decay;
    }
  };
  if (group == 21)
    whole(std::integral_constant<int64_t, 21>{});
  else if (group == 7)
    whole(std::integral_constant<int64_t, 7>{});
  // The rest: a group cut by from, or lying across the front.
  for (; last > from; last -= group) {
    const int64_t run = sum(c, std::max(last - group, from), last);
    total += weight * static_cast<double>(run);
    even += run;
    weight *= decay;
  }
  if (plain) *plain = static_cast<double>(even);
  return total;
}

}  // namespace acme
