// Register wiring per model and the register handlers of the FM chip.
#include "chips/OPNX_Emu.h"

namespace {

// Channel keyed by register 0x28, by model and value bits 0-2; 255: none.
constexpr uint8_t kKeyOnChannel[5][8] = {
    {0, 1, 2, 255, 255, 255, 255, 255},
    {0, 1, 2, 255, 3, 4, 5, 255},
    {255, 0, 1, 255, 255, 2, 3, 255},
    {0, 1, 2, 255, 3, 4, 5, 255},
    {0, 1, 2, 255, 3, 4, 5, 255},
};

// Storage slot of the special-mode frequency set by registers 0xA8, 0xA9, 0xAA.
constexpr int kSpecialSlot[3] = {1, 0, 2};

// Storage slot (S1, S3, S2, S4 order) of an operator register.
inline int operatorSlot(uint8_t reg) { return (reg >> 2) & 3; }

}  // namespace

// Installs one handler at channel offsets 1 and 2 of each base, and at offset 0 too when slot0 is
// set; offset 3 is never wired. Operator registers repeat for four groups spaced 4 apart: 0x30,
// 0x34, 0x38, 0x3C.
void OPNX_Emu::wireChannelRegisters(int port, bool withPan, bool slot0) {
  auto wire = [&](int base, Handler h) {
    for (int slot = slot0 ? 0 : 1; slot < 3; ++slot) handlers[port][base + slot] = h;
  };
  for (int group = 0; group < 4; ++group) {
    const int offset = group * 4;
    wire(0x30 + offset, &OPNX_Emu::writeDetuneMultiple);
    wire(0x40 + offset, &OPNX_Emu::writeTotalLevel);
    wire(0x50 + offset, &OPNX_Emu::writeKeyScaleAttack);
    wire(0x60 + offset, &OPNX_Emu::writeAmDecay);
    wire(0x70 + offset, &OPNX_Emu::writeSustainRate);
    wire(0x80 + offset, &OPNX_Emu::writeSustainRelease);
    wire(0x90 + offset, &OPNX_Emu::writeSsgEg);
  }
  wire(0xA0, &OPNX_Emu::writeFnumLow);
  wire(0xA4, &OPNX_Emu::writeFnumLatch);
  wire(0xA8, &OPNX_Emu::writeSpecialFnumLow);
  wire(0xAC, &OPNX_Emu::writeSpecialFnumLatch);
  wire(0xB0, &OPNX_Emu::writeFeedbackAlgorithm);
  if (withPan) wire(0xB4, &OPNX_Emu::writePanSensitivity);
}

// Only the registers a model has get handlers. The YM2610 leaves each base's first channel offset
// unwired on both ports, while the YM2610B wires it.
void OPNX_Emu::wireRegisters(int model) {
  switch (model) {
    case kModelYM2203:
      wireChannelRegisters(0, false, true);
      break;
    case kModelYM2608:
      handlers[0][0x22] = &OPNX_Emu::writeLfo;
      wireChannelRegisters(0, true, true);
      wireChannelRegisters(1, true, true);
      handlers[0][0x10] = &OPNX_Emu::writeRhythmKey;
      handlers[0][0x11] = &OPNX_Emu::writeRhythmTotalLevel;
      for (int r = 0x18; r <= 0x1D; ++r) handlers[0][r] = &OPNX_Emu::writeRhythmLevelPan;
      break;
    case kModelYM2610:
    case kModelYM2610B: {
      const bool allSlots = model == kModelYM2610B;
      handlers[0][0x22] = &OPNX_Emu::writeLfo;
      wireChannelRegisters(0, true, allSlots);
      wireChannelRegisters(1, true, allSlots);
      handlers[1][0x00] = &OPNX_Emu::writeAdpcmAKey;
      handlers[1][0x01] = &OPNX_Emu::writeAdpcmATotalLevel;
      for (int i = 0; i < kAdpcmAChannels; ++i) {
        handlers[1][0x08 + i] = &OPNX_Emu::writeAdpcmALevelPan;
        // Start low and high are at 0x10 and 0x18, and end low and high at 0x20 and 0x28, one
        // register per channel.
        for (int base : {0x10, 0x18, 0x20, 0x28}) handlers[1][base + i] = &OPNX_Emu::writeAdpcmAAddress;
      }
      break;
    }
    case kModelYM2612:
      handlers[0][0x22] = &OPNX_Emu::writeLfo;
      handlers[0][0x2A] = &OPNX_Emu::writeDacData;
      handlers[0][0x2B] = &OPNX_Emu::writeDacEnable;
      wireChannelRegisters(0, true, true);
      wireChannelRegisters(1, true, true);
      break;
    default:
      break;
  }
}

OPNXChannel* OPNX_Emu::channelAt(uint8_t port, uint8_t slot) {
  // The low two bits of a register pick the channel within a port. A negative map entry means
  // there is no channel, and each handler then drops the write.
  const int32_t c = channelMap[port & 1][slot & 3];
  return c < 0 ? nullptr : &channels[c];
}

void OPNX_Emu::writeLfo(uint8_t, uint8_t value, uint8_t) {
  // The LFO takes a new rate at its next step; nothing is recomputed here.
  timing.lfoFreq = value & 7;
  timing.lfoOn = (value >> 3) & 1;
}

void OPNX_Emu::writeTimerAHigh(uint8_t, uint8_t value, uint8_t) {
  // Timer A's reload is 10 bits: this register gives bits 2-9 and the low register gives bits 0-1,
  // so high 0x80 followed by low 3 gives 0x203.
  timing.timerAReload = static_cast<uint16_t>((value << 2) | (timing.timerAReload & 3));
}

void OPNX_Emu::writeTimerALow(uint8_t, uint8_t value, uint8_t) {
  timing.timerAReload = static_cast<uint16_t>((timing.timerAReload & 0x3FC) | (value & 3));
}

void OPNX_Emu::writeMode(uint8_t, uint8_t value, uint8_t) {
  // Starting timer A reloads its counter on the next rendered sample.
  if ((value & 1) && !(lastModeWrite & 1)) timing.timerAOverflow = 1;
  timing.timerARun = value & 1;
  // CSM needs bits 6-7 to be exactly 10. Any non-zero pair puts the special channel into
  // special-frequency mode, so its frequencies are recomputed.
  timing.csmEnable = (value & 0xC0) == 0x80 ? 1 : 0;
  OPNXChannel& special = channels[specialChannel];
  special.specialMode = (value & 0xC0) ? 1 : 0;
  recompute(special);
  // Kept so the next write can detect a timer start edge.
  lastModeWrite = value;
}

void OPNX_Emu::writeKey(uint8_t, uint8_t value, uint8_t) {
  // Any other model value leaves the keys untouched.
  if (timing.model < kModelYM2203 || timing.model > kModelYM2612) return;
  const uint8_t c = kKeyOnChannel[timing.model][value & 7];
  // Channel codes with no channel on this model, marked 255, are ignored.
  if (c == 255) return;
  static constexpr int kSlotOrder[4] = {0, 2, 1, 3};  // value bits 4, 5, 6, 7
  for (int bit = 0; bit < 4; ++bit) {
    OPNXOperator& op = channels[c].operators[kSlotOrder[bit]];
    op.keyReg = (value >> (4 + bit)) & 1;
    // An operator's key is the register key or the CSM key, so a register key-off leaves it held
    // while CSM keys it.
    const uint8_t key = op.keyReg | op.keyCsm;
    op.keyPhase(key);
    op.keyEnvelope(key, op.tl);
  }
}

void OPNX_Emu::writeDacData(uint8_t, uint8_t value, uint8_t) { dacData = value; }

void OPNX_Emu::writeDacEnable(uint8_t, uint8_t value, uint8_t) { dacEnable = value >> 7; }

void OPNX_Emu::writeDetuneMultiple(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  // Bits 2-3 of the register pick the operator. Multiple and detune change the phase increment, so
  // the channel is recomputed.
  OPNXOperator& op = ch->operators[operatorSlot(reg)];
  op.mul = value & 0xF;
  op.dt = (value >> 4) & 7;
  recompute(*ch);
}

void OPNX_Emu::writeTotalLevel(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  // There is no recompute: sample adds 8 times this on every sample, so 127 adds 1016 to the
  // attenuation.
  ch->operators[operatorSlot(reg)].tl = value & 0x7F;
}

void OPNX_Emu::writeKeyScaleAttack(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  OPNXOperator& op = ch->operators[operatorSlot(reg)];
  op.ar = value & 0x1F;
  op.ks = value >> 6;
  // Key scale shifts every rate, so all four effective rates are refreshed. For example, key code
  // 20 with ks 2 adds 10, and attack 31 then gives 72, capped at 62.
  op.arEff = op.effectiveRate(op.ar);
  op.d1rEff = op.effectiveRate(op.d1r);
  op.d2rEff = op.effectiveRate(op.d2r);
  op.rrEff = op.effectiveReleaseRate();
}

void OPNX_Emu::writeAmDecay(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  OPNXOperator& op = ch->operators[operatorSlot(reg)];
  op.amOn = value >> 7;
  op.d1r = value & 0x1F;
  // A decay rate of 0 stays 0, which stops the first decay.
  op.d1rEff = op.effectiveRate(op.d1r);
}

void OPNX_Emu::writeSustainRate(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  OPNXOperator& op = ch->operators[operatorSlot(reg)];
  op.d2r = value & 0x1F;
  op.d2rEff = op.effectiveRate(op.d2r);
}

void OPNX_Emu::writeSustainRelease(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  OPNXOperator& op = ch->operators[operatorSlot(reg)];
  op.sl = value >> 4;
  op.rr = value & 0xF;
  // Sustain level 15 maps to 992 and any other level to sl × 32, so 4 gives 128. With release rate
  // 0 the effective release rate is still at least 2.
  op.slAtt = op.sustainAttenuation();
  op.rrEff = op.effectiveReleaseRate();
}

void OPNX_Emu::writeSsgEg(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  // Values above 7 turn SSG-EG on, and the envelope reads the mode on the operator's next sample.
  ch->operators[operatorSlot(reg)].ssgMode = value & 0xF;
}

void OPNX_Emu::writeFnumLow(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  // The latch is shared by all channels and both ports and is not cleared, so every
  // low-byte write applies the chip's last high-byte write.
  ch->fnum[3] = static_cast<uint16_t>(((fnumLatch & 7) << 8) | value);
  // Latch bits 0-2 give the F-number's top three bits and bits 3-5 give the block, so latch 0x22
  // with value 0x69 gives F-number 0x269 and block 4. Index 3 is the channel's normal frequency.
  ch->block[3] = (fnumLatch >> 3) & 7;
  recompute(*ch);
}

void OPNX_Emu::writeFnumLatch(uint8_t, uint8_t value, uint8_t) { fnumLatch = value; }

void OPNX_Emu::writeSpecialFnumLow(uint8_t reg, uint8_t value, uint8_t) {
  OPNXChannel& ch = channels[specialChannel];
  // Registers 0xA8, 0xA9 and 0xAA fill slots 1, 0 and 2 of the special channel whatever the port,
  // using their own latch.
  const int k = kSpecialSlot[reg - 0xA8];
  ch.fnum[k] = static_cast<uint16_t>(((specialFnumLatch & 7) << 8) | value);
  ch.block[k] = (specialFnumLatch >> 3) & 7;
  recompute(ch);
}

void OPNX_Emu::writeSpecialFnumLatch(uint8_t, uint8_t value, uint8_t) { specialFnumLatch = value; }

void OPNX_Emu::writeFeedbackAlgorithm(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  ch->algorithm = value & 7;
  // Algorithm and feedback are only stored; no recompute follows.
  ch->fb = (value >> 3) & 7;
}

void OPNX_Emu::writePanSensitivity(uint8_t reg, uint8_t value, uint8_t port) {
  OPNXChannel* ch = channelAt(port, reg);
  if (!ch) return;
  ch->panReg = value >> 6;
  // A muted channel keeps its current pan, while panReg keeps the written value.
  if (!ch->muted) ch->pan = ch->panReg;
  ch->pms = value & 7;
  ch->ams = (value >> 4) & 3;
  // Sensitivities feed the rates, so the channel is recomputed.
  recompute(*ch);
}

void OPNX_Emu::writeRhythmKey(uint8_t, uint8_t value, uint8_t) {
  if (value == 0) return;
  for (int i = 0; i < kRhythmVoices; ++i) {
    if (!(value & (1 << i))) continue;
    // Bit 7 set stops the selected voices; bit 7 clear keys them on.
    if (value & 0x80)
      rhythm[i].playing = 0;
    else
      rhythm[i].keyOn();
  }
}

void OPNX_Emu::writeRhythmTotalLevel(uint8_t, uint8_t value, uint8_t) {
  // One total level is shared by every voice.
  for (OPNARhythmVoice& v : rhythm) v.totalLevel = value & 0x3F;
}

void OPNX_Emu::writeRhythmLevelPan(uint8_t reg, uint8_t value, uint8_t) {
  // Registers 0x18 to 0x1D address voices 0 to 5.
  OPNARhythmVoice& v = rhythm[reg - 0x18];
  v.level = value & 0x1F;
  v.pan = value >> 6;
}

void OPNX_Emu::writeAdpcmAKey(uint8_t, uint8_t value, uint8_t) {
  for (int i = 0; i < kAdpcmAChannels; ++i) {
    if (!(value & (1 << i))) continue;
    if (value & 0x80)
      adpcm[i].playing = 0;
    else
      adpcm[i].startA();
  }
}

void OPNX_Emu::writeAdpcmATotalLevel(uint8_t, uint8_t value, uint8_t) {
  timing.adpcmATotalLevel = value & 0x3F;
  // Each channel's attenuation combines this value with its own volume, so every channel is
  // redone.
  for (int i = 0; i < kAdpcmAChannels; ++i) adpcm[i].setAttenuationA(timing.adpcmATotalLevel);
}

void OPNX_Emu::writeAdpcmALevelPan(uint8_t reg, uint8_t value, uint8_t) {
  OPNXAdpcmChannel& a = adpcm[reg - 0x08];
  a.volume = value & 0x1F;
  a.pan = value >> 6;
  a.setAttenuationA(timing.adpcmATotalLevel);
}

void OPNX_Emu::writeAdpcmAAddress(uint8_t reg, uint8_t value, uint8_t) {
  OPNXAdpcmChannel& a = adpcm[reg & 7];
  // Registers below 0x20 (0x10 and 0x18) hold start addresses and the others hold end addresses.
  // Bit 3 picks the high byte, so 0x1B is channel 3's start high byte.
  uint16_t& address = reg < 0x20 ? a.startAddress : a.endAddress;
  if (reg & 0x08)
    address = static_cast<uint16_t>((address & 0x00FF) | (value << 8));
  else
    address = static_cast<uint16_t>((address & 0xFF00) | value);
}
