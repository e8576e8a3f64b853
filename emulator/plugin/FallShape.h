#pragma once
// How a level that a song held to its end falls at the host rate. The native stages are
// run on what the song's last sound would have gone on to be (its last slot period of
// chip frames, over and over), from silence: the held level less that is the fall, as the
// stages give it. It is carried to the host's frames by a band-limited
// interpolation that passes what the rate converter passes. The result is 1 before the
// fall, 0 after it, with the chain's own ringing in between: where the output high-pass
// lets go of a level along its fall, it lets go along this.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/NativeStages.h"

namespace acme {

// The band-limited interpolation that carries native frames to host frames.
class BandInterpolation {
 public:
  // Sizes its tables. Control thread.
  void prepare();
  // The rates it carries between, for the table takeRates hands over: the one in use is
  // never written, so a block that finds the instance busy may go on reading it. With the
  // instance mutex held (it allocates nothing).
  void setRates(double nativeRate, double hostRate);
  // Puts the table of the last rates set in use. Audio thread, inside the block.
  void takeRates();
  // The value at native position `position` of count frames (1 before them, 0 after).
  // Audio thread.
  double at(const float* frames, size_t count, double position) const;

 private:
  static constexpr int kHalfLength = 20;  // native frames it reaches on either side
  static constexpr int kSteps = 32;       // table entries per native frame
  // From -kHalfLength to kHalfLength: the one in use, and the next.
  std::array<std::vector<float>, 2> kernels_;
  size_t inUse_ = 0;
  bool waiting_ = false;
};

class FallShape {
 public:
  static constexpr int kChannels = NativeStages::kChannels;
  // Native frames after the fall for which the shape is kept; beyond, it is 0.
  static constexpr int kAfter = 36;
  // Native frames a probe's stages are prepared for.
  static constexpr size_t kProbeFrames = 128;

  // Chip frames of a slot period at most.
  static constexpr int kLongestPeriod = 21;

  // What the fall is measured for: a song ending on a chip frame at phase `phase` of its
  // native frame, whose last `period` chip frames before its end were `last`.
  struct Ending {
    int phase = 0;
    int period = kLongestPeriod;
    std::array<std::array<int32_t, kLongestPeriod>, kChannels> last{};
  };

  // Sizes the shape. Control thread.
  void prepare();
  // Measures the fall for an ending through probe, stages of the chain's design
  // (prepared for kProbeFrames) set as settings, the reduction of groupFrames;
  // chipScratch holds at least chipScratchFrames int32 per channel, two channels one
  // after the other. fallDelay: native frames from a song's end to its fall as heard (the
  // reduction's and the profile filter's delay). Audio thread.
  void measure(NativeStages& probe, const Ending& ending, int groupFrames, const NativeStages::Settings& settings,
               double fallDelay, int32_t* chipScratch, size_t chipScratchFrames);
  // The shape at `offset` native frames from the fall (negative before it), carried by
  // interpolation. Audio thread.
  double at(int channel, double offset, const BandInterpolation& interpolation) const;

 private:
  std::array<std::vector<float>, kChannels> shape_;
  size_t frames_ = 0;
  double fallAt_ = 0.0;  // where in shape_ the fall lies
};

}  // namespace acme
