#include "synth/SynthBase.h"

#include <algorithm>
#include <cstring>

#include "ZVK/PlatformTools.h"
#include "instrument/QuantumManager.h"
#include "synth/LayerManager.h"
#include "synth/VoiceManager.h"

namespace QNT {

namespace {

constexpr size_t kExpressionNameCount = LayerModSources::kExpressionKinds;
constexpr const char* kExpressionNames[kExpressionNameCount] = {
    "EXP_VOLUME", "EXP_PAN", "EXP_TUNING", "EXP_VIBRATO", "EXP_EXPRESSION", "EXP_BRIGHTNESS", "EXP_PRESSURE", "EXP_EXTRA"};

bool startsWith(const zelvane::zvnstring& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void detachFromSources(ParameterAction& action) {
  for (const RouteEntry& entry : action.routes()) {
    entry.source->removeListener(&action);
    if (entry.control) entry.control->removeListener(&action);
  }
}

bool isLayerMode(int32_t mode) { return mode == 3 || mode == 4; }
bool isSingleMode(int32_t mode) { return mode == 1 || mode == 2; }
constexpr int32_t kMpeMode = 5;

}  // namespace

const zelvane::ParameterInfo* SynthParams::findParameter(size_t length, const char* upperCaseName,
                                                         uint16_t& index) {
  index = kNoParameter;
  for (uint16_t i = 0; i < parameters.size() && i != kNoParameter; ++i) {
    const zelvane::ParameterInfo& info = parameters[i];
    if (!info.name) continue;
    zelvane::zvnstring upper;
    zelvane::toUpperCase(info.name, upper);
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
    const size_t count = static_cast<uint16_t>(info.index) == kNoParameter ? 0
                         : (info.flags & kFlagPerVoice)                   ? kVoices
                                                                          : 1;
    list = std::vector<ParameterAction>(count);
    for (size_t i = 0; i < count; ++i) list[i].init(i, static_cast<uint16_t>(p), &info, parameterListener);
  }
  slotListener = listener;
  for (uint64_t s = 0; s < kSlots; ++s) slots[s].init(s, listener);
  if (!routeText.empty()) parseModulationMatrix();
}

SynthBase::PreparedMatrix SynthBase::prepareModulationMatrix(const char* text, uint32_t type) {
  PreparedMatrix matrix;
  matrix.given = text != nullptr;
  if (text && *text) {
    matrix.text = text;
    matrix.type = type;
  }
  matrix.routes = prepareRoutes(matrix.text);
  return matrix;
}

void SynthBase::setModulationMatrix(PreparedMatrix matrix) {
  routeText.clear();
  routeTextChanged(matrix.given ? matrix.text.c_str() : nullptr);
  if (!matrix.text.empty()) {
    routeText = std::move(matrix.text);
    routeTextType = matrix.type;
  }
  bindRoutes(matrix.routes);
  writeDefaultBlocks();
}

std::vector<SynthBase::PreparedRoute> SynthBase::prepareRoutes(const zelvane::zvnstring& text) {
  std::vector<PreparedRoute> prepared;
  if (text.empty()) return prepared;
  for (ModRoute& route : parseRouteText(text)) {
    PreparedRoute& entry = prepared.emplace_back();
    entry.route = std::move(route);
    findParameter(entry.route.destination.size(), entry.route.destination.c_str(), entry.parameter);
  }
  return prepared;
}

void SynthBase::writeDefaultBlocks() {
  for (const DataBlockEntry& entry : stepBlocks)
    if (!entry.inUse && entry.block) writeStepDefaults(entry.block);
  for (const DataBlockEntry& entry : curveBlocks)
    if (!entry.inUse && entry.block && (blockFlags(entry.block) & 0x01)) writeCurveDefaults(entry.block);
}

void SynthBase::parseModulationMatrix() { bindRoutes(prepareRoutes(routeText)); }

void SynthBase::bindRoutes(const std::vector<PreparedRoute>& routes) {
  clearRoutes();
  if (routeText.empty()) return;
  for (const PreparedRoute& route : routes) bindRoute(route);
  restartStepModulators();
}

void SynthBase::restartStepModulators() {
  for (uint64_t b = 0; b < kBlocks; ++b) {
    for (uint64_t s = 0; s < kSlots; ++s) {
      ModAction* action = stepAction(b, s);
      if (!action || !slots[s].isActive()) continue;
      action->setAllActive(true);
      if (!timers) continue;
      for (auto& runtime : action->voices) timers->addTimer(runtime.get(), timerId(b, s));
    }
  }
}

bool SynthBase::bindRoute(const PreparedRoute& prepared) {
  const ModRoute& route = prepared.route;
  const zelvane::zvnstring& name = route.destination;
  const uint16_t index = prepared.parameter;
  const zelvane::ParameterInfo* parameter = index < parameters.size() ? &parameters[index] : nullptr;
  const bool special = parameter && (parameter->modes & kModeSpecial);
  if (special && bindSpecialRoute(route)) return true;

  if (parameter && !special) {
    routeBound(kBoundParameter, 0, index);
    // Lists exist only for the parameters of the last build.
    std::span<ParameterAction> actions;
    if (index < parameterActions.size()) actions = parameterActions[index];
    if (isSingleMode(channelMode)) {
      bindRouteToActions(0, actions, route);
    } else if (isLayerMode(channelMode) || channelMode == kMpeMode) {
      uint16_t mask = static_cast<uint16_t>(parameter->layerMask);
      if (parameter->flags & kFlagZoneMask) mask &= route.triggerZone;
      for (uint64_t k = 0; k < kBlocks; ++k) {
        if (!(mask & (1u << k))) continue;
        const uint64_t block = channelMode == kMpeMode ? static_cast<uint64_t>(layerMpeZone[k]) : k;
        bindRouteToActions(block, actions, route);
      }
    }
    return true;
  }

  if (!special && startsWith(name, "STEP")) {
    for (uint64_t s = 0; s < kSlots; ++s) {
      for (uint64_t k = 0; k < kBlocks; ++k) {
        std::span<ParameterAction> actions = slots[s].findParameterActions(k, name.c_str());
        if (actions.empty()) continue;
        routeBound(kBoundStepSlot, s, actions[0].type());
        bindRouteToActions(k, actions, route);
      }
    }
    return true;
  }

  if (startsWith(name, "VOICE")) {
    const uint64_t managers = isSingleMode(channelMode) ? 1 : kBlocks;
    for (uint64_t m = 0; m < managers; ++m) {
      VoiceManager* manager = voiceManager(m);
      if (!manager) continue;
      std::span<ParameterAction> actions = manager->findVoiceParameters(name.c_str());
      if (!actions.empty()) bindRouteToActions(static_cast<uint64_t>(manager->managerIndex), actions, route);
    }
    return true;
  }

  LayerManager* layers = layerManager();
  if (!layers) return false;
  int64_t layer = 0;
  std::span<ParameterAction> actions = layers->findLayerDestination(name.c_str(), layer);
  if (actions.empty()) return false;
  routeBound(kBoundLayer, static_cast<uint64_t>(layer), actions[0].type());
  uint64_t block;
  if (isSingleMode(channelMode))
    block = 0;
  else if (isLayerMode(channelMode))
    block = static_cast<uint64_t>(layer);
  else if (channelMode == kMpeMode)
    block = static_cast<uint64_t>(layerMpeZone[static_cast<uint64_t>(layer)]);
  else
    return true;
  bindRouteToActions(block, actions, route);
  return true;
}

void SynthBase::bindRouteToActions(uint64_t block, std::span<ParameterAction> actions, const ModRoute& route) {
  const size_t count = std::min<size_t>(actions.size(), kVoices);
  if (count == 0 || block >= kBlocks) return;
  const zelvane::ParameterInfo& info = *actions[0].info();
  const bool perVoice = count >= 2 && (info.flags & kFlagPerVoice);
  const size_t n = perVoice ? count : 1;

  std::array<Modulator*, kVoices> sources{};
  std::array<Modulator*, kVoices> controls{};
  if (!resolveSource(block, route.source, sources, perVoice)) resolveMpeSource(block, route.source, sources);
  if (!route.control.empty() && !resolveSource(block, route.control, controls, perVoice))
    resolveMpeSource(block, route.control, controls);

  auto entryFor = [&](Modulator* source, size_t i, bool normalise) {
    return RouteEntry{source,      controls[i], route.offset, route.amount, route.min, route.max,
                      route.sourceFunc, route.controlFunc, block, normalise};
  };

  if (sources[0]) {
    for (size_t i = 0; i < n; ++i) {
      actions[i].setMode(route.math);
      actions[i].addRoute(entryFor(sources[i], i, false));
    }
    return;
  }

  uint64_t slot = 0;
  if (!slotOfSource(route.source, slot)) return;
  if (slot >= stepBlocks.size() || slot >= kSlots) return;
  DataBlockEntry& entry = stepBlocks[slot];
  entry.inUse = true;
  if (!entry.block) return;
  ModAction* action = stepActionFor(block, slot, n, info.minValue < 0.0f);
  if (action->voices.empty()) return;
  for (size_t i = 0; i < n; ++i) {
    ModActionVoice* runtime = action->voices[i < action->voices.size() ? i : 0].get();
    const bool normalise = (actions[i].info()->flags & kFlagNormalise) && runtime->kind() == Modulator::kRaw &&
                           route.math != ParameterAction::kAccum;
    actions[i].setMode(route.math);
    actions[i].addRoute(entryFor(runtime, i, normalise));
  }
}

ModAction* SynthBase::stepActionFor(uint64_t block, uint64_t slot, uint64_t runtimes, bool bipolar) {
  std::unique_ptr<ModActionParent>& owned = blocks[block].stepActions[slot];
  if (owned) return static_cast<ModAction*>(owned.get());
  auto action = std::make_unique<ModAction>(runtimes, stepBlocks[slot].block, bipolar, slot);
  action->blockIndex = static_cast<int64_t>(block);
  action->zone = &slots[slot].zone(block);
  action->slot = &slots[slot];
  action->timers = timers;
  action->pitch = this;
  action->sync = sync;
  ModAction* raw = action.get();
  owned = std::move(action);
  return raw;
}

bool SynthBase::resolveSource(uint64_t block, const zelvane::zvnstring& name, std::span<Modulator*, kVoices> slots,
                              bool perVoice) {
  LayerModSources& b = blocks[block];
  auto all = [&](Modulator* source) {
    std::fill(slots.begin(), slots.end(), source);
    return true;
  };
  // A per-voice source of voice i, or the block's one for a shared destination.
  auto poly = [&](auto member, Modulator& shared) {
    if (!perVoice) return all(&shared);
    for (size_t i = 0; i < kVoices; ++i) slots[i] = &(b.voices[i].*member);
    return true;
  };
  if (name == "PB") return all(&b.pitchBend);
  if (name == "PB_POS") return all(&b.bendUp);
  if (name == "PB_NEG") return all(&b.bendDown);
  if (name == "CP") return all(&b.channelPressure);
  if (name == "PC") return all(&b.program);
  if (name == "POLYAFT") return poly(&LayerModSources::VoiceSources::polyPressure, b.voices[0].polyPressure);
  if (name == "POLYALT" || name == "MONOALT") {
    if (name == "MONOALT") return all(&b.alternating);
    return poly(&LayerModSources::VoiceSources::alternating, b.alternating);
  }
  if (name == "POLYKT") return poly(&LayerModSources::VoiceSources::keyTrack, b.keyTrack);
  if (name == "MONOKT") return all(&b.keyTrack);
  if (name == "POLYKEY") return poly(&LayerModSources::VoiceSources::key, b.key);
  if (name == "MONOKEY") return all(&b.key);
  if (name == "POLYVEL") return poly(&LayerModSources::VoiceSources::velocity, b.velocity);
  if (name == "MONOVEL") return all(&b.velocity);
  if (name == "POLYRAND") return poly(&LayerModSources::VoiceSources::random, b.random);
  if (name == "MONORAND") return all(&b.random);
  for (size_t kind = 0; kind < kExpressionNameCount; ++kind) {
    if (name != kExpressionNames[kind]) continue;
    if (!perVoice) return false;
    for (size_t i = 0; i < kVoices; ++i) slots[i] = &b.expressions[kind][i];
    return true;
  }
  uint8_t controller = 0;
  if (controllerOfSource(name, controller)) {
    MIDI7Modulator* source = b.controller(controller);
    if (!source) {
      source = b.createController(controller);
      source->setActive(false);
    } else if (source->value() != 0.0f) {
      source->setActive(true);
    }
    return all(source);
  }
  return false;
}

void SynthBase::resolveMpeSource(uint64_t block, const zelvane::zvnstring& name,
                                 std::span<Modulator*, kVoices> slots) {
  if (block >= kMpeZones) return;
  MpeSources& zone = mpe[block];
  for (size_t i = 0; i < kVoices; ++i) {
    if (name == "MPE_PB")
      slots[i] = &zone.bend[i];
    else if (name == "MPE_CP")
      slots[i] = &zone.pressure[i];
    else if (name == "MPE_CC74")
      slots[i] = &zone.timbre[i];
  }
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
  for (DataBlockEntry& entry : stepBlocks) entry.inUse = false;
  for (DataBlockEntry& entry : curveBlocks) entry.inUse = false;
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
  for (LayerModSources& block : blocks) {
    for (auto& owned : block.stepActions) {
      if (!owned) continue;
      removeTimers(*static_cast<ModAction*>(owned.get()), 0);
      owned.reset();
    }
  }
}

ModAction* SynthBase::stepAction(uint64_t block, uint64_t slot) const {
  if (block >= kBlocks || slot >= kSlots) return nullptr;
  return static_cast<ModAction*>(blocks[block].stepActions[slot].get());
}

void SynthBase::setStepModulatorParameter(uint64_t slot, int32_t type, double value) {
  if (slot >= kSlots) return;
  if (type == kSlotOnOff)
    setStepModulatorActive(slot, value > 0.0);
  else
    slots[slot].setParameter(type, value);
}

float SynthBase::getStepModulatorParameter(uint64_t slot, int32_t type) const {
  return slot < kSlots ? slots[slot].getParameter(type) : 0.0f;
}

void SynthBase::setStepModulatorActive(uint64_t slot, bool on) {
  if (slot >= kSlots || slots[slot].isActive() == on) return;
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
  if (after == before || !timers) return;
  for (uint64_t s = 0; s < kSlots; ++s) {
    ModAction* action = stepAction(index, s);
    if (!action || !slots[s].isActive()) continue;
    removeTimers(*action, 0);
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
