/*
 * A stereo gain is applied sample by sample while it ramps toward its target.
 */
#include "StereoGainModule.h"

#include "DSPInfo.h"

namespace zelvane {

void StereoGainModule::processAudio(float** in, float** out, uint32_t frames, bool accumulate) {
  // This is a per-frame increment. For example, with inverseBlock 0.25, a ramp from 1 to 0.5 steps
  // by -0.125 and reaches 0.5 after four frames.
  const float step = static_cast<float>(static_cast<double>(target_ - current_) * dspInfo_->inverseBlock);
  for (uint32_t i = 0; i < frames; ++i) {
    const float left = current_ * in[0][i];
    const float right = in[1][i] * current_;
    out[0][i] = accumulate ? out[0][i] + left : left;
    out[1][i] = accumulate ? out[1][i] + right : right;
    current_ += step;
  }
}

}  // namespace zelvane
