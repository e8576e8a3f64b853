// The modulation matrix of the synth base: a text prepared into routes and room on a
// control thread, then bound into the synth. One walk over the routes serves both: run
// with the synth it binds them, run with a counter it measures what binding will add,
// so that the room made ahead matches what the binding takes.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "instrument/QuantumManager.h"
#include "synth/LayerManager.h"
#include "synth/SynthBase.h"
#include "synth/VoiceManager.h"

namespace QNT {

namespace {

// The position of a name in this table is the expression kind: resolveSourceWith matches a source
// name here and uses the index into the block's per-voice expressions.
constexpr size_t kExpressionNameCount = LayerModSources::kExpressionKinds;
constexpr const char* kExpressionNames[kExpressionNameCount] = {
    "EXP_VOLUME", "EXP_PAN", "EXP_TUNING", "EXP_VIBRATO", "EXP_EXPRESSION", "EXP_BRIGHTNESS", "EXP_PRESSURE", "EXP_EXTRA"};

// True when text begins with prefix, compared over the prefix's length only, so "STEP1_RATE"
// matches "STEP".
bool startsWith(const zelvane::zvnstring& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Modes 3 and 4 give each layer its own block and manager; modes 1 and 2 put everything on block
// 0; mode 5 maps a layer to the block of its MPE zone.
bool isLayerMode(int32_t mode) { return mode == 3 || mode == 4; }
bool isSingleMode(int32_t mode) { return mode == 1 || mode == 2; }
constexpr int32_t kMpeMode = 5;

// Room keeps step actions at block * kSlots + slot, so its dimensions must be the synth's.
static_assert(RouteRoom::kBlocks == SynthBase::kBlocks && RouteRoom::kSlots == SynthBase::kSlots);

}  // namespace

// Binds into the synth: what the routes do.
struct SynthBase::LiveSink {
  // The synth whose routes, step actions and controller sources this sink changes.
  SynthBase& synth;

  // Reports what a route reached: the kind (parameter, step slot or layer), an index and the
  // destination's type.
  void bound(int32_t kind, uint64_t index, uint64_t type) { synth.routeBound(kind, index, type); }
  void bind(uint64_t block, std::span<ParameterAction> actions, const ModRoute& route) {
    synth.visitBinding(block, actions, route, *this);
  }
  Modulator* controller(uint64_t block, uint8_t number) { return synth.controllerSource(block, number); }
  // Marks the slot's data block as taken even when it is missing, so writeDefaultBlocks leaves it
  // alone; false when there is no block to modulate from.
  bool takeStepBlock(uint64_t slot) {
    DataBlockEntry& entry = synth.stepBlocks[slot];
    entry.inUse = true;
    return entry.block != nullptr;
  }
  // Creates the block's step action for the slot on first use, otherwise returns the existing one.
  ModAction* stepAction(uint64_t block, uint64_t slot, uint64_t runtimes, bool bipolar) {
    return synth.stepActionFor(block, slot, runtimes, bipolar);
  }
  // The math mode is set on every add, so an action fed by several routes keeps the mode of the
  // last one bound.
  static void add(ParameterAction& action, uint8_t math, const RouteEntry& entry) {
    action.setMode(math);
    action.addRoute(entry);
  }
};

// Changes nothing of the synth: counts the routes each action gets and the listeners
// each source gets, and makes the step-modulator actions and controller sources the
// binding will need.
struct SynthBase::CountingSink {
  // The synth is only read here, apart from the room that collects what is made.
  SynthBase& synth;
  RouteRoom& room;
  // Routes each destination action will receive, keyed by the action.
  std::unordered_map<ParameterAction*, size_t> routes{};
  // Listeners each source modulator will receive, counting route controls as well.
  std::unordered_map<Modulator*, size_t> listeners{};

  // No-op: counting must not report bindings to the synth.
  static void bound(int32_t, uint64_t, uint64_t) {}
  void bind(uint64_t block, std::span<ParameterAction> actions, const ModRoute& route) {
    synth.visitBinding(block, actions, route, *this);
  }
  // One made controller per block and number: a later route with the same pair gets the same
  // object, so its listener count accumulates under one key.
  Modulator* controller(uint64_t block, uint8_t number) {
    RouteRoom::Controller* entry = room.controller(block, number);
    if (!entry) {
      entry = &room.controllers.emplace_back();
      entry->block = block;
      entry->number = number;
      entry->made = std::make_unique<MIDI7Modulator>();
    }
    return entry->made.get();
  }
  // Only checks for the data block; unlike the live sink it marks nothing taken, so counting
  // leaves the default-block writing unchanged.
  bool takeStepBlock(uint64_t slot) const { return synth.stepBlocks[slot].block != nullptr; }
  // Made on the first ask with that call's runtimes and polarity; later asks for the same block
  // and slot return it, so the listener counts of its voices keep adding up.
  ModAction* stepAction(uint64_t block, uint64_t slot, uint64_t runtimes, bool bipolar) {
    RouteRoom::StepAction& entry = room.stepActions[block * kSlots + slot];
    if (!entry.made) {
      entry.block = synth.stepBlocks[slot].block;
      entry.runtimes = runtimes;
      entry.bipolar = bipolar;
      entry.made = std::make_unique<ModAction>(runtimes, entry.block, bipolar, slot);
    }
    return entry.made.get();
  }
  // The math mode is not needed to size anything.
  void add(ParameterAction& action, uint8_t /*math*/, const RouteEntry& entry) {
    ++routes[&action];
    ++listeners[entry.source];
    if (entry.control) ++listeners[entry.control];
  }

  // Turns the counts into room: the sources made here get theirs at once.
  void finish() {
    // An empty vector whose capacity is count.
    auto reserved = [](size_t count) {
      std::vector<ModListener*> v;
      v.reserve(count);
      return v;
    };
    // One reserved route list per destination action, handed over by fitRoom when the binding
    // starts.
    for (auto& [action, count] : routes) {
      RouteRoom::Routes& entry = room.routes.emplace_back();
      entry.action = action;
      entry.room.reserve(count);
    }
    // The voices of step actions made here get their listener room now, because stepActionFor
    // takes these actions whole; erasing them keeps them out of the generic list below.
    for (RouteRoom::StepAction& step : room.stepActions) {
      if (!step.made) continue;
      for (auto& runtime : step.made->voices) {
        const auto found = listeners.find(runtime.get());
        if (found == listeners.end()) continue;
        std::vector<ModListener*> v = reserved(found->second);
        runtime->adoptListenerRoom(v);
        listeners.erase(found);
      }
    }
    // A made controller keeps its room beside it; controllerSource adopts it the first time the
    // binding uses that controller.
    for (RouteRoom::Controller& entry : room.controllers) {
      const auto found = listeners.find(entry.made.get());
      if (found == listeners.end()) continue;
      entry.room = reserved(found->second);
      listeners.erase(found);
    }
    // What is left are sources the synth already owns; fitRoom gives them their room before
    // binding.
    for (auto& [source, count] : listeners) room.listeners.push_back({source, reserved(count)});
  }
};

// `given` records whether a pointer was passed at all, even an empty one; only a non-empty text
// keeps text and type. The routes are counted against the current channel mode and parameter
// actions, so the room fits when those are the same at binding.
SynthBase::PreparedMatrix SynthBase::prepareModulationMatrix(const char* text, uint32_t type) {
  PreparedMatrix matrix;
  matrix.given = text != nullptr;
  if (text && *text) {
    matrix.text = text;
    matrix.type = type;
  }
  matrix.routes = prepareRoutes(matrix.text);
  // The special-route hook is not asked here: a route it takes needs none of this room.
  CountingSink counter{*this, matrix.room};
  for (const PreparedRoute& route : matrix.routes) visitRoute(route, counter);
  counter.finish();
  return matrix;
}

// While installing_ points at the room, bindRoutes fits it and stepActionFor and controllerSource
// take the objects it made; it is cleared at the end, so the room is used only for this install.
void SynthBase::setModulationMatrix(PreparedMatrix& matrix) {
  installing_ = &matrix.room;
  // Cleared before the swap, so an empty or missing text leaves routeText empty and bindRoutes
  // stops after clearing the old routes; the swap also leaves matrix.text empty.
  routeText.clear();
  // Null when no text was given, otherwise the text even if it is empty.
  routeTextChanged(matrix.given ? matrix.text.c_str() : nullptr);
  if (!matrix.text.empty()) {
    routeText.swap(matrix.text);
    routeTextType = matrix.type;
  }
  // Binding comes first: it marks the step blocks routes take, so writeDefaultBlocks fills only
  // the untaken ones.
  bindRoutes(matrix.routes);
  writeDefaultBlocks();
  installing_ = nullptr;
}

// Prepares and installs in one call, on the calling thread.
void SynthBase::setModulationMatrix(const char* text, uint32_t type) {
  PreparedMatrix matrix = prepareModulationMatrix(text, type);
  setModulationMatrix(matrix);
}

// An empty text yields no routes. Each parsed route gets the index of its destination; an index at
// or beyond the parameter list later means it is no plain parameter.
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

// Step blocks no route took get step defaults; curve blocks get curve defaults only when unused
// and bit 0 of their flags is set.
void SynthBase::writeDefaultBlocks() {
  for (const DataBlockEntry& entry : stepBlocks)
    if (!entry.inUse && entry.block) writeStepDefaults(entry.block);
  for (const DataBlockEntry& entry : curveBlocks)
    if (!entry.inUse && entry.block && (blockFlags(entry.block) & 0x01)) writeCurveDefaults(entry.block);
}

// Rebinds the stored text; outside setModulationMatrix installing_ is null, so no prepared room or
// objects are used.
void SynthBase::parseModulationMatrix() { bindRoutes(prepareRoutes(routeText)); }

// Old routes go first; without route text nothing is bound and no step modulator restarts.
// Restarting comes after binding because binding creates the step actions.
void SynthBase::bindRoutes(const std::vector<PreparedRoute>& routes) {
  clearRoutes();
  if (installing_) fitRoom(*installing_);
  if (routeText.empty()) return;
  for (const PreparedRoute& route : routes) bindRoute(route);
  restartStepModulators();
}

// Each action and source takes the list reserved for it by CountingSink::finish.
void SynthBase::fitRoom(RouteRoom& room) {
  for (RouteRoom::Routes& entry : room.routes) entry.action->adoptRouteRoom(entry.room);
  for (RouteRoom::Listeners& entry : room.listeners) entry.source->adoptListenerRoom(entry.room);
}

// Only slots that have an action in the block and are active restart: every voice is set active
// and, when timers exist, each voice runtime is registered under the block and slot's timer id.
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

// Special parameters go to bindSpecialRoute first; when it declines, the route is bound like any
// other.
bool SynthBase::bindRoute(const PreparedRoute& prepared) {
  const uint16_t index = prepared.parameter;
  const bool special = index < parameters.size() && (parameters[index].modes & kModeSpecial);
  if (special && bindSpecialRoute(prepared.route)) return true;
  LiveSink sink{*this};
  return visitRoute(prepared, sink);
}

template <class Sink>
bool SynthBase::visitRoute(const PreparedRoute& prepared, Sink& sink) {
  const ModRoute& route = prepared.route;
  const zelvane::zvnstring& name = route.destination;
  const uint16_t index = prepared.parameter;
  const zelvane::ParameterInfo* parameter = index < parameters.size() ? &parameters[index] : nullptr;
  const bool special = parameter && (parameter->modes & kModeSpecial);

  if (parameter && !special) {
    sink.bound(kBoundParameter, 0, index);
    // Lists exist only for the parameters of the last build.
    std::span<ParameterAction> actions;
    // Without a list the span stays empty and visitBinding binds nothing.
    if (index < parameterActions.size()) actions = parameterActions[index];
    // Example: layerMask 0b101 binds blocks 0 and 2 in modes 3 and 4; in mode 5 with
    // layerMpeZone[0] = 1 and layerMpeZone[2] = 0 it binds blocks 1 and 0. Any other mode binds
    // nothing but still counts as matched.
    if (isSingleMode(channelMode)) {
      sink.bind(0, actions, route);
    } else if (isLayerMode(channelMode) || channelMode == kMpeMode) {
      uint16_t mask = static_cast<uint16_t>(parameter->layerMask);
      // Zone-masked parameters bind only the layers the route's trigger zone also names.
      if (parameter->flags & kFlagZoneMask) mask &= route.triggerZone;
      for (uint64_t k = 0; k < kBlocks; ++k) {
        if (!(mask & (1u << k))) continue;
        const uint64_t block = channelMode == kMpeMode ? static_cast<uint64_t>(layerMpeZone[k]) : k;
        sink.bind(block, actions, route);
      }
    }
    return true;
  }

  // Every slot and block with actions of that name is bound, each reported with the type of its
  // first action.
  if (!special && startsWith(name, "STEP")) {
    for (uint64_t s = 0; s < kSlots; ++s) {
      for (uint64_t k = 0; k < kBlocks; ++k) {
        std::span<ParameterAction> actions = slots[s].findParameterActions(k, name.c_str());
        if (actions.empty()) continue;
        sink.bound(kBoundStepSlot, s, actions[0].type());
        sink.bind(k, actions, route);
      }
    }
    return true;
  }

  // Single modes bind only manager 0; the block bound is the manager's managerIndex, which
  // applyChannelMode sets.
  if (startsWith(name, "VOICE")) {
    const uint64_t managers = isSingleMode(channelMode) ? 1 : kBlocks;
    for (uint64_t m = 0; m < managers; ++m) {
      VoiceManager* manager = voiceManager(m);
      if (!manager) continue;
      std::span<ParameterAction> actions = manager->findVoiceParameters(name.c_str());
      if (!actions.empty()) sink.bind(static_cast<uint64_t>(manager->managerIndex), actions, route);
    }
    return true;
  }

  // findLayerDestination also yields the layer the name refers to, which picks the block below.
  LayerManager* layers = layerManager();
  if (!layers) return false;
  int64_t layer = 0;
  std::span<ParameterAction> actions = layers->findLayerDestination(name.c_str(), layer);
  if (actions.empty()) return false;
  sink.bound(kBoundLayer, static_cast<uint64_t>(layer), actions[0].type());
  uint64_t block;
  // Modes other than 1 to 5 report the binding but attach nothing.
  if (isSingleMode(channelMode))
    block = 0;
  else if (isLayerMode(channelMode))
    block = static_cast<uint64_t>(layer);
  else if (channelMode == kMpeMode)
    block = static_cast<uint64_t>(layerMpeZone[static_cast<uint64_t>(layer)]);
  else
    return true;
  sink.bind(block, actions, route);
  return true;
}

// Binds one route into given actions directly, with the live sink.
void SynthBase::bindRouteToActions(uint64_t block, std::span<ParameterAction> actions, const ModRoute& route) {
  LiveSink sink{*this};
  visitBinding(block, actions, route, sink);
}

template <class Sink>
void SynthBase::visitBinding(uint64_t block, std::span<ParameterAction> actions, const ModRoute& route, Sink& sink) {
  // At most kVoices actions are used; none, or a block out of range, binds nothing. Per-voice
  // binding needs two or more actions and the per-voice flag on the first one's parameter;
  // otherwise only actions[0] gets a route.
  const size_t count = std::min<size_t>(actions.size(), kVoices);
  if (count == 0 || block >= kBlocks) return;
  const zelvane::ParameterInfo& info = *actions[0].info();
  const bool perVoice = count >= 2 && (info.flags & kFlagPerVoice);
  const size_t n = perVoice ? count : 1;

  std::array<Modulator*, kVoices> sources{};
  std::array<Modulator*, kVoices> controls{};
  // Unknown names are tried as MPE sources; a control is resolved only when the route names one.
  if (!resolveSourceWith(block, route.source, sources, perVoice, sink)) resolveMpeSource(block, route.source, sources);
  if (!route.control.empty() && !resolveSourceWith(block, route.control, controls, perVoice, sink))
    resolveMpeSource(block, route.control, controls);

  // Route entry for action i: the given source, control i and the route's shaping values.
  auto entryFor = [&](Modulator* source, size_t i, bool normalise) {
    return RouteEntry{source,      controls[i], route.offset, route.amount, route.min, route.max,
                      route.sourceFunc, route.controlFunc, block, normalise};
  };

  // A resolved name fills every slot, so sources[0] set means action i gets source i.
  if (sources[0]) {
    for (size_t i = 0; i < n; ++i) sink.add(actions[i], route.math, entryFor(sources[i], i, false));
    return;
  }

  // Otherwise the source must name a step slot whose data block exists.
  uint64_t slot = 0;
  if (!slotOfSource(route.source, slot)) return;
  if (slot >= stepBlocks.size() || slot >= kSlots) return;
  if (!sink.takeStepBlock(slot)) return;
  // The action runs n voices and is bipolar when the destination's range reaches below zero.
  ModAction* action = sink.stepAction(block, slot, n, info.minValue < 0.0f);
  if (action->voices.empty()) return;
  for (size_t i = 0; i < n; ++i) {
    // Action i uses runtime i, or runtime 0 when the step action has fewer voices.
    ModActionVoice* runtime = action->voices[i < action->voices.size() ? i : 0].get();
    // Normalised only for a parameter flagged for it, a raw step runtime and non-accumulating
    // math.
    const bool normalise = (actions[i].info()->flags & kFlagNormalise) && runtime->kind() == Modulator::kRaw &&
                           route.math != ParameterAction::kAccum;
    sink.add(actions[i], route.math, entryFor(runtime, i, normalise));
  }
}

// Reused when the block already owns an action for the slot, keeping the voices and polarity it
// was made with. Otherwise the prepared room may supply one, else a new one is made; either way it
// is wired to the slot, zone, timers, pitch and sync before the block takes ownership.
ModAction* SynthBase::stepActionFor(uint64_t block, uint64_t slot, uint64_t runtimes, bool bipolar) {
  std::unique_ptr<ModActionParent>& owned = blocks[block].stepActions[slot];
  if (owned) return static_cast<ModAction*>(owned.get());
  uint8_t* data = stepBlocks[slot].block;
  std::unique_ptr<ModAction> action;
  if (installing_) action = installing_->takeStepAction(block, slot, data, runtimes, bipolar);
  if (!action) action = std::make_unique<ModAction>(runtimes, data, bipolar, slot);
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

// Resolves a source name with the live sink.
bool SynthBase::resolveSource(uint64_t block, const zelvane::zvnstring& name, std::span<Modulator*, kVoices> slots,
                              bool perVoice) {
  LiveSink sink{*this};
  return resolveSourceWith(block, name, slots, perVoice, sink);
}

template <class Sink>
bool SynthBase::resolveSourceWith(uint64_t block, const zelvane::zvnstring& name,
                                  std::span<Modulator*, kVoices> slots, bool perVoice, Sink& sink) {
  // `all` puts one source in every slot; `poly` puts voice i's own source in slot i for a
  // per-voice destination, else the shared one.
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
  // The shared poly-pressure source is that of voice 0.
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
  // Expression sources exist only per voice: for a shared destination the name resolves to nothing
  // here, the MPE lookup knows no such name either, and the step-slot lookup is tried.
  for (size_t kind = 0; kind < kExpressionNameCount; ++kind) {
    if (name != kExpressionNames[kind]) continue;
    if (!perVoice) return false;
    for (size_t i = 0; i < kVoices; ++i) slots[i] = &b.expressions[kind][i];
    return true;
  }
  uint8_t controller = 0;
  // The controller number comes from the name; the sink supplies the live or the counted source.
  if (controllerOfSource(name, controller)) return all(sink.controller(block, controller));
  return false;
}

// Within one install, the prepared room is adopted only on the first use of the pair, as `used`
// records. A source made here starts inactive; an existing one is activated when its value is
// non-zero.
MIDI7Modulator* SynthBase::controllerSource(uint64_t block, uint8_t number) {
  LayerModSources& b = blocks[block];
  MIDI7Modulator* source = b.controller(number);
  bool made = false;
  // The first use while a prepared matrix binds takes its room, and its source when the
  // block has none yet.
  RouteRoom::Controller* room = installing_ ? installing_->controller(block, number) : nullptr;
  if (room && !room->used) {
    room->used = true;
    if (!source) {
      source = b.createController(number, std::move(room->made));
      made = true;
    }
    source->adoptListenerRoom(room->room);
  }
  if (!source) {
    source = b.createController(number);
    made = true;
  }
  if (made)
    source->setActive(false);
  else if (source->value() != 0.0f)
    source->setActive(true);
  return source;
}

void SynthBase::resolveMpeSource(uint64_t block, const zelvane::zvnstring& name,
                                 std::span<Modulator*, kVoices> slots) {
  // Only blocks below kMpeZones have MPE sources; other names leave the slots as they were, null
  // when nothing resolved.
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

}  // namespace QNT
