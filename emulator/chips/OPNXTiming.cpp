// The envelope clock and the LFO, sample by sample and in jumps.
#include "chips/OPNXTiming.h"

uint16_t egCounterAfter(uint16_t counter, int n) {
  // The counter skips every value whose low bits are 3, so it has a linear position.
  uint32_t position = ((3u * counter - 10u) & 0xFFFFu) / 4u;
  uint32_t steps = static_cast<uint32_t>(n);
  if (steps > kEnvelopeCycle - 1) steps %= kEnvelopeCycle;
  uint32_t s = position + steps;
  if (s > kEnvelopeCycle - 1) s -= kEnvelopeCycle;
  return static_cast<uint16_t>(4 * s / 3 + 4);
}

bool OPNXTiming::stepLfoRunning(bool changed, uint32_t period) {
  if (lfoStepPrev == lfoStep) {
    ++lfoCount;
    if (lfoCount >= period) {
      ++lfoStep;
      lfoCount = 0;
      amPrevious = amCurrent;
      amCurrent = lfoAmDepth(lfoStep);
      return true;
    }
    amPrevious = amCurrent;
    if (changed) amCurrent = lfoAmDepth(lfoStep);
    return changed;
  }
  // The sample after a step: the previous position catches up.
  ++lfoCount;
  lfoStepPrev = lfoStep;
  if (lfoCount >= period) {
    ++lfoStep;
    lfoCount = 0;
  }
  amPrevious = amCurrent;
  amCurrent = lfoAmDepth(lfoStep);
  return true;
}

bool OPNXTiming::step() {
  egCounter = egCounterNext(egCounter);
  const uint32_t period = kLfoPeriods[lfoFreq & 7];
  bool changed = false;
  if (lfoCount >= period) {
    ++lfoStep;
    lfoCount = 0;
    changed = true;
  }
  if (!lfoOn) {
    amPrevious = amCurrent;
    if (lfoStep || lfoStepPrev) {
      lfoStepPrev = lfoStep;
      lfoStep = 0;
      lfoCount = 0;
      amCurrent = kAmAtRest;
      return true;
    }
    lfoStep = lfoStepPrev = 0;
    lfoCount = 0;
    amCurrent = kAmAtRest;
    return false;
  }
  return stepLfoRunning(changed, period);
}

bool OPNXTiming::stepLfoBlock() {
  if (!lfoOn) {
    amPrevious = amCurrent;
    const bool moved = lfoStep || lfoStepPrev;
    lfoStepPrev = moved ? lfoStep : 0;
    lfoStep = 0;
    lfoCount = 0;
    amCurrent = kAmAtRest;
    return moved;
  }
  const uint32_t period = kLfoPeriods[lfoFreq & 7];
  bool changed = false;
  if (lfoCount >= period) {
    ++lfoStep;
    lfoCount = 0;
    changed = true;
  }
  return stepLfoRunning(changed, period);
}

int OPNXTiming::lfoDistance() const {
  const uint32_t period = kLfoPeriods[lfoFreq & 7];
  // A step that lands together with its catch-up (a faster rate written while the count
  // is past its period) leaves amPrevious one sample behind: that sample is a chunk too.
  if (lfoCount < period && lfoStep == lfoStepPrev && amPrevious == amCurrent) {
    if (lfoOn) return static_cast<int>(period - lfoCount);
    return (lfoStep == 0 && lfoStepPrev == 0) ? 0x7FFFFFFF : 1;
  }
  return 1;
}
