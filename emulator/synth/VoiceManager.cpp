/*
 * Turns note, pedal, bend and expression events into assignments across up to six voice records,
 * reporting each change to the listener. Key events pass through a NoteSlot per key; only a slot
 * that answers kReleaseNote releases its voices. noteOn picks a voice by host id, then a free
 * voice, then by stealing. Each frequency is the note's base frequency, from the tuning source or
 * an equal-temperament table, shifted by cents from master tune, global bend, per-note pitch,
 * routed detune and transpose. Starts and releases are stamped from separate counters, and the
 * lowest stamp picks both the free voice to reuse and the voice to steal.
 */
#include "synth/VoiceManager.h"

#include <cmath>
#include <cstring>

#include "ZVK/MidiValues.h"
#include "synth/GenericParam.h"

namespace QNT {

namespace {

// Equals 1/1200: 100 cents times this is 1/12 of an octave.
constexpr float kCentsToOctaves = 0.00083333335f;

// Equal temperament, A4 = 440 Hz, computed in single precision like the table it replaces.
struct EqualTemperament {
  float hz[128];
  EqualTemperament() {
    for (int n = 0; n < 128; ++n)
      hz[n] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
  }
};

const EqualTemperament& equalTemperament() {
  // A function-local static is built once, on the first call; C++ makes that first initialisation
  // thread-safe.
  static const EqualTemperament table;
  return table;
}

constexpr const char* kVoiceParamNames[] = {"Voice Amplitude", "Voice Detune", "Voice Transpose"};
constexpr const char* kVoiceParamKeys[] = {"VOICE AMPLITUDE", "VOICE DETUNE", "VOICE TRANSPOSE"};

}  // namespace

void VoiceManager::init(VoiceListener* listener, int amplitudeBits) {
  const GenericParam& params = GenericParam::instance();
  const bool fourBit = amplitudeBits == 4;
  const zelvane::ParameterInfo* templates[kListCount] = {
      &params.get(fourBit ? GenericParam::kAmplitude4Bit : GenericParam::kAmplitude7Bit),
      &params.get(GenericParam::kDetune), &params.get(GenericParam::kTranspose)};
  const uint16_t types[kListCount] = {fourBit ? kAmplitude4Bit : kAmplitude7Bit, kDetune, kTranspose};
  // Bound before the listener, so the defaults reach the voice records silently.
  listener_ = nullptr;
  // Fixed at the voice count of this call; a later setVoiceCount does not rebind, and the spans
  // from findVoiceParameters use this length.
  boundVoices_ = voiceCount_;
  for (size_t list = 0; list < kListCount; ++list) {
    for (uint64_t v = 0; v < boundVoices_; ++v) actions_[list][v].init(v, types[list], templates[list], this);
    voiceParams_[list] = *templates[list];
    voiceParams_[list].flags |= 0x03;
    voiceParams_[list].setName(kVoiceParamNames[list]);
  }
  listener_ = listener;
  // Runs once the listener is bound, so every one of the six voices is reported reset.
  stopAllVoices();
}

void VoiceManager::setVoiceCount(uint64_t count) {
  if (count > kMaxVoices || count == voiceCount_) return;
  // All six voices are reported with their current note (255 if none), even those above the old
  // count.
  for (uint64_t v = 0; v < kMaxVoices; ++v) listener_->voiceReset(managerIndex, v, voices_[v].note);
  resetRecords();
  resetSlots();
  voiceCount_ = count;
  activeVoices_ = 0;
  lastVoice_ = -1;
  heldKeys_ = 0;
}

void VoiceManager::recomputeFrequency(uint64_t v) {
  VoiceState& voice = voices_[v];
  const float cents = getVoicePitchCents(v);
  // Zero cents skips the pow. baseFreq 440 at +1200 cents gives 440 * 2^1 = 880 Hz.
  voice.freq = cents == 0.0f ? voice.baseFreq : voice.baseFreq * std::pow(2.0f, cents * kCentsToOctaves);
}

float VoiceManager::getVoicePitchCents(uint64_t v) const {
  const VoiceState& voice = voices_[v];
  // Transpose is in semitones, so transpose 2 with detune 5 adds 205 cents.
  return masterTune_ + bendCents_ + voice.notePitch + voice.detune + 100.0f * voice.transpose;
}

float VoiceManager::getVelocityGain(uint64_t v) const {
  const float s = velocitySensitivity;
  // Sensitivity s blends toward 1: s = 0.5 at velocity 64 gives 64/127*0.5 + 0.5, about 0.75; s =
  // 0 always gives 1.
  return static_cast<float>(voices_[v].velocity & 127) / 127.0f * s + (1.0f - s);
}

float VoiceManager::noteFrequency(uint8_t note) const {
  if (NoteTuningSource* tuning = tuningSource.load()) return static_cast<float>(tuning->noteFrequency(note));
  return equalTemperament().hz[note & 127];
}

void VoiceManager::assign(uint64_t v, uint8_t note, uint8_t velocity, int64_t noteId, int32_t kind) {
  VoiceState& voice = voices_[v];
  // Links the MPE member's record to this voice, so setChannelBend reaches it.
  if (kind == kMemberNote) channels_[noteId & 15].voice = static_cast<int64_t>(v);
  // Only member and host notes reset the per-note pitch and gain; a plain note keeps the previous
  // id, pitch and gain.
  if (kind == kMemberNote || kind == kHostNote) {
    voice.noteId = noteId;
    voice.notePitch = 0.0f;
    voice.noteGain = 1.0f;
  }
  voice.baseFreq = noteFrequency(note);
  voice.note = note & 127;
  voice.velocity = velocity & 127;
  voice.order = noteCounter_;
  // Only a free-to-busy change counts. Steals and mono returns reassign a busy voice and leave the
  // count unchanged.
  if (voice.free) {
    ++activeVoices_;
    voice.free = false;
  }
  recomputeFrequency(v);
  lastVoice_ = static_cast<int64_t>(v);
}

int64_t VoiceManager::findFreeVoice() const {
  int64_t best = -1;
  for (uint64_t v = 0; v < voiceCount_; ++v) {
    if (!voices_[v].free) continue;
    // For voices freed by releaseNote the order is the release stamp, so the voice released
    // earliest is reused first; ties go to the lowest index.
    if (best < 0 || voices_[v].order < voices_[best].order) best = static_cast<int64_t>(v);
  }
  return best;
}

// The unprotected voice that started longest ago, ties to the lowest index.
int64_t VoiceManager::takeByAge() {
  int64_t oldest = -1;
  for (uint64_t v = 0; v < voiceCount_; ++v) {
    if (voices_[v].protect) continue;
    if (oldest < 0 || voices_[v].order < voices_[oldest].order) oldest = static_cast<int64_t>(v);
  }
  return oldest;
}

void VoiceManager::noteOn(uint8_t note, uint8_t velocity, int64_t noteId, int32_t kind) {
  // Host events may carry any byte; the slots cover 0-127.
  const uint8_t key = note & 127;
  NoteSlot& slot = slots_[key];
  slot.handle(kKeyDown);
  // A slot velocity of 0 means the key is not held, so a repeated key-down counts the key only
  // once.
  if (slot.velocity == 0) ++heldKeys_;
  ++noteCounter_;
  slot.velocity = velocity;
  slot.order = noteCounter_;
  // With zero voices the key is still tracked, so pedals and mono logic keep a true picture of
  // held keys.
  if (voiceCount_ == 0) return;

  if (kind == kHostNote && noteId != -1) {
    // The host's id restarts the voice it names. Some hosts give every note the same id
    // (0): a voice still sounding another key is not the one meant, so a chord gets a
    // voice per key.
    const int64_t named = findHostNoteVoice(noteId, key);
    if (named >= 0) {
      const auto v = static_cast<uint64_t>(named);
      assign(v, key, velocity, noteId, kind);
      listener_->voiceStarted(managerIndex, v, key, velocity & 127);
      return;
    }
  }
  const int64_t freeVoice = findFreeVoice();
  if (freeVoice >= 0) {
    assign(static_cast<uint64_t>(freeVoice), key, velocity, noteId, kind);
    listener_->voiceStarted(managerIndex, static_cast<uint64_t>(freeVoice), key, velocity & 127);
    return;
  }

  int64_t taken = -1;
  bool byAge = false;
  // Mono: voice 0 is unprotected first, so the age search always finds it.
  if (voiceCount_ == 1) {
    voices_[0].protect = false;
    taken = takeByAge();
    byAge = true;
  } else {
    // Poly: a voice already on the same key is reused before any other voice is stolen.
    for (uint64_t v = 0; v < voiceCount_ && taken < 0; ++v)
      if (voices_[v].note == key) taken = static_cast<int64_t>(v);
    if (taken < 0) {
      // Spare the lowest note, take the oldest of the others.
      uint64_t lowest = 0;
      for (uint64_t v = 0; v < voiceCount_; ++v) {
        voices_[v].protect = false;
        if (voices_[v].note < voices_[lowest].note) lowest = v;
      }
      // Six voices started 60, 48, 64, 67, 72, 76 and a new key 79: 48 is spared and 60, the
      // oldest of the rest, is taken. Ties for lowest note go to the lowest index.
      voices_[lowest].protect = true;
      taken = takeByAge();
      byAge = true;
    }
  }
  const uint64_t v = static_cast<uint64_t>(taken);
  // After a steal by age, the old member's record is cleared, so its later bends no longer move
  // this voice.
  if (kind == kMemberNote && byAge) {
    const int64_t oldMember = voices_[v].noteId;
    if (oldMember >= 0 && oldMember < static_cast<int64_t>(kMemberCount)) channels_[oldMember] = MemberChannel{};
  }
  assign(v, key, velocity, noteId, kind);
  listener_->voiceRetriggered(managerIndex, v, key, velocity & 127, true);
}

void VoiceManager::hostNoteOn(uint8_t note, float velocity, int64_t noteId) {
  noteOn(note, static_cast<uint8_t>(zelvane::unitToMIDI7(velocity)), noteId, kHostNote);
}

void VoiceManager::noteOff(uint8_t note, uint8_t velocity, int64_t noteId, int32_t kind) {
  const uint8_t key = note & 127;
  // Any other answer leaves the release to a later pedal event through feedPedal.
  if (slots_[key].handle(kKeyUp) == kReleaseNote) releaseNote(key, velocity, noteId, kind);
}

void VoiceManager::hostNoteOff(uint8_t note, float velocity, int64_t noteId) {
  noteOff(note, static_cast<uint8_t>(zelvane::unitToMIDI7(velocity)), noteId, kHostNote);
}

void VoiceManager::releaseNote(uint8_t note, uint8_t velocity, int64_t noteId, int32_t kind) {
  NoteSlot& slot = slots_[note];
  if (slot.velocity != 0) --heldKeys_;
  slot.velocity = 0;
  ++releaseCounter_;

  // Mono with keys still held: the voice returns to the key with the newest press stamp, at that
  // key's stored velocity, and no release is sent. Hold 60, then 64, release 64: voice 0 goes back
  // to 60.
  if (voiceCount_ == 1 && heldKeys_ > 0) {
    // Mono: back to the newest key still held.
    int held = -1;
    for (int n = 127; n >= 0; --n) {
      if (slots_[n].velocity == 0) continue;
      if (held < 0 || slots_[n].order > slots_[held].order) held = n;
    }
    if (held >= 0) {
      const uint8_t heldVelocity = slots_[held].velocity;
      assign(0, static_cast<uint8_t>(held), heldVelocity, noteId, kind);
      listener_->voiceRetriggered(managerIndex, 0, static_cast<uint8_t>(held), heldVelocity & 127, false);
      return;
    }
  }
  // Every voice on the note is released; host-id voices can share a key. The release stamp makes
  // findFreeVoice reuse the earliest-released voice first.
  for (uint64_t v = 0; v < voiceCount_; ++v) {
    VoiceState& voice = voices_[v];
    if (voice.note != note) continue;
    if (!voice.free) {
      --activeVoices_;
      voice.free = true;
    }
    voice.order = releaseCounter_;
    listener_->voiceReleased(managerIndex, v, note, velocity);
  }
  // Fires after any release that leaves no active voice, even when the key had no voice.
  if (activeVoices_ == 0) listener_->allVoicesReleased(managerIndex);
}

void VoiceManager::feedPedal(int event) {
  for (int n = 0; n < 128; ++n)
    if (slots_[n].handle(event) == kReleaseNote) releaseNote(static_cast<uint8_t>(n), 0, -1, kPlainNote);
}

void VoiceManager::controlChange(uint8_t controller, uint8_t value) {
  switch (controller) {
    case 64: feedPedal(value != 0 ? kSustainDown : kSustainUp); return;
    case 66: feedPedal(value != 0 ? kSostenutoDown : kSostenutoUp); return;
    case 120:
    // Both are hard stops that also clear every slot, so held keys and pedal states are dropped.
    case 123: resetVoices(); return;
    default: return;
  }
}

void VoiceManager::setPitchBend(float b) {
  // b = 0.5 with a 1200-cent range gives +600 cents. Every voice up to the count is recomputed,
  // free ones included.
  const float cents = b * bendRange;
  if (cents == bendCents_) return;
  bendCents_ = cents;
  for (uint64_t v = 0; v < voiceCount_; ++v) {
    recomputeFrequency(v);
    listener_->voicePitchChanged(managerIndex, v, voices_[v].freq);
  }
}

void VoiceManager::setPitchBend14(uint8_t lsb, uint8_t msb) {
  setPitchBend(zelvane::bendFromMIDI14(lsb, msb));
}

void VoiceManager::setChannelBend(uint64_t memberSlot, float b) {
  MemberChannel& member = channels_[memberSlot & 15];
  // The bend is stored even when no voice is linked.
  member.bend = b;
  // Only a member record that holds a voice bends one.
  if (member.voice < 0 || member.voice >= static_cast<int64_t>(kMaxVoices)) return;
  const uint64_t v = static_cast<uint64_t>(member.voice);
  // b = 0.25 with 4800 cents gives +1200 cents, an octave. This writes the same notePitch that
  // pitch expression writes.
  const float cents = b * channelBendRange;
  if (cents == voices_[v].notePitch) return;
  voices_[v].notePitch = cents;
  recomputeFrequency(v);
  listener_->voicePitchChanged(managerIndex, v, voices_[v].freq);
}

void VoiceManager::setMasterTune(float cents) {
  // Unlike the bends, nothing is skipped when the value is unchanged.
  masterTune_ = cents;
  for (uint64_t v = 0; v < voiceCount_; ++v) {
    recomputeFrequency(v);
    listener_->voicePitchChanged(managerIndex, v, voices_[v].freq);
  }
}

// The voice with the id that plays the key, else the first free one with the id.
int64_t VoiceManager::findHostNoteVoice(int64_t noteId, uint8_t key) const {
  int64_t freeOne = -1;
  for (uint64_t v = 0; v < voiceCount_; ++v) {
    const VoiceState& voice = voices_[v];
    if (voice.noteId != noteId) continue;
    if (voice.note == key) return static_cast<int64_t>(v);
    if (voice.free && freeOne < 0) freeOne = static_cast<int64_t>(v);
  }
  return freeOne;
}

int64_t VoiceManager::noteExpression(int32_t type, float value, int64_t noteId, int32_t key) {
  int64_t found = -1;
  for (uint64_t v = 0; v < voiceCount_; ++v) {
    // Ids are compared on their low 32 bits only.
    if (static_cast<uint32_t>(voices_[v].noteId) != static_cast<uint32_t>(noteId)) continue;
    if (found < 0) found = static_cast<int64_t>(v);
    // With a key, the first voice playing it wins; otherwise the first voice with the id.
    if (key >= 0 && voices_[v].note == key) {
      found = static_cast<int64_t>(v);
      break;
    }
  }
  if (found < 0) return -1;
  const uint64_t v = static_cast<uint64_t>(found);
  switch (type) {
    case 0:
      voices_[v].noteGain = value;
      listener_->voiceAmplitudeChanged(managerIndex, v);
      break;
    // Timbre is stored nowhere here; it only goes to the listener.
    case 1: listener_->noteExpressionChanged(managerIndex, v, 1, value); break;
    case 2:
      voices_[v].notePitch = value;
      recomputeFrequency(v);
      listener_->voicePitchChanged(managerIndex, v, voices_[v].freq);
      break;
    default: break;
  }
  return found;
}

void VoiceManager::onRouteValue(uint64_t voice, uint16_t type, bool /*routed*/, float value) {
  if (voice >= kMaxVoices) return;
  VoiceState& v = voices_[voice];
  switch (type) {
    case kAmplitude7Bit:
    case kAmplitude4Bit:
      // The route value is scaled to 0..1: 127 on a 7-bit route or 15 on a 4-bit route gives 1.0.
      v.amplitude = value * (type == kAmplitude7Bit ? 1.0f / 127.0f : 1.0f / 15.0f);
      // The listener check matters because init binds the actions while listener_ is null.
      if (listener_) listener_->voiceAmplitudeChanged(managerIndex, voice);
      return;
    case kDetune:
    case kTranspose:
      (type == kDetune ? v.detune : v.transpose) = value;
      recomputeFrequency(voice);
      if (listener_) listener_->voicePitchChanged(managerIndex, voice, v.freq);
      return;
    default: return;
  }
}

void VoiceManager::stopAllVoices() {
  // Every one of the six voices is covered, whatever the count. Each is reported with its note
  // before the note is cleared. Order, ids and pitches stay; resetAll also clears those.
  for (uint64_t v = 0; v < kMaxVoices; ++v) {
    VoiceState& voice = voices_[v];
    listener_->voiceReset(managerIndex, v, voice.note);
    voice.note = kNoNote;
    voice.protect = false;
    voice.free = true;
  }
  resetSlots();
  heldKeys_ = 0;
  activeVoices_ = 0;
  lastVoice_ = -1;
}

void VoiceManager::resetVoices() { stopAllVoices(); }

void VoiceManager::resetAll() {
  stopAllVoices();
  resetRecords();
}

void VoiceManager::resetRecords() {
  for (VoiceState& voice : voices_) {
    voice = VoiceState{};
    voice.velocity = 255;
  }
}

// A reset slot is silent with both pedals up and its key up.
void VoiceManager::resetSlots() {
  for (NoteSlot& slot : slots_) slot = NoteSlot{};
}

int64_t VoiceManager::findVoiceOfNote(uint8_t note) const {
  // Free voices still holding a note match too.
  for (uint64_t v = 0; v < voiceCount_; ++v)
    if (voices_[v].note == note) return static_cast<int64_t>(v);
  return -1;
}

int64_t VoiceManager::findVoiceByNoteId(int64_t noteId) const {
  // -1 means no id, so it never matches records that have no id.
  if (noteId == -1) return -1;
  for (uint64_t v = 0; v < kMaxVoices; ++v)
    if (voices_[v].noteId == noteId) return static_cast<int64_t>(v);
  return -1;
}

void VoiceManager::clearVoiceFlags(uint64_t voice) {
  // Changes neither activeVoices_ nor the order stamp; voiceReleased calls this after releaseNote
  // has already adjusted both.
  if (voice >= kMaxVoices) return;
  voices_[voice].protect = false;
  voices_[voice].free = true;
  voices_[voice].note = kNoNote;
}

std::span<ParameterAction> VoiceManager::findVoiceParameters(const char* upperCaseName) {
  if (!upperCaseName) return {};
  for (size_t list = 0; list < kListCount; ++list)
    if (std::strcmp(upperCaseName, kVoiceParamKeys[list]) == 0)
      return std::span<ParameterAction>(actions_[list].data(), boundVoices_);
  return {};
}

void VoiceManager::clearVoiceRoutes() {
  for (auto& list : actions_) clearRoutes(std::span<ParameterAction>(list.data(), boundVoices_));
}

void VoiceManager::appendVoiceParameters(std::vector<zelvane::ParameterInfo>& list) const {
  for (const zelvane::ParameterInfo& info : voiceParams_) list.push_back(info);
}

}  // namespace QNT
