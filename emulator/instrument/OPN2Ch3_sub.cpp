#include "instrument/OPN2Ch3_sub.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMiddleC = 261.6255653005986;
constexpr uint8_t kTimerAHigh = 0x24;
constexpr uint8_t kTimerALow = 0x25;
constexpr uint8_t kTimerALoad = 0x01;

// Frequency registers of operators 1-4 in special mode (high byte, low byte); operator 4
// uses the channel's own pair.
constexpr uint8_t kOperatorHigh[4] = {0xAD, 0xAE, 0xAC, 0xA6};
constexpr uint8_t kOperatorLow[4] = {0xA9, 0xAA, 0xA8, 0xA2};

// Timer A value (10 bits) that overflows once per period of `samples` FM samples, or two
// or four times per period when a single count would not reach that far.
int32_t timerAFor(int64_t samples) {
  if (samples > 4128) return 0;
  if (samples > 2064) return 1024 - (samples > 4099 ? 1024 : static_cast<int32_t>(samples >> 2));
  if (samples > 1032) return 1024 - (samples > 2049 ? 1024 : static_cast<int32_t>(samples >> 1));
  return 1024 - static_cast<int32_t>(std::clamp<int64_t>(samples, 1, 1024));
}

}  // namespace

OPN2Ch3_sub::OPN2Ch3_sub(ChipSubWriter* writer, uint64_t chip, OPN2_shadow* shadow,
                         const FMPatch* patch, const int32_t* pan,
                         const OPN2Ch3Settings* settings)
    : OPN2_sub(writer, chip, kChannel, shadow, patch, pan), settings_(settings) {}

void OPN2Ch3_sub::writeChannelMode() { writeField(kModeRegister, 0, 6, 2, mode()); }

void OPN2Ch3_sub::writeTimerA(double base) {
  int32_t timer = 0;
  if (base >= 1.0) timer = timerAFor(static_cast<int64_t>(std::floor(2097152.0 / base + 0.5)));
  write(kTimerAHigh, static_cast<uint8_t>(timer >> 2), 0);
  write(kTimerALow, static_cast<uint8_t>(timer & 3), 0);
}

void OPN2Ch3_sub::updateFrequency() {
  const int32_t m = mode();
  if (m == OPN2Ch3Settings::kNormal) {
    OPN2_sub::updateFrequency();
    return;
  }
  const double base = static_cast<double>(fnumPerHz_) * frequency_;
  if (m == OPN2Ch3Settings::kCSM) writeTimerA(base);
  for (int k = 0; k < FMPatch::kOperators; ++k) {
    const double f = settings_->fixed[k] != 0 ? kMiddleC * fnumPerHz_ : base;
    const float cents = static_cast<float>(static_cast<int64_t>(settings_->coarse[k]) * 100 +
                                           settings_->fine[k]);
    if (cents != cachedCents_) {
      cachedRatio_ = std::pow(2.0, cents * 0.0008333333333333334);
      cachedCents_ = cents;
    }
    const Pitch pitch = pitchOf(cachedRatio_ * f);
    keyCode_[k] = pitch.keyCode();
    writeFrequencyPair(kOperatorHigh[k], kOperatorLow[k], 0, pitch);
  }
}

void OPN2Ch3_sub::stopTimerA() {
  const uint8_t d = shadow_->regs[0][kModeRegister];
  if (d & kTimerALoad) write(kModeRegister, static_cast<uint8_t>(d & ~kTimerALoad), 0);
}

void OPN2Ch3_sub::key(bool on, bool retrigger) {
  if (mode() != OPN2Ch3Settings::kCSM) {
    stopTimerA();
    OPN2_sub::key(on, retrigger);
    return;
  }
  // In CSM mode the timer keys the channel: a note start loads timer A, and the key
  // register only ever switches the operators off.
  if (!on || retrigger) {
    stopTimerA();
    if (!on) {
      write(kKeyRegister, kChannel, 0);
      return;
    }
  }
  const uint8_t d = shadow_->regs[0][kModeRegister];
  if (!(d & kTimerALoad)) write(kModeRegister, static_cast<uint8_t>(d | kTimerALoad), 0);
  write(kKeyRegister, kChannel, 0);
}
