#pragma once
// The register writer of one YM2612 FM channel of one voice console: writes the
// channel's operator and channel registers from an FMPatch, turns the note's frequency
// into block and F-number, the note's level, the layer's amplitude and the patch's
// sensitivities into the four total levels, sets the pan bits and keys the channel.
// Fields that share a register with others are compared with the console's shadow and
// written only when their bits change; frequency, total-level and key writes always go
// out. Used by the instrument only, from the audio thread or under the instance mutex.
#include <cstdint>

#include "instrument/ChipSubController.h"
#include "instrument/ChipSubShadow.h"
#include "instrument/FMPatch.h"

class OPN2_sub : public ChipSubController {
 public:
  static constexpr int32_t kDefaultFnumCeiling = 1920;
  static constexpr int kMaxBlock = 7;
  static constexpr int32_t kMaxFnum = 2047;
  static constexpr uint8_t kKeyRegister = 0x28;

  // channel 0-5 (FM channels 1-6); shadow, patch and pan cell belong to the instrument.
  // patch may be null (nothing is written from it); a null pan cell reads as centre.
  OPN2_sub(ChipSubWriter* writer, uint64_t chip, uint8_t channel, OPN2_shadow* shadow,
           const FMPatch* patch, const int32_t* pan);

  // False, and nothing written, without a patch.
  bool syncPatch() override;
  // The YM2612's input clock in hertz; sets the F-number scale, writes nothing.
  void setClock(float hz) override;
  // Frequency, total levels, pan, then key off and on.
  void noteStart(uint8_t key, float level) override;
  void keyOff() override;
  void retrigger() override;
  // Each of these rewrites frequency, total levels and pan (no key write).
  void setLevel(float level) override;
  void setFrequency(float hz) override;
  void setAmplitude(float amplitude) override;

  // One patch field changed (field index 0-71 of FMPatch::field): writes only its bits,
  // or the whole patch for fields that feed the total levels or the algorithm. Nothing
  // without a patch or for an index outside 0-71.
  void updateField(int field);
  // The pan cell changed: writes the pan bits when they differ.
  void updatePan();

  // Every write of this writer: shadow first, then the console.
  virtual void write(uint8_t reg, uint8_t value, uint64_t port);
  // Writes the channel's frequency registers.
  virtual void updateFrequency();
  // (true, false) keys on, (true, true) keys off then on, (false, any) keys off.
  virtual void key(bool on, bool retrigger);

  void setPatch(const FMPatch* patch) { patch_ = patch; }
  const FMPatch* patch() const { return patch_; }
  // F-number at or above which the block is raised.
  void setFnumCeiling(int32_t ceiling) { fnumCeiling_ = ceiling; }
  int32_t fnumCeiling() const { return fnumCeiling_; }
  float fnumPerHz() const { return fnumPerHz_; }
  // Last written pitch of operator 0-3 (operators 1-4) as block x 1024 + F-number - 1024.
  int32_t keyCode(int op) const { return keyCode_[op]; }
  int32_t algorithm() const { return algorithm_; }
  float frequency() const { return frequency_; }
  float noteLevel() const { return noteLevel_; }
  float amplitude() const { return amplitude_; }

 protected:
  struct Pitch {
    int32_t block;
    int32_t fnum;
    int32_t keyCode() const;
  };
  // Block and F-number of a pitch of `units` F-number units at block 0.
  Pitch pitchOf(double units) const;
  void writeFrequencyPair(uint8_t highReg, uint8_t lowReg, uint64_t port, Pitch pitch);
  // Replaces bits shift .. shift + width - 1 of a register with value (modulo the field
  // width) and writes the byte when those bits change.
  void writeField(uint8_t reg, uint64_t port, int shift, int width, int64_t value);
  // Register base + channel within the channel's port.
  uint8_t channelRegister(int base) const;
  uint64_t channelPort() const { return channel_ < 3 ? 0 : 1; }
  // Channel code of the key register: 0, 1, 2, 4, 5, 6.
  uint8_t keyChannelCode() const;
  // The channel-3 mode bits of the patch write; none on ordinary channels.
  virtual void writeChannelMode() {}

  OPN2_shadow* shadow_;
  const FMPatch* patch_;
  const int32_t* pan_;
  int32_t fnumCeiling_ = kDefaultFnumCeiling;
  float fnumPerHz_ = 1.0f;
  int32_t keyCode_[FMPatch::kOperators] = {};
  int32_t algorithm_ = 0;
  float frequency_ = 1.0f;
  float noteLevel_ = 0.0f;
  float amplitude_ = 0.0f;

 private:
  // Frequency, total levels (with a patch) and pan.
  void updateSound();
  void writeTotalLevels();
  // Operator op (0-3), operator field 1-10 (multiple .. keyScaleRate).
  void writeOperatorField(int op, int field);
};
