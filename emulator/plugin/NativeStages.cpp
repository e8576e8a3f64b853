/*
 * Runs the native-rate part of the chain: the decimator reduces the chip frames, then finish
 * applies the gains, the profile tap filter and the low-pass followed by its inverse. The settings
 * come with each call, while the filter states persist between calls until clear. finishAlone
 * skips any stage that would give its input back unchanged.
 */
#include "plugin/NativeStages.h"

#include <cmath>

namespace acme {
namespace {

// Below this a low-pass state no longer reaches a float sample.
constexpr double kSpentState = 1e-12;

}  // namespace

void NativeStages::select(int groupFrames) {
  decimator_.select(groupFrames);
  // Clears after select, so the new group size starts from silence.
  clear();
}

void NativeStages::clear() {
  decimator_.clear();
  // The profile filter's spacing follows the decimator's tap spacing, so it is set after the
  // decimator is reset.
  profile_.setSpacing(decimator_.tapSpacing());
  clearLowPass();
}

void NativeStages::process(const int32_t* const* chip, size_t nativeFrames, float* const* native,
                           const Settings& settings) {
  if (nativeFrames == 0) return;
  decimator_.process(chip, nativeFrames, native);
  finish(native, nativeFrames, settings);
}

double NativeStages::steadyGain(const Settings& settings, int channel) {
  const float* coefficients = settings.coefficients;
  // With no coefficients, the tap sum is 1 and only the gain counts. Otherwise it sums this
  // channel's interleaved taps, so a gain of 0.5 with taps summing to 2 gives 1.0.
  double taps = coefficients ? 0.0 : 1.0;
  for (int k = 0; coefficients && k < ProfileTapFilter::kTaps; ++k) taps += coefficients[2 * k + channel];
  return settings.gains[channel] * taps;
}

void NativeStages::applyGains(float* const* native, size_t nativeFrames, const Settings& settings) {
  for (int c = 0; c < kChannels; ++c) {
    const float gain = settings.gains[c];
    float* samples = native[c];
    for (size_t i = 0; i < nativeFrames; ++i) samples[i] *= gain;
  }
}

void NativeStages::finish(float* const* native, size_t nativeFrames, const Settings& settings) {
  applyGains(native, nativeFrames, settings);
  if (settings.coefficients) profile_.process(native[0], native[1], nativeFrames, settings.coefficients);
  for (int c = 0; c < kChannels; ++c) runLowPass(c, native[c], nativeFrames, settings);
}

void NativeStages::runLowPass(int c, float* samples, size_t nativeFrames, const Settings& settings) {
  // Copying only the settings lets them change between calls while the running states carry on.
  lowPass_[c].takeSettings(settings.lowPass[c]);
  inverse_[c].takeSettings(settings.inverse[c]);
  lowPass_[c].process(samples, static_cast<int32_t>(nativeFrames));
  inverse_[c].process(samples, static_cast<int32_t>(nativeFrames));
}

void NativeStages::finishAlone(float* const* native, size_t nativeFrames, const Settings& settings) {
  applyGains(native, nativeFrames, settings);
  if (settings.coefficients && !ProfileTapFilter::passesUnchanged(settings.coefficients))
    profile_.process(native[0], native[1], nativeFrames, settings.coefficients);
  for (int c = 0; c < kChannels; ++c) {
    const zelvane::LPFilter& lowPass = settings.lowPass[c];
    const zelvane::LPFilterInverse& inverse = settings.inverse[c];
    // A low-pass and an inverse with the same coefficients cancel, so the pair is run only when
    // the coefficients differ.
    if (lowPass.a0 != inverse.a0 || lowPass.b1 != inverse.b1) runLowPass(c, native[c], nativeFrames, settings);
  }
}

bool NativeStages::lowPassSpent() const {
  for (const zelvane::LPFilter& filter : lowPass_) {
    // Only the low-pass states are checked here; the inverse states are not.
    if (std::fabs(filter.state) >= kSpentState) return false;
  }
  return true;
}

void NativeStages::clearLowPass() {
  for (int c = 0; c < kChannels; ++c) {
    lowPass_[c].clear();
    inverse_[c].clear();
  }
}

}  // namespace acme
