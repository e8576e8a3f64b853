#include "instrument/MediaChannelCapture.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

constexpr uint8_t kModeRegister = 0x27;
constexpr uint8_t kTimerAHigh = 0x24;
constexpr uint8_t kTimerALow = 0x25;
// Register 0x27 above this: channel 3 plays its special or CSM mode.
constexpr uint8_t kNormalModeTop = 63;
// Bits 7-6 of register 0x27 in CSM mode.
constexpr uint8_t kCSMBits = 0x80;

constexpr int32_t kCoarseLimit = 120;
constexpr int32_t kFineLimit = 100;

// Frequency registers of operators 1-4 in special mode (low, high); operator 4 uses
// the channel's own pair.
constexpr uint8_t kOperatorLow[4] = {0xA9, 0xAA, 0xA8, 0xA2};
constexpr uint8_t kOperatorHigh[4] = {0xAD, 0xAE, 0xAC, 0xA6};

// Semitones of a pitch relative to the F-number scale, or no value for a silent pitch.
bool semitonesOf(uint32_t units, double& semitones) {
  if (units == 0) return false;
  semitones = std::log2(units * std::exp2(-21.0)) * 12.0;
  return true;
}

}  // namespace

void captureChannelPatch(const OPN2_shadow& shadow, int channel, FMPatch& patch) {
  const int port = channel < 3 ? 0 : 1;
  patch.fromRegisters(std::span<const uint8_t, 256>(shadow.regs[port]), channel % 3);
}

bool captureChannel3Settings(const OPN2_shadow& shadow, OPN2Ch3Settings& settings) {
  const uint8_t* regs = shadow.regs[0];
  const uint8_t mode = regs[kModeRegister];
  if (mode <= kNormalModeTop) return false;
  const bool csm = (mode & 0xC0) == kCSMBits;

  double semitones[FMPatch::kOperators] = {};
  bool sounding[FMPatch::kOperators] = {};
  for (int k = 0; k < FMPatch::kOperators; ++k) {
    const uint32_t high = regs[kOperatorHigh[k]];
    const uint32_t low = regs[kOperatorLow[k]];
    const uint32_t units = ((high & 7) * 256 + low) << ((high >> 3) & 7);
    sounding[k] = semitonesOf(units, semitones[k]);
  }
  double reference = semitones[3];
  bool hasReference = sounding[3];
  if (csm) {
    const int32_t period = (256 - regs[kTimerAHigh]) * 4 + (regs[kTimerALow] & 3);
    reference = std::log2(1.0 / period) * 12.0;
    hasReference = true;
  }

  settings.mode = csm ? OPN2Ch3Settings::kCSM : OPN2Ch3Settings::kSpecial;
  for (int k = 0; k < FMPatch::kOperators; ++k) {
    int32_t coarse = 0;
    int32_t fine = 0;
    if (sounding[k] && hasReference) {
      const double offset = semitones[k] - reference;
      const double wholeSteps = std::floor(offset + 0.5);
      coarse = static_cast<int32_t>(std::clamp(wholeSteps, double(-kCoarseLimit), double(kCoarseLimit)));
      fine = static_cast<int32_t>(std::clamp(std::floor((offset - wholeSteps) * 100.0 + 0.5),
                                             double(-kFineLimit), double(kFineLimit)));
    }
    settings.coarse[k] = coarse;
    settings.fine[k] = fine;
  }
  return true;
}
