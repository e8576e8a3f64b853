// Construction by model, the ChipEmu operations, reset and the YM2612's own reset.
#include "chips/OPNX_Emu.h"

#include <algorithm>
#include <cstring>

#include "chips/OPNXTables.h"

namespace {

// channelMap maps (port, register & 3) to a channel index, or -1 when that slot has none, and
// defaultClock indexes clocks.
struct ModelInfo {
  const char* chipName;
  const char* familyName;
  int channels;
  int clockDivider;
  std::vector<double> clocks;
  int defaultClock;
  int32_t channelMap[2][4];
};

// model must be 0-4; the constructor checks the range before it calls this.
const ModelInfo& modelInfo(int model) {
  static const ModelInfo kModels[5] = {
      {"YM2203C", "OPN", 3, 72, {1500000, 3000000, 3579545, 4000000}, 2,
       {{0, 1, 2, -1}, {-1, -1, -1, -1}}},
      {"YM2608", "OPNA", 6, 144, {8000000}, 0, {{0, 1, 2, -1}, {3, 4, 5, -1}}},
      {"YM2610", "OPNB", 4, 144, {8000000}, 0, {{-1, 0, 1, -1}, {-1, 2, 3, -1}}},
      {"YM2610B", "OPNB2", 6, 144, {8000000}, 0, {{0, 1, 2, -1}, {3, 4, 5, -1}}},
      {"YM2612", "OPN2", 6, 144, {7670454, 7600489, 7680000, 8000000}, 0,
       {{0, 1, 2, -1}, {3, 4, 5, -1}}},
  };
  return kModels[model];
}

// strncpy leaves the buffer unterminated when from holds 31 or more characters, so the last byte
// is set by hand.
void copyName(char (&to)[32], const char* from) {
  std::strncpy(to, from, sizeof to - 1);
  to[sizeof to - 1] = 0;
}

// Clears every register and feedback memory but keeps muted and panReg, so a muted channel stays
// silent and an unmuted one gets its written pan back. The envelope is left released at the
// maximum attenuation 1023.
void clearChannel(OPNXChannel& ch) {
  ch.specialMode = ch.fb = ch.algorithm = ch.ams = ch.pms = 0;
  for (int j = 0; j < 4; ++j) {
    ch.fnum[j] = 0;
    ch.block[j] = 0;
  }
  ch.op1Out = ch.op1OutPrev = ch.op1Delay1 = ch.op1Delay2 = ch.op2Delay = ch.lastOutput = 0;
  ch.pan = ch.muted ? 0 : ch.panReg;
  for (OPNXOperator& op : ch.operators) {
    op.dt = op.mul = op.tl = op.ks = op.ar = op.amOn = op.d1r = op.d2r = op.sl = op.rr = 0;
    op.keyCode = op.keyReg = op.keyCsm = 0;
    op.phase = op.phaseInc = 0;
    op.phaseKeyLast = op.phaseResetPending = 0;
    op.keyOn = op.ssgInverted = 0;
    op.arEff = op.d1rEff = op.d2rEff = op.rrEff = 0;
    op.slAtt = 0;
    op.ssgMode = 0;
    op.egState = kEgSustainRelease;
    op.attenuation = 1023;
  }
}

}  // namespace

// The defaults come first so that a model outside 0-4 still gives a usable object, with only the
// timer, mode and key handlers wired.
OPNX_Emu::OPNX_Emu(int model) {
  description.kind = 1;
  description.outputCount = 1;
  description.clockDivider = 1;
  for (float& gain : description.outputGains) gain = 1.0f / 256.0f;
  std::memset(channelMap, 0, sizeof channelMap);
  timing.egCounter = 4;
  timing.model = model;
  buildOperatorTables();
  // Overrides the first gain of the loop above; the other outputs keep 1/256.
  description.outputGains[0] = 1.0f / 131071.0f;
  for (auto& port : handlers)
    for (Handler& h : port) h = &OPNX_Emu::ignoreWrite;
  handlers[0][0x24] = &OPNX_Emu::writeTimerAHigh;
  handlers[0][0x25] = &OPNX_Emu::writeTimerALow;
  handlers[0][0x27] = &OPNX_Emu::writeMode;
  handlers[0][0x28] = &OPNX_Emu::writeKey;
  // Such a chip keeps channelCount 0, one output and an all-zero channelMap.
  if (model < kModelYM2203 || model > kModelYM2612) return;

  const ModelInfo& info = modelInfo(model);
  copyName(description.chipName, info.chipName);
  copyName(description.familyName, info.familyName);
  description.outputCount = 2;
  description.clocks = info.clocks;
  description.clockDivider = info.clockDivider;
  description.defaultClock = info.defaultClock;
  channelCount = static_cast<uint8_t>(info.channels);
  for (int c = 0; c < channelCount; ++c) {
    for (int k = 0; k < 4; ++k) {
      OPNXOperator& op = channels[c].operators[k];
      op.egSlot = k == 0 ? 0 : 1;
      op.egOffset = 0;
      // The YM2612 keys on with one sample less delay than the other models, 1 and 0 against 2 and
      // 1.
      op.keyDelayInstant = model == kModelYM2612 ? 1 : 2;
      op.keyDelay = model == kModelYM2612 ? 0 : 1;
    }
  }
  wireRegisters(model);
  if (model >= kModelYM2608 && model <= kModelYM2610B)
    for (int i = 0; i < kAdpcmAChannels; ++i) adpcm[i].isAdpcmA = 1;
  std::memcpy(channelMap, info.channelMap, sizeof channelMap);
  // Every channel points to this object's timing record. The class cannot be copied, so these
  // pointers cannot be left aiming at another chip.
  for (int c = 0; c < channelCount; ++c) channels[c].timing = &timing;
}

OPNX_Emu::~OPNX_Emu() = default;

// Only the YM2608 given a dataPath hooks up rhythm samples; voice i takes entry i of the returned
// array.
int OPNX_Emu::init(uint64_t, const char* dataPath, uint32_t) {
  if (timing.model == kModelYM2608 && dataPath) {
    const std::vector<int16_t>* samples = loadRhythmSamples(dataPath);
    for (int i = 0; i < kRhythmVoices; ++i) rhythm[i].sample = &samples[i];
  }
  return 1;
}

// The timing record is rebuilt from its defaults, keeping only the model and the envelope clock
// start of 4.
void OPNX_Emu::reset() {
  lastModeWrite = fnumLatch = specialFnumLatch = 0;
  ch3Delay = 0;
  dacData = dacEnable = 0;
  const int32_t model = timing.model;
  timing = OPNXTiming{};
  timing.model = model;
  timing.egCounter = 4;
  for (int c = 0; c < channelCount; ++c) clearChannel(channels[c]);
  restartConsoleState();
  // Models 1-3 stop their sample channels and end here, so only the YM2203 and YM2612 go on.
  if (model >= kModelYM2608 && model <= kModelYM2610B) {
    for (OPNXAdpcmChannel& a : adpcm) a.playing = 0;
    return;
  }
  if (model == kModelYM2612) {
    // Walks all kMaxChannels, not just channelCount, then sets both pan bits and recomputes the
    // rates from the fresh LFO position.
    for (OPNXChannel& ch : channels) {
      clearChannel(ch);
      ch.panReg = 3;
      if (!ch.muted) ch.pan = 3;
      ch.updateRates(timing.lfoStep, timing.lfoStepPrev);
    }
  }
}

void OPNX_Emu::silence() {
  for (int c = 0; c < channelCount; ++c) {
    OPNXChannel& ch = channels[c];
    ch.op1Out = ch.op1OutPrev = ch.op1Delay1 = ch.op1Delay2 = ch.op2Delay = ch.lastOutput = 0;
    for (OPNXOperator& op : ch.operators) {
      op.keyReg = op.keyCsm = op.keyOn = op.phaseKeyLast = 0;
      op.egState = kEgSustainRelease;
      op.attenuation = 1023;
      op.ssgInverted = op.ssgOutInvert = op.tlFolded = 0;
    }
  }
  timing.csmKeyOp1Pending = timing.csmReleaseOp1 = timing.csmReleaseOthers = 0;
  for (OPNXAdpcmChannel& a : adpcm) a.playing = 0;
  for (OPNARhythmVoice& voice : rhythm) {
    voice.playing = 0;
    voice.output = 0;
  }
  std::fill(std::begin(heldLeft), std::end(heldLeft), 0);
  std::fill(std::begin(heldRight), std::end(heldRight), 0);
  std::fill(std::begin(spacedLeft), std::end(spacedLeft), 0);
  std::fill(std::begin(spacedRight), std::end(spacedRight), 0);
  spreadHeldLeft = spreadHeldRight = 0;
  spreadCarryLeft = spreadCarryRight = 0;
  spreadFractionLeft = spreadFractionRight = 0;
}

// A group start one spacing back means the first group begins with the next call. spacedPulse at
// kMaxChannels marks that no pulses are pending.
void OPNX_Emu::restartConsoleState() {
  subsamplePhase = 0;
  slotPhase = 0;
  // The first group begins with the next call.
  spacedGroupAt = -static_cast<int64_t>(spacing_.fixed);
  spacedPulse = kMaxChannels;
  spreadNext = 0;
  spreadHeldLeft = spreadHeldRight = 0;
  spreadCarryLeft = spreadCarryRight = 0;
  spreadFractionLeft = spreadFractionRight = 0;
  for (int c = 0; c < kMaxChannels; ++c) heldLeft[c] = heldRight[c] = 0;
}

void OPNX_Emu::setConsoleSpacing(TickLength spacing) {
  spacing_ = spacing;
  ownSpacing_ = true;
  restartConsoleState();
}

void OPNX_Emu::clearConsoleSpacing() {
  spacing_ = TickLength{};
  ownSpacing_ = false;
  restartConsoleState();
}

// The base reset already restarted the console state; these lines clear the group position and
// held outputs once more.
void OPN2_Emu::reset() {
  OPNX_Emu::reset();
  slotPhase = 0;
  for (int c = 0; c < kMaxChannels; ++c) heldLeft[c] = heldRight[c] = 0;
}

// handlers is filled with ignoreWrite for every slot, so any reg and port dispatches to some
// handler.
void OPNX_Emu::writeRegister(uint32_t reg, uint32_t value, uint64_t port) {
  const uint8_t r = static_cast<uint8_t>(reg & 0xFF);
  const uint8_t p = static_cast<uint8_t>(port & 1);
  (this->*handlers[p][r])(r, static_cast<uint8_t>(value & 0xFF), p);
}

// Indexes 0-5 are accepted even on a chip with fewer channels. A NaN value is not greater than 0,
// so it unmutes.
void OPNX_Emu::setParameter(uint64_t index, float value) {
  if (index >= kMaxChannels) return;
  OPNXChannel& ch = channels[index];
  if (value > 0) {
    ch.muted = 1;
    ch.pan = 0;
  } else {
    ch.muted = 0;
    ch.pan = ch.panReg;
  }
}

bool OPNX_Emu::setSampleRom(int which, const uint8_t* data, uint64_t length) {
  // The 2^30 cap keeps the doubling loop below in range.
  if ((which != 0 && which != 1) || length > (uint64_t{1} << 30)) return false;
  // size becomes the smallest power of two not below length, so memoryMask wraps addresses: length
  // 3000 gives size 4096 and mask 4095, and length 0 gives mask 0.
  uint64_t size = 1;
  while (size < length) size <<= 1;
  // which 0 sets all ADPCM-A channels, and which 1 sets only the ADPCM-B channel at index
  // kAdpcmBChannel.
  const int first = which == 0 ? 0 : kAdpcmBChannel;
  const int last = which == 0 ? kAdpcmAChannels : kAdpcmBChannel + 1;
  for (int i = first; i < last; ++i) {
    adpcm[i].memory = data;
    adpcm[i].memoryLength = length;
    adpcm[i].memoryMask = size - 1;
  }
  return true;
}
