// The chip side of the instance's chain. The consoles render at the chip rate (about
// 1.1 MHz) into integer accumulators; the result is reduced at once to the FM chip's
// native rate (one frame per group of 21 chip frames, about 53 kHz), where the channel
// gain, the profile's tap filter, the render low-pass and its inverse run. The tap
// filter's taps stand 21 chip frames apart, one native frame: reducing first and then
// filtering gives the same response. When every console has been silent long enough
// for all of these filters to hold nothing but zeros, only the consoles run.
//
// Where a song starts (or the music stops), the next one starts in native stages that
// hold nothing, as in a newly opened file, while the one that ends runs on beside it
// (EndingSong) until its last frames are out. There the ending song stops and the chain
// after the native stages starts anew, so that a level it held is taken away without a
// step.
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
  renderStartCount_ = 0;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, kNativeSlice);
    float* outputs[kMaxChannels] = {};
    for (int c = 0; c < count; ++c) outputs[c] = channels[c] + done;
    const bool sliceQuiet = renderSlice(outputs, n, done);
    quiet = quiet && sliceQuiet;
    done += n;
  }
  renderedNative_ += frames;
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

size_t ChipWrap::takeSliceStarts(size_t chipCount) {
  if (sliceStartCount_ == 0) return 0;
  const uint64_t remembered = memorySpan();
  size_t count = 0;
  for (size_t i = 0; i < sliceStartCount_; ++i) {
    const SongStart start = sliceStarts_[i];
    // Only while nothing else sounds: starting anew would cut the sound of notes played
    // on the instrument, as the chain's memory of them goes.
    if (start.othersAtRest < remembered || !startsAnew_) continue;
    sliceStarts_[count++].chipFrame = std::min<uint64_t>(start.chipFrame, chipCount);
  }
  sliceStartCount_ = 0;
  return count;
}

void ChipWrap::runNative(const int32_t* const* chipFrames, float* const* outputs, size_t first, size_t frames) {
  if (frames == 0) return;
  const size_t chipFirst = first * static_cast<size_t>(decimator().factor());
  const int32_t* chipAt[2] = {chipFrames[0] + chipFirst, chipFrames[1] + chipFirst};
  float* native[2] = {outputs[0] + first, outputs[1] + first};
  const NativeStages::Settings settings = nativeSettings();
  native_.process(chipAt, frames, native, settings);
  if (ending_.running()) ending_.run(native, frames, static_cast<size_t>(decimator().factor()), settings);
}

void ChipWrap::scheduleCut(uint64_t chipFrame, double soundBefore) {
  const Decimator& reduction = decimator();
  const auto factor = static_cast<uint64_t>(reduction.factor());
  // The ending song's sound, group by group, stops half a group after the centre of its
  // last group; native frame m stands for chip frame factor x m - delay.
  const double stop = static_cast<double>(chipFrame) - soundBefore + 0.5 * static_cast<double>(factor);
  const double position = (stop + reduction.delay()) / static_cast<double>(factor) + profileDelay();
  uint64_t frame = repackager_ ? repackager_->restartFrameFor(position) : static_cast<uint64_t>(std::llround(position));
  frame = std::max(frame, chipFrame / factor + 1);
  cut_ = {true, frame, position};
}

void ChipWrap::takeCut(size_t frame) {
  if (renderStartCount_ < renderStarts_.size())
    renderStarts_[renderStartCount_++] = {frame, cut_.position - static_cast<double>(renderedNative_)};
  cut_.pending = false;
  ending_.stop();
}

bool ChipWrap::renderSlice(float* const* outputs, size_t frames, size_t first) {
  const int count = outputChannels();
  for (int c = 2; c < count; ++c) std::fill_n(outputs[c], frames, 0.0f);
  const auto factor = static_cast<size_t>(decimator().factor());
  const size_t chipCount = frames * factor;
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
  const size_t starts = takeSliceStarts(chipCount);
  const int32_t* chipOutput[2] = {left, right};
  const bool silent = allZero(left, right, chipCount);
  quietChipFrames_ = silent ? quietChipFrames_ + chipCount : 0;
  const bool wasAtRest = atRest_ && silent && !ending_.running();
  // Every filter holds zeros and the consoles gave zeros: so does the chain, and a song
  // that ends there leaves nothing to run on.
  const bool skipping = wasAtRest && skipAtRest_;
  if (skipping) {
    for (int c = 0; c < 2; ++c) std::fill_n(outputs[c], frames, 0.0f);
  } else {
    atRest_ = wasAtRest;
  }
  const uint64_t sliceFrame = renderedNative_ + first;
  size_t done = 0;
  for (size_t k = 0;;) {
    size_t next = frames;
    if (k < starts) next = std::min<size_t>(next, sliceStarts_[k].chipFrame / factor);
    if (cut_.pending && cut_.frame < sliceFrame + frames)
      next = std::min<size_t>(next, static_cast<size_t>(std::max(cut_.frame, sliceFrame + done) - sliceFrame));
    if (!skipping) runNative(chipOutput, outputs, done, next - done);
    done = next;
    if (cut_.pending && cut_.frame <= sliceFrame + done) takeCut(first + done);
    if (k < starts && sliceStarts_[k].chipFrame / factor == done) {
      const uint64_t chipFrame = sliceStarts_[k++].chipFrame;
      // Resting, what ends is silence and leaves the native stages nothing to run on.
      int32_t* chips[2] = {left, right};
      if (skipping)
        ending_.beginSilent();
      else
        ending_.begin(native_, chips, static_cast<size_t>(chipFrame), factor);
      scheduleCut(sliceFrame * factor + chipFrame, ending_.soundBefore(static_cast<size_t>(chipFrame), factor));
      continue;
    }
    if (done == frames) break;
  }
  ending_.noteSliceEnd(chipOutput, chipCount, factor, silent);
  if (skipping) return true;
  if (!atRest_ && !ending_.running() && quietChipFrames_ >= restSpan_ && native_.lowPassSpent()) {
    native_.clearLowPass();
    atRest_ = true;
  }
  return wasAtRest;
}

}  // namespace acme
