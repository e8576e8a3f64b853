// The host parameter space of the instance: 1792 indices in ranges owned by the
// instance settings, the controller's playback settings, the layers, the instrument
// parameters, the chips and the step modulators.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/ChipWrap.h"
#include "synth/LayerManager.h"

namespace acme {
namespace {
// Each range starts where the one before ends. Indices below kInstanceSettings, pitch bend among
// them, are not set through setHostParameter.
constexpr uint32_t kPitchBend = 128;
constexpr uint32_t kInstanceSettings = 256;
constexpr uint32_t kControllerSettings = 384;
constexpr uint32_t kVoiceParameters = 416;
constexpr uint32_t kLayers = 512;
constexpr uint32_t kInstrument = 768;
constexpr uint32_t kChips = 1024;
constexpr uint32_t kStepModulators = 1280;
// Layers, chips and step modulators each get 16 consecutive indices per owner, at base + 16 *
// owner + parameter. For example, chip 2 parameter 5 is 1024 + 32 + 5 = 1061.
constexpr uint32_t kPerBlock = 16;
constexpr uint32_t kMediaChip = 7;
constexpr size_t kMediaConsole = 6;  // the seventh console plays the music files
constexpr uint32_t kMediaParameterBase = 20;
constexpr uint32_t kAllChipsParameter = 30;
constexpr int32_t kMinQuality = 0;
constexpr int32_t kMaxQuality = 10;

// Out-of-range indices are dropped silently. The record's own index is replaced by the host index,
// so that each entry names its position in the table.
void copyRecord(std::vector<zelvane::ParameterInfo>& table, const zelvane::ParameterInfo& record, uint32_t index) {
  if (index >= table.size()) return;
  table[index] = record;
  table[index].index = static_cast<int16_t>(index);
}
}  // namespace

// The pointer is into table_ itself, so it is valid only until the table is resized.
zelvane::ParameterInfo* ChipWrap::getParameterTable(uint64_t* count) {
  *count = table_.size();
  return table_.data();
}

// The destination must hold a whole OvkaParameterState.
void ChipWrap::getParameterState(void* destination) { std::memcpy(destination, state_.get(), sizeof(OvkaParameterState)); }

// Rebuilds both the table and the state from scratch. Indices that no owner fills keep a
// default-constructed record and a zero value.
void ChipWrap::buildParameterTable() {
  OvkaParameterState& state = *state_;
  std::memset(&state, 0, sizeof(state));
  state.count = kOvkaHostParameterCount;
  // Every slot is a parameter event carrying its own index, so the state stays indexed by
  // position.
  for (uint32_t i = 0; i < kOvkaHostParameterCount; ++i) {
    state.events[i].kind = OVKA_EVENT_PARAMETER;
    state.events[i].index = static_cast<int32_t>(i);
  }
  for (auto& record : table_) record = zelvane::ParameterInfo();
  QNT::SynthBase* synth = controller_ ? controller_->synth() : nullptr;
  if (synth) {
    for (const zelvane::ParameterInfo& record : synth->parameters) {
      const auto id = static_cast<uint16_t>(record.index);
      // Ids of kChips - kInstrument (256) or more would spill into the chip range, so they are
      // skipped along with kNoParameter.
      if (id == QNT::SynthParams::kNoParameter || id >= kChips - kInstrument) continue;
      copyRecord(table_, record, kInstrument + id);
      state.events[kInstrument + id].value = record.defaultValue;
    }
  }
  if (controller_) {
    std::vector<zelvane::ParameterInfo> voice;
    controller_->collectVoiceParameters(voice);
    // At most three voice parameters fit, at 416 to 418. They fall inside the controller-settings
    // range, as settings 32 to 34, and no default value is written for them.
    for (size_t i = 0; i < voice.size() && i < 3; ++i) copyRecord(table_, voice[i], kVoiceParameters + static_cast<uint32_t>(i));
  }
  if (QNT::LayerManager* layers = synth ? synth->layerManager() : nullptr) {
    std::vector<zelvane::ParameterInfo> list;
    layers->getParameters(list);
    for (const zelvane::ParameterInfo& record : list) {
      if (record.index >= 0 && record.index < 256) copyRecord(table_, record, kLayers + static_cast<uint32_t>(record.index));
    }
    // The table is built at activation, from layers as a fresh instrument has them. Their
    // values are the defaults: one record per type cannot say that only the first layer
    // starts active, or that the PSG layers start with other amplitude steps than the FM
    // layers, and a host resetting to defaults must find the fresh sound.
    for (uint32_t l = 0; l < kPerBlock; ++l) {
      for (uint32_t t = 0; t < kPerBlock; ++t) {
        const uint32_t index = kLayers + kPerBlock * l + t;
        const float value = layers->getLayerParameter(l, static_cast<int16_t>(t));
        state.events[index].value = value;
        // This runs after copyRecord, so it overrides the record's own default. For example, layer
        // 1 type 3 is 512 + 16 + 3 = 531.
        table_[index].defaultValue = value;
      }
    }
  }
  // Only instance settings 0, 1, 2 and 5 get a starting value. The filter values are taken from
  // channel 0.
  if (description_) state.events[kInstanceSettings].value = static_cast<float>(description_->defaultClock);
  state.events[kInstanceSettings + 1].value = static_cast<float>(highPass_[0].cutoff);
  state.events[kInstanceSettings + 2].value = static_cast<float>(lowPass_[0].cutoff);
  state.events[kInstanceSettings + 5].value = static_cast<float>(resamplerQuality_);
  if (description_) {
    // At most 16 parameters per chip fit in a chip's range.
    const size_t count = std::min<size_t>(description_->parameters.size(), kPerBlock);
    // Every chip takes its defaults from the same description list, and chips past the sixteenth
    // have no range.
    for (size_t c = 0; c < chips_.size() && c < kPerBlock; ++c) {
      for (size_t p = 0; p < count; ++p) {
        state.events[kChips + kPerBlock * c + p].value = description_->parameters[p].defaultValue;
      }
    }
  }
  if (controller_) {
    // Only these seven setting numbers get a starting value, at 384 + k.
    for (int32_t k : {11, 2, 3, 4, 5, 6, 19}) {
      state.events[kControllerSettings + k].value = static_cast<float>(controller_->getSetting(k));
    }
  }
  if (synth) {
    std::vector<zelvane::ParameterInfo> list;
    synth->collectStepModulatorParameters(list);
    for (const zelvane::ParameterInfo& record : list) {
      // Indices 0 to 511 give 32 modulators of 16 parameters, ending at 1791.
      if (record.index >= 0 && record.index < 512) copyRecord(table_, record, kStepModulators + static_cast<uint32_t>(record.index));
    }
    for (uint32_t s = 0; s < 32; ++s) {
      for (uint32_t t = 0; t < kPerBlock; ++t) {
        state.events[kStepModulators + kPerBlock * s + t].value = synth->getStepModulatorParameter(s, static_cast<int32_t>(t));
      }
    }
  }
}

void ChipWrap::selectClockPreset(double value) {
  // The preset indexes the clock list: out-of-range values select its ends.
  const double last = description_ ? static_cast<double>(description_->clocks.size()) - 1.0 : 0.0;
  if (std::isnan(value)) value = 0.0;
  // The value is truncated toward zero, then clamped. With five clocks, 7.9 gives 4 and -2 gives
  // 0. With no description or an empty clock list, the preset is 0.
  clockPreset_ = static_cast<int64_t>(std::clamp(std::trunc(value), 0.0, std::max(last, 0.0)));
}

// n is the offset from kInstanceSettings.
void ChipWrap::setInstanceSetting(uint32_t n, double value) {
  switch (n) {
    case 0:
      selectClockPreset(value);
      updateRates(false);
      break;
    case 1: setAllHighPass(value); break;
    case 3:
      if (std::isnan(value)) break;
      pitchCents_ = value;
      updateRates(false);
      break;
    case 4:
      // Rounds half up: 2.5 gives 3 and -2.5 gives -2. Infinities and NaN leave the setting
      // unchanged.
      if (std::isfinite(value)) integerSetting_ = static_cast<int64_t>(std::floor(value + 0.5));
      break;
    case 5: {
      if (std::isnan(value)) break;
      // Outside 0..10 the resampler could not be built.
      const double rounded = std::clamp(std::floor(value + 0.5), double{kMinQuality}, double{kMaxQuality});
      const auto quality = static_cast<int32_t>(rounded);
      // updateRates(true) runs only when the rounded quality actually changes. For example, 3.4
      // after 3 does nothing.
      if (quality != resamplerQuality_) {
        resamplerQuality_ = quality;
        updateRates(true);
      }
      break;
    }
    default: break;  // 2, 6 (output only) and the unused indices
  }
}

void ChipWrap::setChipParameter(uint32_t local, float value) {
  // local is index - kChips. For example, local 115 is block 7, parameter 3.
  const uint32_t c = local / kPerBlock;
  const uint32_t p = local % kPerBlock;
  if (c == kMediaChip) {
    // Block 7 parameter 10 goes to every chip as parameter 30. Its other parameters go only to the
    // media console, shifted by 20, so parameter 3 becomes 23.
    if (p == 10) {
      for (ChipEmu* chip : chips_) {
        if (chip) chip->setParameter(kAllChipsParameter, value);
      }
    } else if (ChipEmu* media = chip(kMediaConsole)) {
      media->setParameter(p + kMediaParameterBase, value);
    }
    return;
  }
  // Parameters 6 and 7 are shared by all chips: only block 0 sets them, and other blocks' copies
  // are ignored.
  if (p == 6 || p == 7) {
    if (c != 0) return;
    for (ChipEmu* chip : chips_) {
      if (chip) chip->setParameter(p, value);
    }
    return;
  }
  // A block without a chip is ignored.
  if (ChipEmu* target = chip(c)) target->setParameter(p, value);
}

void ChipWrap::setHostParameter(uint32_t index, float value) {
  if (index >= kOvkaHostParameterCount) return;
  if (index == kPitchBend || index < kInstanceSettings) return;  // pitch bend reaches the synth with the block
  // Ranges are tested in ascending order, so each branch only needs its upper bound.
  if (index < kControllerSettings) {
    setInstanceSetting(index - kInstanceSettings, value);
  } else if (index < kLayers) {
    // The setting number is index - 384, covering 0 to 127, including the voice parameters at 32
    // to 34.
    if (controller_) controller_->setSetting(static_cast<int32_t>(index - kControllerSettings), value);
  } else if (index < kInstrument) {
    QNT::SynthBase* synth = controller_ ? controller_->synth() : nullptr;
    if (QNT::LayerManager* layers = synth ? synth->layerManager() : nullptr) {
      // This split works because kLayers is a multiple of 16. For example, 531 gives layer 1,
      // parameter 3.
      layers->setLayerParameter((index - kLayers) / kPerBlock, static_cast<int16_t>(index % kPerBlock), value);
    }
  } else if (index < kChips) {
    // Uses the same id that buildParameterTable placed at kInstrument + id.
    if (controller_) controller_->setParameter(index - kInstrument, value);
  } else if (index < kStepModulators) {
    setChipParameter(index - kChips, value);
  } else if (QNT::SynthBase* synth = controller_ ? controller_->synth() : nullptr) {
    // kStepModulators is a multiple of 16, so index % 16 equals the offset within the modulator's
    // block.
    synth->setStepModulatorParameter((index - kStepModulators) / kPerBlock, static_cast<int32_t>(index % kPerBlock), value);
  }
}

}  // namespace acme
