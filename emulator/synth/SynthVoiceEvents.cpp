// The voice events of the ten voice managers: modulation sources, step modulators and
// the layer voices.
#include "synth/SynthController.h"

namespace QNT {

// Gives block m's modulation sources the voice's note and velocity with the controller's random
// source; both a fresh start and a retrigger call it, so the sources always follow the voice's
// current note.
void SynthController::publishNoteSources(uint64_t m, uint64_t voice, uint8_t note, uint8_t velocity) {
  blocks[m].startNote(voice, note, velocity, random);
}

// The manager bumps the active count before this call, so a count of 1 marks the first sounding
// voice. Glides reset, and previousNote_ is set to this note so it starts from itself. Later notes
// start from the previous one: 60 then 64 overlapping starts the second voice from 60.
void SynthController::voiceStarted(int64_t manager, uint64_t voice, uint8_t note, uint8_t velocity) {
  const uint64_t m = static_cast<uint64_t>(manager);
  // A negative manager index turns into a huge unsigned value here and is refused by the kBlocks
  // check.
  if (m >= kBlocks || !layersBound_) return;
  if (managers_[m].getActiveVoiceCount() == 1) {
    layers_.resetGlides(m);
    previousNote_[m] = note;
  }
  if (timers) startStepModulators(m, voice, managers_[m].heldKeys());
  publishNoteSources(m, voice, note, velocity);
  lastStartedVoice_[m] = static_cast<int64_t>(voice);
  layers_.startVoice(m, voice, note, previousNote_[m]);
  previousNote_[m] = note;
}

void SynthController::voiceRetriggered(int64_t manager, uint64_t voice, uint8_t note, uint8_t velocity,
                                       bool stolen) {
  const uint64_t m = static_cast<uint64_t>(manager);
  if (m >= kBlocks || !layersBound_) return;
  VoiceManager& vm = managers_[m];
  // Step modulators restart only for a steal, and only when compat bit 0 is clear and the manager
  // retriggers: poly always retriggers, mono per its setting. A mono return to a held key keeps
  // them running.
  if (!(compatFlags & 1) && stolen && vm.isRetriggering() && timers)
    startStepModulators(m, voice, vm.heldKeys());
  publishNoteSources(m, voice, note, velocity);
  layers_.changeLegatoNote(m, voice, note, vm.isRetriggering(), stolen, vm.isKeyingOn());
}

void SynthController::stopVoice(uint64_t m, uint64_t voice) {
  // The flag says whether other voices still sound in this manager; releaseNote has already
  // dropped the count when the release comes from it.
  releaseStepModulators(m, voice, managers_[m].getActiveVoiceCount() > 0);
  layers_.releaseVoice(m, voice);
}

void SynthController::voiceReset(int64_t manager, uint64_t voice, uint8_t /*note*/) {
  const uint64_t m = static_cast<uint64_t>(manager);
  if (m < kBlocks && layersBound_) stopVoice(m, voice);
}

void SynthController::voiceReleased(int64_t manager, uint64_t voice, uint8_t /*note*/, uint8_t /*velocity*/) {
  const uint64_t m = static_cast<uint64_t>(manager);
  if (m >= kBlocks || !layersBound_) return;
  // A release goes further than a reset: afterwards the voice is marked free with no note and its
  // layer delays are cleared.
  stopVoice(m, voice);
  // A released voice no longer answers for its old note.
  managers_[m].clearVoiceFlags(voice);
  layers_.clearDelays(m, voice);
}

void SynthController::voicePitchChanged(int64_t manager, uint64_t voice, float /*frequency*/) {
  if (static_cast<uint64_t>(manager) < kBlocks && layersBound_) layers_.refreshPitches(static_cast<uint64_t>(manager), voice);
}

void SynthController::voiceAmplitudeChanged(int64_t manager, uint64_t voice) {
  if (static_cast<uint64_t>(manager) < kBlocks && layersBound_) layers_.refreshAmplitudes(static_cast<uint64_t>(manager), voice);
}

}  // namespace QNT
