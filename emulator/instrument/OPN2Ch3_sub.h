#pragma once
// The writer of FM channel 3 (channel index 2), which adds the chip's channel-3 modes:
// special mode gives each operator its own frequency (coarse and fine offsets or a fixed
// middle C), CSM mode lets timer A key the channel once per note period (or two or four
// times for low notes).
#include <cstdint>

#include "instrument/OPN2_sub.h"

// A voice's channel-3 settings, 13 int32 cells in the instrument's parameter block.
// Index k of the arrays is operator k + 1.
struct OPN2Ch3Settings {
  enum Mode : int32_t { kNormal = 0, kSpecial = 1, kCSM = 2 };
  int32_t mode;       // 0 normal, 1 special, 2 CSM; other values act as special
  int32_t coarse[4];  // semitones, -120..120
  int32_t fine[4];    // cents, -100..100
  int32_t fixed[4];   // 1: the operator plays middle C whatever the note
};
static_assert(sizeof(OPN2Ch3Settings) == 13 * sizeof(int32_t));

class OPN2Ch3_sub : public OPN2_sub {
 public:
  static constexpr uint8_t kChannel = 2;
  static constexpr uint8_t kModeRegister = 0x27;

  // settings belong to the instrument; null reads as normal mode.
  OPN2Ch3_sub(ChipSubWriter* writer, uint64_t chip, OPN2_shadow* shadow, const FMPatch* patch,
              const int32_t* pan, const OPN2Ch3Settings* settings);

  void updateFrequency() override;
  void key(bool on, bool retrigger) override;

  int32_t mode() const { return settings_ ? settings_->mode : OPN2Ch3Settings::kNormal; }

 protected:
  void writeChannelMode() override;

 private:
  // Timer A so that it overflows once per note period (base: F-number units at block 0).
  void writeTimerA(double base);
  // Clears the timer-A load bit of register 0x27 when it is set.
  void stopTimerA();

  const OPN2Ch3Settings* settings_;
  float cachedCents_ = 0.0f;
  double cachedRatio_ = 1.0;
};
