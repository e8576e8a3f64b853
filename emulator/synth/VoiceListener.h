#pragma once
// What a voice manager reports about its voices. Every call carries the manager's index
// first. Called from inside the voice manager's operations.
#include <cstdint>

namespace QNT {

class VoiceListener {
 public:
  virtual ~VoiceListener() = default;

  // A free voice took the note, or a host note's id matched the voice.
  virtual void voiceStarted(int64_t manager, uint64_t voice, uint8_t note, uint8_t velocity) = 0;
  // A busy voice was taken for a new note (stolen), or a mono voice went back to a held
  // key (not stolen).
  virtual void voiceRetriggered(int64_t manager, uint64_t voice, uint8_t note, uint8_t velocity,
                                bool stolen) = 0;
  virtual void voiceReleased(int64_t manager, uint64_t voice, uint8_t note, uint8_t velocity) = 0;
  // Hard stop; note is the one the voice had, 255 none.
  virtual void voiceReset(int64_t manager, uint64_t voice, uint8_t note) = 0;
  virtual void voicePitchChanged(int64_t manager, uint64_t voice, float frequency) = 0;
  virtual void voiceAmplitudeChanged(int64_t manager, uint64_t voice) = 0;
  // A release left no voice sounding.
  virtual void allVoicesReleased(int64_t /*manager*/) {}
  virtual void noteExpressionChanged(int64_t /*manager*/, uint64_t /*voice*/, int32_t /*type*/,
                                     float /*value*/) {}
};

}  // namespace QNT
