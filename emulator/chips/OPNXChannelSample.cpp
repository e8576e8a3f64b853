// Per-sample synthesis of one channel: envelopes, levels, AM, phases, feedback and the
// connection network, in four output forms.
#include <algorithm>

#include "chips/OPNXChannel.h"
#include "chips/OPNXRouting.h"

namespace {

enum SampleForm { kFull, kHalf, kHalfCh6, kNoAm };

inline int32_t amTerm(uint8_t ams, int32_t depth) {
  return ams == 1 ? depth >> 2 : (ams == 2 ? depth : 2 * depth);
}

}  // namespace

bool OPNXChannel::isSilent() const {
  for (const OPNXOperator& op : operators)
    if (!op.idle()) return false;
  return (op1Out | op1OutPrev | op1Delay1 | op1Delay2 | op2Delay | lastOutput) == 0;
}

bool OPNXChannel::staysSilent() const {
  for (const OPNXOperator& op : operators)
    if (!op.silentUntilKeyed()) return false;
  return (op1Out | op1OutPrev | op1Delay1 | op1Delay2 | op2Delay | lastOutput) == 0;
}

// Inlined into the per-sample synthesis: its call cost about a tenth of the sample.
[[gnu::always_inline]] inline void OPNXChannel::operatorsForSample(uint16_t egCounter,
                                                                   int32_t amCurrent,
                                                                   int32_t amPrevious,
                                                                   int32_t* attenuations,
                                                                   int32_t* phases) {
  const uint32_t sub = egCounter & 3;
  const uint32_t tick = egCounter >> 2;
  for (int k = 0; k < 4; ++k) {
    OPNXOperator& op = operators[k];
    int32_t t = op.sample<false>(sub, tick, phases[k]);
    // S1 follows the LFO one sample ahead of the other three operators.
    if (op.amOn && ams) t += amTerm(ams, k == 0 ? amCurrent : amPrevious);
    attenuations[k] = t;
  }
}

int32_t OPNXChannel::feedbackAndS1(int32_t phase, int32_t attenuation) {
  int32_t p = phase;
  if (fb) p += (op1Out + op1OutPrev) >> (10 - fb);
  op1OutPrev = op1Out;
  op1Out = operatorOutput(static_cast<uint32_t>(p), attenuation);
  return op1Out;
}

template <int kForm>
int32_t OPNXChannel::computeSampleAs() {
  int32_t A[4];
  int32_t P[4];
  if constexpr (kForm == kNoAm) {
    const uint32_t sub = timing->egCounter & 3;
    const uint32_t tick = timing->egCounter >> 2;
    for (int k = 0; k < 4; ++k) A[k] = operators[k].sample<true>(sub, tick, P[k]);
  } else {
    operatorsForSample(timing->egCounter, timing->amCurrent, timing->amPrevious, A, P);
  }
  const int32_t s1 = feedbackAndS1(P[0], A[0]);
  if (algorithm > 7) return 0;

  const OPNXModulators memory{op1Delay1, op1Delay2, op2Delay};
  const int32_t previousS4 = lastOutput;
  OPNXRouted r{};
  withAlgorithm(algorithm, [&]<int kAlg>() { r = routeOperators<kAlg>(P, A, memory); });
  op1Delay2 = memory.d1;
  op1Delay1 = s1;
  op2Delay = r.s2;
  lastOutput = r.s4;

  constexpr int shift = (kForm == kHalf || kForm == kHalfCh6) ? 1 : 0;
  switch (algorithm) {
    case 0:
    case 1:
    case 2:
    case 3:
      return r.s4 >> shift;
    case 4:
      return (r.s2 >> shift) + (r.s4 >> shift);
    case 5:
    case 6:
      return (r.s2 >> shift) + (r.s3 >> shift) + (r.s4 >> shift);
    default:
      if constexpr (kForm == kHalfCh6)
        return (memory.d1 >> 1) + (r.s2 >> 1) + (r.s3 >> 1) + (r.s4 >> 1);
      else if constexpr (kForm == kNoAm)
        return r.s3 + memory.d1 + memory.e + previousS4;
      else
        return (s1 >> shift) + (r.s2 >> shift) + (r.s3 >> shift) + (r.s4 >> shift);
  }
}

int32_t OPNXChannel::computeSample() { return computeSampleAs<kFull>(); }
int32_t OPNXChannel::computeSampleHalf() { return computeSampleAs<kHalf>(); }
int32_t OPNXChannel::computeSampleHalfCh6() { return computeSampleAs<kHalfCh6>(); }
int32_t OPNXChannel::computeSampleNoAm() { return computeSampleAs<kNoAm>(); }

void OPNXChannel::computeEnvelopesAndPhases(uint16_t egCounter, int32_t amCurrent,
                                            int32_t amPrevious, int32_t (*attenuations)[4],
                                            int32_t (*phases)[4], int m) {
  // The four operators do not touch each other's state, so each runs through the whole
  // chunk on its own; an operator without SSG-EG and past its key-on delay only changes
  // at its envelope steps, and its phase only advances.
  for (int k = 0; k < 4; ++k) {
    OPNXOperator& op = operators[k];
    // S1 follows the LFO one sample ahead of the other three operators.
    const int32_t am = (op.amOn && ams) ? amTerm(ams, k == 0 ? amCurrent : amPrevious) : 0;
    uint16_t counter = egCounter;
    if (op.ssgOn() || op.egState == kEgKeyOnDelay) {
      for (int j = 0; j < m; ++j) {
        attenuations[j][k] = op.sample<false>(counter & 3u, counter >> 2, phases[j][k]) + am;
        counter = egCounterNext(counter);
      }
      continue;
    }
    const int32_t level = op.tlFolded ? 0 : 8 * op.tl;
    const bool inverted = op.ssgOutInvert != 0;
    auto total = [&] {
      int32_t t = op.attenuation + level;
      if (inverted) t = (1024 - t) & 4095;
      return t + am;
    };
    // Up to the operator's first envelope slot the level holds; from there on it can
    // change once every three samples, when the counter is 4 further on.
    int j = 0;
    for (const int32_t t = total(); j < m && (counter & 3u) != op.egSlot; ++j) {
      attenuations[j][k] = t;
      counter = egCounterNext(counter);
    }
    while (j < m) {
      op.stepEnvelope(((counter >> 2) + static_cast<uint32_t>(op.egOffset)) & 0xFFFF);
      const int32_t t = total();
      for (const int end = std::min(j + 3, m); j < end; ++j) attenuations[j][k] = t;
      counter = static_cast<uint16_t>(counter + 4 >= 0x4000 ? counter + 4 - 0x3FFC
                                                            : counter + 4);
    }
    // The accumulator wraps at 2^21, which divides 2^32: no sample needs the one before.
    const uint32_t phase = op.phase;
    const uint32_t increment = op.phaseInc;
    for (int i = 0; i < m; ++i) {
      const uint32_t at = phase + static_cast<uint32_t>(i) * increment;
      phases[i][k] = static_cast<int32_t>((at & 0x1FFFFF) >> 11);
    }
    op.phase = (phase + static_cast<uint32_t>(m) * increment) & 0x1FFFFF;
  }
}

template <bool kQuantised>
void OPNXChannel::computeOutputsAs(const int32_t (*attenuations)[4], int32_t (*phases)[4],
                                   int32_t* out, int m) {
  if (algorithm > 7) {
    // Unreachable through the registers (3 bits); keep the output defined.
    for (int j = 0; j < m; ++j) {
      feedbackAndS1(phases[j][0], attenuations[j][0]);
      out[j] = 0;
    }
    return;
  }
  // The memories stay in locals through the chunk: stores through the arrays could alias
  // the members, which would put a store and a reload on every sample's chain. Only S1's
  // feedback chains one sample to the next; S2, S3 and S4 read the memories of earlier
  // samples, so their work overlaps the chain.
  int32_t last = op1Out;
  int32_t beforeLast = op1OutPrev;
  OPNXModulators memory{op1Delay1, op1Delay2, op2Delay};
  int32_t s4 = lastOutput;
  const int feedbackShift = 10 - fb;
  withAlgorithm(algorithm, [&]<int kAlg>() {
    for (int j = 0; j < m; ++j) {
      const int32_t* A = attenuations[j];
      int32_t* P = phases[j];
      if (fb) P[0] += (last + beforeLast) >> feedbackShift;
      beforeLast = last;
      last = operatorOutput(static_cast<uint32_t>(P[0]), A[0]);
      const OPNXRouted r = routeOperators<kAlg>(P, A, memory);
      const int32_t d1 = memory.d1;  // S1 of the previous sample
      memory = {last, d1, r.s2};
      s4 = r.s4;
      int32_t v;
      if constexpr (kAlg < 4) {
        v = r.s4 >> 1;
      } else if constexpr (!kQuantised) {
        if constexpr (kAlg == 4)
          v = saturate14(r.s2 + r.s4) >> 1;
        else if constexpr (kAlg < 7)
          v = saturate14(saturate14(r.s3 + r.s2) + r.s4) >> 1;
        else
          v = saturate14(saturate14(saturate14(d1 + r.s3) + r.s2) + r.s4) >> 1;
      } else {
        int32_t sum;
        if constexpr (kAlg == 4) {
          sum = saturate14(quantise9(r.s2) + quantise9(r.s4));
        } else if constexpr (kAlg < 7) {
          const int32_t t = saturate14(quantise9(r.s2) + quantise9(r.s3));
          sum = saturate14(quantise9(r.s4) + quantise9(t));
        } else {
          const int32_t t1 = saturate14(quantise9(d1) + quantise9(r.s3));
          const int32_t t2 = saturate14(quantise9(r.s2) + quantise9(t1));
          sum = saturate14(quantise9(r.s4) + quantise9(t2));
        }
        v = (sum >> 1) & ~15;
      }
      out[j] = v;
    }
  });
  op1Out = last;
  op1OutPrev = beforeLast;
  op1Delay1 = memory.d1;
  op1Delay2 = memory.d2;
  op2Delay = memory.e;
  lastOutput = s4;
}

void OPNXChannel::computeOutputs(const int32_t (*attenuations)[4], int32_t (*phases)[4],
                                 int32_t* out, int m) {
  computeOutputsAs<false>(attenuations, phases, out, m);
}

void OPNXChannel::computeOutputsQuantised(const int32_t (*attenuations)[4], int32_t (*phases)[4],
                                          int32_t* out, int m) {
  computeOutputsAs<true>(attenuations, phases, out, m);
}
