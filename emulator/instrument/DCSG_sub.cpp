/*
 * Turns levels, amplitudes and frequencies into PSG byte writes. The tone writer stores the
 * squared level and the amplitude, and a change of either rewrites the attenuation from their
 * product. A frequency becomes a latch byte with the period's low four bits, then a data byte with
 * the rest. The noise writer reuses the attenuation path and builds its control byte from its two
 * stored settings.
 */
#include "instrument/DCSG_sub.h"

#include <cmath>

namespace {

constexpr uint8_t kLatch = 0x80;
constexpr uint8_t kAttenuationLatch = 0x90;
constexpr uint8_t kNoiseControl = 0xE0;
constexpr uint8_t kWhiteNoise = 0x04;
constexpr uint8_t kSilent = 15;

}  // namespace

DCSG_tone_sub::DCSG_tone_sub(ChipSubWriter* writer, uint64_t chip, uint8_t channel)
    : ChipSubController(writer, chip, channel) {}

void DCSG_tone_sub::setClock(float hz) {
  clockDiv32_ = static_cast<double>(hz * 0.03125f);
}

void DCSG_tone_sub::noteStart(uint8_t /*key*/, float level) { setLevel(level); }

void DCSG_tone_sub::setLevel(float level) {
  levelSquared_ = level * level;
  writeAttenuation();
}

void DCSG_tone_sub::setAmplitude(float amplitude) {
  amplitude_ = amplitude;
  writeAttenuation();
}

void DCSG_tone_sub::setFrequency(float hz) {
  if (!(hz >= 1.0f)) return;  // also keeps a NaN away from the period
  // With the default clock, 440 Hz gives b = 254.2 and period 254. 50 Hz gives 2237.2, which is
  // halved twice to 559.3 and sounds two octaves up. Above clockDiv32, b falls below 1 and the
  // period stays 1.
  double b = clockDiv32_ / static_cast<double>(hz);
  int32_t period = 1;
  if (b >= 1.0) {
    while (b > kMaxPeriod) b *= 0.5;
    period = static_cast<int32_t>(std::floor(b + 0.5));
  }
  writeByte(static_cast<uint8_t>(kLatch | channel_ << 5 | (period & 0x0F)));
  writeByte(static_cast<uint8_t>(period >> 4));
}

uint8_t DCSG_tone_sub::attenuationOf(float v) {
  // Each halving of v is 6 dB, three steps of 2 dB; inside an octave the steps fall at
  // 0.63 and 0.8 of its top.
  struct Octave {
    float below;
    float scale;
    uint8_t low, high;
  };
  static constexpr Octave kOctaves[] = {
      {0.0625f, 16.0f, 14, 12}, {0.125f, 8.0f, 11, 9}, {0.25f, 4.0f, 8, 6},
      {0.5f, 2.0f, 5, 3},
  };
  // Below 0.001, or NaN, the channel is silenced.
  if (!(v >= 0.001f)) return kSilent;
  float w = v;
  uint8_t low = 2, high = 0;
  // Scales v up into its octave's 0.5..1 range; at 0.5 and above, w stays v and the steps are 2, 1
  // and 0. For v = 0.2, w is 0.8, which gives step 6.
  for (const Octave& octave : kOctaves) {
    if (v < octave.below) {
      w = v * octave.scale;
      low = octave.low;
      high = octave.high;
      break;
    }
  }
  if (w < 0.63f) return low;
  if (w < 0.8f) return static_cast<uint8_t>(high + 1 < kSilent ? high + 1 : kSilent);
  return high;
}

void DCSG_tone_sub::writeAttenuation() {
  writeByte(static_cast<uint8_t>(kAttenuationLatch | channel_ << 5 |
                                 attenuationOf(levelSquared_ * amplitude_)));
}

void DCSG_tone_sub::writeByte(uint8_t value) {
  writer_->write(chip_, 0, value, ChipSubWriter::kPortPsg);
}

DCSG_noise_sub::DCSG_noise_sub(ChipSubWriter* writer, uint64_t chip)
    : DCSG_tone_sub(writer, chip, kChannel) {}

void DCSG_noise_sub::setOption(int32_t which, const int32_t* intValue,
                               const float* /*floatValue*/) {
  // A null value counts as 0, and the control byte is written whatever which was.
  const int32_t value = intValue ? *intValue : 0;
  if (which == kNoiseType) noiseType_ = value;
  if (which == kNoiseRate) noiseRate_ = value;
  uint8_t control = static_cast<uint8_t>(kNoiseControl | (noiseRate_ & 3));
  if (noiseType_ % 2 == 0) control |= kWhiteNoise;
  writeByte(control);
}

bool createDCSGSubs(std::unique_ptr<DCSG_tone_sub> (&slots)[4], ChipSubWriter* writer,
                    uint64_t chip) {
  for (uint8_t channel = 0; channel < DCSG_noise_sub::kChannel; ++channel) {
    slots[channel].reset(new DCSG_tone_sub(writer, chip, channel));
  }
  slots[DCSG_noise_sub::kChannel].reset(new DCSG_noise_sub(writer, chip));
  return true;
}
