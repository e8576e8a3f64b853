#pragma once
// One four-operator FM channel: frequencies, connection algorithm, feedback, the
// one-sample memories of the modulation network, per-sample synthesis and the block
// steps and role renderers that compute it in chunks. The synthesis and renderers run
// on the audio thread; updateRates also runs for register writes on the control side;
// the emulator's owner never lets the two overlap.
#include <cstdint>

#include "chips/OPNXOperator.h"
#include "chips/OPNXTiming.h"

// Chunk length of the block renderers: small enough that the scratch stays on the stack.
inline constexpr int kChannelChunk = 128;

// What a role renderer adds per FM sample.
enum class ChannelOutput {
  Curve,   // 9-bit quantised sample through a 512-entry DAC curve
  Linear,  // 9-bit quantised sample, linear: 64 x (v >> 4)
  Full4,   // full resolution, 4 x v
  Full1,   // full resolution, v
};

// Where FM sample k of a renderer call goes: entries Stride x k (and the next one when
// Width is 2) relative to the channel's output pointers.
template <int Stride, int Width>
struct SlotLayout {
  static constexpr int stride = Stride;
  static constexpr int width = Width;
};
using BlockLayout = SlotLayout<1, 1>;        // consecutive samples
using Slot21Layout = SlotLayout<21, 2>;      // two adjacent internal samples per group of 21
using Slot9Layout = SlotLayout<9, 1>;        // one internal sample per group of 9
using PerChannelLayout = SlotLayout<6, 1>;   // one entry per channel and FM sample
using Single21Layout = SlotLayout<21, 1>;    // one internal sample per group of 21

enum class ChannelRole { General, Dac, TimerA };

struct OPNXChannel {
  // Index 3 is the channel's own frequency; 0-2 the special-mode frequencies of
  // storage slots 0-2.
  uint16_t fnum[4] = {};
  uint8_t block[4] = {};
  uint8_t specialMode = 0;
  // Storage order by register slot: S1, S3, S2, S4.
  OPNXOperator operators[4];
  uint8_t algorithm = 0;
  uint8_t panReg = 3;  // bit 1 left, bit 0 right
  uint8_t pan = 3;     // panReg, or 0 while muted
  uint8_t muted = 0;
  uint8_t ams = 0;
  uint8_t pms = 0;
  int32_t op1Out = 0;
  int32_t op1OutPrev = 0;
  int32_t op1Delay1 = 0;
  int32_t op1Delay2 = 0;
  int32_t op2Delay = 0;
  int32_t lastOutput = 0;
  uint8_t fb = 0;
  OPNXTiming* timing = nullptr;  // the chip's record; set for every channel in use

  bool operator==(const OPNXChannel&) const = default;

  // Recomputes key codes, phase increments and effective rates of the four operators
  // at LFO positions lfoStep (storage slot 0) and lfoStepPrev (the others).
  void updateRates(uint8_t lfoStep, uint8_t lfoStepPrev);

  // Per-sample synthesis: advances the channel by one sample (reading the envelope
  // clock and AM of *timing) and returns its output.
  int32_t computeSample();           // sum of the carriers
  int32_t computeSampleHalf();       // sum of the halved carriers
  int32_t computeSampleHalfCh6();    // as Half, algorithm 7 takes S1 of the previous sample
  int32_t computeSampleNoAm();       // full scale, no AM, deferred phase resets (3-channel chip)

  // No operator sounds and the modulation memories are clear: until the next key-on
  // only the phases move, and a render may skip the rest.
  bool isSilent() const;
  // Adds nothing until the next key-on, though a release may still be stepping: every
  // operator released past the level any phase sounds at, and the memories clear.
  bool staysSilent() const;

  // Block steps over m <= kChannelChunk samples: total attenuation and 10-bit phase of
  // the four operators per sample, then one output per sample.
  void computeEnvelopesAndPhases(uint16_t egCounter, int32_t amCurrent, int32_t amPrevious,
                                 int32_t (*attenuations)[4], int32_t (*phases)[4], int m);
  void computeOutputs(const int32_t (*attenuations)[4], int32_t (*phases)[4], int32_t* out, int m);
  // As computeOutputs, with the carriers summed at the 9-bit DAC's resolution.
  void computeOutputsQuantised(const int32_t (*attenuations)[4], int32_t (*phases)[4],
                               int32_t* out, int m);

  // Renders n FM samples of this channel in role R, adding them through output stage O
  // in layout L to left and right (each already on the channel's first slot). Advances
  // the channel and the timing copy (envelope clock, LFO; timer A and CSM in the
  // timer-A role). Only the DAC role reads dacData, only the timer-A role timerARun,
  // only the curve stage dacCurve (512 entries). Audio thread.
  template <ChannelRole R, ChannelOutput O, class L>
  void render(OPNXTiming& timing, uint8_t timerARun, uint8_t dacData, uint8_t dacEnable,
              const int16_t* dacCurve, int32_t* left, int32_t* right, int n);

  // Timer A's CSM key sequence on this channel's operators: keys S3, S2, S4 on the
  // sample after an overflow, releases them the sample after, and keys S1 on for the
  // overflow sample; also reloads timer A on an overflow.
  void runCsmEvents(OPNXTiming& t);

  // The role renderers by the names the render paths use.
  void renderBlock(OPNXTiming& t, uint8_t timerRunning, uint8_t dacByte, uint8_t dacOn,
                   int32_t* left, int32_t* right, int n);
  void renderBlockDac(OPNXTiming& t, uint8_t timerRunning, uint8_t dacByte, uint8_t dacOn,
                      int32_t* left, int32_t* right, int n);
  void renderBlockTimerA(OPNXTiming& t, uint8_t timerRunning, uint8_t dacByte, uint8_t dacOn,
                         int32_t* left, int32_t* right, int n);
  template <ChannelOutput O, class L>
  void renderQuantised(OPNXTiming& t, uint8_t timerARun, uint8_t dacData, uint8_t dacEnable,
                       const int16_t* dacCurve, int32_t* left, int32_t* right, int n) {
    render<ChannelRole::General, O, L>(t, timerARun, dacData, dacEnable, dacCurve, left, right, n);
  }
  template <ChannelOutput O, class L>
  void renderQuantisedDac(OPNXTiming& t, uint8_t timerARun, uint8_t dacData, uint8_t dacEnable,
                          const int16_t* dacCurve, int32_t* left, int32_t* right, int n) {
    render<ChannelRole::Dac, O, L>(t, timerARun, dacData, dacEnable, dacCurve, left, right, n);
  }
  template <ChannelOutput O, class L>
  void renderQuantisedTimerA(OPNXTiming& t, uint8_t timerARun, uint8_t dacData, uint8_t dacEnable,
                             const int16_t* dacCurve, int32_t* left, int32_t* right, int n) {
    render<ChannelRole::TimerA, O, L>(t, timerARun, dacData, dacEnable, dacCurve, left, right, n);
  }

 private:
  template <int kForm>
  int32_t computeSampleAs();
  void operatorsForSample(uint16_t egCounter, int32_t amCurrent, int32_t amPrevious,
                          int32_t* attenuations, int32_t* phases);
  template <bool kQuantised>
  void computeOutputsAs(const int32_t (*attenuations)[4], int32_t (*phases)[4], int32_t* out,
                        int m);
  int32_t feedbackAndS1(int32_t phase, int32_t attenuation);
  // Timer A counting and the CSM key sequence for the next chunk; returns its length.
  int timerAChunk(OPNXTiming& t, uint8_t timerARun, int left);
  void keyByCsm(OPNXOperator& op, uint8_t on);
  // Advances phases, envelope clock and LFO by n samples without computing sound.
  void idle(OPNXTiming& t, int n);
  // Advances the timing copy's LFO by n samples (at most one change, at the last sample,
  // unless n spans several chunks) and recomputes the rates it moved.
  void advanceLfo(OPNXTiming& t, int n);
  // The rates depend on the LFO only through the vibrato, which reads positions >> 2.
  bool lfoMovesVibrato(uint8_t stepBefore, uint8_t prevBefore, uint8_t step,
                       uint8_t prev) const {
    return pms != 0 && ((stepBefore ^ step) >> 2 != 0 || (prevBefore ^ prev) >> 2 != 0);
  }
};
