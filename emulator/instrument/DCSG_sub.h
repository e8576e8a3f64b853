#pragma once
// The register writers of the console's SN76489-family PSG: one per tone channel (0-2)
// turns the note's frequency into a 10-bit tone period and the note's level times the
// layer's amplitude into a 4-bit attenuation; the noise channel (3) does the same for its
// attenuation and writes the noise control byte from its two settings. The PSG keeps no
// shadow, so every update writes its bytes. Used by the instrument only, from the audio
// thread or under the instance mutex.
#include <cstdint>
#include <memory>

#include "instrument/ChipSubController.h"

class DCSG_tone_sub : public ChipSubController {
 public:
  // The PSG input clock of an NTSC console, until setClock says otherwise.
  static constexpr double kDefaultClock = 3579545.0;
  static constexpr uint16_t kMaxPeriod = 1023;

  // channel 0-2 for the tone channels (3 is the noise writer's).
  DCSG_tone_sub(ChipSubWriter* writer, uint64_t chip, uint8_t channel);

  // The PSG input clock in hertz; nothing is written.
  void setClock(float hz) override;
  // The key is not used; writes the attenuation.
  void noteStart(uint8_t key, float level) override;
  void setLevel(float level) override;
  void setAmplitude(float amplitude) override;
  // Writes the tone period; below 1 Hz nothing. A note too low for the 10-bit period
  // sounds one or more octaves up.
  void setFrequency(float hz) override;
  // keyOff and retrigger keep the defaults: the channel keeps its last attenuation.

  // Attenuation step 0 (loudest) .. 15 (silent) of a linear factor.
  static uint8_t attenuationOf(float v);
  double clockDiv32() const { return clockDiv32_; }

 protected:
  void writeAttenuation();
  // A PSG byte, latch or data (register 0 of the PSG port).
  void writeByte(uint8_t value);

 private:
  float levelSquared_ = 0.0f;
  float amplitude_ = 1.0f;
  double clockDiv32_ = kDefaultClock / 32.0;
};

class DCSG_noise_sub : public DCSG_tone_sub {
 public:
  static constexpr uint8_t kChannel = 3;
  // setOption's which values.
  enum Option : int32_t { kNoiseType = 0, kNoiseRate = 1 };

  DCSG_noise_sub(ChipSubWriter* writer, uint64_t chip);

  // The noise channel has no period of its own.
  void setFrequency(float /*hz*/) override {}
  // which 0: noise type (even: white, odd: periodic), 1: rate (0-2 fixed, 3 follows
  // tone channel 3). Any which, even an unknown one, writes the control byte after.
  void setOption(int32_t which, const int32_t* intValue, const float* floatValue) override;

  int32_t noiseType() const { return noiseType_; }
  int32_t noiseRate() const { return noiseRate_; }

 private:
  int32_t noiseType_ = 0;
  int32_t noiseRate_ = 0;
};

// Fills a console's four PSG writer slots: tone writers for channels 0-2, the noise
// writer in slot 3. A writer a slot held before is deleted after its replacement is in.
// Control thread.
bool createDCSGSubs(std::unique_ptr<DCSG_tone_sub> (&slots)[4], ChipSubWriter* writer,
                    uint64_t chip);
