// Tone and noise generation of the SN76489 family.
#include "chips/DCSGChannels.h"

#include <algorithm>

#include "chips/SampleShares.h"
#include "chips/ShiftRuns.h"

namespace {

bool isConsoleModel(int32_t model) {
  return model == 1 || model == 2;
}  // 16-bit noise, period 0 = 1

// Moves a channel on by n samples of its run. When they reach its change, change()
// makes it; the change falls carry (as it stands before) into the sample after the run,
// so that sample owes the level before it that part: the answer.
template <class Channel, class Change>
int32_t advanceSharingRun(Channel& channel, uint64_t n, uint64_t& counter, const uint32_t& carry, Change change) {
  if (n < channel.samplesToChange()) {
    counter += n;
    return 0;
  }
  const uint32_t into = carry;
  const int32_t before = channel.output();
  change();
  return into == 0 ? 0 : sample_shares::shareOf(before - channel.output(), into);
}

}  // namespace

DCSGTone::DCSGTone(int32_t model, uint64_t tickMultiplier, const int16_t* volumes,
                   uint64_t maxSamples)
    : model_(model),
      tick_(TickLength::ofSamples(tickMultiplier)),
      volumes_(volumes),
      buffer_(maxSamples, 0) {}

void DCSGTone::setPeriod(uint32_t value) {
  periodRegister_ = value & 0xFFFF;
  if (periodRegister_)
    effectivePeriod_ = periodRegister_;
  else
    effectivePeriod_ = isConsoleModel(model_) ? 1 : 1024;
}

void DCSGTone::change() {
  counter_ = 0;
  if (phase_) runningPeriod_ = effectivePeriod_;  // new periods start here
  periodSamples_ = tick_.run(runningPeriod_, carry_);
  phase_ ^= 1;
}

void DCSGTone::advanceSilently(uint64_t count) {
  // The walk of addInto with nothing to add; once the written period is in force and
  // its half periods last a whole number of samples, they are skipped at once.
  uint64_t done = 0;
  while (done < count) {
    const uint64_t run = samplesToChange();
    if (run > count - done) {
      counter_ += count - done;
      return;
    }
    done += run;
    change();
    if (runningPeriod_ == effectivePeriod_ && tick_.whole() && periodSamples_ > 0) {
      const uint64_t halves = (count - done) / periodSamples_;
      done += halves * periodSamples_;
      phase_ ^= halves & 1;
    }
  }
}

void DCSGTone::advance(uint64_t n) {
  if (n < samplesToChange()) {
    counter_ += n;
    return;
  }
  change();
}

int32_t DCSGTone::advanceSharing(uint64_t n) {
  return advanceSharingRun(*this, n, counter_, carry_, [this] { change(); });
}

void DCSGTone::addInto(int32_t* out, uint64_t count) {
  if (count == 0) return;
  out[0] += takeOwed();
  if (silent()) {
    advanceSilently(count);
    return;
  }
  if (tick_.whole()) {
    for (uint64_t done = 0; done < count;) {
      const uint64_t n = std::min(samplesToChange(), count - done);
      if (output() != 0) addRun(out + done, n, output());
      advance(n);
      done += n;
    }
    return;
  }
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min(samplesToChange(), count - done);
    if (output() != 0) addRun(out + done, n, output());
    if (const int32_t owed = advanceSharing(n); owed != 0) {
      if (done + n < count)
        out[done + n] += owed;
      else
        owe(owed);
    }
    done += n;
  }
}

inline void DCSGNoise::shiftAndMeasure() {
  shift();
  measureNextPeriod(tick_, periodTicks_, periodSamples_, carry_);
}

DCSGNoise::DCSGNoise(int32_t model, uint64_t tickMultiplier, const int16_t* volumes,
                     const DCSGTone* tone3, uint64_t maxSamples)
    : model_(model),
      volumes_(volumes),
      tick_(TickLength::ofSamples(tickMultiplier)),
      tone3_(tone3),
      buffer_(maxSamples, 0) {}

void DCSGNoise::setPeriod(uint32_t value) {
  if (value == 0) {
    followTone3_ = true;
    return;
  }
  followTone3_ = false;
  usePeriod(std::min<uint64_t>(value, 1024) * 2);
}

void DCSGNoise::setTickLength(TickLength tick) {
  if (tick == tick_) return;
  tick_ = tick;
  carry_ = 0;
  owed_ = 0;  // the next shift falls on a sample
  if (periodTicks_ != 0) usePeriod(periodTicks_);
}

void DCSGNoise::usePeriod(uint64_t ticks) {
  periodTicks_ = ticks;
  periodSamples_ = tick_.run(ticks, carry_);
  if (counter_ >= periodSamples_) counter_ = 0;
}

void DCSGNoise::setMode(bool white) {
  const bool restartsOnlyOnChange = model_ == 4 || model_ == 5;
  if (restartsOnlyOnChange && white == white_) return;
  shiftRegister_ = 1;
  white_ = white;
}

void DCSGNoise::shift() {
  const uint64_t r = shiftRegister_;
  uint64_t feedback;
  if (isConsoleModel(model_))
    feedback = white_ ? ((r >> 15) ^ (r >> 12)) & 1 : (r >> 15) & 1;
  else
    feedback = white_ ? ((r >> 13) ^ (r >> 14)) & 1 : (r >> 14) & 1;
  outputBit_ = (r >> 14) & 1;
  shiftRegister_ = ((r << 1) | feedback) & 0xFFFF;  // no higher bit is ever read
}

void DCSGNoise::followTone3() {
  if (!followTone3_) return;
  const uint64_t ticks = tone3_->effectivePeriod() * 2;
  if (ticks != periodTicks_ || periodSamples_ == 0) usePeriod(ticks);
}

void DCSGNoise::advance(uint64_t n) {
  if (n < samplesToChange()) {
    counter_ += n;
    return;
  }
  counter_ = 0;
  shiftAndMeasure();
}

int32_t DCSGNoise::advanceSharing(uint64_t n) {
  return advanceSharingRun(*this, n, counter_, carry_, [this] {
    counter_ = 0;
    shiftAndMeasure();
  });
}

void DCSGNoise::render(uint64_t count) {
  followTone3();
  fillBetweenShifts(
      buffer_.data(), count, periodSamples_, counter_, carry_, owed_, !tick_.whole(), [this] { return output(); },
      [this] { shiftAndMeasure(); });
}
