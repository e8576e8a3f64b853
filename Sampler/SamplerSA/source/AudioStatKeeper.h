#pragma once
// The level meter of one output channel: a decaying level, the peak since the last read,
// a one-second held peak, the loudest sample of the last block and a clip flag. Updated
// on the processing thread, read on the GUI thread; each field is read and written whole.
#include <cstdint>

namespace zelvane {

class AudioStatKeeper {
 public:
  virtual ~AudioStatKeeper() = default;
  // One block of n samples at `rate` frames per second. Audio thread.
  void update(const float* samples, int32_t n, double rate, double blockDuration);
  // Writes the readings and clears clip and peak; false, nothing written, when no block
  // was measured since the last read. Control thread.
  bool readAndReset(uint8_t* clip, float* peak, float* heldPeak, float* loudestSample);

 private:
  uint8_t clip_ = 0;
  float level_ = 0.0f;
  float peak_ = 0.0f;
  float heldPeak_ = 0.0f;
  double holdTime_ = 0.0;
  uint8_t updated_ = 0;
  float loudestSample_ = 0.0f;
};

}  // namespace zelvane
