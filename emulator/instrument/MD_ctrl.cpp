/*
 * Builds and tears down the console instrument. The constructor copies a fresh master state into
 * every voice console, creates each console's FM, channel-3, DAC and PSG writers over that copy
 * and the console's register shadow, and maps the ten layers onto them. activate sets the version,
 * the parameter table, the timers, the voice managers and the MPE zones. It then clears every
 * console's registers and has each writer write its patch. setRate recomputes both chip clocks
 * and, once activated, retunes the writers.
 */
#include "instrument/MD_ctrl.h"

#include <memory>

#include "synth/LayerManager.h"
#include "synth/PatchBase.h"
#include "synth/VoiceManager.h"

namespace {

constexpr uint8_t kLayerAmpSteps = 127;
constexpr uint8_t kPsgAmpStepsMax = 15;
constexpr uint8_t kPsgSilence[4] = {0x9F, 0xBF, 0xDF, 0xFF};

// The instrument state a fresh instrument starts from: every operator of A and B with
// multiple 1, decay 16, sustain 15 and second decay 31; everything else 0.
MD_ctrl::InstrumentState initialState() {
  MD_ctrl::InstrumentState state{};
  for (FMPatch& patch : state.patches) {
    for (FMOperator& op : patch.operators) {
      op.multiple = 1;
      op.decay = 16;
      op.sustain = 15;
      op.decay2 = 31;
    }
  }
  // Ids that parameterField maps to no cell of their own land on this spare cell.
  state.spare = MD_ctrl::kSpareInitial;
  return state;
}

std::unique_ptr<QNT::PatchBase> basePatch() {
  auto patch = std::make_unique<QNT::PatchBase>();
  const char name[] = "Base";
  static_assert(sizeof(name) <= sizeof(patch->name));
  // The terminating null is copied too, because sizeof counts it: five bytes go over, and the
  // static_assert keeps them inside the name field.
  for (size_t i = 0; i < sizeof(name); ++i) patch->name[i] = name[i];
  for (uint64_t l = 0; l < MD_ctrl::kLayerCount; ++l) {
    auto layer = std::make_unique<QNT::LayerBase>(l);
    // Every layer starts inactive with six voices over keys 0-127; activate later switches layer 0
    // on.
    layer->active = 0;
    layer->voiceCount = static_cast<uint8_t>(MD_ctrl::kVoiceConsoles);
    layer->keyLow = 0;
    layer->keyHigh = 127;
    // Layers 0-5 are FM channels with all 127 amplitude steps; layers 6-9 are gated PSG channels
    // starting at 0 of 15 steps.
    if (l < MD_ctrl::kFmChannels) {
      layer->ampSteps = kLayerAmpSteps;
      layer->ampStepsMax = kLayerAmpSteps;
    } else {
      layer->flags = QNT::LayerBase::kGated;
      layer->ampSteps = 0;
      layer->ampStepsMax = kPsgAmpStepsMax;
    }
    patch->layers[l] = std::move(layer);
  }
  return patch;
}

void unlistTimer(zelvane::QuantumManager& list, zelvane::QuantumTimer* timer) {
  // Each pass scans the whole list, and removal repeats until no entry names the timer, so a timer
  // listed more than once is taken off every time.
  auto listed = [&] {
    for (const zelvane::QuantumEntry& entry : list.entries())
      if (entry.timer == timer) return true;
    return false;
  };
  while (listed()) list.removeTimer(timer);
}

}  // namespace

MD_ctrl::MD_ctrl(ChipEmu* const* chips, size_t chipCount, ChipControllerListener* listener)
    : InstrumentController(chips, chipCount, listener) {
  setSongChip(kMediaConsole);
  master = initialState();
  // Every voice console starts as a copy of the master. The writers made below keep pointers into
  // these copies, which the fixed-size array never moves.
  voiceStates.fill(master);
  for (size_t v = 0; v < kVoiceConsoles; ++v) {
    InstrumentState& state = voiceStates[v];
    OPN2_shadow* shadow = &shadows[v];
    for (uint8_t c = 0; c < kFmChannels; ++c) {
      // Only the channel that OPN2Ch3_sub::kChannel names also gets the channel-3 settings of its
      // console's state.
      if (c == OPN2Ch3_sub::kChannel) {
        fmSubs[v][c] = std::make_unique<OPN2Ch3_sub>(this, v, shadow, &state.patches[0], &state.pan[c], &state.channel3);
      } else {
        fmSubs[v][c] = std::make_unique<OPN2_sub>(this, v, c, shadow, &state.patches[0], &state.pan[c]);
      }
    }
    dacSubs[v] = std::make_unique<OPN2_DAC_sub>(this, v, shadow, random);
    createDCSGSubs(psgSubs[v], this, v);
    // Layers 0-5 map to the FM writers and layers 6-9 to the PSG writers; setDacMode later swaps
    // the entry of layer 5.
    for (size_t c = 0; c < kFmChannels; ++c) layerSubs[v][c] = fmSubs[v][c].get();
    for (size_t c = 0; c < kPsgChannels; ++c) layerSubs[v][kFmChannels + c] = psgSubs[v][c].get();
  }
  layerManager()->setPatch(basePatch());
  sync = this;
  timers = this;
  // Only the six voice consoles are enabled here; the media console is switched on by playback.
  for (size_t v = 0; v < kVoiceConsoles; ++v) setChipEnabled(v, true);
}

MD_ctrl::~MD_ctrl() {
  // The timer list of the ChipController base outlives the DAC voices by a moment; it
  // fires nothing any more, but no entry should point at a deleted voice.
  for (auto& dac : dacSubs) {
    if (dac) unlistTimer(*this, dac.get());
  }
  // The raw layer pointers are cleared first, so none of them points at a writer destroyed below.
  for (auto& subs : layerSubs) subs.fill(nullptr);
  for (auto& console : psgSubs)
    for (auto& sub : console) sub.reset();
  dacBanks.clear();
  for (auto& dac : dacSubs) dac.reset();
  for (auto& console : fmSubs)
    for (auto& sub : console) sub.reset();
}

int32_t MD_ctrl::activate(const char* /*dataPath*/, int32_t givenVersion) {
  const uint32_t given = static_cast<uint32_t>(givenVersion);
  // Example: 0 gives the current version 1114 in compatibility mode; 1104 keeps 1104, also in
  // compatibility mode; 1114 runs without it.
  version = given == 0 ? kCurrentVersion : given;
  const bool compatibility = given == 0 || given < kCurrentVersion;
  buildParameterTable(given);
  // Every step and curve voice of every block, the layer tick and the six DAC voices can
  // be on the timer list at once.
  reserveTimers(kBlocks * kSlots * QNT::AutomSlotZone::kVoices + 1 + kVoiceConsoles);
  for (uint64_t m = 0; m < kBlocks; ++m) voiceManager(m)->init(this, 7);
  init(this, this, this, compatibility ? 1 : 0);
  // FM layers go to the lower MPE zone and PSG layers to the upper, with seven member channels
  // each, the same split as MPE layout 0 in instrumentSettingA.
  for (uint64_t l = 0; l < kLayerCount; ++l) setLayerMpeZone(l, l < kFmChannels ? 0 : 1);
  setMpeZoneChannelCount(0, 7);
  setMpeZoneChannelCount(1, 7);
  applyMpeZones();
  setChannelMode(channelMode);
  // Registers are cleared before the writers write their patches below, so the patches land on a
  // known chip state.
  for (size_t v = 0; v < kVoiceConsoles; ++v) resetRegisters(v);
  layerManager()->setLayerParameter(0, QNT::LayerManager::kActive, 1.0f);
  retuneWriters();
  for (auto& subs : layerSubs)
    for (ChipSubController* sub : subs) sub->syncPatch();
  activated = true;
  return 1;
}

void MD_ctrl::resetRegisters(size_t console) {
  // The counter is an int because a uint8_t one could never reach 256 and the loop would not end.
  // Each write also zeroes the FM shadow.
  for (uint64_t port = kPortFm0; port <= kPortFm1; ++port)
    for (int reg = 0; reg < 256; ++reg) write(console, static_cast<uint8_t>(reg), 0, port);
  // The four PSG bytes go out in table order after both FM ports are cleared. The LFO register
  // then takes its enable bit.
  for (uint8_t silence : kPsgSilence) write(console, 0, silence, kPortPsg);
  write(console, kLfoRegister, kLfoEnable, kPortFm0);
}

int32_t MD_ctrl::setRate(uint64_t preset, double chipRate, double clockHz) {
  ChipController::setRate(preset, chipRate, clockHz);
  // Example with chipRate 70000: preset 3 gives an FM clock of 1120000 and a PSG clock of 224000.
  // Any other preset gives 480000 and 224000, so the PSG factor of 3.2 is the same either way.
  if (preset == 3) {
    fmClock = static_cast<float>(chipRate * 16.0);
    psgClock = static_cast<float>(chipRate * 16.0 / 5.0);
  } else {
    fmClock = static_cast<float>(chipRate * 48.0 / 7.0);
    psgClock = static_cast<float>(chipRate * 48.0 / 15.0);
  }
  // Before activation, activate retunes the writers itself.
  if (activated) retuneWriters();
  return 1;
}

void MD_ctrl::retuneWriters() {
  // Each writer takes the clock of its chip and then writes its patch again.
  for (size_t v = 0; v < kVoiceConsoles; ++v) {
    for (auto& fm : fmSubs[v]) {
      fm->setClock(fmClock);
      fm->syncPatch();
    }
    for (auto& psg : psgSubs[v]) {
      psg->setClock(psgClock);
      psg->syncPatch();
    }
  }
}

int32_t MD_ctrl::resetVoices() {
  // The voice managers have no listener before the first activation (a shell may
  // suspend an instance it never activated), and no voice has sounded either.
  if (activated) resetAllVoices();
  return 1;
}
