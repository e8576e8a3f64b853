#pragma once
// The AY-3-8910 PSG and its YM2149-style form with the 32-step envelope: three tone
// channels, one noise generator, a tone/noise mixer and one shared envelope, programmed
// through registers 0 to 13. All calls on one PSG are serialised by its owner; only init
// allocates.
#include <cstdint>
#include <memory>
#include <vector>

#include "chips/AYVoices.h"
#include "chips/ChipEmu.h"
#include "chips/ChipLFSR.h"

class AYEmu : public ChipEmu {
 public:
  // tickMultiplier: output samples per chip tick. With singleOutput every channel adds
  // into outputs[singleOutputIndex]; otherwise channel A, B, C into outputs 0, 1, 2.
  AYEmu(uint64_t tickMultiplier, bool singleOutput, uint64_t singleOutputIndex);

  // Creates the voices (16-step envelope, tone periods 1, fresh noise register) and
  // sizes every buffer; 0 when memory for them cannot be had (render then adds nothing).
  // Control thread.
  int init(uint64_t maxSamplesPerBlock, const char* dataPath, uint32_t version) override;
  void reset() override {}
  // Registers, parameters and mutes: any thread, between renders.
  const ChipDescription* getDescription() const override { return &description_; }
  void writeRegister(uint32_t reg, uint32_t value, uint64_t port) override;
  uint64_t readRegister(uint32_t reg) override { return registers_[reg & 15]; }
  // Index 0-2 mutes channel A-C (value > 0); index 3 is the envelope type: 0 the AY's
  // 16 steps, 1 to 3 the 32 steps (applied at the next render).
  void setParameter(uint64_t index, float value) override;
  // Silences the noise in every channel: a channel that mixes tone and noise plays its
  // tone alone, one that plays noise alone falls silent. The envelope is untouched.
  void setNoiseMute(bool muted) { noiseMuted_ = muted; }
  // Output samples per chip tick when the chip runs at a clock that the output rate does
  // not divide by tickMultiplier; kept by a later init. Control thread.
  void setTickLength(TickLength tick);
  TickLength tickLength() const { return tick_; }

  // Audio thread.
  int render(int32_t** outputs, uint64_t count) override;
  // Every channel muted, on a mixer signal that stays 0, or at a level that stays 0.
  bool atRest() const override;
  // Writes the sum of the three channels.
  void renderInt16(int16_t* out, void* unused, uint64_t count) override;

 private:
  enum MixerMode : uint64_t { kToneAndNoise = 0, kNoiseOnly = 1, kToneOnly = 2, kConstant = 3, kSilent = 4 };

  bool ready() const { return noise_ != nullptr; }
  template <class Sample>
  void mixSlice(Sample* const* channelOutputs, uint64_t count);
  // The mixer mode a channel is heard in (the noise left out while it is muted), or
  // kSilent when it adds nothing until a write.
  uint64_t heardMode(int channel) const;
  const int32_t* mixerSignal(uint64_t mode, int channel, uint64_t count);
  // Until a write, the channel's mixer signal stays 0 / its level stays 0.
  bool signalStaysLow(int channel) const;
  bool levelStaysZero(int channel) const;

  uint64_t mixerMode_[3] = {};
  uint64_t volumeRegister_[3] = {};
  uint64_t outputIndex_[3] = {0, 1, 2};
  bool channelMutes_[3] = {};
  std::unique_ptr<AY_Tone> tones_[3];
  std::unique_ptr<AY_Env> envelope_;
  std::unique_ptr<ChipLFSR> noise_;
  uint8_t registers_[16] = {};
  int32_t envType_ = 0;
  uint64_t tickMultiplier_;
  TickLength tick_;
  bool singleOutput_;
  uint64_t singleOutputIndex_;
  bool noiseMuted_ = false;
  ChipDescription description_;
  std::vector<int32_t> mixerBuffer_;
  std::vector<int32_t> onesBuffer_;
  uint64_t maxSamples_ = 0;
};
