/*
 * Runs the controller's ten voice managers and its layer manager. init builds the parameter
 * actions, sets up the layers and channel mode, rebinds the stored matrix and, when a timer list
 * is set, lists the layer manager as a timer exactly once. The count and frequency getters read 0
 * for a manager or voice past their range. Layer frequencies come from the voice manager the
 * layer's patch names, and are reported only when they differ from the last value reported for
 * that voice and layer.
 */
#include "synth/SynthController.h"

#include "instrument/QuantumManager.h"

namespace QNT {

SynthController::SynthController() {
  previousNote_.fill(kNoPreviousNote);
  // Each manager learns its own position, 0 to 9.
  for (uint64_t m = 0; m < kBlocks; ++m) managers_[m].managerIndex = static_cast<int64_t>(m);
}

bool SynthController::init(ParameterActionListener* parameterListener, LayerListener* layerListener,
                           AutomSlotListener* slotListener, int32_t compatibility) {
  compatFlags = compatibility;
  buildParameterActions(parameterListener, slotListener);
  layers_.init(layerListener, compatibility);
  layersBound_ = layerListener != nullptr;
  applyChannelMode(false);
  // The layer manager's init rebinds its per-voice actions, which drops their routes.
  if (!routeText.empty()) parseModulationMatrix();
  if (timers) {
    // Every activation runs init: one entry only, or delays and glides run faster.
    auto listed = [this] {
      for (const zelvane::QuantumEntry& entry : timers->entries())
        if (entry.timer == &layers_) return true;
      return false;
    };
    while (listed()) timers->removeTimer(&layers_);
    timers->addTimer(&layers_, LayerManager::kTimerId);
  }
  return true;
}

bool SynthController::resetAllVoices() {
  for (VoiceManager& manager : managers_) manager.resetVoices();
  return true;
}

int32_t SynthController::getHeldKeyCount(uint64_t manager) const {
  if (manager >= kBlocks) return 0;
  const int32_t held = managers_[manager].heldKeys();
  return held < 0 ? 0 : held;
}

uint64_t SynthController::getVoiceCount(uint64_t manager) const {
  return manager < kBlocks ? managers_[manager].voiceCount() : 0;
}

int64_t SynthController::getActiveVoiceCount(uint64_t manager) const {
  return manager < kBlocks ? managers_[manager].getActiveVoiceCount() : 0;
}

float SynthController::getManagerVoiceFrequency(uint64_t manager, uint64_t voice) const {
  if (manager >= kBlocks || voice >= VoiceManager::kMaxVoices) return 0.0f;
  return managers_[manager].getVoiceFrequency(voice);
}

uint64_t SynthController::feederOf(uint64_t layer) const {
  const PatchBase* patch = layers_.patch();
  const LayerBase* settings = patch && layer < kLayers ? patch->layers[layer].get() : nullptr;
  // A missing patch, a layer past kLayers or a manager index past the ten blocks all fall back to
  // manager 0.
  const uint64_t m = settings ? settings->voiceManager : 0;
  return m < kBlocks ? m : 0;
}

bool SynthController::getLayerVoiceFrequency(uint64_t voice, uint64_t layer, float& out) {
  if (voice >= kLayerVoices || layer >= kLayers) return false;
  const VoiceManager& manager = managers_[feederOf(layer)];
  float f = manager.getVoiceFrequency(voice);
  if (layers_.isFixedFrequency(layer, voice)) f = manager.noteFrequency(fixedNote);
  // A zero, negative or NaN frequency returns false before the pitch offset is applied.
  if (!(f > 0.0f)) return false;
  out = layers_.applyPitchOffset(layer, voice, &f);
  // The cache makes a repeated frequency return false, so the caller is told only of changes; out
  // still holds the value either way.
  if (out == layerVoiceFreq_[voice][layer]) return false;
  layerVoiceFreq_[voice][layer] = out;
  return true;
}

bool SynthController::applyVoiceAmplitude(uint64_t voice, uint64_t layer, float& value) {
  if (voice < VoiceManager::kMaxVoices && layer < kLayers)
    value *= managers_[feederOf(layer)].getVoiceAmplitude(voice);
  return true;
}

}  // namespace QNT
