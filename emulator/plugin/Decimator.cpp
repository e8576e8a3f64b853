#include "plugin/Decimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "plugin/KaiserWindow.h"
#include "plugin/Lanes.h"

namespace acme {
namespace {

constexpr double kStopBandDb = 80.0;
// The band kept, and the band that must not receive mirror images, as fractions of the
// FM chip's own output rate: flat to 0.375 of it (20 kHz at the first clock), and no
// image below 0.45 of it (24 kHz), which the host-rate converter removes.
constexpr double kPassFraction = 0.375;
constexpr double kCleanFraction = 0.45;
constexpr int kTapMultiple = kLaneCount;  // the dot product runs eight lanes wide

// Taps of a Kaiser-windowed sinc low-pass between the two edges (fractions of the
// rate), at least as many as the attenuation needs, in whole lanes.
std::vector<float> designLowPass(double passEdge, double stopEdge) {
  const double transition = std::max(stopEdge - passEdge, 1e-4);
  int taps = static_cast<int>(std::ceil((kStopBandDb - 7.95) / (14.36 * transition))) + 1;
  taps = (taps + kTapMultiple - 1) / kTapMultiple * kTapMultiple;
  const double beta = 0.1102 * (kStopBandDb - 8.7);
  const double cutoff = 0.5 * (passEdge + stopEdge);
  const double centre = 0.5 * (taps - 1);
  std::vector<double> h(static_cast<size_t>(taps));
  double sum = 0.0;
  for (int n = 0; n < taps; ++n) {
    const double t = n - centre;
    const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
    const double r = t / centre;
    const double window = kaiserWindow(r, beta);
    h[static_cast<size_t>(n)] = sinc * window;
    sum += h[static_cast<size_t>(n)];
  }
  std::vector<float> coefficients(h.size());
  for (size_t n = 0; n < h.size(); ++n) coefficients[n] = static_cast<float>(h[n] / sum);
  return coefficients;
}

// The outputs whose windows start at first, first + step, ... below end: the same taps
// over the left and the right window, eight lanes each, two outputs at a time so that
// four sums run side by side. Every lane adds in the same order whatever the vector
// width, so the result does not depend on the processor. Returns the number of outputs.
KORVIX_WIDE_VECTORS
size_t filterWindows(const float* taps, int count, const float* left, const float* right, size_t first, size_t end,
                     size_t step, float* outLeft, float* outRight) {
  size_t produced = 0;
  size_t at = first;
  for (; at + step < end; at += 2 * step, produced += 2) {
    Lanes l0{}, r0{}, l1{}, r1{};
    for (int i = 0; i < count; i += kTapMultiple) {
      Lanes t, a, b, c, d;
      std::memcpy(&t, taps + i, sizeof(t));
      std::memcpy(&a, left + at + i, sizeof(a));
      std::memcpy(&b, right + at + i, sizeof(b));
      std::memcpy(&c, left + at + step + i, sizeof(c));
      std::memcpy(&d, right + at + step + i, sizeof(d));
      l0 += t * a;
      r0 += t * b;
      l1 += t * c;
      r1 += t * d;
    }
    outLeft[produced] = KORVIX_SUM_LANES(l0);
    outRight[produced] = KORVIX_SUM_LANES(r0);
    outLeft[produced + 1] = KORVIX_SUM_LANES(l1);
    outRight[produced + 1] = KORVIX_SUM_LANES(r1);
  }
  for (; at < end; at += step, ++produced) {
    Lanes l{}, r{};
    for (int i = 0; i < count; i += kTapMultiple) {
      Lanes t, a, b;
      std::memcpy(&t, taps + i, sizeof(t));
      std::memcpy(&a, left + at + i, sizeof(a));
      std::memcpy(&b, right + at + i, sizeof(b));
      l += t * a;
      r += t * b;
    }
    outLeft[produced] = KORVIX_SUM_LANES(l);
    outRight[produced] = KORVIX_SUM_LANES(r);
  }
  return produced;
}

// The stages for groups of groupFrames chip frames decimated by the given factors: the
// last stop band keeps images below kCleanFraction of the group rate away, and every
// earlier one keeps away what the stages after it would let through.
std::vector<DecimationStage> buildCascade(int groupFrames, std::initializer_list<int> factors, size_t maxOutput) {
  const double group = 1.0 / groupFrames;  // in units of the chip rate
  std::vector<int> list(factors);
  std::vector<double> outputRate(list.size());
  double rate = 1.0;
  for (size_t i = 0; i < list.size(); ++i) outputRate[i] = rate /= list[i];
  std::vector<double> stopEdge(list.size());
  double next = kCleanFraction * group;
  for (size_t i = list.size(); i-- > 0;) {
    stopEdge[i] = outputRate[i] - next;
    next = stopEdge[i];
  }
  std::vector<DecimationStage> stages(list.size());
  size_t maxInput = maxOutput;
  for (int f : list) maxInput *= static_cast<size_t>(f);
  double inputRate = 1.0;
  for (size_t i = 0; i < list.size(); ++i) {
    stages[i].prepare(list[i], kPassFraction * group / inputRate, stopEdge[i] / inputRate, maxInput);
    maxInput /= static_cast<size_t>(list[i]);
    inputRate = outputRate[i];
  }
  return stages;
}

}  // namespace

void DecimationStage::prepare(int factor, double passEdge, double stopEdge, size_t maxInput) {
  factor_ = std::max(factor, 1);
  coefficients_ = designLowPass(passEdge, stopEdge);
  taps_ = static_cast<int>(coefficients_.size());
  for (auto& buffer : buffers_) buffer.assign(static_cast<size_t>(taps_ - 1) + maxInput, 0.0f);
  due_ = factor_;
}

void DecimationStage::clear() {
  // The input area is written before every pass: only the history is read before that.
  const auto history = static_cast<std::ptrdiff_t>(taps_ - 1);
  for (auto& buffer : buffers_) std::fill(buffer.begin(), buffer.begin() + history, 0.0f);
  due_ = factor_;
}

size_t DecimationStage::decimate(size_t frames, float* const* outputs) {
  const auto history = static_cast<size_t>(taps_ - 1);
  // The newest input frame of each output, counted from the start of the input area;
  // its window starts taps - 1 frames earlier, at the same index of the buffer.
  const size_t newest = static_cast<size_t>(due_ - 1);
  const size_t produced = filterWindows(coefficients_.data(), taps_, buffers_[0].data(), buffers_[1].data(), newest,
                                        frames, static_cast<size_t>(factor_), outputs[0], outputs[1]);
  if (produced == 0) {
    due_ -= static_cast<int>(frames);
  } else {
    const size_t afterLast = frames - (newest + (produced - 1) * static_cast<size_t>(factor_) + 1);
    due_ = factor_ - static_cast<int>(afterLast);
  }
  for (auto& buffer : buffers_) std::memmove(buffer.data(), buffer.data() + frames, history * sizeof(float));
  return produced;
}

void Decimator::prepare(size_t maxOutput) {
  twentyOne_ = buildCascade(21, {7, 3}, maxOutput);
  seven_ = buildCascade(9, {7}, maxOutput);
  select(21);
}

void Decimator::select(int groupFrames) {
  stages_ = groupFrames == 9 ? &seven_ : &twentyOne_;
  factor_ = 1;
  span_ = 0;
  delay_ = 0.0;
  for (const DecimationStage& stage : *stages_) {
    span_ += stage.span() * static_cast<size_t>(factor_) + static_cast<size_t>(factor_);
    // A stage's output k ends with input frame factor x k + factor - 1; its taps are
    // centred (taps - 1) / 2 frames before that.
    delay_ += (0.5 * (stage.taps() - 1) - (stage.factor() - 1)) * factor_;
    factor_ *= stage.factor();
  }
  clear();
}

void Decimator::clear() {
  for (DecimationStage& stage : *stages_) stage.clear();
}

void Decimator::process(const int32_t* const* chip, size_t nativeFrames, float* const* native) {
  std::vector<DecimationStage>& stages = *stages_;
  if (stages.empty()) return;
  size_t frames = nativeFrames * static_cast<size_t>(factor_);
  for (int c = 0; c < kChannels; ++c) {
    float* area = stages[0].inputArea(c);
    const int32_t* source = chip[c];
    for (size_t i = 0; i < frames; ++i) area[i] = static_cast<float>(source[i]);
  }
  for (size_t s = 0; s < stages.size(); ++s) {
    const bool last = s + 1 == stages.size();
    float* next[kChannels] = {};
    for (int c = 0; c < kChannels; ++c) next[c] = last ? native[c] : stages[s + 1].inputArea(c);
    frames = stages[s].decimate(frames, next);
  }
}

}  // namespace acme
