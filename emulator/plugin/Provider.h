#pragma once
// The rate-conversion interface that the re-blocker drives: how many input frames are
// needed for n output frames, convert what is given, and forget the history.
#include <cstdint>

namespace zelvane {

template <typename T>
class Provider {
 public:
  // On entry the counts give the input frames offered and the output capacity; on
  // return the input frames consumed and the output frames produced. Audio thread.
  virtual void process(T** input, T** output, uint64_t* inputCount, uint64_t* outputCount) = 0;
  // Input frames to offer for that many output frames. Audio thread.
  virtual uint64_t inputNeeded(uint64_t outputFrames) = 0;
  // Where output frame outputFrames falls in the input, in input frames (with the part
  // of a frame), counted from a restart. Audio thread.
  virtual double inputPosition(uint64_t outputFrames) { return static_cast<double>(inputNeeded(outputFrames)); }
  virtual void reset() = 0;
  // Forgets the history and starts again so that output frame 0 lines up with the next
  // input frame (no delay to fill first). Audio thread.
  virtual void restart() { reset(); }
  virtual int64_t inputLatency() = 0;
  virtual int64_t outputLatency() = 0;
  virtual ~Provider() = default;
};

}  // namespace zelvane
