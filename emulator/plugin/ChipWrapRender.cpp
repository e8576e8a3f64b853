// The chip side of the instance's chain. The consoles render at the chip rate (about
// 1.1 MHz) into integer accumulators; the result is reduced at once to the FM chip's
// native rate (one frame per group of 21 chip frames, about 53 kHz), where the channel
// gain, the profile's tap filter, the render low-pass and its inverse run. The tap
// filter's taps stand 21 chip frames apart, one native frame: reducing first and then
// filtering gives the same response. When every console has been silent long enough
// for all of these filters to hold nothing but zeros, only the consoles run.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugin/ChipWrap.h"

namespace acme {
namespace {

// Below this a low-pass state no longer reaches a float sample.
constexpr double kSpentState = 1e-12;

bool allZero(const int32_t* left, const int32_t* right, size_t count) {
  int32_t any = 0;
  for (size_t i = 0; i < count; ++i) any |= left[i] | right[i];
  return any == 0;
}

}  // namespace

void ChipWrap::render(float** channels, size_t frames) {
  const int count = outputChannels();
  bool quiet = true;
  renderStartCount_ = 0;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, kNativeSlice);
    float* outputs[kMaxChannels] = {};
    for (int c = 0; c < count; ++c) outputs[c] = channels[c] + done;
    const bool sliceQuiet = renderSlice(outputs, n, done);
    quiet = quiet && sliceQuiet;
    done += n;
  }
  renderQuiet_ = quiet;
}

void ChipWrap::songStartsAnew(uint64_t chipFrame, uint64_t othersAtRest) {
  const auto factor = static_cast<uint64_t>(decimator_.factor());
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

void ChipWrap::clearNativeStages() {
  decimator_.clear();
  profileFilter_.setSpacing(decimator_.tapSpacing());
  for (int c = 0; c < outputChannels(); ++c) {
    lowPass_[c].clear();
    inverseLowPass_[c].clear();
  }
}

void ChipWrap::filterNative(const int32_t* const* chipFrames, float* const* outputs, size_t first, size_t frames) {
  if (frames == 0) return;
  const size_t chipFirst = first * static_cast<size_t>(decimator_.factor());
  const int32_t* chipAt[2] = {chipFrames[0] + chipFirst, chipFrames[1] + chipFirst};
  float* native[kMaxChannels] = {outputs[0] + first, outputs[1] + first};
  decimator_.process(chipAt, frames, native);
  for (int c = 0; c < 2; ++c) {
    const float gain = gains_[c];
    float* samples = native[c];
    for (size_t i = 0; i < frames; ++i) samples[i] *= gain;
  }
  ChipEmu* firstChip = chip(0);
  const float* coefficients = firstChip ? firstChip->getProfileParams() : nullptr;
  if (coefficients) profileFilter_.process(native[0], native[1], frames, coefficients);
  for (int c = 0; c < 2; ++c) {
    lowPass_[c].process(native[c], static_cast<int32_t>(frames));
    inverseLowPass_[c].process(native[c], static_cast<int32_t>(frames));
  }
}

size_t ChipWrap::takeSliceStarts(int32_t* left, int32_t* right, size_t chipCount, size_t first) {
  if (sliceStartCount_ == 0) return 0;
  const auto factor = static_cast<size_t>(decimator_.factor());
  const uint64_t remembered = memorySpan();
  size_t count = 0;
  for (size_t i = 0; i < sliceStartCount_; ++i) {
    const SongStart& start = sliceStarts_[i];
    // Only while nothing else sounds: starting anew would cut the sound of notes played
    // on the instrument, as the chain's memory of them goes.
    if (start.othersAtRest < remembered) continue;
    const size_t chipFrame = static_cast<size_t>(std::min<uint64_t>(start.chipFrame, chipCount));
    const size_t native = chipFrame / factor;
    std::fill(left + native * factor, left + chipFrame, 0);
    std::fill(right + native * factor, right + chipFrame, 0);
    sliceNative_[count++] = native;
    const zelvane::RenderStart passed{first + native, double(chipFrame - native * factor) / double(factor)};
    if (renderStartCount_ > 0 && renderStarts_[renderStartCount_ - 1].frame == passed.frame)
      renderStarts_[renderStartCount_ - 1] = passed;
    else if (renderStartCount_ < renderStarts_.size())
      renderStarts_[renderStartCount_++] = passed;
  }
  sliceStartCount_ = 0;
  return count;
}

bool ChipWrap::renderSlice(float* const* outputs, size_t frames, size_t first) {
  const int count = outputChannels();
  for (int c = 2; c < count; ++c) std::fill_n(outputs[c], frames, 0.0f);
  const size_t chipCount = frames * static_cast<size_t>(decimator_.factor());
  int32_t* left = chipFrames_.data();
  int32_t* right = left + budget();
  std::fill_n(left, chipCount, 0);
  std::fill_n(right, chipCount, 0);
  // The controller moves the pointers it is given along as it renders.
  int32_t* accumulators[kMaxChannels] = {left, right, nullptr, nullptr};
  if (controller_) controller_->render(accumulators, 2, static_cast<int32_t>(chipCount));
  if (count < 2) {
    // The chain is stereo; an instance without two outputs stays silent.
    sliceStartCount_ = 0;
    for (int c = 0; c < count; ++c) std::fill_n(outputs[c], frames, 0.0f);
    return false;
  }
  const size_t starts = takeSliceStarts(left, right, chipCount, first);
  const int32_t* chipOutput[2] = {left, right};
  const bool silent = allZero(left, right, chipCount);
  quietChipFrames_ = silent ? quietChipFrames_ + chipCount : 0;
  const bool wasAtRest = atRest_ && silent;
  if (wasAtRest && skipAtRest_) {
    // Every filter holds zeros and the consoles gave zeros: so does the chain, and a
    // start anew leaves it as it is.
    for (int c = 0; c < 2; ++c) std::fill_n(outputs[c], frames, 0.0f);
    return true;
  }
  atRest_ = wasAtRest;
  // A song starts as a newly opened file does: the native frames before it go through
  // the stages as they stand, the rest through stages that start anew.
  size_t done = 0;
  for (size_t k = 0; k < starts; ++k) {
    filterNative(chipOutput, outputs, done, sliceNative_[k] - done);
    clearNativeStages();
    done = sliceNative_[k];
  }
  filterNative(chipOutput, outputs, done, frames - done);
  if (!atRest_ && quietChipFrames_ >= restSpan_ && std::fabs(lowPass_[0].state) < kSpentState &&
      std::fabs(lowPass_[1].state) < kSpentState) {
    for (int c = 0; c < 2; ++c) {
      lowPass_[c].clear();
      inverseLowPass_[c].clear();
    }
    atRest_ = true;
  }
  return wasAtRest;
}

}  // namespace acme
