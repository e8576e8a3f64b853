// The multi-tap noise shift register.
#include "chips/ChipLFSR.h"

#include <algorithm>

#include "chips/ShiftRuns.h"

ChipLFSR::ChipLFSR(std::initializer_list<int32_t> tapMasks, uint32_t feedbackBit, uint32_t state,
                   uint32_t minPeriod, uint32_t maxPeriod, int32_t amplitude,
                   uint64_t tickMultiplier, uint64_t maxSamples)
    : amplitude_(amplitude),
      tick_(TickLength::ofSamples(tickMultiplier)),
      state_(state),
      feedbackBit_(feedbackBit),
      minPeriod_(minPeriod),
      maxPeriod_(maxPeriod),
      buffer_(maxSamples, 0) {
  // Masks past the first kMaxTaps are dropped, so shift XORs only the kept ones.
  for (int32_t mask : tapMasks)
    if (tapCount_ < kMaxTaps) taps_[tapCount_++] = mask;
}

void ChipLFSR::setPeriod(uint32_t value) {
  // A value outside the limits is pulled to the nearer bound; with limits 1 to 1024, a write of 0
  // gives a period of 1 tick.
  periodTicks_ = std::clamp(value, minPeriod_, maxPeriod_);
  periodSamples_ = tick_.run(periodTicks_, carry_);
  // A shorter period can leave the counter at or past its end, so the period then starts over from
  // 0.
  if (counter_ >= periodSamples_) counter_ = 0;
}

void ChipLFSR::setTickLength(TickLength tick) {
  if (tick == tick_) return;
  tick_ = tick;
  carry_ = 0;
  owed_ = 0;  // the next shift falls on a sample
  if (periodTicks_ == 0) return;  // no period yet: the register holds
  periodSamples_ = tick_.run(periodTicks_, carry_);
  if (counter_ >= periodSamples_) counter_ = 0;
}

void ChipLFSR::shift() {
  uint32_t feedback = 0;
  for (uint32_t t = 0; t < tapCount_; ++t)
    feedback ^= (state_ & static_cast<uint32_t>(taps_[t])) != 0;
  // The bit shifted out stays the output until the next shift.
  outputBit_ = state_ & 1;
  state_ >>= 1;
  if (feedback) state_ |= feedbackBit_;
}

void ChipLFSR::shiftAndMeasure() {
  shift();
  measureNextPeriod(tick_, periodTicks_, periodSamples_, carry_);
}

void ChipLFSR::render(uint64_t count) {
  fillBetweenShifts(
      buffer_.data(), count, periodSamples_, counter_, carry_, owed_, !tick_.whole(),
      [this] { return static_cast<int32_t>(outputBit_) * amplitude_; }, [this] { shiftAndMeasure(); });
}

void ChipLFSR::advance(uint64_t count) {
  // A share a shift owed the next rendered sample is dropped, as these samples are never heard.
  owed_ = 0;
  skipBetweenShifts(count, periodSamples_, counter_, [this] { shiftAndMeasure(); });
}
