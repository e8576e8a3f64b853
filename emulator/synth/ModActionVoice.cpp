/*
 * The step runtime outputs the step value at its position, scaled by a ramping gain, then moves on
 * by the play mode's loop rules. The curve runtime moves a level sample by sample along linear or
 * exponential segments, publishing once per control period and preparing the next segment from the
 * next curve point when one ends. Both hold while delayCount counts down, and fire returns the
 * samples until the next call, carrying the rounding fraction in remainder. Listeners hear each
 * value through applyListeners, with reset on restart.
 */
#include "synth/ModActionVoice.h"

#include <algorithm>
#include <cmath>

#include "synth/AutomSlot.h"
#include "synth/ModAction.h"
#include "synth/StepDataBlocks.h"

namespace QNT {

namespace {

// One control period of the curve runtime: the single-precision 1/240 s.
constexpr float kControlPeriod = 0.0041666669f;
// The step length at the default ratio, speed and free tempo: curve durations are in
// seconds at that length.
constexpr float kDefaultStepSeconds = 0.12f;
// Ends of a level change too small to play.
constexpr float kMinimumDelta = 0.001f;
constexpr float kMinimumCurvature = 0.0001f;
constexpr float kShortestStepped = 0.1f;

// A whole sample count from a length that a tempo of 0 or a huge block value can make
// infinite or NaN.
int64_t sampleCount(double whole) {
  // Zero, negative and NaN all fail this test and give 0.
  if (!(whole > 0.0)) return 0;
  // From 9.2e18 up, infinity included, the count clamps to INT64_MAX before the cast could
  // overflow.
  return whole >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(whole);
}

// Rounds half up: 2.5 gives 3.
int64_t roundedSamples(double t) { return sampleCount(std::floor(t + 0.5)); }

}  // namespace

void ModActionVoice::setActive(bool on) {
  active_ = on;
  for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->prepare(this, on, true);
}

void ModActionVoice::applyListeners(bool reset) {
  for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->apply(this, reset);
}

uint64_t ModActionVoice::nextPosition(uint64_t p, uint64_t frameStart, uint64_t mask) const {
  const AutomSlot& slot = *owner->slot;
  const AutomSlotZone& zone = *owner->zone;
  const uint64_t frameEnd = frameStart + mask;  // last step of the frame
  // Example: frameStart 32, mask 15, p 47 gives min(47, 48) = 47, holding on the frame's last
  // step.
  auto once = [&] { return std::min(frameEnd, frameStart + (p & mask) + 1); };
  auto loop = [&] {
    const uint64_t q = frameStart + (p & mask);
    // Example: frameStart 0, loopIn 2, loopOut 5, p 5: 6 exceeds 5, so it wraps to 2.
    return q + 1 > frameStart + zone.loopOut ? frameStart + zone.loopIn : q + 1;
  };
  switch (slot.playMode) {
    case 0: return once();
    case 1:
      // Loops while the gate is held; on the first advance after release it jumps past loopOut
      // once, then plays on as once.
      if (gate) return loop();
      if (previousGate) return frameStart + zone.loopOut + 1;
      return once();
    case 2: return loop();
    // An unknown play mode keeps the position.
    default: return p;
  }
}

// Step runtime.

uint64_t StepActionVoice::frameStart() const { return owner->zone->frame[voiceIndex] * owner->slot->frameLength; }

// Resets timing and position only; value, gain and delay are kept.
void StepActionVoice::hook() {
  remainder = 0.0f;
  stepCount = 0;
  position = frameStart();
}

void StepActionVoice::restart() {
  value_ = 0.0f;
  stepCount = 0;
  position = frameStart();
  // Gain below 1 fades the output in: rampStep 0.25 gives 0.25, 0.5, 0.75, then full.
  gain = owner->zone->rampStep;
  delayCount = static_cast<int16_t>(owner->zone->delay);
  applyListeners(true);
}

void StepActionVoice::output() {
  const float v = stepValue(owner->block, position);
  value_ = v;
  if (gain < 1.0f) {
    value_ = v * gain;
    // Gain grows only once the delay has run out.
    if (delayCount == 0) gain += owner->zone->rampStep;
  }
  applyListeners(false);
}

void StepActionVoice::advance() {
  // While delayed the position stays, so the same step is output each period.
  if (delayCount > 0) {
    --delayCount;
  } else {
    const uint64_t length = owner->slot->frameLength;
    position = nextPosition(position, frameStart(), length - 1);
  }
  // Recorded after the move so play mode 1 sees a release exactly once.
  previousGate = gate;
}

int64_t StepActionVoice::fire(double rate) {
  output();
  advance();
  double t = static_cast<double>(owner->stepSeconds(voiceIndex)) * rate;
  const float swing = owner->slot->swing;
  // Swing 0.2 gives 0.8t then 1.2t, keeping each pair's total.
  if (swing != 0.0f) t *= (stepCount % 2 == 0) ? (1.0 - swing) : (1.0 + swing);
  t += remainder;
  ++stepCount;
  const int64_t n = roundedSamples(t);
  // Example: t 100.4 gives 100 and remainder 0.4; the next 100.8 gives 101 and remainder -0.2, so
  // timing does not drift.
  remainder = static_cast<float>(t - static_cast<double>(n));
  // A period of 0 would run this timer again at the same sample, forever.
  return n == 0 ? 1 : n;
}

void StepActionVoice::jumpTo(uint64_t offset) {
  remainder = 0.0f;
  stepCount = 0;
  position = frameStart() + offset;
  // Outputs the new step at once and advances, so the next fire plays the following step.
  output();
  advance();
}

float StepActionVoice::minimum() const { return stepMinimum(owner->block); }

float StepActionVoice::maximum() const { return stepMaximum(owner->block); }

// Curve runtime.

uint32_t CurveActionVoice::pointCount() const { return curvePointCount(owner->block); }

void CurveActionVoice::publishLevel() {
  // Bipolar maps 0..1 to -1..1: level 0.75 gives 0.5.
  value_ = static_cast<float>(kind_ == kBipolar ? (level - 0.5) * 2.0 : level);
}

void CurveActionVoice::hook() {
  remainder = 0.0f;
  position = 0;
}

void CurveActionVoice::restart() {
  position = 0;
  delayCount = static_cast<int16_t>(owner->zone->delay);
  if (pointCount() == 0) {
    level = 0.0;
    // Matches what publishLevel gives for level 0.
    value_ = kind_ == kBipolar ? -1.0f : 0.0f;
  } else {
    const CurvePoint first = curvePoint(owner->block, 0);
    // The fresh segment has remaining 0, so the first fire ends it and prepares the segment of the
    // next point.
    segment = Segment{};
    segment.duration = first.duration;
    segment.target = first.level;
    segment.curvature = first.curvature;
    segment.shape = first.shape;
    level = first.level;
    publishLevel();
  }
  applyListeners(true);
}

void CurveActionVoice::jumpTo(uint64_t offset) {
  remainder = 0.0f;
  position = offset;
  applyListeners(false);
}

void CurveActionVoice::runSamples(uint32_t samples) {
  if (segment.shape == kShapeLinear) {
    level += samples * segment.coefficient;
  } else if (segment.shape == kShapeExponential) {
    // With the coefficients from startNextSegment, after n samples scale × e^c + offset equals the
    // start level plus delta.
    for (uint32_t i = 0; i < samples; ++i) segment.scale *= segment.coefficient;
    level = segment.scale + segment.offset;
  }
  // Other shapes leave the level unchanged apart from this clamp.
  level = std::clamp(level, 0.0, 1.0);
}

int64_t CurveActionVoice::fire(double rate) {
  applyListeners(false);
  if (delayCount > 0) {
    --delayCount;
    // While delayed the runtime waits one step length per count instead of a control period.
    return sampleCount(static_cast<double>(owner->stepSeconds(voiceIndex)) * rate);
  }
  const double t = static_cast<double>(remainder) + rate * kControlPeriod;
  const int64_t n = roundedSamples(t);
  remainder = static_cast<float>(t - static_cast<double>(n));
  const uint64_t k = segment.remaining;
  bool ended = k == 0;
  uint64_t consumed = 0;
  if (!ended) {
    // Example: n 200 with 50 samples left plays the 50, prepares the next segment and returns 150.
    if (static_cast<uint64_t>(n) < k) {
      runSamples(static_cast<uint32_t>(n));
      segment.remaining -= static_cast<uint32_t>(n);
    } else {
      runSamples(static_cast<uint32_t>(k));
      segment.remaining = 0;
      consumed = k;
      ended = true;
    }
  }
  publishLevel();
  if (!ended) return n;
  startNextSegment(rate);
  return n - static_cast<int64_t>(consumed);
}

void CurveActionVoice::startNextSegment(double rate) {
  const uint32_t count = pointCount();
  // Without points there is no segment to prepare: the level stays where it is.
  if (count == 0) return;
  // Frame start 0 and an all-ones mask make p & mask equal p; the result is clamped to the last
  // point.
  position = std::min<uint64_t>(nextPosition(position, 0, UINT64_MAX), count - 1);
  previousGate = gate;
  const CurvePoint point = curvePoint(owner->block, static_cast<uint32_t>(position));
  segment.startFlag = false;
  segment.endFlag = false;
  // Point durations scale with the step length: at a 0.24 s step a 1 s point lasts 2 s.
  segment.duration = owner->stepSeconds(voiceIndex) / kDefaultStepSeconds * point.duration;
  segment.target = point.level;
  // The delta uses the target clamped to -1..1, while target keeps the raw level.
  segment.delta = static_cast<float>(std::clamp(point.level, -1.0f, 1.0f) - level);
  segment.curvature = point.curvature;
  segment.shape = point.shape;
  // Durations come from the engine's block: a huge or infinite one must not overflow
  // the sample count.
  const double samples = std::floor(std::max(static_cast<double>(segment.duration), 0.0) * rate + 0.5);
  // At or above UINT32_MAX the count clamps; zero or NaN gives 0.
  const uint32_t n = samples >= 4294967295.0 ? UINT32_MAX : samples > 0.0 ? static_cast<uint32_t>(samples) : 0;
  segment.remaining = n;
  // With zero samples the segment ends at the next fire, its coefficients unset.
  if (n == 0) return;
  switch (segment.shape) {
    case 0:
    case 1:
    case 2:
    case kShapeExponential:
      if (std::fabs(segment.delta) < kMinimumDelta) {
        segment.shape = kShapeHold;
      } else if (std::fabs(segment.curvature) >= kMinimumCurvature) {
        // Example: curvature 1, delta 0.5, n 100 gives scale about 0.291 and coefficient e^0.01,
        // about 1.01005.
        segment.scale = segment.delta / (std::exp(static_cast<double>(segment.curvature)) - 1.0);
        segment.coefficient = std::exp(static_cast<double>(segment.curvature) / n);
        segment.offset = level - segment.scale;
      } else {
        segment.shape = kShapeLinear;
        // Example: delta 0.5 over 100 samples adds 0.005 per sample.
        segment.coefficient = segment.delta / static_cast<double>(n);
      }
      break;
    case kShapeStepped:
      // Stepped segments shorter than 0.1 s become linear, and both take the linear per-sample
      // increment.
      if (segment.duration < kShortestStepped) segment.shape = kShapeLinear;
      [[fallthrough]];
    case kShapeLinear:
      if (std::fabs(segment.delta) < kMinimumDelta)
        segment.shape = kShapeHold;
      else
        segment.coefficient = segment.delta / static_cast<double>(n);
      break;
    default: break;
  }
}

}  // namespace QNT
