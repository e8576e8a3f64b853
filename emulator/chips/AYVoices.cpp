// Tone and envelope generation of the AY-3-8910 family.
#include "chips/AYVoices.h"

#include <algorithm>
#include <utility>

#include "chips/SampleShares.h"
#include "chips/ShiftRuns.h"

const int32_t AY_Env::kAyLevels[16] = {0,   6,   12,  18,  24,  42,  60,   90,
                                       126, 186, 258, 378, 528, 762, 1062, 1530};
const int32_t AY_Env::kYmLevels[32] = {0,   6,   12,  12,  12,  18,  18,  24,   30,   36,  42,
                                       48,  54,  66,  78,  96,  114, 138, 162,  192,  228, 270,
                                       324, 384, 456, 540, 642, 768, 912, 1080, 1284, 1530};

namespace {

void fill(int32_t* out, uint64_t count, int32_t value) { std::fill(out, out + count, value); }

}  // namespace

AY_Tone::AY_Tone(uint64_t tickMultiplier, uint64_t maxSamples)
    : tick_(TickLength::ofSamples(tickMultiplier)), buffer_(maxSamples, 0) {}

void AY_Tone::writeFine(uint8_t value) {
  periodRegister_ = (periodRegister_ & 0xFF00) | value;
  periodChanged();
}

void AY_Tone::writeCoarse(uint8_t value) {
  periodRegister_ = ((static_cast<uint64_t>(value) << 8) & 0x0FFF) | (periodRegister_ & 0xFF);
  periodChanged();
}

void AY_Tone::setTickLength(TickLength tick) {
  if (tick == tick_) return;
  tick_ = tick;
  carry_ = 0;
  owed_ = 0;  // the next change falls on a sample
  // Before the first period write there is no half period to measure.
  if (halfPeriodSamples_ != 0) periodChanged();
}

void AY_Tone::periodChanged() {
  halfPeriodSamples_ = tick_.run(periodTicks(), carry_);
  if (counter_ >= halfPeriodSamples_) counter_ = 0;
}

void AY_Tone::flip() {
  phase_ ^= 1;
  // Ticks that are not whole samples make half periods of varying length.
  if (!tick_.whole()) halfPeriodSamples_ = tick_.run(periodTicks(), carry_);
}

void AY_Tone::render(uint64_t count) {
  // Before the first period write the counter never meets the half period.
  fillBetweenShifts(
      buffer_.data(), count, halfPeriodSamples_, counter_, carry_, owed_, !tick_.whole(),
      [this] { return static_cast<int32_t>(phase_) * kAySignalOne; }, [this] { flip(); });
}

void AY_Tone::advance(uint64_t count) {
  // What a change owed the buffer's next first sample is not heard either.
  owed_ = 0;
  skipBetweenShifts(count, halfPeriodSamples_, counter_, [this] { flip(); });
}

AY_Env::AY_Env(uint64_t tickMultiplier, uint64_t maxSamples)
    : tick_(TickLength::ofSamples(tickMultiplier)), buffer_(maxSamples, 0) {}

void AY_Env::writeFine(uint8_t value) {
  periodRegister_ = static_cast<uint16_t>((periodRegister_ & 0xFF00) | value);
  periodChanged();
}

void AY_Env::writeCoarse(uint8_t value) {
  periodRegister_ = static_cast<uint16_t>((value << 8) | (periodRegister_ & 0xFF));
  periodChanged();
}

void AY_Env::setTickLength(TickLength tick) {
  if (tick == tick_) return;
  tick_ = tick;
  carry_ = 0;
  owed_ = 0;  // the next step falls on a sample
  samplesPerStep_ = tick_.run(stepFactor_ * period_, carry_);
  if (counter_ >= samplesPerStep_) counter_ = 0;
}

void AY_Env::periodChanged() {
  period_ = periodRegister_;
  samplesPerStep_ = tick_.run(stepFactor_ * period_, carry_);
  if (counter_ >= samplesPerStep_) counter_ = 0;
}

void AY_Env::writeShape(uint8_t value) {
  shape_ = value & 0x0F;
  step_ = 0;
  counter_ = 0;
  direction_ = true;
  holding_ = false;
  periodRegister_ = 0;  // the next fine or coarse write starts a new period value
}

void AY_Env::applyRequestedType() {
  if (requestedType_ == 0) {
    steps_ = 16;
    levels_ = kAyLevels;
    stepFactor_ = 2;
  } else if (requestedType_ >= 1 && requestedType_ <= 3) {
    steps_ = 32;
    levels_ = kYmLevels;
    stepFactor_ = 1;
  } else {
    appliedType_ = requestedType_;
    return;
  }
  // Both forms take the same time per cycle: 32 steps of half the length.
  samplesPerStep_ = tick_.run(period_ * stepFactor_, carry_);
  step_ = 0;
  counter_ = 0;
  periodRegister_ = 0;
  direction_ = true;
  holding_ = false;
  appliedType_ = requestedType_;
}

int32_t AY_Env::currentLevel() const {
  const int32_t rising = levels_[step_];
  const int32_t falling = levels_[steps_ - 1 - step_];
  switch (shape_) {
    case 4:
    case 5:
    case 6:
    case 7:
    case 12:
    case 13:
    case 15:
      return rising;
    case 10:
      return direction_ ? falling : rising;
    case 14:
      return direction_ ? rising : falling;
    default:  // 0-3, 8, 9, 11
      return falling;
  }
}

void AY_Env::advanceStep() {
  if (++step_ < steps_) return;
  switch (shape_) {
    case 8:
    case 12:
      step_ = 0;
      break;
    case 10:
    case 14:
      step_ = 0;
      direction_ = !direction_;
      break;
    default:  // one pass, then hold
      holding_ = true;
      break;
  }
}

void AY_Env::render(uint64_t count) {
  if (requestedType_ != appliedType_) applyRequestedType();
  int32_t* out = buffer_.data();
  uint64_t done = 0;
  while (done < count) {
    uint64_t left = count - done;
    if (holding_) {
      // Shapes 11 and 13 end at the top, the other single-pass shapes at silence.
      fill(out + done, left, heldLevel());
      out[done] += std::exchange(owed_, 0);
      return;
    }
    const int32_t level = currentLevel();
    // With no step length the envelope stays on its entry.
    uint64_t run = samplesPerStep_ > counter_ ? samplesPerStep_ - counter_ : left + 1;
    if (run > left) {
      fill(out + done, left, level);
      out[done] += std::exchange(owed_, 0);
      counter_ += left;
      return;
    }
    fill(out + done, run, level);
    out[done] += owed_;
    done += run;
    counter_ = 0;
    // A step that falls inside the next sample gives it the level before by that part.
    const uint32_t into = carry_;
    advanceStep();
    if (!tick_.whole()) samplesPerStep_ = tick_.run(stepFactor_ * period_, carry_);
    owed_ = into == 0 ? 0 : sample_shares::shareOf(level - (holding_ ? heldLevel() : currentLevel()), into);
  }
}
