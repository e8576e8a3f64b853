#include "plugin/Decimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace acme {
namespace {

constexpr double kStopBandDb = 80.0;
// The band kept, and the band that must not receive mirror images, as fractions of the
// FM chip's own output rate: flat to 0.375 of it (20 kHz at the first clock), and no
// image below 0.45 of it (24 kHz), which the host-rate converter removes.
constexpr double kPassFraction = 0.375;
constexpr double kCleanFraction = 0.45;
constexpr int kTapMultiple = 8;  // the dot product runs eight lanes wide

double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
    const double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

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
    const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
    h[static_cast<size_t>(n)] = sinc * window;
    sum += h[static_cast<size_t>(n)];
  }
  std::vector<float> coefficients(h.size());
  for (size_t n = 0; n < h.size(); ++n) coefficients[n] = static_cast<float>(h[n] / sum);
  return coefficients;
}

// Four lanes of floats; the compilers this builds with map them onto vector registers.
typedef float Lanes __attribute__((vector_size(16)));

Lanes load(const float* from) {
  Lanes lanes;
  std::memcpy(&lanes, from, sizeof(lanes));
  return lanes;
}

float sum(Lanes a, Lanes b) {
  const Lanes s = a + b;
  return (s[0] + s[2]) + (s[1] + s[3]);
}

// The same taps over the left and the right window, two independent sums of four lanes
// each, so that no sum waits on another; the order of the additions is fixed, so the
// result does not depend on the build.
void dotPair(const float* taps, const float* left, const float* right, int count, float& outLeft, float& outRight) {
  Lanes l0{}, l1{}, r0{}, r1{};
  for (int i = 0; i < count; i += kTapMultiple) {
    const Lanes t0 = load(taps + i);
    const Lanes t1 = load(taps + i + 4);
    l0 += t0 * load(left + i);
    l1 += t1 * load(left + i + 4);
    r0 += t0 * load(right + i);
    r1 += t1 * load(right + i + 4);
  }
  outLeft = sum(l0, l1);
  outRight = sum(r0, r1);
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
  for (auto& buffer : buffers_) std::fill(buffer.begin(), buffer.end(), 0.0f);
  due_ = factor_;
}

size_t DecimationStage::decimate(size_t frames, float* const* outputs) {
  const auto history = static_cast<size_t>(taps_ - 1);
  size_t produced = 0;
  // The newest input frame of each output, counted from the start of the input area;
  // its window starts taps - 1 frames earlier, at the same index of the buffer.
  const size_t newest = static_cast<size_t>(due_ - 1);
  const float* left = buffers_[0].data();
  const float* right = buffers_[1].data();
  for (size_t at = newest; at < frames; at += static_cast<size_t>(factor_), ++produced)
    dotPair(coefficients_.data(), left + at, right + at, taps_, outputs[0][produced], outputs[1][produced]);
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
  maxOutput_ = maxOutput;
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
