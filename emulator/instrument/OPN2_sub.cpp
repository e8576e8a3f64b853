/*
 * Drives one FM channel of the console's FM chip from a patch and the note state. Every register
 * write passes through write, which stores the byte in the shadow image before sending it to the
 * writer; writeField compares against that image and skips writes that change nothing. Pitch,
 * level and amplitude changes funnel into updateSound, which writes the frequency pair, the
 * operators' total levels and the pan bits. syncPatch pushes every operator field and the
 * channel's algorithm, feedback and LFO bits before calling updateSound, and updateField rewrites
 * one field or falls back to syncPatch.
 */
#include "instrument/OPN2_sub.h"

#include <algorithm>
#include <cmath>

namespace {

// Attenuation of the linear factor index / 127 in total-level steps (0.75 dB / 4),
// close to 32 x log2(127 / index); index 0 is never used.
constexpr int32_t kAttenuation[128] = {
    223, 223, 191, 173, 159, 149, 141, 134, 127, 122, 117, 112, 109, 105, 102, 98,
    95,  93,  90,  87,  85,  83,  80,  79,  77,  75,  73,  71,  70,  68,  66,  65,
    63,  62,  61,  59,  58,  56,  55,  54,  53,  52,  51,  50,  48,  48,  47,  46,
    45,  44,  43,  42,  41,  40,  39,  38,  38,  37,  36,  35,  34,  34,  33,  32,
    31,  31,  30,  29,  29,  28,  27,  27,  26,  25,  24,  24,  23,  23,  22,  22,
    21,  20,  20,  19,  19,  18,  18,  17,  16,  16,  16,  15,  15,  14,  14,  13,
    13,  12,  12,  11,  11,  10,  10,  9,   9,   8,   8,   8,   7,   7,   6,   6,
    6,   5,   5,   4,   4,   4,   3,   3,   2,   2,   2,   1,   1,   0,   0,   0,
};

// Table index of a linear factor scaled to steps; NaN and anything below 1 read as 1.
int tableIndex(float steps) {
  // The negated comparison also catches NaN, which fails every ordered test.
  if (!(steps >= 1.0f)) return 1;
  return steps > 127.0f ? 127 : static_cast<int>(steps);
}

// Operator fields with register bits of their own, in the order the patch write sends
// them: multiple, detune, attack, key scale rate, decay, AM enable, decay 2, release,
// sustain, SSG-EG.
constexpr int kOperatorFieldOrder[] = {1, 2, 3, 10, 4, 8, 6, 7, 5, 9};

constexpr int kFieldLevel = 0;
constexpr int kFieldKeyScaleRate = 10;

}  // namespace

// Block and F-number folded into one number, floored at 0: block 4 with fnum 600 gives 3672, and
// block 0 with fnum 500 gives 0.
int32_t OPN2_sub::Pitch::keyCode() const { return std::max(block * 1024 + fnum - 1024, 0); }

OPN2_sub::OPN2_sub(ChipSubWriter* writer, uint64_t chip, uint8_t channel, OPN2_shadow* shadow,
                   const FMPatch* patch, const int32_t* pan)
    : ChipSubController(writer, chip, channel), shadow_(shadow), patch_(patch), pan_(pan) {}

void OPN2_sub::write(uint8_t reg, uint8_t value, uint64_t port) {
  shadow_->regs[port & 1][reg] = value;
  writer_->write(chip_, reg, value, port);
}

// Channels 0-2 and 3-5 use the same register addresses, so channel_ % 3 picks the offset: channel
// 4 with base 0xA0 gives 0xA1.
uint8_t OPN2_sub::channelRegister(int base) const {
  return static_cast<uint8_t>(base + channel_ % 3);
}

// The key register numbers channels 0-2 as 0-2 and 3-5 as 4-6, skipping 3: channel 5 gives 6.
uint8_t OPN2_sub::keyChannelCode() const {
  return static_cast<uint8_t>(channel_ < 3 ? channel_ : channel_ + 1);
}

// With shift 6 and width 2 the mask is 0xC0, and a value wider than the field loses its high bits.
// The skip is only correct while the shadow matches the chip.
void OPN2_sub::writeField(uint8_t reg, uint64_t port, int shift, int width, int64_t value) {
  const uint32_t mask = ((1u << width) - 1) << shift;
  const uint32_t bits = (static_cast<uint32_t>(value) << shift) & mask;
  const uint8_t old = shadow_->regs[port & 1][reg];
  if ((old & mask) == bits) return;
  write(reg, static_cast<uint8_t>((old & ~mask) | bits), port);
}

void OPN2_sub::setClock(float hz) {
  // F-number units per hertz, 2097152 * 144 / hz: hz 7670454 gives about 39.37.
  fnumPerHz_ = static_cast<float>(2097152.0 / (static_cast<double>(hz) / 144.0));
}

OPN2_sub::Pitch OPN2_sub::pitchOf(double units) const {
  int32_t block = 0;
  // Each halving raises the block by one, so fnum * 2^block stays close to the units passed in.
  while (units >= fnumCeiling_ && block < kMaxBlock) {
    units *= 0.5;
    ++block;
  }
  const double fnum = std::min(std::floor(units + 0.5), static_cast<double>(kMaxFnum));
  return {block, static_cast<int32_t>(fnum)};
}

void OPN2_sub::writeFrequencyPair(uint8_t highReg, uint8_t lowReg, uint64_t port, Pitch pitch) {
  // The chip latches the high byte until the low byte arrives, so it goes first.
  write(highReg, static_cast<uint8_t>(((pitch.fnum >> 8) & 7) | pitch.block << 3), port);
  write(lowReg, static_cast<uint8_t>(pitch.fnum & 0xFF), port);
}

void OPN2_sub::updateFrequency() {
  const Pitch pitch = pitchOf(static_cast<double>(fnumPerHz_) * frequency_);
  // All four operators share one pitch here, so every key-code slot gets the same value.
  std::fill(std::begin(keyCode_), std::end(keyCode_), pitch.keyCode());
  writeFrequencyPair(channelRegister(0xA4), channelRegister(0xA0), channelPort(), pitch);
}

// A worked case: noteLevel 0.5 gives index 64, which is 31 steps, so op.velocity 16 adds 31 to the
// total level. Amplitude 1.0 gives index 127, which is 0.
void OPN2_sub::writeTotalLevels() {
  const int32_t velocityAttenuation =
      kAttenuation[tableIndex(std::floor(127.0f * noteLevel_ + 0.5f))];
  const float amplitudeSteps = std::floor(128.0f * amplitude_ + 0.5f);
  // Amplitude 0 forces full attenuation, because index 1 would give only 223 >> 2 = 55.
  const int32_t amplitudeAttenuation =
      amplitudeSteps == 0.0f ? 127 : kAttenuation[tableIndex(amplitudeSteps)] >> 2;
  for (int i = 0; i < FMPatch::kOperators; ++i) {
    const FMOperator& op = patch_->operators[i];
    // Wide arithmetic: patch values from files or the host may lie far outside their
    // ranges, and the byte must still be a valid total level.
    int64_t tl = 127 - static_cast<int64_t>(op.level);
    tl += static_cast<int64_t>(
        std::floor(static_cast<double>(op.velocity) * velocityAttenuation / 16.0));
    tl += static_cast<int64_t>(keyCode_[i]) * op.keyScaleAmp / 6400;
    // Only carriers take the amplitude attenuation; modulator levels are left as the patch sets
    // them.
    if (FMPatch::isCarrier(algorithm_, i)) tl += amplitudeAttenuation;
    tl = std::clamp<int64_t>(tl, 0, 127);
    write(channelRegister(0x40 + FMPatch::kOperatorRegisterOffsets[i]),
          static_cast<uint8_t>(tl), channelPort());
  }
}

void OPN2_sub::updatePan() {
  const int32_t pan = pan_ ? *pan_ : 0;
  // Bits 7 and 6 of register 0xB4: 1 sets only bit 6, 2 only bit 7, 3 both.
  const int64_t sides = pan > 0 ? 1 : pan < 0 ? 2 : 3;  // right only, left only, both
  writeField(channelRegister(0xB4), channelPort(), 6, 2, sides);
}

void OPN2_sub::updateSound() {
  updateFrequency();
  if (patch_) writeTotalLevels();
  updatePan();
}

void OPN2_sub::writeOperatorField(int op, int field) {
  const FMOperator& o = patch_->operators[op];
  const uint8_t group = static_cast<uint8_t>(FMPatch::kOperatorRegisterOffsets[op]);
  const uint64_t port = channelPort();
  auto put = [&](int base, int shift, int width, int64_t value) {
    writeField(channelRegister(base + group), port, shift, width, value);
  };
  switch (field) {
    case 1:
      put(0x30, 0, 4, o.multiple);
      break;
    case 2: {
      const int64_t d = o.detune;
      // Sign and magnitude: -1 becomes 5 and -3 becomes 7.
      put(0x30, 4, 3, d >= 0 ? d : 4 - d);
      break;
    }
    case 3:
      put(0x50, 0, 5, 31 - static_cast<int64_t>(o.attack));
      break;
    case 4:
      put(0x60, 0, 5, 31 - static_cast<int64_t>(o.decay));
      break;
    case 5:
      put(0x80, 4, 4, 15 - static_cast<int64_t>(o.sustain));
      break;
    case 6:
      put(0x70, 0, 5, 31 - static_cast<int64_t>(o.decay2));
      break;
    case 7:
      put(0x80, 0, 4, 15 - static_cast<int64_t>(o.release));
      break;
    case 8:
      put(0x60, 7, 1, o.tremoloOn);
      break;
    case 9:
      // Adding 7 sets bit 3, which switches SSG-EG on: 1 becomes 8.
      put(0x90, 0, 4, o.ssgEnvelope > 0 ? static_cast<int64_t>(o.ssgEnvelope) + 7 : 0);
      break;
    case kFieldKeyScaleRate:
      put(0x50, 6, 2, o.keyScaleRate);
      break;
    default:
      break;
  }
}

bool OPN2_sub::syncPatch() {
  if (!patch_) return false;
  for (int op = 0; op < FMPatch::kOperators; ++op) {
    for (int field : kOperatorFieldOrder) writeOperatorField(op, field);
  }
  // algorithm_ must be set before updateSound, since writeTotalLevels uses it to pick the
  // carriers.
  algorithm_ = patch_->algorithm & 7;
  const uint64_t port = channelPort();
  writeField(channelRegister(0xB0), port, 0, 3, algorithm_);
  writeField(channelRegister(0xB0), port, 3, 3, patch_->feedback);
  writeField(channelRegister(0xB4), port, 0, 3, patch_->vibrato);
  writeField(channelRegister(0xB4), port, 4, 2, patch_->tremolo);
  writeChannelMode();
  updateSound();
  return true;
}

void OPN2_sub::updateField(int field) {
  if (!patch_ || field < 0 || field >= FMPatch::kFieldCount) return;
  if (field < FMPatch::kFieldAlgorithm) {
    // Fields below kFieldAlgorithm are operator fields, laid out kOperatorFields per operator.
    const int op = field / FMPatch::kOperatorFields;
    const int operatorField = field % FMPatch::kOperatorFields;
    // Level, velocity and key scaling feed the total levels: the whole patch rewrites them.
    if (operatorField == kFieldLevel || operatorField > kFieldKeyScaleRate) {
      syncPatch();
    } else {
      writeOperatorField(op, operatorField);
    }
    return;
  }
  const uint64_t port = channelPort();
  switch (field) {
    case FMPatch::kFieldFeedback:
      writeField(channelRegister(0xB0), port, 3, 3, patch_->feedback);
      break;
    case FMPatch::kFieldVibrato:
      writeField(channelRegister(0xB4), port, 0, 3, patch_->vibrato);
      break;
    case FMPatch::kFieldTremolo:
      writeField(channelRegister(0xB4), port, 4, 2, patch_->tremolo);
      break;
    default:  // algorithm and the spare fields
      syncPatch();
      break;
  }
}

void OPN2_sub::key(bool on, bool retrigger) {
  const uint8_t code = keyChannelCode();
  // The key-off first makes a retrigger restart the envelopes. The key register always goes to
  // port 0 and selects the channel by its code.
  if (!on || retrigger) write(kKeyRegister, code, 0);
  if (!on) return;
  // 0xF0 keys on all four operators.
  write(kKeyRegister, static_cast<uint8_t>(0xF0 | code), 0);
}

void OPN2_sub::noteStart(uint8_t /*key*/, float level) {
  noteLevel_ = level;
  // Pitch and levels are written before the key-on, so the operators start with them in place.
  updateSound();
  key(true, true);
}

void OPN2_sub::keyOff() { key(false, false); }

void OPN2_sub::retrigger() { key(true, true); }

void OPN2_sub::setLevel(float level) {
  noteLevel_ = level;
  updateSound();
}

void OPN2_sub::setFrequency(float hz) {
  frequency_ = hz;
  updateSound();
}

void OPN2_sub::setAmplitude(float amplitude) {
  amplitude_ = amplitude;
  updateSound();
}
