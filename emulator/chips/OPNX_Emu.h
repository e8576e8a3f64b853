#pragma once
// The register-level emulator of the OPN family of FM chips, computed at the chip's
// native rate (clock / divider) in integer arithmetic in the logarithmic domain.
// Models: 0 YM2203C, 1 YM2608 (with its six rhythm voices), 2 YM2610, 3 YM2610B,
// 4 YM2612 (see OPN2_Emu). All calls on one object are serialised by its owner;
// render calls come from the audio thread, everything else from the control side.
#include <cstdint>

#include "chips/ChipEmu.h"
#include "chips/OPNARhythm.h"
#include "chips/OPNXAdpcm.h"
#include "chips/OPNXChannel.h"
#include "chips/OPNXTiming.h"
#include "chips/TickLength.h"

enum OPNXModel : int {
  kModelYM2203 = 0,
  kModelYM2608 = 1,
  kModelYM2610 = 2,
  kModelYM2610B = 3,
  kModelYM2612 = 4,
};

// dacMode values of the console render paths.
enum OPNXDacMode : int {
  kDacCurve = 0,      // 9-bit quantised through the profile's 512-entry DAC curve
  kDacLinear = 1,     // 9-bit quantised, linear
  kDacFullRes = 2,    // full resolution, 4 x the channel output
};

// The YM2203's floating-point output converter: the larger the magnitude, the more low
// bits are cleared (none within -512..511, up to 6 beyond -16384..16383).
int32_t reduceToFloatingConverter(int32_t v);

class OPNX_Emu : public ChipEmu {
 public:
  static constexpr int kMaxChannels = 6;
  // Channel order of every per-channel render path: the third channel, which carries
  // timer A and CSM, comes last so its timing copy is the one kept.
  static constexpr int kChannelOrder[kMaxChannels] = {0, 1, 3, 4, 5, 2};

  // model 0-4; other values build a chip without channels or register wiring.
  explicit OPNX_Emu(int model);
  ~OPNX_Emu() override;
  OPNX_Emu(const OPNX_Emu&) = delete;
  OPNX_Emu& operator=(const OPNX_Emu&) = delete;

  // ChipEmu. init hooks the YM2608's rhythm voices up to the process-wide samples from
  // the folder of dataPath; it always returns 1. Control side.
  int init(uint64_t maxSamplesPerBlock, const char* dataPath, uint32_t version) override;
  void reset() override;
  // Every key off, every envelope at rest and silent, and what the channels and the
  // console paths hold of earlier samples cleared; the other registers, the timers and
  // the LFO stay, so the next key-on sounds as on a fresh chip with the same registers.
  // Audio thread, between renders.
  void silence();
  const ChipDescription* getDescription() const override { return &description; }
  // port 0 or 1 (bit 0 is used); low 8 bits of reg and value. Control side.
  void writeRegister(uint32_t reg, uint32_t value, uint64_t port) override;
  // Index 0-5: mute (value > 0) or unmute channel index. Control side.
  void setParameter(uint64_t index, float value) override;
  // Adds count chip-rate samples to outputs[0] (left) and outputs[1] (right). Audio thread.
  int render(int32_t** outputs, uint64_t count) override;
  // Until the next register write a render adds nothing: the DAC off or adding nothing,
  // timer A unable to key channel 3, every channel silent with nothing of it held, no
  // sample voice playing where it is heard and none of their sums held. The DAC counts
  // as render sounds it, at full resolution.
  bool atRest() const override;
  // As atRest, with the DAC as the console paths sound it through dacCurve and dacMode
  // (see renderConsole). Audio thread.
  bool atRestOnConsole(const int16_t* dacCurve, int dacMode) const;

  // Sample memory of the ADPCM-A channels (which 0) or the ADPCM-B channel (which 1);
  // the memory stays the caller's. False for another which or length above 2^30.
  bool setSampleRom(int which, const uint8_t* data, uint64_t length);

  // Adds n chip-rate samples at positions start .. start + n - 1 of both buffers.
  // Audio thread.
  int renderSamples(int32_t** buffers, uint64_t n, uint64_t start);

  // Console samples per FM sample on the console paths for a chip that runs at a clock
  // of its own (a music file's); clearConsoleSpacing returns to the paths' own 9 or 21.
  // Either restarts the console render state. Control side.
  void setConsoleSpacing(TickLength spacing);
  void clearConsoleSpacing();
  bool ownSpacing() const { return ownSpacing_; }
  TickLength consoleSpacing() const { return spacing_; }

  // The OPNA's paths at a console rate 9 or 21 times the FM rate: one FM sample, times 8,
  // at every 9th or 21st output position, continuing across calls. With a spacing of its
  // own each sample is held from where it falls until the next, an Nth of it on every
  // position (the position it falls in shared with the sample before by the part each
  // covers), so the level is the division's.
  // Audio thread.
  int renderSpread9(int32_t** outputs, uint64_t count);
  int renderSpread21(int32_t** outputs, uint64_t count);
  // Either of them (N = 9 or 21) with a spacing of its own.
  template <int N>
  int renderSpreadSpaced(int32_t** outputs, uint64_t count);
  // fmSamples FM samples, sample k added at internal sample firstOffset + k x N.
  template <int N>
  int renderGrouped(int32_t** buffers, uint64_t fmSamples, uint64_t firstOffset);

  // The YM2612's console paths: count internal samples, groups of N = 21 or 9 in which
  // each channel sounds only in its own slots; dacMode 0 reads dacCurve (512 entries,
  // index = 9-bit signed sample + 256), 1 quantises linearly, 2 is full resolution
  // (other values: full resolution at scale 1). With a spacing of its own a group lasts
  // that many internal samples, its slots stretched or shortened alike. Audio thread.
  template <int N>
  int renderConsole(int32_t** buffers, uint64_t count, const int16_t* dacCurve, int dacMode);
  template <int N>
  int renderConsoleSpaced(int32_t** buffers, uint64_t count, const int16_t* dacCurve, int dacMode);
  // groups whole groups of all six channels straight into left and right.
  template <int N>
  void renderChannelGroups(uint8_t timerARun, uint8_t dacEnable, const int16_t* dacCurve,
                           int dacMode, int32_t* left, int32_t* right, int groups);
  // n FM samples of every channel into per-channel arrays (entry 6k + channel).
  void renderChannelSample(uint8_t timerARun, uint8_t dacEnable, const int16_t* dacCurve,
                           int dacMode, int32_t* left, int32_t* right, int n);

  void updateChannelRates(OPNXChannel& channel, uint8_t lfoStep, uint8_t lfoStepPrev) {
    channel.updateRates(lfoStep, lfoStepPrev);
  }

  // ---- State (public so that owners and tests can inspect it) ----
  ChipDescription description;
  OPNARhythmVoice rhythm[kRhythmVoices];
  OPNXChannel channels[kMaxChannels];
  int32_t channelMap[2][4];  // channel addressed by (port, register & 3); -1 for none
  int32_t specialChannel = 2;
  uint8_t lastModeWrite = 0;
  uint8_t fnumLatch = 0;
  uint8_t specialFnumLatch = 0;
  int32_t ch3Delay = 0;
  uint8_t dacData = 0;
  uint8_t dacEnable = 0;
  OPNXAdpcmChannel adpcm[kAdpcmAChannels + 1];
  uint8_t channelCount = 0;
  uint64_t subsamplePhase = 0;
  OPNXTiming timing;
  // Console render state: position in the current group and each channel's output for
  // the FM sample of that group, so that a group cut by the end of a call is finished
  // by the next.
  uint64_t slotPhase = 0;
  int32_t heldLeft[kMaxChannels] = {};
  int32_t heldRight[kMaxChannels] = {};
  // With a spacing of its own: where the group of the held values began, counted from
  // the start of the next call (32.32 internal samples, at most one spacing back), and
  // the next of its channels' pulses (in slot order) to lay out, kMaxChannels when all
  // were; where the OPNA's next FM sample falls from the start of the next call, the
  // sample held until then (times 8, as the division adds it), the Nths of it that the
  // positions given it so far left over, and what the parts of samples that started
  // within a position left below a step.
  int64_t spacedGroupAt = 0;
  int spacedPulse = kMaxChannels;
  uint64_t spreadNext = 0;
  int32_t spreadHeldLeft = 0;
  int32_t spreadHeldRight = 0;
  int32_t spreadCarryLeft = 0;
  int32_t spreadCarryRight = 0;
  uint32_t spreadFractionLeft = 0;
  uint32_t spreadFractionRight = 0;
  static constexpr uint64_t kSpacedChunk = 64;
  int32_t spacedLeft[kMaxChannels * kSpacedChunk] = {};
  int32_t spacedRight[kMaxChannels * kSpacedChunk] = {};

 private:
  using Handler = void (OPNX_Emu::*)(uint8_t reg, uint8_t value, uint8_t port);
  Handler handlers[2][256];
  TickLength spacing_;
  bool ownSpacing_ = false;

  void restartConsoleState();
  // atRest with the DAC adding dacLevel to every sample while it is on.
  bool restsWith(int32_t dacLevel) const;

  void wireRegisters(int model);
  void wireChannelRegisters(int port, bool withPan, bool slot0);
  OPNXChannel* channelAt(uint8_t port, uint8_t slot);
  void recompute(OPNXChannel& channel) {
    channel.updateRates(timing.lfoStep, timing.lfoStepPrev);
  }

  // Register handlers.
  void ignoreWrite(uint8_t, uint8_t, uint8_t) {}
  void writeLfo(uint8_t reg, uint8_t value, uint8_t port);
  void writeTimerAHigh(uint8_t reg, uint8_t value, uint8_t port);
  void writeTimerALow(uint8_t reg, uint8_t value, uint8_t port);
  void writeMode(uint8_t reg, uint8_t value, uint8_t port);
  void writeKey(uint8_t reg, uint8_t value, uint8_t port);
  void writeDacData(uint8_t reg, uint8_t value, uint8_t port);
  void writeDacEnable(uint8_t reg, uint8_t value, uint8_t port);
  void writeDetuneMultiple(uint8_t reg, uint8_t value, uint8_t port);
  void writeTotalLevel(uint8_t reg, uint8_t value, uint8_t port);
  void writeKeyScaleAttack(uint8_t reg, uint8_t value, uint8_t port);
  void writeAmDecay(uint8_t reg, uint8_t value, uint8_t port);
  void writeSustainRate(uint8_t reg, uint8_t value, uint8_t port);
  void writeSustainRelease(uint8_t reg, uint8_t value, uint8_t port);
  void writeSsgEg(uint8_t reg, uint8_t value, uint8_t port);
  void writeFnumLow(uint8_t reg, uint8_t value, uint8_t port);
  void writeFnumLatch(uint8_t reg, uint8_t value, uint8_t port);
  void writeSpecialFnumLow(uint8_t reg, uint8_t value, uint8_t port);
  void writeSpecialFnumLatch(uint8_t reg, uint8_t value, uint8_t port);
  void writeFeedbackAlgorithm(uint8_t reg, uint8_t value, uint8_t port);
  void writePanSensitivity(uint8_t reg, uint8_t value, uint8_t port);
  void writeRhythmKey(uint8_t reg, uint8_t value, uint8_t port);
  void writeRhythmTotalLevel(uint8_t reg, uint8_t value, uint8_t port);
  void writeRhythmLevelPan(uint8_t reg, uint8_t value, uint8_t port);
  void writeAdpcmAKey(uint8_t reg, uint8_t value, uint8_t port);
  void writeAdpcmATotalLevel(uint8_t reg, uint8_t value, uint8_t port);
  void writeAdpcmALevelPan(uint8_t reg, uint8_t value, uint8_t port);
  void writeAdpcmAAddress(uint8_t reg, uint8_t value, uint8_t port);

  // Render helpers.
  template <int kStride, int kScale>
  void renderPerSample(int32_t* left, int32_t* right, uint64_t n);
  template <class L>
  void renderChannelBlocks(int32_t* left, int32_t* right, int n);
  template <class L>
  void dispatchChannels(uint8_t timerARun, uint8_t dacEnable, const int16_t* dacCurve, int dacMode,
                        int32_t* left, int32_t* right, const int* firstSlot, int n);
  void stepPcmMix();
};

// The YM2612 (model 4) with its own reset, which also restores both pan bits of every
// channel and clears the console render state.
class OPN2_Emu : public OPNX_Emu {
 public:
  OPN2_Emu() : OPNX_Emu(kModelYM2612) {}
  void reset() override;
  // The console paths, groups of 21 or 9 internal samples. Audio thread.
  int renderConsole21(int32_t** outputs, uint64_t count, const int16_t* dacCurve, int dacMode) {
    return renderConsole<21>(outputs, count, dacCurve, dacMode);
  }
  int renderConsole9(int32_t** outputs, uint64_t count, const int16_t* dacCurve, int dacMode) {
    return renderConsole<9>(outputs, count, dacCurve, dacMode);
  }
};
