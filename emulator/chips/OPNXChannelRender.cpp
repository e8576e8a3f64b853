// The parts of the role renderers that do not depend on output stage or layout.
#include "chips/OPNXChannelRender.h"

// The key is the register key ORed with the CSM key, so a CSM key-off leaves an operator keyed by
// its register sounding.
void OPNXChannel::keyByCsm(OPNXOperator& op, uint8_t on) {
  op.keyCsm = on;
  const uint8_t key = op.keyReg | op.keyCsm;
  op.keyPhase(key);
  op.keyEnvelope(key, op.tl);
}

// Flags set on one call act on the next. An overflow with CSM on keys S1 at once and S2 to S4 one
// call later. Each is released the call after its key-on.
void OPNXChannel::runCsmEvents(OPNXTiming& t) {
  if (t.csmKeyOp1Pending) {
    t.csmKeyOp1Pending = 0;
    t.csmReleaseOthers = 1;
    for (int k = 1; k < 4; ++k) keyByCsm(operators[k], 1);
  } else if (t.csmReleaseOthers) {
    t.csmReleaseOthers = 0;
    for (int k = 1; k < 4; ++k) keyByCsm(operators[k], 0);
  }
  if (t.timerAOverflow) {
    t.timerACount = t.timerAReload;
    if (t.csmEnable) {
      t.csmKeyOp1Pending = 1;
      t.csmReleaseOp1 = 1;
      keyByCsm(operators[0], 1);
    }
    t.timerAOverflow = 0;
  } else if (t.csmReleaseOp1) {
    t.csmReleaseOp1 = 0;
    keyByCsm(operators[0], 0);
  }
}

int OPNXChannel::timerAChunk(OPNXTiming& t, uint8_t timerARun, int left) {
  int m;
  // While any CSM event is pending, chunks are one sample long, so each event lands on its exact
  // sample.
  if (t.csmKeyOp1Pending || t.csmReleaseOthers || t.timerAOverflow || t.csmReleaseOp1)
    m = 1;
  else
    m = std::min({left, kChannelChunk, t.lfoDistance()});
  // The counter counts up and overflows when bit 10 sets. For example, from 1020 the chunk is at
  // most 3 samples (reaching 1023), and the next chunk is 1 sample (reaching 1024).
  if (timerARun) {
    // The overflow always falls on a chunk of one sample.
    if (t.timerACount > 1022)
      m = 1;
    else
      m = std::min(m, 1023 - static_cast<int>(t.timerACount));
    t.timerACount = static_cast<uint16_t>(t.timerACount + m);
    if (t.timerACount & 1024) t.timerAOverflow = 1;
  }
  // Events run after the count, so an overflow is reloaded and keys S1 in this same chunk.
  runCsmEvents(t);
  return m;
}

void OPNXChannel::advanceLfo(OPNXTiming& t, int n) {
  // Chunks end at LFO changes, so the samples before a change only count; the change
  // itself is the one sample stepped in full.
  while (n > 0) {
    const int distance = t.lfoDistance();
    if (n < distance) {
      // A stopped LFO at rest only keeps its count at 0.
      t.lfoCount = t.lfoOn ? t.lfoCount + static_cast<uint32_t>(n) : 0;
      return;
    }
    // For a stopped LFO this leaves the count unchanged before the step.
    if (t.lfoOn) t.lfoCount += static_cast<uint32_t>(distance - 1);
    const uint8_t step = t.lfoStep;
    const uint8_t stepPrev = t.lfoStepPrev;
    // Rates are recomputed only when the step moves the vibrato offset.
    if (t.stepLfoBlock() && lfoMovesVibrato(step, stepPrev, t.lfoStep, t.lfoStepPrev))
      updateRates(t.lfoStep, t.lfoStepPrev);
    n -= distance;
  }
}

// Advances phases, envelope counter and LFO without producing output. The steps follow LFO
// changes, so phases after a change use the updated increments.
void OPNXChannel::idle(OPNXTiming& t, int n) {
  while (n > 0) {
    const int m = std::min(n, t.lfoDistance());
    for (OPNXOperator& op : operators)
      op.phase = static_cast<uint32_t>((op.phase + static_cast<uint64_t>(m) * op.phaseInc) & 0x1FFFFF);
    t.egCounter = egCounterAfter(t.egCounter, m);
    advanceLfo(t, m);
    n -= m;
  }
}

// These use full-resolution x1 output, so they take no curve.
void OPNXChannel::renderBlock(OPNXTiming& t, uint8_t timerRunning, uint8_t dacByte, uint8_t dacOn,
                              int32_t* left, int32_t* right, int n) {
  render<ChannelRole::General, ChannelOutput::Full1, BlockLayout>(t, timerRunning, dacByte, dacOn,
                                                                 nullptr, left, right, n);
}

void OPNXChannel::renderBlockDac(OPNXTiming& t, uint8_t timerRunning, uint8_t dacByte,
                                 uint8_t dacOn, int32_t* left, int32_t* right, int n) {
  render<ChannelRole::Dac, ChannelOutput::Full1, BlockLayout>(t, timerRunning, dacByte, dacOn,
                                                             nullptr, left, right, n);
}

void OPNXChannel::renderBlockTimerA(OPNXTiming& t, uint8_t timerRunning, uint8_t dacByte,
                                    uint8_t dacOn, int32_t* left, int32_t* right, int n) {
  render<ChannelRole::TimerA, ChannelOutput::Full1, BlockLayout>(t, timerRunning, dacByte, dacOn,
                                                                nullptr, left, right, n);
}
