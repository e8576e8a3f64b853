#pragma once
// A stereo gain that moves linearly from its current value to its target within one block.
// A new gain starts at its target: a fade-in over the first block would shape the attack
// of the first notes by an amount that grows with the block size (93 ms at 4096 frames).
#include "Module.h"

namespace zelvane {

class StereoGainModule : public Module {
 public:
  StereoGainModule() {
    inputs_ = 2;
    outputs_ = 2;
  }
  void setGain(float gain) { target_ = gain; }  // Control thread.
  float getGain() const { return target_; }     // Any thread.
  // Touches channels 0 and 1 only; adds into out when accumulate is set. Audio thread.
  void processAudio(float** in, float** out, uint32_t frames, bool accumulate) override;

 private:
  float current_ = 1.0f;
  float target_ = 1.0f;
};

}  // namespace zelvane
