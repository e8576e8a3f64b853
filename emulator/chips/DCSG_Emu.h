#pragma once
// The SN76489 family of PSGs: three square-wave tones and one noise channel, each with
// a 4-bit attenuation, written through the one-byte latch/data protocol. Seven models
// differ in the noise shift register, the meaning of tone period 0 and the noise-mode
// write. Rendering is mono, or stereo under the Game Gear mask; the volume table can be
// replaced from a chip profile. All calls on one PSG are serialised by its owner; only
// init allocates.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "chips/ChipEmu.h"
#include "chips/DCSGChannels.h"
#include "chips/DCSGDecoder.h"

class DCSG_Emu : public DCSGDecoder, public ChipDecoderListener, public ChipEmu {
 public:
  // Models: 0 SN76489, 1 SegaPSG, 2 SegaGG, 3 SN94624, 4 NCR8496, 5 PSSJ, 6 PS1.
  // tickMultiplier is the number of output samples per chip tick.
  DCSG_Emu(int32_t model, uint64_t tickMultiplier);

  // Creates the channels with the built-in volume table and sizes every buffer;
  // 0 when memory for them cannot be had (render then adds nothing). Control thread.
  int init(uint64_t maxSamplesPerBlock);
  int init(uint64_t maxSamplesPerBlock, const char* dataPath, uint32_t version) override;
  // Silences the tones; the noise returns to attenuation 0. Periods, counters, phases
  // and the shift register stay. Any thread.
  void reset() override;
  const ChipDescription* getDescription() const override { return &description_; }

  // One protocol byte; register 1 (the Game Gear stereo register) is the owner's.
  // Writes, mutes and the volume table: any thread, between renders.
  void write(uint32_t reg, uint8_t byte);
  void writeRegister(uint32_t reg, uint32_t value, uint64_t port) override;
  // Index 0-2 mutes tone 1-3, index 3 the noise: muted when value > 0.
  void setParameter(uint64_t index, float value) override;
  void setMute(uint64_t index, float value) { setParameter(index, value); }
  // Output samples per chip tick when the chip runs at a clock that the output rate does
  // not divide by tickMultiplier; kept by a later init. Control thread.
  void setTickLength(TickLength tick);
  TickLength tickLength() const { return tick_; }
  // The 64 PSG levels of a chip profile: the four rows are averaged into the volume
  // table that all channels then use.
  void loadVolumeTable(const int16_t* levels);

  // Adds the mono mix into outputs[0]. Muted channels do not advance. The renders:
  // audio thread.
  int render(int32_t** outputs, uint64_t count) override;
  // Every channel silent or muted.
  bool atRest() const override;
  // As atRest for renderStereo under mask: a channel the mask puts on neither side
  // counts as silent too.
  bool atRestUnder(uint8_t mask) const;
  void renderMono(int32_t** outputs, uint64_t count) { render(outputs, count); }
  // Adds the same mono mix into both left and right.
  void renderMonoToBoth(int32_t* left, int32_t* right, uint64_t count);
  // Adds each channel to the sides the Game Gear mask selects: bit 4 + t puts tone t on
  // the left and bit t on the right; bits 7 and 3 do the same for the noise.
  void renderStereo(int32_t* left, int32_t* right, uint8_t mask, uint64_t count);
  // Writes the mono mix as the low 16 bits of each sample (no saturation).
  void renderInt16(int16_t* out, void* unused, uint64_t count) override;

  // The decoder's calls.
  void setVolume(int channel, int attenuation) override;
  void setPeriod(int channel, int value) override;
  void setNoiseMode(int channel, int reserved, int white) override;

  static const int16_t kBuiltInVolumes[16];

 private:
  bool ready() const { return noise_ != nullptr; }
  // Adds the mono mix into first and, when not null, into second.
  void addMono(int32_t* first, int32_t* second, uint64_t count);
  template <bool kShares>
  void addMonoRuns(int32_t* first, int32_t* second, uint64_t count);
  void renderStereoSlice(int32_t* left, int32_t* right, uint8_t mask, uint64_t count);

  std::array<bool, 4> mutes_{};
  std::unique_ptr<DCSGTone> tones_[3];
  std::unique_ptr<DCSGNoise> noise_;
  int16_t volumeTable_[16] = {};
  uint64_t tickMultiplier_;
  TickLength tick_;
  ChipDescription description_;
  std::vector<int32_t> scratch_;
  uint64_t maxSamples_ = 0;
};
