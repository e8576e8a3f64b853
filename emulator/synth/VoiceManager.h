#pragma once
// Turns note events into at most six voices: tracks the 128 keys through the pedal state
// machine, picks a free voice or steals one, handles mono and legato, and computes each
// voice's frequency from its note, the tuning, the bends and the per-voice routes. Every
// voice event goes to a VoiceListener. Knows nothing of layers or chips.
//
// Not synchronised: calls arrive one at a time under the instrument's lock, except the
// plain setters of the master settings. Voices and note slots are fixed arrays, so no
// note event allocates.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "synth/NoteSlot.h"
#include "synth/NoteTuningSource.h"
#include "synth/ParameterAction.h"
#include "synth/ParameterActionListener.h"
#include "synth/VoiceListener.h"

namespace QNT {

struct VoiceState {
  uint64_t order = 0;  // note counter at start, release counter at release
  int64_t noteId = -1;  // host note id or MPE member slot, -1 none
  float notePitch = 0.0f;  // cents, per-note bend or expression
  float noteGain = 1.0f;
  float detune = 0.0f;     // cents, from routes
  float transpose = 0.0f;  // semitones, from routes
  float baseFreq = 0.0f;   // Hz
  float freq = 0.0f;       // Hz, current
  float amplitude = 1.0f;  // 0..1, from routes
  bool protect = false;    // spared by the next steal
  bool free = true;
  uint8_t note = 255;  // 255 none
  uint8_t velocity = 0;
};

class VoiceManager : public ParameterActionListener {
 public:
  static constexpr uint64_t kMaxVoices = 6;
  static constexpr uint8_t kNoNote = 255;
  static constexpr size_t kMemberCount = 16;

  // How a note event names its note.
  enum NoteKind : int32_t { kPlainNote = 0, kMemberNote = 1, kHostNote = 2 };
  // Route types of the voice parameters.
  enum RouteType : uint16_t { kAmplitude7Bit = 1, kAmplitude4Bit = 2, kDetune = 4, kTranspose = 8 };

  // One MPE member channel, indexed by its member slot.
  struct MemberChannel {
    int64_t voice = -1;
    float bend = 0.0f;  // -1..1
    uint8_t timbre = 0;    // controller 74
    uint8_t pressure = 0;
  };

  VoiceManager() = default;
  virtual ~VoiceManager() = default;
  VoiceManager(const VoiceManager&) = delete;
  VoiceManager& operator=(const VoiceManager&) = delete;

  // Builds the per-voice actions and voice parameters, binds the listener (not owned) and
  // resets voices and slots. amplitudeBits is 4 or 7. Control thread.
  void init(VoiceListener* listener, int amplitudeBits);
  // 0-6; above 6 and the current count are refused. Audio thread.
  virtual void setVoiceCount(uint64_t count);

  // Note events; note and velocity 0-127. Audio thread.
  void noteOn(uint8_t note, uint8_t velocity, int64_t noteId, int32_t kind);
  void hostNoteOn(uint8_t note, float velocity, int64_t noteId);
  void noteOff(uint8_t note, uint8_t velocity, int64_t noteId, int32_t kind);
  void hostNoteOff(uint8_t note, float velocity, int64_t noteId);
  // Sustain (64), sostenuto (66), all sound off (120), all notes off (123). Audio thread.
  void controlChange(uint8_t controller, uint8_t value);
  // Bends; b in -1..1. Audio thread.
  void setPitchBend(float b);
  void setPitchBend14(uint8_t lsb, uint8_t msb);
  void setChannelBend(uint64_t memberSlot, float b);
  void setMasterTune(float cents);
  // Type 0 gain, 1 timbre, 2 pitch in cents, for the voice with the note id; among voices
  // that share the id, the one playing `key` (-1: unknown, the first). Returns the voice or
  // -1. Audio thread.
  int64_t noteExpression(int32_t type, float value, int64_t noteId, int32_t key = -1);

  void onRouteValue(uint64_t voice, uint16_t type, bool routed, float value) override;

  // Hard stop of every voice. Audio thread.
  void resetVoices();
  // resetVoices, and every voice record back to its start values. Audio thread.
  void resetAll();

  // Queries. Audio thread.
  int64_t findVoiceOfNote(uint8_t note) const;
  int64_t findVoiceByNoteId(int64_t noteId) const;
  float noteFrequency(uint8_t note) const;
  float getVoiceFrequency(uint64_t voice) const { return voices_[voice].freq; }
  float getVoiceAmplitude(uint64_t voice) const { return voices_[voice].amplitude * voices_[voice].noteGain; }
  float getVoicePitchCents(uint64_t voice) const;
  float getVelocityGain(uint64_t voice) const;
  int64_t getActiveVoiceCount() const { return activeVoices_; }
  bool isRetriggering() const { return voiceCount_ == 1 ? monoRetrigger.load() : true; }
  bool isKeyingOn() const { return voiceCount_ == 1 ? monoKeyOn.load() : true; }
  // The voice no longer sounds a note. Audio thread.
  void clearVoiceFlags(uint64_t voice);

  // The per-voice actions of "VOICE AMPLITUDE", "VOICE DETUNE" or "VOICE TRANSPOSE";
  // empty for any other name. Control thread.
  std::span<ParameterAction> findVoiceParameters(const char* upperCaseName);
  // Control thread.
  void clearVoiceRoutes();
  // Appends amplitude, detune and transpose. Control thread.
  void appendVoiceParameters(std::vector<zelvane::ParameterInfo>& list) const;

  uint64_t voiceCount() const { return voiceCount_; }
  int32_t heldKeys() const { return heldKeys_; }
  int64_t lastVoice() const { return lastVoice_; }
  float bendCents() const { return bendCents_; }
  const VoiceState& voice(uint64_t v) const { return voices_[v]; }
  const NoteSlot& slot(uint8_t note) const { return slots_[note & 127]; }
  const MemberChannel& member(uint64_t s) const { return channels_[s & 15]; }
  // The controller keeps a member's controller 74 and pressure for its next note, and
  // drops the voice at the member's note off. Audio thread.
  MemberChannel& memberRecord(uint64_t s) { return channels_[s & 15]; }

  // Settings the owner writes directly. The master settings write the atomic ones from
  // a control thread without the instrument's lock while the audio thread reads them.
  std::atomic<NoteTuningSource*> tuningSource = nullptr;  // not owned; null: equal temperament
  int64_t managerIndex = 0;
  std::atomic<float> bendRange = 1200.0f;  // cents of a full bend
  float channelBendRange = 4800.0f;  // cents of a full member-channel bend
  std::atomic<float> velocitySensitivity = 1.0f;
  std::atomic<bool> monoRetrigger = false;
  std::atomic<bool> monoKeyOn = false;

 private:
  enum ActionList : size_t { kAmplitudeList, kDetuneList, kTransposeList, kListCount };

  void assign(uint64_t v, uint8_t note, uint8_t velocity, int64_t noteId, int32_t kind);
  int64_t findHostNoteVoice(int64_t noteId, uint8_t key) const;
  void recomputeFrequency(uint64_t v);
  void releaseNote(uint8_t note, uint8_t velocity, int64_t noteId, int32_t kind);
  void feedPedal(int event);
  int64_t takeByAge();
  int64_t findFreeVoice() const;
  void stopAllVoices();
  void resetSlots();
  void resetRecords();

  uint64_t voiceCount_ = kMaxVoices;
  int64_t activeVoices_ = 0;
  int64_t lastVoice_ = -1;
  uint64_t noteCounter_ = 0;
  uint64_t releaseCounter_ = 0;
  int32_t heldKeys_ = 0;
  float bendCents_ = 0.0f;
  float masterTune_ = 0.0f;
  VoiceListener* listener_ = nullptr;
  std::array<MemberChannel, kMemberCount> channels_{};
  std::array<NoteSlot, 128> slots_{};
  std::array<zelvane::ParameterInfo, kListCount> voiceParams_;
  std::array<std::array<ParameterAction, kMaxVoices>, kListCount> actions_;
  uint64_t boundVoices_ = 0;  // actions bound per list by init
  std::array<VoiceState, kMaxVoices> voices_{};
};

}  // namespace QNT
