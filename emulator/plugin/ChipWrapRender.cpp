// The chip side of the instance's chain. The consoles render at the chip rate (about
// 1.1 MHz) into integer accumulators; the result is reduced at once to the FM chip's
// native rate (one frame per group of 21 chip frames, about 53 kHz), where the channel
// gain, the profile's tap filter, the render low-pass and its inverse run. The tap
// filter's taps stand 21 chip frames apart, one native frame: reducing first and then
// filtering gives the same response. When every console has been silent long enough
// for all of these filters to hold nothing but zeros, only the consoles run.
//
// Where a song gives way to the next (or the music stops), the chain runs on as one: the
// song that ends is followed by silence in every stage, the next one comes in from
// silence, and being linear the stages give each as it sounds alone. Only the output
// high-pass remembers a level the song held; it is told where the song ended, so that it
// lets go of that (SongEndRelease).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugin/ChipWrap.h"

namespace acme {
namespace {

bool allZero(const int32_t* left, const int32_t* right, size_t count) {
  int32_t any = 0;
  for (size_t i = 0; i < count; ++i) any |= left[i] | right[i];
  return any == 0;
}

}  // namespace

void ChipWrap::render(float** channels, size_t frames) {
  const int count = outputChannels();
  bool quiet = true;
  songEndCount_ = 0;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, kNativeSlice);
    float* outputs[kMaxChannels] = {};
    for (int c = 0; c < count; ++c) outputs[c] = channels[c] + done;
    const bool sliceQuiet = renderSlice(outputs, n, done);
    quiet = quiet && sliceQuiet;
    done += n;
  }
  nativeFrames_ += frames;
  renderQuiet_ = quiet;
}

void ChipWrap::songStartsAnew(uint64_t chipFrame, uint64_t othersAtRest) {
  const auto factor = static_cast<uint64_t>(decimator().factor());
  // A later start in the same native frame leaves the earlier song no frame of its own.
  if (sliceStartCount_ > 0 && sliceStarts_[sliceStartCount_ - 1].chipFrame / factor == chipFrame / factor) {
    sliceStarts_[sliceStartCount_ - 1] = {chipFrame, othersAtRest};
    return;
  }
  if (sliceStartCount_ == sliceStarts_.size()) --sliceStartCount_;
  sliceStarts_[sliceStartCount_++] = {chipFrame, othersAtRest};
}

uint64_t ChipWrap::memorySpan() const {
  // Ten time constants of the slowest high-pass leave less than a ten-thousandth of a
  // level; the converter's memory is far shorter than the margin.
  constexpr double kTimeConstants = 10.0;
  constexpr double kConverterMargin = 0.005;
  double slowest = 0.0;
  for (int c = 0; c < outputChannels(); ++c) {
    if (highPass_[c].cutoff > 0.0) slowest = std::max(slowest, 1.0 / (2.0 * std::numbers::pi * highPass_[c].cutoff));
  }
  return restSpan_ + static_cast<uint64_t>(chipRate_ * (kTimeConstants * slowest + kConverterMargin));
}

const float* ChipWrap::profileCoefficients() {
  ChipEmu* firstChip = chip(0);
  return firstChip ? firstChip->getProfileParams() : nullptr;
}

NativeStages::Settings ChipWrap::nativeSettings() {
  return {gains_.data(), profileCoefficients(), lowPass_.data(), inverseLowPass_.data()};
}

double ChipWrap::profileDelay() {
  const float* coefficients = profileCoefficients();
  if (!coefficients) return 0.0;
  return ProfileTapFilter::delayInTaps(coefficients) * decimator().tapSpacing();
}

bool ChipWrap::renderSlice(float* const* outputs, size_t frames, size_t first) {
  const int count = outputChannels();
  for (int c = 2; c < count; ++c) std::fill_n(outputs[c], frames, 0.0f);
  const auto factor = static_cast<size_t>(decimator().factor());
  const size_t chipCount = frames * factor;
  int32_t* chips[2] = {};
  chipHistory_.next(chipCount, chips);
  int32_t* left = chips[0];
  int32_t* right = chips[1];
  // The controller moves the pointers it is given along as it renders.
  int32_t* accumulators[kMaxChannels] = {left, right, nullptr, nullptr};
  if (controller_) controller_->render(accumulators, 2, static_cast<int32_t>(chipCount));
  if (count < 2) {
    // The chain is stereo; an instance without two outputs stays silent.
    sliceStartCount_ = 0;
    for (int c = 0; c < count; ++c) std::fill_n(outputs[c], frames, 0.0f);
    return false;
  }
  const bool silent = allZero(left, right, chipCount);
  quietChipFrames_ = silent ? quietChipFrames_ + chipCount : 0;
  const bool wasAtRest = atRest_ && silent;
  const int32_t* chipOutput[2] = {left, right};
  // Every filter holds zeros and the consoles gave zeros: so does the chain.
  if (wasAtRest && skipAtRest_) {
    for (int c = 0; c < 2; ++c) std::fill_n(outputs[c], frames, 0.0f);
    noteSongEnds(chipOutput, chipCount, first);
    return true;
  }
  atRest_ = wasAtRest;
  float* native[2] = {outputs[0], outputs[1]};
  native_.process(chipOutput, frames, native, nativeSettings());
  noteSongEnds(chipOutput, chipCount, first);
  if (!atRest_ && quietChipFrames_ >= restSpan_ && native_.lowPassSpent()) {
    native_.clearLowPass();
    atRest_ = true;
  }
  return wasAtRest;
}

}  // namespace acme
