#pragma once
// The SN76489's square-wave tone channels and its noise channel. Counts are in console
// samples: a chip tick lasts tickMultiplier samples, or the tick length set for a chip
// clock that does not divide the console's. Rendering fills runs of equal samples
// between transitions and allocates nothing. With ticks that are not whole samples a
// transition falls inside a sample, which takes both levels by the part of it each
// covers (see advanceSharing), so that the edges keep the chip's own timing.
#include <cstdint>
#include <utility>
#include <vector>

#include "chips/TickLength.h"

class DCSGTone {
 public:
  DCSGTone(int32_t model, uint64_t tickMultiplier, const int16_t* volumes, uint64_t maxSamples);

  // Takes effect at the next high-to-low transition. Period 0 means the shortest
  // period on the console models (1, 2) and the longest (1024) on the others.
  void setPeriod(uint32_t value);
  void setAttenuation(int attenuation) { attenuation_ = attenuation & 15; }
  void setVolumes(const int16_t* volumes) { volumes_ = volumes; }
  // Takes effect with the next half period, which starts on a whole sample.
  void setTickLength(TickLength tick) {
    if (tick == tick_) return;
    tick_ = tick;
    carry_ = 0;
    owed_ = 0;
  }
  uint64_t effectivePeriod() const { return effectivePeriod_; }
  int attenuation() const { return attenuation_; }
  bool silent() const { return volumes_[attenuation_] == 0; }

  // Adds count samples into out; a half period lasts effectivePeriod ticks.
  // A tone at level 0 only advances its counter and phase.
  void addInto(int32_t* out, uint64_t count);
  // The tone as runs: its output holds for samplesToChange() samples (at least 1);
  // advance moves on by n of them, making the change when n reaches it.
  // The sample at counter periodSamples - 1 is the last before a transition.
  uint64_t samplesToChange() const {
    return periodSamples_ > counter_ ? periodSamples_ - counter_ : 1;
  }
  int32_t output() const { return phase_ ? volumes_[attenuation_] : 0; }
  void advance(uint64_t n);
  // As advance; a change that falls a fraction into the sample after the n gives the
  // level before it that part of that sample: what the sample owes, added to it.
  int32_t advanceSharing(uint64_t n);
  // Advances count samples without output, skipping whole half periods.
  void advanceSilently(uint64_t count);
  int32_t* buffer() { return buffer_.data(); }
  // What the first sample of the next render owes a change at the end of the last one.
  void owe(int32_t value) { owed_ += value; }
  int32_t takeOwed() { return std::exchange(owed_, 0); }
  bool owes() const { return owed_ != 0; }

 private:
  // The change at the end of a half period: a new period starts with a falling edge.
  void change();

  int32_t model_;
  uint64_t periodSamples_ = 0;
  TickLength tick_;
  uint32_t carry_ = 0;
  uint64_t runningPeriod_ = 0;  // ticks of the period in force
  uint64_t periodRegister_ = 1;
  uint64_t effectivePeriod_ = 1;
  uint64_t counter_ = 0;
  uint64_t phase_ = 0;
  int attenuation_ = 15;
  const int16_t* volumes_;
  int32_t owed_ = 0;
  std::vector<int32_t> buffer_;
};

class DCSGNoise {
 public:
  DCSGNoise(int32_t model, uint64_t tickMultiplier, const int16_t* volumes, const DCSGTone* tone3,
            uint64_t maxSamples);

  // A nonzero rate shifts every rate x 2 ticks (at most 1024); 0 follows tone 3's period.
  void setPeriod(uint32_t value);
  // Restarts the shift register; models 4 and 5 only when the mode changes.
  void setMode(bool white);
  void setAttenuation(int attenuation) { attenuation_ = attenuation & 15; }
  void setVolumes(const int16_t* volumes) { volumes_ = volumes; }
  // The period in force is measured anew.
  void setTickLength(TickLength tick);
  int attenuation() const { return attenuation_; }

  // Writes count samples into the channel's buffer.
  void render(uint64_t count);
  // The noise as runs, as DCSGTone's: without a period the output holds for ever.
  // followTone3 takes tone 3's period when the noise follows it; call it before a run.
  void followTone3();
  uint64_t samplesToChange() const {
    return periodSamples_ > counter_ ? periodSamples_ - counter_ : UINT64_MAX;
  }
  int32_t output() const { return volumes_[attenuation_] * static_cast<int32_t>(outputBit_); }
  bool silent() const { return volumes_[attenuation_] == 0; }
  void advance(uint64_t n);
  // As DCSGTone's.
  int32_t advanceSharing(uint64_t n);
  const int32_t* buffer() const { return buffer_.data(); }
  void owe(int32_t value) { owed_ += value; }
  int32_t takeOwed() { return std::exchange(owed_, 0); }
  bool owes() const { return owed_ != 0; }

 private:
  void shift();
  // The shift at the end of a period, and the next period's samples.
  void shiftAndMeasure();
  // A new shift period of ticks (twice the rate, or tone 3's period).
  void usePeriod(uint64_t ticks);

  int32_t model_;
  int attenuation_ = 0;
  const int16_t* volumes_;
  uint64_t periodSamples_ = 0;
  uint64_t periodTicks_ = 0;
  uint64_t counter_ = 0;
  uint64_t outputBit_ = 1;
  TickLength tick_;
  uint32_t carry_ = 0;
  uint64_t shiftRegister_ = 1;
  bool white_ = false;
  const DCSGTone* tone3_;
  bool followTone3_ = false;
  int32_t owed_ = 0;
  std::vector<int32_t> buffer_;
};
