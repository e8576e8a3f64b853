#pragma once
// What the native stages give, from silence, for a song's last slot period of chip frames
// repeated from its end on: the fall of a level the song held, as the chain gives it.
// The reduction from the chip rate is linear and never changes, so its part is made once
// for every instance: its answer to one chip frame repeated every slot period, from each
// chip frame of the first native frame and slot period on. A probe weighs those answers
// by the period's frames and sums them; only the stages after the reduction run for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/NativeStages.h"

namespace acme {

class FallProbe {
 public:
  static constexpr int kChannels = NativeStages::kChannels;
  // Native frames of a probe at most.
  static constexpr size_t kFrames = 128;
  // Chip frames of a slot period at most.
  static constexpr int kLongestPeriod = 21;
  using Period = std::array<std::array<float, kLongestPeriod>, kChannels>;

  // Makes the reduction's answers (once for every instance) and sizes the stages. Control
  // thread.
  void prepare();
  // Chip frames per native frame for chip groups of groupFrames (21 or 9).
  static int factor(int groupFrames);
  // The stages' output, with the settings, for period (groupFrames chip frames per
  // channel) repeated from chip frame `phase` of the first native frame on, silence
  // before: frames (at most kFrames) native frames into output. Audio thread.
  void run(const Period& period, int groupFrames, int phase, const NativeStages::Settings& settings, size_t frames,
           float* const* output);

 private:
  NativeStages stages_;
};

}  // namespace acme
