#pragma once
// The chip-wide part of the FM emulator: timer A with the CSM key sequence, the
// envelope clock and the LFO. One record per chip; render paths work on copies of it.
// The free functions are pure (any thread); the record follows its emulator's rules.
#include <cstdint>

// Samples per LFO step for LFO rates 0-7 (the YM2612's published LFO rates).
inline constexpr uint32_t kLfoPeriods[8] = {108, 77, 71, 67, 62, 44, 8, 5};

// The envelope clock runs through this many states before it repeats.
inline constexpr int kEnvelopeCycle = 12285;

// The egCounter value n samples after counter, without side effects.
uint16_t egCounterAfter(uint16_t counter, int n);

// One envelope-clock step: low two bits count 0, 1, 2, then the tick advances; 0x4000 wraps to 4.
inline uint16_t egCounterNext(uint16_t counter) {
  uint16_t c = static_cast<uint16_t>(counter + 1);
  if ((c & 3) == 3) ++c;
  return c == 0x4000 ? uint16_t{4} : c;
}

// AM depth 0-63 at an LFO position: a triangle over 128 positions that starts at its
// top, falling from 63 to 0 in the first half and rising again in the second.
constexpr int32_t lfoAmDepth(uint8_t step) {
  return (step & 0x40) ? (step & 0x3F) : ((step & 0x3F) ^ 0x3F);
}

// A stopped LFO holds its counter at 0, so AM-enabled operators stay at the deepest
// attenuation of the triangle while it is off.
inline constexpr int32_t kAmAtRest = lfoAmDepth(0);

struct OPNXTiming {
  int32_t model = 0;
  uint16_t egCounter = 4;
  uint16_t timerAReload = 0;
  uint16_t timerACount = 0;
  uint8_t timerARun = 0;
  uint8_t timerAOverflow = 0;
  uint8_t csmKeyOp1Pending = 0;  // S3, S2, S4 of the special channel key on next sample
  uint8_t csmReleaseOp1 = 0;
  uint8_t csmReleaseOthers = 0;
  uint8_t csmEnable = 0;
  uint8_t lfoOn = 0;
  uint8_t lfoFreq = 0;
  uint8_t lfoStep = 0;  // 128 positions make one LFO cycle; wraps at 256
  uint8_t lfoStepPrev = 0;
  uint32_t lfoCount = 0;
  int32_t amCurrent = kAmAtRest;
  int32_t amPrevious = kAmAtRest;
  uint8_t adpcmATotalLevel = 0;
  uint8_t pcmHold = 0;  // samples for which the PCM mix is held (2, 1, 0)
  int32_t pcmLeft = 0;
  int32_t pcmRight = 0;

  bool operator==(const OPNXTiming&) const = default;

  // Advances the envelope clock and the LFO by one sample. True when lfoStep or
  // amCurrent may have changed: the caller then recomputes every channel's rates.
  bool step();

  // The LFO part of one sample as the block renderers run it: while the LFO is off the
  // position is never advanced, and a change is reported only when the position or the
  // previous position was not 0 before the sample. Identical to step() while it is on.
  bool stepLfoBlock();

  // Samples until the LFO may next change: the length of a chunk in which the AM values
  // and the LFO-dependent phase increments stay constant.
  int lfoDistance() const;

 private:
  bool stepLfoRunning(bool changed, uint32_t period);
};
