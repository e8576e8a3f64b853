#pragma once
// How a level that a song held to its end falls at the host rate. The native stages are
// run on what the song's last sound would have gone on to be (its last slot period of
// chip frames, over and over), from silence: the held level less that is the fall, as the
// stages give it. It is carried to the host's frames once, by a band-limited
// interpolation that passes what the rate converter passes. The result is 1 before the
// fall, 0 after it, with the chain's own ringing in between: where the output high-pass
// lets go of a level along its fall, it lets go along this.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/BandInterpolation.h"
#include "plugin/FallProbe.h"

namespace acme {

class FallShape {
 public:
  static constexpr int kChannels = NativeStages::kChannels;
  // Native frames after the fall for which the shape is kept; beyond, it is 0.
  static constexpr int kAfter = 36;
  // Native frames a probe gives at most.
  static constexpr size_t kProbeFrames = FallProbe::kFrames;
  // Chip frames of a slot period at most.
  static constexpr int kLongestPeriod = FallProbe::kLongestPeriod;
  // Host frames the carried shape holds at each one; beyond, a fall carried to more
  // host frames (a native rate far below the host's) keeps every stride-th and joins
  // them by straight lines, as smooth as it is there.
  static constexpr size_t kHostFrames = 512;

  // What the fall is measured for: a song ending on a chip frame at phase `phase` of its
  // native frame, whose last `period` chip frames before its end were `last`.
  struct Ending {
    int phase = 0;
    int period = kLongestPeriod;
    std::array<std::array<int32_t, kLongestPeriod>, kChannels> last{};
    // Where the song's level fell: its last two periods of chip frames weighted by
    // rampWeight, and its level per chip frame there (0: none to place the fall by).
    std::array<double, kChannels> lastMass{};
    std::array<double, kChannels> lastLevel{};
  };
  // The weight of chip frame j of the last two periods before an end: rising over the
  // first period, so that where sounds fall at its start hardly counts, and 1 over the
  // second. A level held evenly to t chip frames before the end weighs 1.5 periods less t.
  static double rampWeight(int j, int period) { return std::min(1.0, (j + 0.5) / period); }

  // Sizes the shape. Control thread.
  void prepare();
  // Measures the fall for an ending through probe, with stages set as settings, for chip
  // groups of groupFrames. fallDelay: native frames from a song's end to its fall as
  // heard (the reduction's and the profile filter's delay). Audio thread.
  void measure(FallProbe& probe, const Ending& ending, int groupFrames, const NativeStages::Settings& settings,
               double fallDelay);
  // Carries the measured shape to host frames, once: host frame k of the fall lies
  // first + k x step native frames from the fall (negative before it), up to where the
  // shape is over. Audio thread.
  void carry(const BandInterpolation& interpolation, double first, double step);
  // The carried shape at host frame k; 0 from where the shape is over. Audio thread.
  double atHost(int channel, size_t k) const {
    if (k >= hostFrames_) return 0.0;
    const std::vector<float>& host = host_[static_cast<size_t>(channel)];
    if (stride_ == 1) return host[k];
    const size_t i = k / stride_;
    const double part = static_cast<double>(k - i * stride_) / static_cast<double>(stride_);
    return host[i] + part * (host[i + 1] - host[i]);
  }

 private:
  // The measured shape at native frames, kPad into each array, with the padding the
  // interpolation reads around it.
  std::array<std::vector<float>, kChannels> shape_;
  size_t frames_ = 0;
  double fallAt_ = 0.0;  // where in the shape the fall lies
  // The shape at host frames, every stride_-th of the hostFrames_ it covers.
  std::array<std::vector<float>, kChannels> host_;
  size_t hostFrames_ = 0;
  size_t stride_ = 1;
};

}  // namespace acme
