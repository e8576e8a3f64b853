#pragma once
// The AY-3-8910's tone generator and its envelope generator, in console samples (a chip
// tick lasts tickMultiplier samples, or the tick length set for a chip clock that does
// not divide the console's). Both render into their own buffers, sized once, by filling
// runs between transitions. A transition that a tick of no whole samples puts inside a
// sample gives that sample both values by the part of it each covers.
#include <cstdint>
#include <vector>

#include "chips/TickLength.h"

// A tone or noise signal at its full value: signals are fixed-point, 0 to this.
inline constexpr int kAySignalBits = 12;
inline constexpr int32_t kAySignalOne = int32_t{1} << kAySignalBits;

class AY_Tone {
 public:
  AY_Tone(uint64_t tickMultiplier, uint64_t maxSamples);

  void writeFine(uint8_t value);
  void writeCoarse(uint8_t value);  // 4 significant bits
  // The half period in force is measured anew.
  void setTickLength(TickLength tick);
  // Samples of 0 or kAySignalOne; the phase flips every period (at least 1) ticks.
  void render(uint64_t count);
  // Moves on as render does without writing the buffer: the tone is not heard.
  void advance(uint64_t count);
  // Before the first period write the phase never flips: the tone stays low until then.
  bool holdsLow() const { return halfPeriodSamples_ == 0 && phase_ == 0 && owed_ == 0; }
  const int32_t* buffer() const { return buffer_.data(); }

 private:
  void periodChanged();
  uint64_t periodTicks() const { return periodRegister_ > 1 ? periodRegister_ : 1; }
  // The phase flips, and the next half period is measured.
  void flip();

  uint64_t halfPeriodSamples_ = 0;
  uint64_t counter_ = 0;
  uint64_t phase_ = 0;
  uint64_t periodRegister_ = 1;
  TickLength tick_;
  uint32_t carry_ = 0;
  int32_t owed_ = 0;  // see fillBetweenShifts
  std::vector<int32_t> buffer_;
};

class AY_Env {
 public:
  static const int32_t kAyLevels[16];  // the AY's 16 steps
  static const int32_t kYmLevels[32];  // the YM2149-style 32 steps

  AY_Env(uint64_t tickMultiplier, uint64_t maxSamples);

  void writeFine(uint8_t value);
  void writeCoarse(uint8_t value);
  // Sets the shape and restarts the envelope; the period in use stays.
  void writeShape(uint8_t value);
  // 0 selects the 16-step form, 1 to 3 the 32-step form, at the next render.
  void requestType(int32_t type) { requestedType_ = type; }
  // The step in force is measured anew.
  void setTickLength(TickLength tick);
  // Level values (0 to 1530) per sample.
  void render(uint64_t count);
  // The level stays 0 until a write: a single pass that ended at silence, or an entry of
  // level 0 that a period of 0 never leaves. A type change due at the next render would
  // restart the envelope.
  bool staysSilent() const {
    if (requestedType_ != appliedType_ || owed_ != 0) return false;
    if (holding_) return heldLevel() == 0;
    return samplesPerStep_ == 0 && currentLevel() == 0;
  }
  const int32_t* buffer() const { return buffer_.data(); }

 private:
  void periodChanged();
  void applyRequestedType();
  int32_t currentLevel() const;
  // Where a single pass ends: shapes 11 and 13 at the top, the others at silence.
  int32_t heldLevel() const { return shape_ == 11 || shape_ == 13 ? 1530 : 0; }
  void advanceStep();

  uint16_t periodRegister_ = 0;
  uint64_t steps_ = 16;
  const int32_t* levels_ = kAyLevels;
  uint64_t samplesPerStep_ = 2;
  uint64_t counter_ = 0;
  uint64_t step_ = 0;
  uint64_t stepFactor_ = 2;
  TickLength tick_;
  uint32_t carry_ = 0;
  uint64_t period_ = 1;
  int32_t shape_ = 0;
  bool holding_ = false;
  int32_t appliedType_ = 0;
  int32_t requestedType_ = 0;
  bool direction_ = true;
  int32_t owed_ = 0;  // see fillBetweenShifts
  std::vector<int32_t> buffer_;
};
