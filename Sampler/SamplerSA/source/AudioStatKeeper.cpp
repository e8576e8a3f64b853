/*
 * Turns each processed block into one channel's meter readings, which readAndReset hands over and
 * partly clears, so peak and clip cover only the blocks since the previous read.
 */
#include "AudioStatKeeper.h"

#include <cmath>

namespace zelvane {

void AudioStatKeeper::update(const float* samples, int32_t n, double rate, double blockDuration) {
  // The level halves every 0.1 s at rate / n updates per second.
  const double decay = std::pow(0.5, 1.0 / ((rate / n) * 0.1));
  float blockPeak = 0.0f;
  float loudest = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const float magnitude = std::fabs(samples[i]);
    if (magnitude > blockPeak) {
      blockPeak = magnitude;
      loudest = samples[i];
    }
  }
  loudestSample_ = loudest;
  if (blockPeak > 1.0001f) clip_ = 1;
  // The level jumps at once to a louder block, else decays: at 44100 Hz with 441-frame blocks, 100
  // blocks a second give 0.5^(1/10) ≈ 0.933 per block.
  level_ = blockPeak > level_ ? blockPeak : level_ * static_cast<float>(decay);
  if (level_ > peak_) peak_ = level_;
  if (blockPeak > heldPeak_) {
    heldPeak_ = blockPeak;
    holdTime_ = blockDuration;
  } else {
    holdTime_ += blockDuration;
  }
  // A held peak not beaten for a full second drops to zero.
  if (holdTime_ >= 1.0) heldPeak_ = 0.0f;
  updated_ = 1;
}

bool AudioStatKeeper::readAndReset(uint8_t* clip, float* peak, float* heldPeak, float* loudestSample) {
  if (!updated_) return false;
  *clip = clip_;
  *peak = peak_;
  *heldPeak = heldPeak_;
  *loudestSample = loudestSample_;
  peak_ = 0.0f;
  clip_ = 0;
  updated_ = 0;
  return true;
}

}  // namespace zelvane
