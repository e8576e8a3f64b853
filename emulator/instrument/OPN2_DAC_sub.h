#pragma once
// The DAC voice of one voice console: while the DAC mode is on, layer 6 plays 8-bit PCM
// through the YM2612's DAC instead of FM channel 6. A note picks one key region of a
// sample bank; every time the voice's timer fires it writes one sample to the DAC data
// register and answers how many chip-rate samples until the next one. Loop modes, a
// resolution reduction and a timing jitter (a stall once per NTSC video frame, or
// random) belong to the voice.
//
// fire runs inside the controller's render loop on the audio thread; every other
// operation comes from the controller under the instance mutex.
#include <cstdint>

#include "ZVK/RandomSource.h"
#include "instrument/ChipSubController.h"
#include "instrument/ChipSubShadow.h"
#include "instrument/QuantumManager.h"
#include "instrument/QuantumTimer.h"
#include "instrument/SampleDataBlock.h"
#include "media/DacPace.h"

class OPN2_DAC_sub : public ChipSubController, public zelvane::QuantumTimer {
 public:
  static constexpr uint8_t kChannel = 5;
  static constexpr uint8_t kDataRegister = 0x2A;
  // The tag of the voice's entry in the timer list.
  static constexpr uint64_t kTimerId = 0;
  static constexpr uint8_t kDefaultMidiOffset = 36;
  static constexpr uint8_t kNoNote = 255;
  // The DAC is heard no faster: a faster note moves through its samples several at a time.
  static constexpr double kMaxSampleRate = zelvane::kMaxDacSampleRate;

  enum LoopMode : int32_t { kRegion = 0, kContinue = 1, kLoop = 2, kFuture = 3 };
  enum JitterMode : int32_t { kJitterOff = 0, kJitterVsync = 1, kJitterRandom = 2 };
  // setOption's which values: the instrument's DAC parameters in their order.
  enum Option : int32_t {
    kOptionJitterMode = 0,
    kOptionJitterAmount = 1,
    kOptionResolution = 2,
    kOptionGain = 3,
    kOptionLoopMode = 4,
    kOptionMidiOffset = 5,
  };

  // One NTSC video frame and one scan line, in seconds.
  static constexpr double kFrameSeconds = 0.01668815544816542;
  static constexpr double kLineSeconds = 6.369524980215809e-05;
  static constexpr float kLinesPerFrame = 262.0f;

  // shadow: the console's YM2612 image, which the voice's writes keep in step; random:
  // the instance's generator, which the random jitter draws from (it outlives the voice).
  OPN2_DAC_sub(ChipSubWriter* writer, uint64_t chip, OPN2_shadow* shadow, zelvane::RandomSource& random);

  // Takes a bank (not owned; null for none) and points the voice at its default region:
  // from the start of the first key marked as default start (sample 0 when none) to the
  // start of the first key marked as default end (the last sample when none). A running
  // note goes on from there at its own pace.
  void setSampleBank(const SampleDataBlock* bank);
  // The bank's rate in hertz; 15734 without a bank or when the bank gives 0.
  float bankSampleRate() const;
  // The controller's timer list while the DAC mode is on, else null.
  void setTimerList(zelvane::QuantumManager* timerList) { timerList_ = timerList; }

  // Starts the region of the key (the regions repeat up the keyboard from the MIDI
  // offset) and writes its first sample at once when the voice has a timer list.
  void noteStart(uint8_t key, float level) override;
  // The last note again, at the current level.
  void retrigger() override;
  // Stops playback; the DAC keeps its last value.
  void keyOff() override;
  // These three only store; the next sample uses them.
  void setLevel(float level) override { noteLevel_ = level; }
  void setAmplitude(float amplitude) override { amplitude_ = amplitude; }
  // The playback rate in samples per second.
  void setFrequency(float hz) override { step_ = 1.0f / hz; }
  // The DAC parameters (see Option); unknown which values change nothing. A null
  // pointer reads as 0.
  void setOption(int32_t which, const int32_t* intValue, const float* floatValue) override;

  // Writes one sample and returns the chip-rate samples until the next. Audio thread.
  int64_t fire(double rate) override;

  // Every write of this voice: shadow first, then the console.
  void write(uint8_t reg, uint8_t value, uint64_t port);

  // State, for the controller and tests. The sample pointers point into the bank.
  const SampleDataBlock* bank() const { return bank_; }
  const int16_t* cursor() const { return cursor_; }
  const int16_t* loopStart() const { return loopStart_; }
  const int16_t* loopEnd() const { return loopEnd_; }
  const int16_t* bankEnd() const { return bankEnd_; }
  uint8_t lastNote() const { return lastNote_; }
  uint8_t regionCount() const { return regionCount_; }
  uint8_t midiOffset() const { return midiOffset_; }
  int32_t loopMode() const { return loopMode_; }
  int32_t resolutionShift() const { return resolutionShift_; }
  int32_t jitterMode() const { return jitterMode_; }
  int32_t jitterLines() const { return jitterLines_; }
  float jitterAmount() const { return jitterAmount_; }
  float gain() const { return gain_; }
  float noteLevel() const { return noteLevel_; }
  float step() const { return step_; }
  double fraction() const { return fraction_; }

 private:
  // The bank's sample at index, held inside the samples the bank really has.
  const int16_t* sampleAt(int64_t index) const;
  // Moves the cursor on by count samples, as count single steps of the loop mode would.
  void advanceCursor(int64_t count);

  OPN2_shadow* shadow_;
  zelvane::RandomSource& random_;
  const SampleDataBlock* bank_ = nullptr;
  const int16_t* cursor_ = nullptr;
  const int16_t* bankEnd_ = nullptr;
  const int16_t* loopStart_ = nullptr;
  const int16_t* loopEnd_ = nullptr;
  int32_t loopMode_ = kRegion;
  uint8_t midiOffset_ = kDefaultMidiOffset;
  uint8_t regionCount_ = 0;
  uint8_t lastNote_ = kNoNote;
  int32_t resolutionShift_ = 0;
  int32_t jitterMode_ = kJitterOff;
  int32_t jitterLines_ = 0;
  float jitterAmount_ = 0.0f;
  double vsyncAccumulator_ = 0.0;
  float amplitude_ = 1.0f;
  float noteLevel_ = 1.0f;
  float gain_ = 1.0f;
  float step_ = 1.0f;
  double fraction_ = 0.0;
  // The fraction of a sample that a note faster than the DAC takes has not yet skipped.
  double skipCarry_ = 0.0;
  zelvane::QuantumManager* timerList_ = nullptr;
};
