#pragma once
// A general multi-tap shift register used as a noise source: it shifts right once per
// period, feeding back the XOR of its taps into feedbackBit. Samples are the output bit
// times the amplitude. Rendering fills runs between shifts and allocates nothing.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "chips/TickLength.h"

class ChipLFSR {
 public:
  static constexpr int kMaxTaps = 32;

  ChipLFSR(std::initializer_list<int32_t> tapMasks, uint32_t feedbackBit, uint32_t state,
           uint32_t minPeriod, uint32_t maxPeriod, int32_t amplitude, uint64_t tickMultiplier,
           uint64_t maxSamples);

  // The period in ticks, clamped to the register's limits. Before the first call the
  // register never shifts and holds its output bit.
  void setPeriod(uint32_t value);
  // The period in force is measured anew.
  void setTickLength(TickLength tick);
  void render(uint64_t count);
  // Moves on as render does without writing the buffer: the noise is not heard.
  void advance(uint64_t count);
  const int32_t* buffer() const { return buffer_.data(); }

 private:
  void shift();
  // The shift at the end of a period, and the next period's samples.
  void shiftAndMeasure();

  int32_t taps_[kMaxTaps] = {};
  uint32_t tapCount_ = 0;
  int32_t amplitude_;
  uint64_t periodSamples_ = 0;
  uint64_t periodTicks_ = 0;
  uint64_t counter_ = 0;
  uint64_t outputBit_ = 1;
  TickLength tick_;
  uint32_t carry_ = 0;
  int32_t owed_ = 0;  // see fillBetweenShifts
  uint32_t state_;
  uint32_t feedbackBit_;
  uint32_t minPeriod_;
  uint32_t maxPeriod_;
  std::vector<int32_t> buffer_;
};
