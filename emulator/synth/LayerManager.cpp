/*
 * Keeps the per-voice state of up to kLayerCount patch layers: gates, glides, delayed starts and
 * five groups of per-voice parameter actions (detune, transpose, fixed freq, amp, amp steps). Host
 * settings arrive through setLayerParameter, which writes the layer, pushes the value into the
 * bound actions and asks the listener to refresh pitch or amplitude; route values arrive through
 * onRouteValue. Voice managers call startVoice, releaseVoice and changeLegatoNote with their id,
 * and only layers assigned to that manager respond. fire advances delays and glides by one tick
 * and returns the samples until the next tick; init must follow setPatch so the actions are bound.
 */
#include "synth/LayerManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ZVK/IntegerPart.h"
#include "synth/GenericParam.h"

namespace QNT {

namespace {

// Indexed by Group, in the same order as kGroupType and the template table in init: the capability
// bit a listener must report for the group to get actions.
constexpr int32_t kGroupCapability[] = {
    LayerListener::kCanDetune, LayerListener::kCanTranspose, LayerListener::kCanFixedFreq,
    LayerListener::kCanAmp, LayerListener::kCanAmpSteps};
// The parameter type each group's actions carry; onRouteValue switches on it.
constexpr int16_t kGroupType[] = {LayerManager::kDetune, LayerManager::kTranspose,
                                  LayerManager::kFixedFreq, LayerManager::kAmp,
                                  LayerManager::kAmpSteps};

// One layer tick in seconds, in single precision as the countdown uses it.
constexpr float kTickSeconds = 0.004166667f;
// The same in samples per unit of rate; 1/240 rounded to single precision.
constexpr double kTicksPerSample = 0.004166666883975267;
// 1/1200, since an octave has 1200 cents.
constexpr float kCentsToOctaves = 0.00083333335f;
// Per unit of glide amount, the share of the glide offset that mode 0 keeps each tick; amount 100
// keeps 0.98738 of it.
constexpr float kGlideFactorPerAmount = 0.0098738f;

// The 4-bit template only when the layer's maximum is 15; any other maximum takes the 7-bit one.
const zelvane::ParameterInfo& stepsTemplate(const LayerBase& layer) {
  return GenericParam::instance().get(layer.ampStepsMax == 15 ? GenericParam::kAmplitude4Bit
                                                               : GenericParam::kAmplitude7Bit);
}

// Both ends inclusive; a layer with keyLow above keyHigh matches no key.
bool inRange(const LayerBase& layer, uint8_t key) {
  return layer.keyLow <= key && key <= layer.keyHigh;
}

// Host records: the flag byte bits that make a record host-visible and per-voice.
constexpr uint8_t kHostVisible = 0x03;
// kHostVisible plus GenericParam::kFlagPerVoice.
constexpr uint8_t kHostVisiblePerVoice = 0x13;
constexpr int32_t kOnOffDisplayMode = 3;

}  // namespace

LayerManager::~LayerManager() = default;

// The previous patch is destroyed here; listLength_ and the bound actions keep what init last set
// until init runs again.
void LayerManager::setPatch(std::unique_ptr<PatchBase> patch) { patch_ = std::move(patch); }

// Null without a patch, for a layer past kLayerCount, or for an empty layer slot.
LayerBase* LayerManager::layerAt(uint64_t layer) const {
  if (!patch_ || layer >= kLayerCount) return nullptr;
  return patch_->layers[layer].get();
}

// Without a listener every capability counts as present.
int32_t LayerManager::capabilitiesOf(uint64_t layer) const {
  return listener_ ? listener_->layerCapabilities(layer) : LayerListener::kAllCapabilities;
}

// capabilities_ is the union over all layers, so a group gets actions on every layer as soon as
// any one layer's listener reports it.
bool LayerManager::hasGroup(Group group) const {
  return (capabilities_ & kGroupCapability[group]) != 0;
}

// The length is the voice count clamped at init time, not the current voiceCount; the span is
// empty when the group has no actions at all.
std::span<ParameterAction> LayerManager::boundActions(Group group, uint64_t layer) {
  if (!hasGroup(group)) return {};
  return std::span<ParameterAction>(actions_[group][layer].data(), listLength_[layer]);
}

// A layer whose listener lacks the group has no actions for it; the layer's own setting
// stands in.
float LayerManager::actionValue(Group group, uint64_t layer, uint64_t voice, float fallback) const {
  return hasGroup(group) ? actions_[group][layer][voice].value : fallback;
}

// Voices beyond the layer's count fold onto voice 0: with voiceCount 1, voice 3 reads voice 0's
// state.
uint64_t LayerManager::voiceFor(const LayerBase& layer, uint64_t voice) const {
  return voice < layer.voiceCount ? voice : 0;
}

void LayerManager::init(LayerListener* listener, int32_t compatibility) {
  compatibility_ = compatibility;
  listener_ = listener;
  // Rebuilt from scratch, so a listener that drops a capability loses the group on the next init.
  capabilities_ = 0;
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) capabilities_ |= capabilitiesOf(layer);
  const GenericParam& params = GenericParam::instance();
  // Same order as Group; the amp-steps entry is filled per layer below because it depends on that
  // layer's ampStepsMax.
  const zelvane::ParameterInfo* groupTemplate[] = {
      &params.get(GenericParam::kDetune), &params.get(GenericParam::kTranspose),
      &params.get(GenericParam::kFixedFreq), &params.get(GenericParam::kAmplitude), nullptr};

  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    LayerBase* settings = layerAt(layer);
    if (!settings) continue;
    // Per-voice state is sized for at most kMaxVoices voices of a layer.
    if (settings->voiceCount < 1) settings->voiceCount = 1;
    if (settings->voiceCount > kMaxVoices) settings->voiceCount = kMaxVoices;
    const uint8_t n = settings->voiceCount;
    listLength_[layer] = n;
    // All kMaxVoices entries are reset, not only the first n, so voices beyond a smaller count
    // hold no stale gate, glide or delay.
    for (uint64_t v = 0; v < kMaxVoices; ++v) {
      gates_[layer][v] = 0.0f;
      glides_[layer][v] = GlideState{};
      delays_[layer][v] = DelayState{};
    }
    groupTemplate[kAmpStepsGroup] = &stepsTemplate(*settings);
    for (uint64_t v = 0; v < n; ++v) {
      for (size_t group = 0; group < kGroupCount; ++group) {
        if (!hasGroup(static_cast<Group>(group))) continue;
        // The index packs layer * 256 + voice, which onRouteValue and onRouteActivity unpack with
        // >> 8 and & 0xFF: layer 2, voice 3 gives 515.
        actions_[group][layer][v].init(layer * 256 + v, static_cast<uint16_t>(kGroupType[group]),
                                       groupTemplate[group], this);
      }
    }
  }
}

// Writes the layer without reporting back to the listener; setLayerParameterAndNotify adds that
// report.
void LayerManager::setLayerParameter(uint64_t layer, int16_t type, float value) {
  LayerBase* settings = layerAt(layer);
  if (!settings) return;
  switch (type) {
    case kActive: setActive(layer, value); return;
    case kMonoRetrig: settings->monoRetrig = value > 0.0f; return;
    case kKeyLow:
    case kKeyHigh: {
      // Masked to 0-127 so rebuildKeyMap stays inside the 128-entry map: 130 becomes 2.
      const uint8_t key = static_cast<uint8_t>(zelvane::integerPart<int64_t>(value) & 0x7F);
      (type == kKeyLow ? settings->keyLow : settings->keyHigh) = key;
      rebuildKeyMap();
      return;
    }
    case kDelayStart:
      settings->delayStart = value;
      // A delay of 0 cancels the pending delayed starts of the current voices, since fire stops
      // ticking delays once delayStart is 0.
      if (value == 0.0f)
        for (uint64_t v = 0; v < settings->voiceCount; ++v) delays_[layer][v] = DelayState{};
      return;
    case kTranspose:
    case kDetune:
      (type == kTranspose ? settings->transpose : settings->detune) =
          static_cast<int8_t>(zelvane::integerPart<int64_t>(value));
      // The setting keeps an int8_t integer part, while the actions receive the unrounded value.
      setHostValues(type == kTranspose ? kTransposeGroup : kDetuneGroup, layer, value);
      refreshAllPitches(layer);
      return;
    case kAmp: setAmp(layer, value); return;
    case kFixedFreq:
      // Any positive value turns it on.
      settings->fixedFreq = value > 0.0f;
      setHostValues(kFixedFreqGroup, layer, value);
      refreshAllPitches(layer);
      return;
    case kExtraValue: settings->extraValue = value; return;
    case kGlideAmount:
      settings->glideAmount = value;
      // tickGlides stops running once the amount is 0, so offsets are dropped here rather than
      // left mid-glide.
      if (value == 0.0f)
        for (uint64_t v = 0; v < settings->voiceCount; ++v) {
          glides_[layer][v].offset = 0.0f;
          glides_[layer][v].note = kNoGlideNote;
        }
      return;
    case kGlideMode: settings->glideMode = static_cast<uint64_t>(zelvane::integerPart<int64_t>(value)); return;
    case kVoiceCount: setVoiceCount(layer, value); return;
    case kAmpSteps: setAmpSteps(layer, value); return;
    default: return;
  }
}

float LayerManager::getLayerParameter(uint64_t layer, int16_t type) {
  const LayerBase* settings = layerAt(layer);
  // With no layer, what a new layer would hold, so the host reads sensible defaults.
  if (!settings) {
    // What a new layer holds.
    switch (type) {
      case kKeyHigh: return 127.0f;
      case kAmp: return 1.0f;
      case kAmpSteps: return 15.0f;
      default: return 0.0f;
    }
  }
  switch (type) {
    // Flags come back as 0 or 1.
    case kActive: return settings->active;
    case kMonoRetrig: return settings->monoRetrig;
    case kKeyLow: return settings->keyLow;
    case kKeyHigh: return settings->keyHigh;
    case kDelayStart: return settings->delayStart;
    case kTranspose: return settings->transpose;
    case kDetune: return settings->detune;
    case kAmp: return settings->amp;
    case kFixedFreq: return settings->fixedFreq;
    case kExtraValue: return settings->extraValue;
    case kGlideAmount: return settings->glideAmount;
    case kGlideMode: return static_cast<float>(settings->glideMode);
    case kVoiceCount: return settings->voiceCount;
    case kAmpSteps: return settings->ampSteps;
    default: return 0.0f;
  }
}

void LayerManager::setLayerParameterAndNotify(uint64_t layer, int16_t type, float value) {
  setLayerParameter(layer, type, value);
  if (listener_) listener_->layerValueChanged(layer, type, false, value);
}

// Each layer fills the records at layer * kTypesPerLayer + type; records for capabilities the
// layer's listener lacks are not written here.
void LayerManager::getParameters(std::vector<zelvane::ParameterInfo>& list) {
  list.resize(kParameterCount);
  const GenericParam& params = GenericParam::instance();
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    const int32_t caps = capabilitiesOf(layer);
    const LayerBase* settings = layerAt(layer);
    // The per-voice flag is dropped only for an existing layer whose voice count is 0.
    const bool voiced = !settings || settings->voiceCount != 0;
    const uint8_t perVoice = voiced ? kHostVisiblePerVoice : kHostVisible;
    auto record = [&](int16_t type, const char* format) -> zelvane::ParameterInfo& {
      zelvane::ParameterInfo& info = list[layer * kTypesPerLayer + type];
      char name[32];
      // One-based, two-digit layer numbers: layer 0 is named "L01 Active".
      std::snprintf(name, sizeof name, format, static_cast<size_t>(layer + 1));
      info.setName(name);
      info.index = static_cast<int16_t>(layer * kTypesPerLayer + type);
      return info;
    };
    auto onOff = [](zelvane::ParameterInfo& info) {
      info.type = zelvane::ParameterInfo::Boolean;
      info.displayMode = kOnOffDisplayMode;
      info.modes |= 0x01;
      info.flags |= kHostVisible;
    };
    auto integer0To100 = [](zelvane::ParameterInfo& info) {
      info.type = zelvane::ParameterInfo::Stepped;
      info.maxValue = 100.0f;
      info.modes |= 0x01;
      info.flags |= kHostVisible;
    };
    // Copies of a template take their own name and id afterwards.
    auto copyOf = [&](int16_t type, GenericParam::Template which) -> zelvane::ParameterInfo& {
      list[layer * kTypesPerLayer + type] = params.get(which);
      return list[layer * kTypesPerLayer + type];
    };

    onOff(record(kActive, "L%02zu Active"));
    onOff(record(kMonoRetrig, "L%02zu Mono Retrig"));
    integer0To100(record(kDelayStart, "L%02zu Delay Start"));
    if (caps & LayerListener::kCanTranspose) {
      copyOf(kTranspose, GenericParam::kTranspose).flags |= perVoice;
      record(kTranspose, "L%02zu Transpose");
    }
    if (caps & LayerListener::kCanDetune) {
      copyOf(kDetune, GenericParam::kDetune).flags |= perVoice;
      record(kDetune, "L%02zu Detune");
    }
    if (caps & LayerListener::kCanAmp) {
      // Amp and amp steps replace the template's flag byte with perVoice, while transpose and
      // detune OR it onto the template's flags.
      copyOf(kAmp, GenericParam::kAmplitude).flags = perVoice;
      record(kAmp, "L%02zu Amp");
    }
    zelvane::ParameterInfo& fixed = record(kFixedFreq, "L%02zu Fixed Freq");
    onOff(fixed);
    // Fixed freq is built from scratch rather than copied from its template, so its flag word bits
    // are added here.
    fixed.flagWord |= 0x81;
    integer0To100(record(kGlideAmount, "L%02zu Glide Amount"));
    if (caps & LayerListener::kCanAmpSteps) {
      // Without a layer the 4-bit form is assumed.
      const bool fourBit = !settings || settings->ampStepsMax == 15;
      copyOf(kAmpSteps, fourBit ? GenericParam::kAmplitude4Bit : GenericParam::kAmplitude7Bit).flags =
          perVoice;
      record(kAmpSteps, "L%02zu Amp (steps)");
    }
  }
}

void LayerManager::setActive(uint64_t layer, float value) {
  // Dereferences the layer unchecked; setLayerParameter has already checked it.
  LayerBase& settings = *layerAt(layer);
  const bool on = value > 0.0f;
  // Turning off keys off every current voice, closing a gated layer's gate first so the amplitude
  // refresh reads 0.
  if (settings.active && !on && listener_) {
    for (uint64_t v = 0; v < settings.voiceCount; ++v) {
      if (settings.flags & LayerBase::kGated) {
        gates_[layer][v] = 0.0f;
        listener_->refreshAmplitude(v, layer);
      }
      listener_->keyOff(v, layer);
    }
  }
  settings.active = on;
  // The listener hears of it even when the state is unchanged.
  if (listener_) listener_->layerActivated(layer, on);
  rebuildKeyMap();
}

void LayerManager::setAmp(uint64_t layer, float value) {
  layerAt(layer)->amp = value;
  // Checks this layer's own capability, not the union, before pushing to the actions.
  if (capabilitiesOf(layer) & LayerListener::kCanAmp) setHostValues(kAmpGroup, layer, value);
  refreshAllAmplitudes(layer);
}

void LayerManager::setAmpSteps(uint64_t layer, float value) {
  LayerBase& settings = *layerAt(layer);
  // Masked by the layer's maximum: with a maximum of 15, 20 becomes 4; the actions still get the
  // raw value.
  settings.ampSteps = static_cast<uint8_t>(zelvane::integerPart<int64_t>(value) & settings.ampStepsMax);
  if (capabilitiesOf(layer) & LayerListener::kCanAmpSteps) setHostValues(kAmpStepsGroup, layer, value);
  refreshAllAmplitudes(layer);
}

// The per-voice lists were sized by init, so the count stays within 1 and their length
// whatever the host or a saved state sends.
void LayerManager::setVoiceCount(uint64_t layer, float value) {
  // With a list length of 4, a value of 6 gives 4 and a value of 0 gives 1.
  const int64_t count = zelvane::integerPart<int64_t>(value);
  const int64_t longest = listLength_[layer];
  layerAt(layer)->voiceCount = static_cast<uint8_t>(count < 1 ? 1 : (count > longest ? longest : count));
}

void LayerManager::setHostValues(Group group, uint64_t layer, float value) {
  // Does nothing when the group has no actions.
  for (ParameterAction& action : boundActions(group, layer)) action.setHostValue(value);
}

void LayerManager::refreshAllPitches(uint64_t layer) {
  if (!listener_) return;
  for (uint64_t v = 0; v < layerAt(layer)->voiceCount; ++v) listener_->refreshPitch(v, layer);
}

void LayerManager::refreshAllAmplitudes(uint64_t layer) {
  if (!listener_) return;
  for (uint64_t v = 0; v < layerAt(layer)->voiceCount; ++v) listener_->refreshAmplitude(v, layer);
}

// The union of every active layer's key range; the listener gets the map even without a patch,
// when it is all zeros.
void LayerManager::rebuildKeyMap() {
  std::memset(keyMap_, 0, sizeof keyMap_);
  if (patch_) {
    for (const std::unique_ptr<LayerBase>& layer : patch_->layers) {
      if (!layer || !layer->active) continue;
      for (int key = layer->keyLow; key <= layer->keyHigh; ++key) keyMap_[key] = 1;
    }
  }
  if (listener_) listener_->keyMapChanged(keyMap_);
}

// Only layers assigned to voice manager vm respond; in-range active layers start now or after
// their delay, and gated layers outside the range close their gate.
void LayerManager::startVoice(uint64_t vm, uint64_t voice, uint8_t key, uint8_t glideNote) {
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    LayerBase* settings = layerAt(layer);
    if (!settings || settings->voiceManager != vm) continue;
    const uint64_t v = voiceFor(*settings, voice);
    if (settings->active && inRange(*settings, key)) {
      if (settings->delayStart > 0.0f) {
        // delayStart is scaled to seconds for the countdown in tickDelays: 50 gives 0.5 s, about
        // 120 ticks.
        delays_[layer][v] = DelayState{settings->delayStart * 0.01f, 1, key};
        // The glide note is stored now, so a later legato glides from this key even before the
        // delayed start fires.
        glides_[layer][v].note = glideNote;
      } else {
        gates_[layer][v] = 1.0f;
        listener_->startLayerVoice(v, layer, key);
        // The listener may have handed the layer to another voice manager meanwhile.
        if (settings->voiceManager == vm) glides_[layer][v].note = glideNote;
      }
    } else if (settings->flags & LayerBase::kGated) {
      gates_[layer][v] = 0.0f;
      listener_->refreshAmplitude(v, layer);
    }
  }
}

// Uses voice as given, without folding onto voice 0, and skips voices at or beyond the layer's
// count.
void LayerManager::releaseVoice(uint64_t vm, uint64_t voice) {
  if (!listener_) return;
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    LayerBase* settings = layerAt(layer);
    if (!settings || settings->voiceManager != vm || voice >= settings->voiceCount) continue;
    if (settings->flags & LayerBase::kGated) {
      gates_[layer][voice] = 0.0f;
      listener_->refreshAmplitude(voice, layer);
    }
    // Also cancels any pending delayed start, so a released voice never starts late.
    listener_->keyOff(voice, layer);
    delays_[layer][voice].remaining = 0.0f;
    delays_[layer][voice].pending = 0;
  }
}

// Cancels pending delayed starts without keying off.
void LayerManager::clearDelays(uint64_t vm, uint64_t voice) {
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    LayerBase* settings = layerAt(layer);
    if (!settings || settings->voiceManager != vm || voice >= settings->voiceCount) continue;
    delays_[layer][voice].remaining = 0.0f;
    delays_[layer][voice].pending = 0;
  }
}

void LayerManager::changeLegatoNote(uint64_t vm, uint64_t voice, uint8_t key, bool retrigger,
                                    bool notify, bool keyOn) {
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    LayerBase* settings = layerAt(layer);
    if (!settings || settings->voiceManager != vm || (settings->flags & LayerBase::kIgnoreVoiceRefresh) ||
        !settings->active || !inRange(*settings, key))
      continue;
    const uint64_t v = voiceFor(*settings, voice);
    GlideState& g = glides_[layer][v];
    if (settings->glideAmount > 0.0f) {
      // The glide starts where the pitch is now.
      g.offset = (static_cast<float>(g.note) + g.offset / 100.0f - static_cast<float>(key)) * 100.0f;
      g.note = key;
      g.mode = settings->glideMode;
    } else {
      g.offset = 0.0f;
      g.note = kNoGlideNote;
    }
    listener_->refreshPitch(v, layer);
    if (!notify) continue;
    const bool retriggers = retrigger || settings->monoRetrig;
    // Bit 0 of compatibility picks the style: when set, a retrigger refreshes amplitude and keys
    // on again, and legatoOn is sent only when nothing retriggers; when clear, retrigger and
    // legatoOn can both be sent.
    if (compatibility_ & 1) {
      if (retriggers) {
        listener_->refreshAmplitude(v, layer);
        listener_->keyOn(v, layer, key);
      } else if (keyOn) {
        listener_->legatoOn(v, layer);
      }
    } else {
      if (retriggers) listener_->retrigger(v, layer, key);
      if (keyOn) listener_->legatoOn(v, layer);
    }
  }
}

// Like refreshAmplitudes, passes voice unfolded and skips layers that ignore voice refreshes.
void LayerManager::refreshPitches(uint64_t vm, uint64_t voice) {
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    LayerBase* settings = layerAt(layer);
    if (settings && settings->voiceManager == vm && !(settings->flags & LayerBase::kIgnoreVoiceRefresh))
      listener_->refreshPitch(voice, layer);
  }
}

void LayerManager::refreshAmplitudes(uint64_t vm, uint64_t voice) {
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    LayerBase* settings = layerAt(layer);
    if (settings && settings->voiceManager == vm && !(settings->flags & LayerBase::kIgnoreVoiceRefresh))
      listener_->refreshAmplitude(voice, layer);
  }
}

void LayerManager::resetGlides(uint64_t vm) {
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    LayerBase* settings = layerAt(layer);
    if (!settings || settings->voiceManager != vm) continue;
    for (uint64_t v = 0; v < settings->voiceCount; ++v) {
      glides_[layer][v].offset = 0.0f;
      glides_[layer][v].note = kNoGlideNote;
    }
  }
}

void LayerManager::setGlideNote(uint64_t vm, uint64_t voice, uint64_t layer, uint8_t note) {
  LayerBase* settings = layerAt(layer);
  // Bounded by the list length from init, not the current voice count.
  if (settings && settings->voiceManager == vm && voice < listLength_[layer])
    glides_[layer][voice].note = note;
}

// Expects "L", one or two digits, one skipped character, then the destination; layer is set even
// when no destination matches.
std::span<ParameterAction> LayerManager::findLayerDestination(const char* name, int64_t& layer) {
  if (!name || std::strlen(name) <= 3 || name[0] != 'L') return {};
  int64_t number = 0;
  for (int i = 1; i <= 2 && name[i] >= '0' && name[i] <= '9'; ++i) number = number * 10 + (name[i] - '0');
  // No digits or "L0" leave number 0 and are rejected.
  if (number - 1 < 0) return {};
  layer = number - 1;
  // The character after the number is skipped unread: "L1 AMP" compares "MP".
  const char* what = name + 4;
  const int32_t caps = capabilitiesOf(static_cast<uint64_t>(layer));
  struct Destination {
    const char* text;
    int32_t capability;
    Group group;
  };
  static constexpr Destination kDestinations[] = {
      {"AMP (STEPS)", LayerListener::kCanAmpSteps, kAmpStepsGroup},
      {"AMP", LayerListener::kCanAmp, kAmpGroup},
      {"DETUNE", LayerListener::kCanDetune, kDetuneGroup},
      {"TRANSPOSE", LayerListener::kCanTranspose, kTransposeGroup},
      {"FIXED FREQ", LayerListener::kCanFixedFreq, kFixedFreqGroup},
  };
  for (const Destination& d : kDestinations) {
    // An exact comparison, and only for destinations the layer's listener supports.
    if (!(caps & d.capability) || std::strcmp(what, d.text) != 0) continue;
    // A layer number past kLayerCount yields an empty span.
    if (layer >= static_cast<int64_t>(kLayerCount)) return {};
    return boundActions(d.group, static_cast<uint64_t>(layer));
  }
  return {};
}

void LayerManager::clearRoutes() {
  // Clearing the route flags returns gated layers to gate-based amplitude in getVoiceAmplitude.
  std::memset(stepAmpRouted_, 0, sizeof stepAmpRouted_);
  std::memset(otherAmpRouted_, 0, sizeof otherAmpRouted_);
  for (Group group : {kAmpGroup, kAmpStepsGroup, kDetuneGroup, kTransposeGroup, kFixedFreqGroup})
    for (uint64_t layer = 0; layer < kLayerCount; ++layer) QNT::clearRoutes(boundActions(group, layer));
}

float LayerManager::getVoicePitchOffset(uint64_t layer, uint64_t voice) const {
  const LayerBase* settings = layerAt(layer);
  if (!settings) return 0.0f;
  const uint64_t v = voiceFor(*settings, voice);
  // Transpose counts 100 cents per step: transpose 2, detune -10 and no glide give 190 cents.
  return 100.0f * actionValue(kTransposeGroup, layer, v, settings->transpose) +
         actionValue(kDetuneGroup, layer, v, settings->detune) + glides_[layer][v].offset;
}

float LayerManager::applyPitchOffset(uint64_t layer, uint64_t voice, const float* frequency) const {
  const float cents = getVoicePitchOffset(layer, voice);
  if (cents == 0.0f) return *frequency;
  // 190 cents multiply the frequency by 2^(190/1200), about 1.116.
  return *frequency * std::pow(2.0f, cents * kCentsToOctaves);
}

bool LayerManager::isFixedFrequency(uint64_t layer, uint64_t voice) const {
  const LayerBase* settings = layerAt(layer);
  if (!settings) return false;
  // Without the group bound anywhere, the layer's own setting decides.
  if (!(capabilities_ & LayerListener::kCanFixedFreq)) return settings->fixedFreq != 0;
  // A NaN counts as on.
  return actions_[kFixedFreqGroup][layer][voiceFor(*settings, voice)].value != 0.0f;
}

float LayerManager::getVoiceAmplitude(uint64_t layer, uint64_t voice) const {
  const LayerBase* settings = layerAt(layer);
  if (!settings) return 0.0f;
  const uint64_t v = voiceFor(*settings, voice);
  // Steps are normalized by the maximum: 8 of 15 gives about 0.533.
  const float s = actionValue(kAmpStepsGroup, layer, v, settings->ampSteps) / settings->ampStepsMax;
  const float a = actionValue(kAmpGroup, layer, v, settings->amp);
  if (!(settings->flags & LayerBase::kGated)) return s * a;
  if (!settings->active) return 0.0f;
  // Step and curve modulators shape a gated layer themselves.
  if (stepAmpRouted_[layer]) return s * a;
  // The gate scales the layer's own amp setting, not the action value.
  const float g = gates_[layer][v] * settings->amp;
  return otherAmpRouted_[layer] ? g * s * a : g;
}

// The flags are only ever OR-ed in; clearRoutes alone resets them.
void LayerManager::onRouteActivity(uint64_t index, uint16_t type, bool active, bool fromStep) {
  if (type != kAmp && type != kAmpSteps) return;
  const uint64_t layer = (index >> 8) & 0xFF;
  if (layer >= kLayerCount) return;
  (fromStep ? stepAmpRouted_ : otherAmpRouted_)[layer] |= active;
}

// Writes the action value directly and refreshes the voice; routed values are also reported to the
// listener.
void LayerManager::onRouteValue(uint64_t index, uint16_t type, bool routed, float value) {
  const uint64_t layer = (index >> 8) & 0xFF;
  const uint64_t voice = index & 0xFF;
  if (layer >= kLayerCount || voice >= kMaxVoices) return;
  if (routed) listener_->layerValueChanged(layer, type, true, value);
  switch (type) {
    case kTranspose:
      actions_[kTransposeGroup][layer][voice].value = value;
      listener_->refreshPitch(voice, layer);
      return;
    case kDetune:
      actions_[kDetuneGroup][layer][voice].value = value;
      listener_->refreshPitch(voice, layer);
      return;
    case kFixedFreq:
      actions_[kFixedFreqGroup][layer][voice].value = value;
      listener_->refreshPitch(voice, layer);
      return;
    case kAmp:
      actions_[kAmpGroup][layer][voice].value = value;
      listener_->refreshAmplitude(voice, layer);
      return;
    case kAmpSteps:
      actions_[kAmpStepsGroup][layer][voice].value = value;
      listener_->refreshAmplitude(voice, layer);
      return;
    default: return;
  }
}

// Counts down one tick per fire call; a voice starts on the first tick that finds the remaining
// time at or below 0.
void LayerManager::tickDelays(uint64_t layer, LayerBase& settings) {
  for (uint64_t v = 0; v < settings.voiceCount; ++v) {
    DelayState& d = delays_[layer][v];
    if (!d.pending) continue;
    if (d.remaining > 0.0f) {
      d.remaining -= kTickSeconds;
      continue;
    }
    d.remaining = 0.0f;
    d.pending = 0;
    gates_[layer][v] = 1.0f;
    listener_->startLayerVoice(v, layer, d.key);
  }
}

// Offsets within 1 cent of 0 snap to 0; pitch is refreshed for every voice on every tick while the
// glide amount is positive.
void LayerManager::tickGlides(uint64_t layer, LayerBase& settings) {
  const float a = settings.glideAmount;
  for (uint64_t v = 0; v < settings.voiceCount; ++v) {
    GlideState& g = glides_[layer][v];
    if (g.offset > 1.0f || g.offset < -1.0f) {
      if (g.mode == 0) {
        // Amount 50 keeps about 0.494 per tick: -400 cents become about -197.5.
        g.offset = g.offset * (a * kGlideFactorPerAmount);
      } else if (g.mode == 1) {
        // Linear: a fixed step towards 0 that never overshoots.
        const float step = 101.0f - a;
        if (g.offset > 1.0f) {
          g.offset -= step;
          if (g.offset < 0.0f) g.offset = 0.0f;
        } else {
          g.offset += step;
          if (g.offset > 0.0f) g.offset = 0.0f;
        }
      }
    } else {
      g.offset = 0.0f;
    }
    listener_->refreshPitch(v, layer);
  }
}

int64_t LayerManager::fire(double rate) {
  // kNever without a patch; layers with voice count 0 are skipped.
  if (!patch_) return kNever;
  for (uint64_t layer = 0; layer < kLayerCount; ++layer) {
    LayerBase* settings = layerAt(layer);
    if (!settings || settings->voiceCount == 0) continue;
    if (settings->delayStart > 0.0f) tickDelays(layer, *settings);
    if (settings->glideAmount > 0.0f) tickGlides(layer, *settings);
  }
  // The samples per tick are rounded and the rounding error carried, so the average stays exact:
  // 183.75 samples per tick return 184, 184, 183, 184, totalling 735.
  const double t = rate * kTicksPerSample + tickRemainder_;
  const int32_t n = static_cast<int32_t>(std::floor(t + 0.5));
  tickRemainder_ = t - n;
  return n;
}

}  // namespace QNT
