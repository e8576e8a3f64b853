/*
 * Keeps the routes, the step-modulator actions and their timer entries consistent with each other,
 * and fans master settings out to every voice manager. Rebuilding the parameter actions first
 * detaches the old actions from their sources, then clears every route and rebinds from the stored
 * text. Clearing runs over layers, voice managers, parameter actions, block and MPE sources, slots
 * and data-block marks, and deletes the step actions last, each runtime leaving the timer list
 * before it is freed. Slot activation, voice-count changes and note start and release adjust the
 * runtimes' gates, restarts and timer entries, keyed by timerId.
 */
#include "synth/SynthBase.h"

#include <algorithm>
#include <cstring>

#include "ZVK/PlatformTools.h"
#include "instrument/QuantumManager.h"
#include "synth/LayerManager.h"
#include "synth/VoiceManager.h"

namespace QNT {

namespace {

// Each route listens on its source and, when it has one, on its control modulator; both listeners
// are removed so that neither keeps the action's address.
void detachFromSources(ParameterAction& action) {
  for (const RouteEntry& entry : action.routes()) {
    entry.source->removeListener(&action);
    if (entry.control) entry.control->removeListener(&action);
  }
}

}  // namespace

const zelvane::ParameterInfo* SynthParams::findParameter(size_t length, const char* upperCaseName,
                                                         uint16_t& index) {
  index = kNoParameter;
  // The i != kNoParameter test stops the 16-bit counter before it reaches the value that means no
  // parameter, so a list of 65535 or more entries is searched only up to that point instead of
  // wrapping forever.
  for (uint16_t i = 0; i < parameters.size() && i != kNoParameter; ++i) {
    const zelvane::ParameterInfo& info = parameters[i];
    if (!info.name) continue;
    zelvane::zvnstring upper;
    zelvane::toUpperCase(info.name, upper);
    // The match is exact in length and bytes, so the caller's name must already be upper case:
    // CUTOFF matches a parameter named Cutoff, cutoff does not.
    if (upper.size() == length && std::memcmp(upper.data(), upperCaseName, length) == 0) {
      index = i;
      return &info;
    }
  }
  return nullptr;
}

void SynthBase::buildParameterActions(ParameterActionListener* parameterListener, AutomSlotListener* listener) {
  // Modulators hold the addresses of the actions that the lists below replace, and the
  // old actions may point at parameter records the instrument has since replaced: they
  // are detached from their sources without being evaluated again.
  for (std::vector<ParameterAction>& list : parameterActions)
    for (ParameterAction& action : list) detachFromSources(action);
  parameterActions.clear();
  clearRoutes();
  parameterActions.resize(parameters.size());
  for (size_t p = 0; p < parameters.size(); ++p) {
    const zelvane::ParameterInfo& info = parameters[p];
    std::vector<ParameterAction>& list = parameterActions[p];
    // A parameter whose own index reads as 0xFFFF gets no actions; one flagged per voice gets
    // kVoices actions, each initialised with its voice number; any other gets one.
    const size_t count = static_cast<uint16_t>(info.index) == kNoParameter ? 0
                         : (info.flags & kFlagPerVoice)                   ? kVoices
                                                                          : 1;
    list = std::vector<ParameterAction>(count);
    for (size_t i = 0; i < count; ++i) list[i].init(i, static_cast<uint16_t>(p), &info, parameterListener);
  }
  slotListener = listener;
  for (uint64_t s = 0; s < kSlots; ++s) slots[s].init(s, listener);
  // Routes are bound only after every action list and slot exists, since binding makes sources
  // list these actions as listeners.
  if (!routeText.empty()) parseModulationMatrix();
}

void SynthBase::clearRoutes() {
  if (LayerManager* layers = layerManager()) layers->clearRoutes();
  for (uint64_t m = 0; m < kBlocks; ++m)
    if (VoiceManager* manager = voiceManager(m)) manager->clearVoiceRoutes();
  for (std::vector<ParameterAction>& list : parameterActions) QNT::clearRoutes(std::span<ParameterAction>(list));
  for (LayerModSources& block : blocks) block.deactivateAll();
  for (MpeSources& zone : mpe) {
    for (size_t i = 0; i < kMpeMembers; ++i) {
      zone.bend[i].setActive(false);
      zone.pressure[i].setActive(false);
      zone.timbre[i].setActive(false);
    }
  }
  for (AutomSlot& slot : slots) slot.clearRoutes();
  // Data blocks lose the mark that route building sets, so after the next binding only the blocks
  // it uses are marked.
  for (DataBlockEntry& entry : stepBlocks) entry.inUse = false;
  for (DataBlockEntry& entry : curveBlocks) entry.inUse = false;
  // Step actions are deleted after the routes are cleared, and each one's runtimes leave the timer
  // list before they are freed.
  deleteStepActions();
}

void SynthBase::removeTimers(const ModAction& action, uint64_t from) {
  if (!timers) return;
  for (size_t i = from; i < action.voices.size(); ++i) {
    const zelvane::QuantumTimer* runtime = action.voices[i].get();
    // A runtime must be off the list before it is deleted, however often it was added.
    auto listed = [&] {
      const auto& entries = timers->entries();
      return std::any_of(entries.begin(), entries.end(),
                         [runtime](const zelvane::QuantumEntry& e) { return e.timer == runtime; });
    };
    while (listed()) timers->removeTimer(action.voices[i].get());
  }
}

void SynthBase::deleteStepActions() {
  for (uint64_t blockIndex = 0; blockIndex < kBlocks; ++blockIndex) {
    for (uint64_t slot = 0; slot < kSlots; ++slot) {
      std::unique_ptr<ModActionParent>& owned = blocks[blockIndex].stepActions[slot];
      if (!owned) continue;
      removeTimers(*static_cast<ModAction*>(owned.get()), 0);
      // While a prepared matrix binds, the action is freed with that matrix, off the
      // audio thread.
      std::unique_ptr<ModActionParent>* replaced =
          installing_ ? &installing_->replacedStepActions[blockIndex * kSlots + slot] : nullptr;
      // While a prepared matrix binds and its replaced slot is still empty, the action moves into
      // the matrix room and is freed with the matrix; in any other case it is freed here at once.
      if (replaced && !*replaced)
        *replaced = std::move(owned);
      else
        owned.reset();
    }
  }
}

ModAction* SynthBase::stepAction(uint64_t block, uint64_t slot) const {
  if (block >= kBlocks || slot >= kSlots) return nullptr;
  // The cast assumes that each action stored in a block's slot is a ModAction.
  return static_cast<ModAction*>(blocks[block].stepActions[slot].get());
}

void SynthBase::setStepModulatorParameter(uint64_t slot, int32_t type, double value) {
  if (slot >= kSlots) return;
  // The on/off type goes through setStepModulatorActive so that the runtimes and their timers
  // follow the switch; any other type goes to the slot.
  if (type == kSlotOnOff)
    setStepModulatorActive(slot, value > 0.0);
  else
    slots[slot].setParameter(type, value);
}

float SynthBase::getStepModulatorParameter(uint64_t slot, int32_t type) const {
  return slot < kSlots ? slots[slot].getParameter(type) : 0.0f;
}

void SynthBase::setStepModulatorActive(uint64_t slot, bool on) {
  // An unchanged state returns early, so repeated calls never restart runtimes or add timer
  // entries again.
  if (slot >= kSlots || slots[slot].isActive() == on) return;
  // Without a timer list no block is touched, but the slot still records the new state below.
  for (uint64_t b = 0; b < kBlocks && timers; ++b) {
    ModAction* action = stepAction(b, slot);
    if (!action) continue;
    for (auto& runtime : action->voices) {
      runtime->setActive(on);
      runtime->restart();
    }
    if (!on) {
      removeTimers(*action, 0);
    } else {
      // Every runtime is listed under the block and slot's timer id, so rescheduleById in
      // startStepModulators reaches all of them together.
      for (auto& runtime : action->voices) timers->addTimer(runtime.get(), timerId(b, slot));
    }
  }
  slots[slot].setActive(on);
}

void SynthBase::setLayerVoiceCount(uint64_t index, uint64_t count) {
  VoiceManager* manager = index < kBlocks ? voiceManager(index) : nullptr;
  if (!manager) return;
  const uint64_t before = manager->voiceCount();
  manager->setVoiceCount(count);
  onVoiceCountChanged(index);
  const uint64_t after = manager->voiceCount();
  // Timers are rebuilt only when the count the manager reports actually changed, which may differ
  // from the count asked.
  if (after == before || !timers) return;
  for (uint64_t s = 0; s < kSlots; ++s) {
    ModAction* action = stepAction(index, s);
    if (!action || !slots[s].isActive()) continue;
    removeTimers(*action, 0);
    // Only runtimes below the new voice count are listed again: with 8 runtimes and a count of 4,
    // runtimes 4 to 7 stay off the list.
    const size_t keep = std::min<size_t>(after, action->voices.size());
    for (size_t i = 0; i < keep; ++i) timers->addTimer(action->voices[i].get(), timerId(index, s));
  }
}

void SynthBase::collectStepModulatorParameters(std::vector<zelvane::ParameterInfo>& list) const {
  for (const AutomSlot& slot : slots) slot.collectParameters(list);
}

void SynthBase::startStepModulators(uint64_t block, uint64_t voice, int32_t heldKeys) {
  for (uint64_t s = 0; s < kSlots; ++s) {
    ModAction* action = stepAction(block, s);
    if (!action || !slots[s].isActive() || action->voices.empty()) continue;
    action->setGate(voice, true);
    int32_t mode = slots[s].triggerMode;
    // Mode 1 acts only when exactly one key is held, and then behaves as mode 2; with any other
    // count the slot is skipped after its gate was opened.
    if (mode == 1) {
      if (heldKeys != 1) continue;
      mode = 2;
    }
    switch (mode) {
      case 0:
        action->restartVoice(voice);
        if (timers)
          timers->rescheduleTimer(action->voices[voice < action->voices.size() ? voice : 0].get(), 0);
        break;
      case 2:
        action->restartAll();
        if (timers) timers->rescheduleById(timerId(block, s), 0);
        break;
      case 3: {
        // The wait that syncToSongPosition returns becomes the delay before the block's runtimes
        // next run; without a timer list the rate passed is 0.
        const uint64_t wait = action->syncToSongPosition(voice, timers ? timers->rate() : 0.0);
        if (timers) timers->rescheduleById(timerId(block, s), wait);
        break;
      }
      default: break;
    }
  }
}

void SynthBase::releaseStepModulators(uint64_t block, uint64_t voice, bool voicesStillSounding) {
  for (uint64_t s = 0; s < kSlots; ++s) {
    ModAction* action = stepAction(block, s);
    if (!action) continue;
    // With a single runtime, the gate closes only once no voice still sounds; with more runtimes
    // it closes on every release.
    if (action->voices.size() > 1 || !voicesStillSounding) action->setGate(voice, false);
  }
}

template <class Apply>
static void forEachManager(SynthBase& synth, Apply apply) {
  for (uint64_t m = 0; m < SynthBase::kBlocks; ++m)
    if (VoiceManager* manager = synth.voiceManager(m)) apply(*manager);
}

void SynthBase::setBendRange(float cents) {
  // The host sends -1 for its default range of two semitones.
  if (cents == -1.0f) cents = 200.0f;
  forEachManager(*this, [cents](VoiceManager& m) { m.bendRange = cents; });
}

void SynthBase::setMasterTune(float cents) {
  forEachManager(*this, [cents](VoiceManager& m) { m.setMasterTune(cents); });
}

void SynthBase::setAllVoiceCounts(uint64_t count) {
  // Each layer goes through setLayerVoiceCount, so the slots' timers follow every count, not just
  // the managers.
  for (uint64_t layer = 0; layer < kBlocks; ++layer) setLayerVoiceCount(layer, count);
}

void SynthBase::setMonoRetrigger(bool on) {
  forEachManager(*this, [on](VoiceManager& m) { m.monoRetrigger = on; });
}

void SynthBase::setMonoKeyOn(bool on) {
  forEachManager(*this, [on](VoiceManager& m) { m.monoKeyOn = on; });
}

void SynthBase::setVelocitySensitivity(float sensitivity) {
  forEachManager(*this, [sensitivity](VoiceManager& m) { m.velocitySensitivity = sensitivity; });
}

void SynthBase::setTuningSource(NoteTuningSource* source) {
  forEachManager(*this, [source](VoiceManager& m) { m.tuningSource = source; });
}

}  // namespace QNT
