#pragma once
// Something that runs between two chip samples: a modulator step, the layer tick, a DAC
// sample, a music-file streamer. Timers register with a QuantumManager, which calls them
// at the sample where they are due.
#include <cstdint>
#include <limits>

namespace zelvane {

class QuantumTimer {
 public:
  // fire's answer for "do not call me again".
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  virtual ~QuantumTimer() = default;
  // How many samples may be rendered before this timer needs attention when it paces the
  // render loop itself instead of using a timer list. Audio thread.
  virtual uint64_t runFor(uint64_t requested, double /*rate*/) { return requested; }
  // The timer's work at its due sample; rate is the chip rate in samples per second.
  // Returns the samples from now until it wants to run again. Audio thread.
  virtual int64_t fire(double /*rate*/) { return kNever; }
  // A reset of a timer's own stepping state; the timer list never calls it.
  virtual void hook() {}
};

}  // namespace zelvane
