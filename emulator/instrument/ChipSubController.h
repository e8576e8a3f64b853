#pragma once
// One chip channel of one voice console: turns musical requests (start a note at a
// level, change pitch or amplitude, release, load a patch) into register writes through
// a ChipSubWriter. A sub-controller owns nothing: writer, shadow, patch and parameter
// cells belong to the instrument. Used only by the instrument, from the audio thread or
// from control calls holding the instance mutex.
#include <cstdint>

#include "instrument/ChipSubWriter.h"

class ChipSubTimerListener {
 public:
  virtual ~ChipSubTimerListener() = default;
};

class ChipSubController : public ChipSubTimerListener {
 public:
  ChipSubController(ChipSubWriter* writer, uint64_t chip, uint8_t channel)
      : writer_(writer), chip_(chip), channel_(channel) {}
  ChipSubController(const ChipSubController&) = delete;
  ChipSubController& operator=(const ChipSubController&) = delete;

  // Levels and amplitudes are linear factors 0..1, frequencies in hertz.
  // Brings the channel's registers in line with its patch; false when it cannot.
  virtual bool syncPatch() { return true; }
  // The chip's input clock changed.
  virtual void setClock(float /*hz*/) {}
  virtual void noteStart(uint8_t /*key*/, float /*level*/) {}
  virtual void keyOff() {}
  // Restarts the sounding note without a new start.
  virtual void retrigger() {}
  virtual void setLevel(float /*level*/) {}
  virtual void setFrequency(float /*hz*/) {}
  virtual void setAmplitude(float /*amplitude*/) {}
  // A channel-specific setting (DAC and noise channels).
  virtual void setOption(int32_t /*which*/, const int32_t* /*intValue*/,
                         const float* /*floatValue*/) {}

  uint64_t chip() const { return chip_; }
  uint8_t channel() const { return channel_; }

 protected:
  ChipSubWriter* writer_;  // not owned
  uint64_t chip_;          // console index 0-5
  uint8_t channel_;        // channel inside the chip
};
