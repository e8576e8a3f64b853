// The chip render loop: channel by channel in blocks for the YM2612, sample by sample
// with the PCM units for the other models, and the OPNA's grouped console paths.
#include <algorithm>
#include <type_traits>

#include "ZVK/WideVectors.h"
#include "chips/OPNXChannelRender.h"
#include "chips/OPNX_Emu.h"
#include "chips/SampleShares.h"

namespace {

inline int32_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

}  // namespace

int32_t reduceToFloatingConverter(int32_t v) {
  int lost = 6;
  if (v >= -512 && v <= 511)
    lost = 0;
  else if (v >= -1024 && v <= 1023)
    lost = 1;
  else if (v >= -2048 && v <= 2047)
    lost = 2;
  else if (v >= -4096 && v <= 4095)
    lost = 3;
  else if (v >= -8192 && v <= 8191)
    lost = 4;
  else if (v >= -16384 && v <= 16383)
    lost = 5;
  return v & ~((1 << lost) - 1);
}

int OPNX_Emu::render(int32_t** outputs, uint64_t count) { return renderSamples(outputs, count, 0); }

bool OPNX_Emu::atRest() const {
  return restsWith(opnx_render::convertDac<ChannelOutput::Full1>(dacData, nullptr));
}

bool OPNX_Emu::restsWith(int32_t dacLevel) const {
  // Timer A keys channel 3 by itself only in CSM mode; a start latched since the last
  // render keys it once more even when the timer was stopped again.
  if (timing.csmEnable && (timing.timerARun || timing.timerAOverflow)) return false;
  // The DAC takes channel 6's place: only its level is heard there.
  const bool dacOn = dacEnable != 0;
  if (dacOn && dacLevel != 0 && (channels[5].pan & 3) != 0) return false;
  // The YM2203 adds its third channel one sample late.
  if (ch3Delay != 0) return false;
  if (spreadHeldLeft != 0 || spreadHeldRight != 0) return false;
  for (int c = 0; c < kMaxChannels; ++c) {
    if (heldLeft[c] != 0 || heldRight[c] != 0) return false;
    if (!(dacOn && c == 5) && !channels[c].staysSilent()) return false;
  }
  // The sample voices' sum stays in the output for two samples after it is computed.
  if (timing.pcmHold != 0 && (timing.pcmLeft != 0 || timing.pcmRight != 0)) return false;
  // A voice panned to neither side, or an ADPCM-A channel too soft to sound, plays on
  // through its sample silently.
  for (const OPNARhythmVoice& voice : rhythm) {
    if (voice.playing && (voice.pan & 3) != 0) return false;
  }
  for (const OPNXAdpcmChannel& channel : adpcm) {
    if (channel.playing && !channel.inaudible()) return false;
  }
  return true;
}

// The rhythm voices (YM2608) or ADPCM-A channels (YM2610 models) step every third
// sample; their sums are held in between.
void OPNX_Emu::stepPcmMix() {
  if (timing.pcmHold != 0) {
    --timing.pcmHold;
    return;
  }
  int32_t left = 0;
  int32_t right = 0;
  if (timing.model == kModelYM2608) {
    for (OPNARhythmVoice& v : rhythm) {
      // A stopped voice that has fallen to 0 stays there: its step would change nothing.
      const int32_t out = v.playing || v.output != 0 ? v.step() : 0;
      if (v.pan & 2) left += out;
      if (v.pan & 1) right += out;
    }
  } else {
    for (int i = 0; i < kAdpcmAChannels; ++i) {
      OPNXAdpcmChannel& a = adpcm[i];
      const int32_t out = a.outputA();
      if (a.pan & 2) left += out;
      if (a.pan & 1) right += out;
    }
    for (int i = 0; i < kAdpcmAChannels; ++i) adpcm[i].advanceA();
  }
  timing.pcmLeft = wrap16(left);
  timing.pcmRight = wrap16(right);
  timing.pcmHold = 2;
}

template <int kStride, int kScale>
void OPNX_Emu::renderPerSample(int32_t* left, int32_t* right, uint64_t n) {
  OPNXChannel& special = channels[specialChannel];
  for (uint64_t i = 0; i < n; ++i) {
    int32_t l = 0;
    int32_t r = 0;
    if (timing.timerARun) {
      timing.timerACount = static_cast<uint16_t>(timing.timerACount + 1);
      if (timing.timerACount & 1024) timing.timerAOverflow = 1;
    }
    // Most samples have no timer A overflow or CSM key to carry out.
    if (timing.timerAOverflow | timing.csmKeyOp1Pending | timing.csmReleaseOp1 | timing.csmReleaseOthers)
      special.runCsmEvents(timing);

    if (channelCount == 3) {
      l += channels[0].computeSampleNoAm() + channels[1].computeSampleNoAm() + ch3Delay;
      ch3Delay = channels[2].computeSample();
    } else if (channelCount == 4 || channelCount == 6) {
      const int last = channelCount - 1;
      for (int c = 0; c <= last; ++c) {
        OPNXChannel& ch = channels[c];
        const int32_t v = c == last ? ch.computeSampleHalfCh6() : ch.computeSampleHalf();
        if (ch.pan & 2) l += v;
        if (ch.pan & 1) r += v;
      }
      stepPcmMix();
      l += timing.pcmLeft;
      r += timing.pcmRight;
    }

    l = clamp16(l);
    r = clamp16(r);
    if (channelCount == 3) {
      left[i * kStride] += kScale * reduceToFloatingConverter(l);
    } else {
      left[i * kStride] += kScale * l;
      right[i * kStride] += kScale * r;
    }
    if (timing.step())
      for (int c = 0; c < channelCount; ++c) channels[c].updateRates(timing.lfoStep, timing.lfoStepPrev);
  }
}

template <class L>
void OPNX_Emu::renderChannelBlocks(int32_t* left, int32_t* right, int n) {
  OPNXTiming copy;
  for (int i = 0; i < kMaxChannels; ++i) {
    const int c = kChannelOrder[i];
    copy = timing;
    OPNXChannel& ch = channels[c];
    if (c == 2 && (timing.timerARun || timing.timerAOverflow || timing.csmKeyOp1Pending ||
                   timing.csmReleaseOp1 || timing.csmReleaseOthers))
      ch.render<ChannelRole::TimerA, ChannelOutput::Full1, L>(copy, timing.timerARun, dacData,
                                                             dacEnable, nullptr, left, right, n);
    else if (c == 5 && dacEnable)
      ch.render<ChannelRole::Dac, ChannelOutput::Full1, L>(copy, timing.timerARun, dacData,
                                                          dacEnable, nullptr, left, right, n);
    else
      ch.render<ChannelRole::General, ChannelOutput::Full1, L>(copy, timing.timerARun, dacData,
                                                              dacEnable, nullptr, left, right, n);
  }
  // Every channel advanced the envelope clock and LFO alike; the third channel's copy
  // also carries timer A and CSM.
  timing = copy;
}

int OPNX_Emu::renderSamples(int32_t** buffers, uint64_t n, uint64_t start) {
  int32_t* left = buffers[0] + start;
  int32_t* right = buffers[1] + start;
  if (timing.model != kModelYM2612) {
    renderPerSample<1, 1>(left, right, n);
    return 0;
  }
  constexpr uint64_t kMaxRun = 1u << 24;  // keeps the renderers' int counts in range
  while (n > 0) {
    const uint64_t run = std::min(n, kMaxRun);
    renderChannelBlocks<BlockLayout>(left, right, static_cast<int>(run));
    left += run;
    right += run;
    n -= run;
  }
  return 0;
}

template <int N>
int OPNX_Emu::renderGrouped(int32_t** buffers, uint64_t fmSamples, uint64_t firstOffset) {
  int32_t* left = buffers[0] + firstOffset;
  int32_t* right = buffers[1] + firstOffset;
  if (timing.model != kModelYM2612) {
    renderPerSample<N, 8>(left, right, fmSamples);
    return 0;
  }
  using Layout = std::conditional_t<N == 9, Slot9Layout, Single21Layout>;
  renderChannelBlocks<Layout>(left, right, static_cast<int>(fmSamples));
  return 0;
}

template int OPNX_Emu::renderGrouped<9>(int32_t**, uint64_t, uint64_t);
template int OPNX_Emu::renderGrouped<21>(int32_t**, uint64_t, uint64_t);

namespace {

// Where the next FM sample falls in a stream of groups of N output positions, or of a
// spacing of the chip's own.
template <int N>
int renderSpread(OPNX_Emu& chip, int32_t** outputs, uint64_t count) {
  if (chip.ownSpacing()) return chip.renderSpreadSpaced<N>(outputs, count);
  uint64_t phase = chip.subsamplePhase;
  if (phase > N - 1) phase = 0;
  const uint64_t skip = phase > 0 ? N - phase : 0;
  chip.subsamplePhase = (count + phase) % N;
  if (count <= skip) return 0;
  return chip.renderGrouped<N>(outputs, (count - skip + N - 1) / N, skip);
}

}  // namespace

namespace {

bool allZero(const int32_t* values, int count) {
  int32_t any = 0;
  for (int i = 0; i < count; ++i) any |= values[i];
  return any == 0;
}

bool sameValues(const int32_t* a, const int32_t* b, int count) {
  int32_t differ = 0;
  for (int i = 0; i < count; ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

// One side of a batch of FM samples, the first falling at next (32.32, from out, the
// batch's first position) and each spacing after the one before: the sample held until
// each new one over the positions before it, then the position the new one starts in,
// which takes the held one by the part of it that comes first (what that part leaves
// below a step carried in fraction). Laid, each run is written in whole lanes, spilling
// over into what comes after it. Else it is added, with kBoth to other too, in whole
// lanes where they end inside room, the positions from out to the piece's end.
template <int N, bool kLaid, bool kBoth, int kBatch>
[[gnu::always_inline]] inline void spreadSide(const int32_t* fm, int due, uint64_t next, uint64_t spacing,
                                              int32_t* out, int32_t* other, uint64_t room, int32_t& held,
                                              int32_t& carry, uint32_t& fraction) {
  using Shares = sample_shares::NthShares<N>;
  constexpr int kBits = TickLength::kFractionBits;
  // The held value of run k; run 0 holds what the batch before left.
  int32_t wholes[kBatch + 1];
  int32_t overs[kBatch + 1];
  const typename Shares::Split before = Shares::splitOf(held);
  wholes[0] = before.whole;
  overs[0] = before.over;
  Shares::splitEach(fm, due, wholes + 1, overs + 1);
  uint64_t run = 0;
  for (int k = 0; k < due; ++k, next += spacing) {
    const uint64_t start = next >> kBits;
    const int32_t boundary =
        fm[k] + sample_shares::shareCarried(held - fm[k], static_cast<uint32_t>(next), fraction);
    const typename Shares::Split split{wholes[k], overs[k]};
    if constexpr (kLaid) {
      Shares::layRun(out + run, start - run, split, carry);
      out[start] = Shares::take(boundary, carry);
    } else {
      if (start + Shares::kLanes <= room) {
        Shares::template addRunInLanes<kBoth>(out + run, other + run, start - run, split, carry);
      } else {
        Shares::template addRun<kBoth>(out + run, other + run, start - run, split, carry);
      }
      const int32_t share = Shares::take(boundary, carry);
      out[start] += share;
      if constexpr (kBoth) other[start] += share;
    }
    held = fm[k];
    run = start + 1;
  }
}

}  // namespace

// Built wide too: most of its work is runs of a held sample.
template <int N>
KORVIX_WIDE_VECTORS int OPNX_Emu::renderSpreadSpaced(int32_t** outputs, uint64_t count) {
  constexpr int kBits = TickLength::kFractionBits;
  using Shares = sample_shares::NthShares<N>;
  // The chip's DAC holds each FM sample until the next, whenever that comes. At the
  // console's division one position in N carries a sample, times 8, so a held sample
  // gives each position it covers an Nth of that: the level stays the division's at any
  // spacing, and no image of the chip's rate comes stronger than holding leaves it.
  int32_t* __restrict left = outputs[0];
  int32_t* __restrict right = outputs[1];
  const uint64_t spacing = spacing_.fixed;
  uint64_t next = spreadNext;
  int32_t heldLeft = spreadHeldLeft;
  int32_t heldRight = spreadHeldRight;
  int32_t carryLeft = spreadCarryLeft;
  int32_t carryRight = spreadCarryRight;
  uint32_t fractionLeft = spreadFractionLeft;
  uint32_t fractionRight = spreadFractionRight;
  constexpr uint64_t kPiece = uint64_t{1} << 24;  // keeps 32.32 positions in range
  constexpr int kBatch = 32;                      // FM samples computed at a time
  int32_t fmLeft[kBatch];
  int32_t fmRight[kBatch];
  // A batch of short runs is laid out here in whole lanes, then added: a run's last lane
  // spills into the next one's place, which that one writes over.
  constexpr uint64_t kLaidRoom = kBatch * (Shares::kLongestLaid + 1) + Shares::kLanes;
  int32_t laidLeft[kLaidRoom];
  int32_t laidRight[kLaidRoom];
  const bool laid = spacing <= (Shares::kLongestLaid - 1) << kBits;
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min(count - done, kPiece);
    const uint64_t end = n << kBits;
    int32_t* pieceLeft = left + done;
    int32_t* pieceRight = right + done;
    uint64_t from = 0;  // the first position not yet given the held sample
    while (next < end) {
      const int due = static_cast<int>(std::min<uint64_t>((end - next + spacing - 1) / spacing, kBatch));
      std::fill_n(fmLeft, due, 0);
      std::fill_n(fmRight, due, 0);
      renderPerSample<1, 8>(fmLeft, fmRight, static_cast<uint64_t>(due));
      const uint64_t after = ((next + uint64_t(due - 1) * spacing) >> kBits) + 1;
      const uint64_t at = next - (from << kBits);  // from the batch's first position
      // A silent batch adds nothing and leaves the carries and fractions as they are.
      const bool heard = heldLeft != 0 || heldRight != 0 || !allZero(fmLeft, due) || !allZero(fmRight, due);
      // Both sides alike stay alike: their shares are worked out once.
      const bool alike = heard && heldLeft == heldRight && carryLeft == carryRight &&
                         fractionLeft == fractionRight && sameValues(fmLeft, fmRight, due);
      int32_t* batchLeft = pieceLeft + from;
      int32_t* batchRight = pieceRight + from;
      if (alike && !laid) {
        spreadSide<N, false, true, kBatch>(fmLeft, due, at, spacing, batchLeft, batchRight, n - from, heldLeft,
                                           carryLeft, fractionLeft);
      } else if (heard && !laid) {
        spreadSide<N, false, false, kBatch>(fmLeft, due, at, spacing, batchLeft, batchLeft, n - from, heldLeft,
                                            carryLeft, fractionLeft);
        spreadSide<N, false, false, kBatch>(fmRight, due, at, spacing, batchRight, batchRight, n - from, heldRight,
                                            carryRight, fractionRight);
      } else if (alike) {
        spreadSide<N, true, false, kBatch>(fmLeft, due, at, spacing, laidLeft, nullptr, 0, heldLeft, carryLeft,
                                           fractionLeft);
        sample_shares::addToBoth(batchLeft, batchRight, after - from, laidLeft);
      } else if (heard) {
        spreadSide<N, true, false, kBatch>(fmLeft, due, at, spacing, laidLeft, nullptr, 0, heldLeft, carryLeft,
                                           fractionLeft);
        spreadSide<N, true, false, kBatch>(fmRight, due, at, spacing, laidRight, nullptr, 0, heldRight, carryRight,
                                           fractionRight);
        sample_shares::addValues(batchLeft, after - from, laidLeft);
        sample_shares::addValues(batchRight, after - from, laidRight);
      }
      if (alike) {
        heldRight = heldLeft;
        carryRight = carryLeft;
        fractionRight = fractionLeft;
      }
      next += uint64_t(due) * spacing;
      from = after;
    }
    // (A held 0 adds nothing and leaves the carry as it is.) Both sides alike are added
    // at once.
    if (heldLeft != 0 && heldLeft == heldRight && carryLeft == carryRight) {
      Shares::template addRun<true>(pieceLeft + from, pieceRight + from, n - from, Shares::splitOf(heldLeft),
                                    carryLeft);
      carryRight = carryLeft;
    } else {
      if (heldLeft != 0)
        Shares::template addRun<false>(pieceLeft + from, nullptr, n - from, Shares::splitOf(heldLeft), carryLeft);
      if (heldRight != 0)
        Shares::template addRun<false>(pieceRight + from, nullptr, n - from, Shares::splitOf(heldRight), carryRight);
    }
    next -= end;
    done += n;
  }
  spreadNext = next;
  spreadHeldLeft = heldLeft;
  spreadHeldRight = heldRight;
  spreadCarryLeft = carryLeft;
  spreadCarryRight = carryRight;
  spreadFractionLeft = fractionLeft;
  spreadFractionRight = fractionRight;
  return 0;
}

template int OPNX_Emu::renderSpreadSpaced<9>(int32_t**, uint64_t);
template int OPNX_Emu::renderSpreadSpaced<21>(int32_t**, uint64_t);

int OPNX_Emu::renderSpread9(int32_t** outputs, uint64_t count) {
  return renderSpread<9>(*this, outputs, count);
}

int OPNX_Emu::renderSpread21(int32_t** outputs, uint64_t count) {
  return renderSpread<21>(*this, outputs, count);
}
