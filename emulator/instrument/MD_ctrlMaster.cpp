// Master settings, instrument commands, re-applying instruments and the engine's data
// blocks.
#include <cmath>

#include "ZVK/IntegerPart.h"
#include "ZVK/Threads.h"
#include "instrument/InstrumentCommands.h"
#include "instrument/MD_ctrl.h"
#include "instrument/MediaChannelCapture.h"
#include "synth/ParameterAction.h"

namespace {

// Holds the mutex that the master settings hand over for the whole setting.
class SettingLock {
 public:
  explicit SettingLock(zelvane::Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~SettingLock() { mutex_.unlock(); }
  SettingLock(const SettingLock&) = delete;
  SettingLock& operator=(const SettingLock&) = delete;

 private:
  zelvane::Mutex& mutex_;
};

enum SettingA : uint32_t { kMpeLayout = 0, kFnumCeiling = 1, kMirrorChip = 2 };

// MPE zone layouts: the zone of each layer (0 lower, 1 upper) and the member channels
// of the lower and the upper zone.
struct MpeLayout {
  int64_t layerZone[MD_ctrl::kLayerCount];
  uint64_t members[2];
};
constexpr MpeLayout kMpeLayouts[] = {
    {{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, {7, 7}},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {15, 0}},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 15}},
    {{1, 1, 1, 1, 1, 1, 0, 0, 0, 0}, {7, 7}},
};

constexpr int32_t kInstrumentIds = 72;
constexpr int32_t kMediaFmChannels = 6;
constexpr uint8_t kMirrorFlag = 0x08;
constexpr uint8_t kLfoRateMask = 7;
constexpr uint8_t kDacOn = 128;
constexpr uint8_t kDacEnableRegister = 0x2B;

}  // namespace

void MD_ctrl::instrumentSettingA(uint32_t command, zelvane::Mutex& mutex, double value) {
  SettingLock lock(mutex);
  switch (command) {
    case kMpeLayout: {
      const double layout = std::floor(value + 0.5);
      if (!(layout >= 0.0 && layout <= 3.0)) break;
      const MpeLayout& chosen = kMpeLayouts[static_cast<size_t>(layout)];
      for (uint64_t l = 0; l < kLayerCount; ++l) setLayerMpeZone(l, chosen.layerZone[l]);
      setMpeZoneChannelCount(0, chosen.members[0]);
      setMpeZoneChannelCount(1, chosen.members[1]);
      applyMpeZones();
      setChannelMode(channelMode);
      break;
    }
    case kFnumCeiling:
      if (version <= kTwoInstrumentVersion) break;
      for (auto& console : fmSubs)
        for (auto& writer : console)
          writer->setFnumCeiling(
              zelvane::integerPart<int32_t>(OPN2_sub::kDefaultFnumCeiling - value, OPN2_sub::kDefaultFnumCeiling));
      break;
    case kMirrorChip:
      // No hardware hook is ever set, so there is none to stop first.
      mirrorChip = zelvane::integerPart<int32_t>(value);
      break;
    default:
      break;
  }
}

FMPatch* MD_ctrl::instrumentPatch(int32_t instrument) {
  if (instrument == 0 || instrument == 1) return &master.patches[instrument];
  if (instrument >= 2) return extraInstrument(static_cast<size_t>(instrument - 2));
  return nullptr;
}

bool MD_ctrl::captureInto(int32_t instrument, int32_t channel) {
  FMPatch* patch = instrumentPatch(instrument);
  if (!patch || channel < 0 || channel >= kMediaFmChannels) return false;
  const OPN2_shadow& mediaShadow = shadows[kMediaConsole];
  if (channel == OPN2Ch3_sub::kChannel) captureChannel3Settings(mediaShadow, master.channel3);
  captureChannelPatch(mediaShadow, channel, *patch);
  master.lfoRate = mediaShadow.regs[0][kLfoRegister] & kLfoRateMask;
  return true;
}

void MD_ctrl::instrumentSettingB(uint32_t command, zelvane::Mutex& mutex, double value) {
  SettingLock lock(mutex);
  // A patch opened before the command is the instrument's before the command copies,
  // captures into or draws one.
  installImports();
  using Kind = InstrumentCommand::Kind;
  const InstrumentCommand c = decodeInstrumentCommand(command, value);
  if (c.kind == Kind::kNone || (c.needsInstrumentBlock() && !extraInstruments)) return;
  switch (c.kind) {
    case Kind::kRandomize:
      instrumentPatch(c.target)->randomize(random);
      break;
    case Kind::kCopy:
      FMPatch::copyParameters(*instrumentPatch(c.target), *instrumentPatch(c.source));
      break;
    case Kind::kCapture:
      captureInto(c.target, c.source);
      break;
    case Kind::kCaptureSix:
      for (int32_t channel = 0; channel < kMediaFmChannels; ++channel) {
        captureInto(c.target + channel, channel);
        applyPatch(c.target + channel);
      }
      return;
    case Kind::kNone:
      return;
  }
  applyPatch(c.reapply);
}

void MD_ctrl::applyPatch(int32_t selector) {
  if (selector == 0 || selector == 1 || selector == -1) {
    const uint16_t first = selector == 1 ? kInstrumentIds : 0;
    const uint16_t end = selector == -1 ? kStoredParameters : first + kInstrumentIds;
    for (uint16_t id = first; id < end; ++id)
      setParameterValue(id, static_cast<float>(*parameterField(master, id)));
    if (listener()) listener()->parameterRangeChanged(0, first, end);
    return;
  }
  if (selector < 2 || selector > 15) return;
  FMPatch* record = extraInstrument(static_cast<size_t>(selector - 2));
  for (size_t channel = 0; channel < kFmChannels; ++channel) {
    // Layer 6 lists the DAC as its third choice, so its instruments C-P sit one higher.
    const int32_t wanted = channel == kDacLayer ? selector + 1 : selector;
    if (master.instrument[channel] != wanted) continue;
    for (auto& console : fmSubs) {
      console[channel]->setPatch(record);
      console[channel]->syncPatch();
    }
  }
}

void MD_ctrl::setParameterValue(uint16_t id, float value) {
  if (id >= kParameterCount) return;
  if (id < parameterActions.size())
    for (QNT::ParameterAction& action : parameterActions[id]) action.setBaseValue(value);
  if (id >= parameters.size()) return;
  const zelvane::ParameterInfo& info = parameters[id];
  float shown = std::fmin(std::fmax(value, info.minValue), info.maxValue);
  if (info.flags & kMirrorFlag) shown = info.maxValue - shown;
  if (listener()) listener()->parameterChanged(id, 0, shown);
}

void MD_ctrl::routeBound(int32_t kind, uint64_t index, uint64_t type) {
  ChipControllerListener* l = listener();
  if (!l) return;
  const auto t = static_cast<uint32_t>(type);
  const auto i = static_cast<uint32_t>(index);
  switch (kind) {
    case 0:
      l->parameterChanged(t, 2, 0.0f);
      break;
    case 1:
      l->stepParameterChanged(i, t, 2, 0.0f);
      break;
    case 3:
      l->layerParameterChanged(i, t, 2, 0.0f);
      break;
    default:
      break;
  }
}

void MD_ctrl::slotParameterChanged(uint64_t slot, int32_t type, int32_t kind, float value) {
  if (listener())
    listener()->stepParameterChanged(static_cast<uint32_t>(slot), static_cast<uint32_t>(type), kind, value);
}

void MD_ctrl::onDataBlockAttached(void* block, uint64_t key, int64_t /*mode*/) {
  if (!block) return;
  auto* bank = static_cast<SampleDataBlock*>(block);
  dacBanks[key] = bank;
  if (bank->sampleCount == 0) return;
  for (auto& dac : dacSubs) dac->setSampleBank(bank);
}

void MD_ctrl::receiveSysexBlock(OvkaDataBlock* block, uint64_t /*key*/, int64_t /*mode*/) {
  // The size word still holds the length the engine gave the block. A shorter block
  // cannot hold the fourteen records: playing or capturing into one would run past its
  // end, so it is not taken and the instruments stay as they were.
  if (!block || block->size < InstrumentBankBlock::kSize) return;
  extraInstruments = reinterpret_cast<InstrumentBankBlock*>(block);
  block->size = InstrumentBankBlock::kSize;
}

void MD_ctrl::setDacMode(bool on) {
  // Voices restart only when layer 6 changes hands: a state restored with the mode it
  // already has must not cut the notes that sound. The registers are written either way,
  // since an activation clears them.
  const bool changed = on != dacMode;
  dacMode = on;
  if (changed) resetVoices();
  for (size_t v = 0; v < kVoiceConsoles; ++v) {
    OPN2_DAC_sub& dac = *dacSubs[v];
    if (on) {
      dac.setTimerList(this);
      write(v, OPN2_DAC_sub::kDataRegister, kDacOn, kPortFm0);
      write(v, kDacEnableRegister, kDacOn, kPortFm0);
      layerSubs[v][kDacLayer] = &dac;
    } else {
      dac.keyOff();
      write(v, kDacEnableRegister, 0, kPortFm0);
      layerSubs[v][kDacLayer] = fmSubs[v][kDacLayer].get();
    }
  }
}
