#include "plugin/EndingSong.h"

#include <algorithm>
#include <cmath>

namespace acme {

void EndingSong::select(int groupFrames) {
  stages_.select(groupFrames);
  clear();
}

void EndingSong::clear() {
  stages_.clear();
  running_ = false;
  group_ = {};
  lastSilent_ = true;
}

void EndingSong::begin(NativeStages& native, int32_t* const* chips, size_t chipFrame, size_t factor) {
  const size_t groupStart = chipFrame / factor * factor;
  const size_t own = chipFrame - groupStart;
  for (int c = 0; c < 2; ++c) {
    // The ending song's last chip frame at each place: in the start's native frame
    // before the start, else in the native frame before. A song still ending goes on
    // beside it: the two add.
    static constexpr Group kSilence{};
    const int32_t* before = groupStart > 0 ? chips[c] + groupStart - factor
                            : lastSilent_  ? kSilence.data()
                                           : lastGroup_[c].data();
    for (size_t j = 0; j < factor; ++j) {
      const int32_t last = j < own ? chips[c][groupStart + j] : before[j];
      group_[c][j] = (running_ ? group_[c][j] : 0) + last;
    }
    std::fill_n(chips[c] + groupStart, own, 0);
  }
  if (running_)
    stages_.addState(native);
  else
    stages_.takeState(native);
  native.clearSamples();
  running_ = true;
}

void EndingSong::run(float* const* outputs, size_t frames, size_t factor, const NativeStages::Settings& settings) {
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, kPass);
    int32_t* chips[2] = {chips_[0].data(), chips_[1].data()};
    float* native[2] = {output_[0].data(), output_[1].data()};
    for (int c = 0; c < 2; ++c) {
      for (size_t i = 0; i < n; ++i) std::copy_n(group_[c].begin(), factor, chips[c] + i * factor);
    }
    stages_.process(chips, n, native, settings);
    for (int c = 0; c < 2; ++c) {
      float* out = outputs[c] + done;
      for (size_t i = 0; i < n; ++i) out[i] += native[c][i];
    }
    done += n;
  }
}

void EndingSong::noteSliceEnd(const int32_t* const* chips, size_t chipCount, size_t factor, bool silent) {
  // Silence, the common case at rest, is only noted.
  lastSilent_ = silent;
  if (silent) return;
  for (int c = 0; c < 2; ++c) std::copy_n(chips[c] + chipCount - factor, factor, lastGroup_[c].begin());
}

double EndingSong::soundBefore(size_t chipFrame, size_t factor) const {
  double weighted = 0.0;
  double total = 0.0;
  for (size_t back = 1; back <= factor; ++back) {
    const size_t j = (chipFrame + factor - back) % factor;
    const double weight = std::fabs(double(group_[0][j])) + std::fabs(double(group_[1][j]));
    weighted += weight * double(back);
    total += weight;
  }
  // Silence: as for a level held to the start.
  return total > 0.0 ? weighted / total : 0.5 * double(factor + 1);
}

}  // namespace acme
