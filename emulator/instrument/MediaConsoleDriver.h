#pragma once
// What music-file playback does to the media console (console 6): register writes of
// the chip types the console can stand in for, DAC-stream samples mixed into the
// YM2612's DAC, console settings for a newly announced chip, and silencing. Register
// writes go through the instrument's register path, which keeps the console's shadow;
// console settings, resets and the held output go to the console itself.
//
// Audio thread (media callbacks inside the render loop) or a control call under the
// instance mutex; the driver takes no lock of its own.
#include <bitset>
#include <cstdint>
#include <span>

#include "chips/ChipEmu.h"
#include "instrument/ChipSubWriter.h"
#include "media/ChipIds.h"
#include "media/ChipPlay.h"

class MediaConsoleDriver {
 public:
  static constexpr uint64_t kConsole = 6;
  // Chip types are the keys of a song's chip map (media/ChipIds.h); besides them, every
  // chip at once.
  static constexpr int32_t kEveryChip = chip_ids::kEveryChip;
  static constexpr int kDacStreams = chip_ids::kStreamCount;
  static constexpr uint8_t kDacRegister = 0x2A;

  // writer: the instrument's register path (not owned); console: the media console,
  // may be null (settings and resets then go nowhere).
  MediaConsoleDriver(ChipSubWriter& writer, ChipEmu* console);

  // Brings the console back to where it stood before any song: reset, the SN76489 the
  // PSG heard, the PSG silenced, the AY's registers cleared, one DAC stream at the DAC's
  // centre, no sample chip's output held, no chip left out. For a new music file and
  // every song start.
  void prepare();
  // PSG (type 0), FM (any other type) or both (kEveryChip, the sample chips' streams
  // too) fall silent.
  void silence(int32_t type);
  // Console settings for a chip of the song; DAC streams raise the stream count. A chip
  // left out changes nothing.
  void announce(int32_t type, int32_t subtype);
  // What the console plays of a chip of the song (see VGM::reportSongChips), before the
  // chip's announce. A chip not heard is left out until the next prepare: nothing of it
  // reaches the console. The members that play what is heard run at the chip's clocks (0:
  // the console's own): the FM chip for the chip whose FM is heard (at fmClock), and the
  // AY for the chip whose part there is heard (an OPN chip's SSG at half its usual clock
  // when ssgHalved); another chip's FM and SSG writes go nowhere. A DAC stream plays the
  // samples of its heard targets only.
  void setChipPlay(int32_t type, const ChipPlay& play);
  // One register write of a chip of the song, mapped onto the console; types the
  // console cannot play are ignored, and so are the YM2610's ADPCM-B registers, the
  // writes of a chip left out and those of a part that is not heard. A second YM2203
  // plays on FM channels 4-6, where there is no channel 3 special mode. Key writes
  // strike only the channels the chip has, and the prescaler of a YM2203 or YM2608 sets
  // the clocks its heard parts run at.
  void writeRegister(int32_t type, uint8_t port, uint8_t reg, uint8_t value);
  // One sample of a DAC stream, played where its target is heard: a target that feeds
  // the YM2612's DAC (see stream_targets) is mixed there with the other streams; any
  // other is a sample chip's channel: the streams' last samples add up in the console's
  // held output.
  void dacSample(int32_t streamType, uint8_t target, int16_t left, int16_t right);

  // The DAC value of several streams: 128 plus the sum of their offsets from 128,
  // the sum held to -128..127.
  static uint8_t mixDacStreams(std::span<const uint8_t> lastSamples);

  int64_t dacStreams() const { return dacStreams_; }
  uint8_t dacMix(int stream) const { return dacMix_[stream]; }

 private:
  void write(uint8_t reg, uint8_t value, uint64_t port);
  void setConsoleParameter(uint64_t index, float value);
  void silencePsg();
  void clearAy();
  void keyOffFm();
  void holdSample(int32_t streamType, uint8_t target, int16_t left, int16_t right);
  void forgetHeldSamples();
  bool leftOut(int32_t type) const;
  bool ayHeard(int32_t type) const;
  bool fmHeard(int32_t type) const;
  // The member clocks of what is heard of a chip, under a prescaler select.
  void applyClocks(int32_t type, const ChipPlay& play, uint8_t select);
  // A write of a prescaler register (0x2D-0x2F) of a YM2203 or YM2608.
  void selectPrescaler(int32_t type, uint8_t reg);
  void writeYM2203(int32_t type, uint8_t reg, uint8_t value);
  void writeOpnaFamily(int32_t type, uint8_t port, uint8_t reg, uint8_t value);

  ChipSubWriter& writer_;
  ChipEmu* console_;
  int64_t dacStreams_ = 1;
  // The last sample of each DAC stream; the DAC's centre until a stream sends one.
  uint8_t dacMix_[kDacStreams];
  // The last sample of each stream that feeds a sample chip; 0 until it sends one.
  int16_t heldLeft_[kDacStreams] = {};
  int16_t heldRight_[kDacStreams] = {};
  // Chip types left out, and those whose part on the AY or the FM chip is not heard.
  static constexpr int32_t kTypes = chip_ids::kLastStream + 1;
  std::bitset<kTypes> leftOut_;
  std::bitset<kTypes> ayLeftOut_;
  std::bitset<kTypes> fmLeftOut_;
  // The targets of each DAC stream whose samples are heard.
  std::bitset<256> streamTargets_[kDacStreams];
  // The chips with a prescaler (the YM2203s and the YM2608): what is heard of each and
  // the select it stands at.
  struct Prescaled {
    ChipPlay play;
    uint8_t select;
  };
  static constexpr int kPrescaledChips = 3;
  Prescaled prescaled_[kPrescaledChips];
};
