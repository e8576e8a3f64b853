/*
 * Routes the layer voices' events to the channel writers of the voice consoles. Each call looks up
 * the writer for a voice and layer, returns when there is none, and otherwise passes pitch,
 * amplitude, key or level on. While DAC mode is on, layer 5 takes a sample rate instead of a
 * pitch. Voice-count and layer changes decide how many voice consoles render, and write puts each
 * register write into the FM shadow and onto the console's chip.
 */
#include <cmath>

#include "instrument/MD_ctrl.h"
#include "synth/LayerManager.h"
#include "synth/PatchBase.h"
#include "synth/VoiceManager.h"

namespace {

constexpr uint64_t kNoiseLayer = 9;
// Layers 7-10 took legato level changes only from this version on.
constexpr uint32_t kPsgLegatoVersion = 1113;
// This is 1/1200: cents times this gives octaves, so +1200 cents doubles the rate and -1200 halves
// it.
constexpr float kCentsToOctaves = 0.00083333335f;

}  // namespace

float MD_ctrl::velocityLevel(uint64_t voice, uint64_t layer) {
  // The gain comes from the voice manager that feeds the layer, which need not carry the layer's
  // number.
  return voiceManager(feederOf(layer))->getVelocityGain(voice);
}

void MD_ctrl::refreshPitch(uint64_t voice, uint64_t layer) {
  ChipSubController* sub = layerSub(voice, layer);
  if (!sub) return;
  // In DAC mode layer 5 plays samples, so its pitch becomes a playback rate.
  if (layer == kDacLayer && dacMode) {
    refreshDacPitch(voice);
    return;
  }
  float hz = 0.0f;
  // When getLayerVoiceFrequency reports no frequency, the writer keeps its last one.
  if (getLayerVoiceFrequency(voice, layer, hz)) sub->setFrequency(hz);
}

void MD_ctrl::refreshDacPitch(uint64_t voice) {
  const float cents = layerManager()->getVoicePitchOffset(kDacLayer, voice) +
                      voiceManager(feederOf(kDacLayer))->getVoicePitchCents(voice);
  float rate = dacSubs[voice]->bankSampleRate();
  // Example: a bank rate of 8000 with +1200 cents becomes 16000. With 0 cents the bank rate passes
  // unchanged and exp2 is not called.
  if (cents != 0.0f) rate *= std::exp2(cents * kCentsToOctaves);
  dacSubs[voice]->setFrequency(rate);
}

void MD_ctrl::refreshAmplitude(uint64_t voice, uint64_t layer) {
  ChipSubController* sub = layerSub(voice, layer);
  if (!sub) return;
  float amplitude = layerManager()->getVoiceAmplitude(layer, voice);
  applyVoiceAmplitude(voice, layer, amplitude);
  sub->setAmplitude(amplitude);
}

void MD_ctrl::keyOn(uint64_t voice, uint64_t layer, uint8_t key) {
  if (ChipSubController* sub = layerSub(voice, layer)) sub->noteStart(key, velocityLevel(voice, layer));
}

void MD_ctrl::keyOff(uint64_t voice, uint64_t layer) {
  if (ChipSubController* sub = layerSub(voice, layer)) sub->keyOff();
}

void MD_ctrl::legatoOn(uint64_t voice, uint64_t layer) {
  ChipSubController* sub = layerSub(voice, layer);
  if (!sub) return;
  // PSG layers (6-9) skip legato level changes for versions up to and including 1113. From 1114 on
  // they take them as FM layers do.
  if (layer >= kFmChannels && version <= kPsgLegatoVersion) return;
  sub->setLevel(velocityLevel(voice, layer));
}

void MD_ctrl::retrigger(uint64_t voice, uint64_t layer, uint8_t /*key*/) {
  if (ChipSubController* sub = layerSub(voice, layer)) sub->retrigger();
}

void MD_ctrl::keyMapChanged(const uint8_t* keyMap128) {
  // The pointer is read as a 128-byte map, so the caller must pass at least that many bytes.
  if (listener() && keyMap128) listener()->postKeyMap(*reinterpret_cast<const uint8_t(*)[128]>(keyMap128));
}

int32_t MD_ctrl::layerCapabilities(uint64_t layer) {
  // The noise channel has no pitch to detune or transpose.
  if (layer == kNoiseLayer) return kCanAmp | kCanAmpSteps;
  return kCanDetune | kCanTranspose | kCanAmp | kCanAmpSteps;
}

void MD_ctrl::layerValueChanged(uint64_t layer, int32_t type, bool routed, float value) {
  if (listener())
    listener()->layerParameterChanged(static_cast<uint32_t>(layer), static_cast<uint32_t>(type), routed ? 1 : 0,
                                      value);
}

void MD_ctrl::onVoiceCountChanged(uint64_t layer) {
  consoleCountManager_ = layer;
  enableVoiceConsoles();
}

void MD_ctrl::layerActivated(uint64_t, bool on) {
  // Switching a layer off leaves the consoles as they are, so that release tails play out.
  if (on) enableVoiceConsoles();
}

void MD_ctrl::enableVoiceConsoles() {
  const uint64_t count = getVoiceCount(consoleCountManager_);
  // All six are switched off first, so consoles above the new count stop rendering.
  for (size_t v = 0; v < kVoiceConsoles; ++v) setChipEnabled(v, false);
  bool anyActive = false;
  if (QNT::PatchBase* patch = layerManager()->patch()) {
    for (uint64_t l = 0; l < kLayerCount; ++l) anyActive = anyActive || (patch->layers[l] && patch->layers[l]->active);
  }
  if (!anyActive) return;
  // Example: a count of 3 with any layer active enables consoles 0-2. Counts above 6 stop at
  // console 5, and with no active layer all six stay off.
  for (size_t v = 0; v < kVoiceConsoles && v < count; ++v) setChipEnabled(v, true);
}

void MD_ctrl::write(uint64_t console, uint8_t reg, uint8_t value, uint64_t port) {
  // Consoles past 6 are ignored. The media console's writes are shadowed too, and captureInto
  // reads that shadow.
  if (console >= kConsoles) return;
  if (port == kPortFm0 || port == kPortFm1) shadows[console].regs[port][reg] = value;
  // The shadow is updated even when the console has no chip.
  if (ChipEmu* target = chip(console)) target->writeRegister(reg, value, port);
}
