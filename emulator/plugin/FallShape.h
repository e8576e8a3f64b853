#pragma once
// How a level that a song held to its end falls at the host rate: the native stages are
// run on the song's last sound held (one pulse per slot period, where its sound sat in
// its last period) and then silence, and their output is carried to the host's frames by
// a band-limited interpolation that passes what the rate converter passes. The result is
// 1 before the fall, 0 after it, with the chain's own ringing in between: where the
// output high-pass lets go of a level along its fall, it lets go along this.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/NativeStages.h"

namespace acme {

class FallShape {
 public:
  static constexpr int kChannels = NativeStages::kChannels;
  // Native frames after the fall for which the shape is kept; beyond, it is 0.
  static constexpr int kAfter = 36;
  // Native frames a probe's stages are prepared for.
  static constexpr size_t kProbeFrames = 256;

  // What the fall is measured for: a song ending on a chip frame at phase `phase` of its
  // native frame, whose last sound in each channel lay `soundBefore` chip frames before
  // its end (its centre, in a period of `period` chip frames).
  struct Ending {
    int phase = 0;
    int period = 21;
    std::array<double, kChannels> soundBefore{};
  };

  // Sizes the shape and the interpolation. Control thread.
  void prepare();
  // The rates the shape is carried between: the native rate and the host rate. Control
  // thread, or the audio thread inside a block (it allocates nothing).
  void setRates(double nativeRate, double hostRate);

  // Measures the fall for an ending through probe, stages of the chain's design
  // (prepared for kProbeFrames) set as settings, the reduction of groupFrames;
  // chipScratch holds at least chipScratchFrames int32 per channel, two channels one
  // after the other. fallDelay: native frames from a song's end to its fall as heard (the
  // reduction's and the profile filter's delay). Audio thread.
  void measure(NativeStages& probe, const Ending& ending, int groupFrames, const NativeStages::Settings& settings,
               double fallDelay, int32_t* chipScratch, size_t chipScratchFrames);
  // The shape at `offset` native frames from the fall (negative before it). Audio thread.
  double at(int channel, double offset) const;

 private:
  // Native frames the interpolation reaches on either side.
  static constexpr int kHalfLength = 20;
  static constexpr int kKernelSteps = 64;  // table entries per native frame

  std::array<std::vector<float>, kChannels> output_;
  size_t outputFrames_ = 0;
  double fallAt_ = 0.0;  // where in output_ the fall lies
  std::vector<float> kernel_;  // the interpolation, from -kHalfLength to kHalfLength
};

}  // namespace acme
