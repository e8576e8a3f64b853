/*
 * Builds the controller's parameter table from a row template, maps each parameter id to an
 * integer cell of an InstrumentState, and carries host and per-voice values into those cells and
 * the chip writers. buildParameterTable fills the rows, copies operator group OP4 to the other
 * groups and instrument A to B, then marks every entry that is not a dummy. onRouteValue ignores
 * ids beyond the table, so values routed before the table is built are dropped. Values are rounded
 * by roundedCell, parameterField decides which cell an id lands in, and onRouteValue adds the
 * chip-side update for the id's range.
 */
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "instrument/MD_ctrl.h"
#include "synth/VoiceManager.h"

namespace {

using Info = zelvane::ParameterInfo;

constexpr const char* kDummy = "dummy";
constexpr uint8_t kRealEntryFlags = 0x13;
// Union of the layer bits 1-32 of L01-L06; the final pass of buildParameterTable gives it to every
// A: and B: entry.
constexpr int16_t kFmLayers = 63;
// L03's layer bit, the only layer the CH3 rows belong to.
constexpr uint16_t kChannel3Layer = 4;
// L06's layer bit, the layer whose instrument list offers DAC.
constexpr uint16_t kDacLayerMask = 32;
// Bit 9, outside the six FM layer bits, carried by the two L10 noise rows.
constexpr uint16_t kNoiseLayerMask = 512;
// Ids per instrument: A owns 0-71 and B 72-143, so id / 72 picks the patch and id % 72 its field.
constexpr uint64_t kInstrumentIds = 72;
constexpr uint64_t kPatchIds = 144;
// Ids 144-149 select each layer's instrument; 149, the last, is the one that can pick DAC.
constexpr uint64_t kFirstSelection = 144;
constexpr uint64_t kDacSelection = 149;
constexpr uint64_t kFirstPan = 150;
constexpr uint64_t kNoiseType = 156;
constexpr uint64_t kNoiseFrequency = 157;
constexpr uint64_t kLfoRate = 158;
constexpr uint64_t kChannel3Mode = 159;
// CH3 ids 160-171 come in threes (coarse, fine, fixed), one triple per operator, starting with
// OP4.
constexpr uint64_t kLastChannel3 = 171;
// DAC ids 183-190 reach the DAC writers as option index id - 183.
constexpr uint64_t kFirstDac = 183;
constexpr uint64_t kLastDac = 190;

// Sixteen choices, indexes 0-15, the range of the L01-L05 Instrument rows.
constexpr const char* kSixteen = "A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P";
// Seventeen choices for L06 with DAC at index 2, so C is 3; onRouteValue steps values of 2 and up
// down by one.
constexpr const char* kSixteenWithDac = "A|B|DAC|C|D|E|F|G|H|I|J|K|L|M|N|O|P";
// Nine choices for indexes 0-8 of SSG Env; the raw literal keeps every backslash as written.
constexpr const char* kSsgShapes = R"(OFF|\\\\\\|\_____|\/\/\/|\-----|//////|/-----|/\/\/\|/_____)";

// One real parameter as fill copies it into an Info; list, when set, is bar-separated choice text.
struct Row {
  uint16_t id;
  const char* name;
  int32_t type;
  float min;
  float max;
  float value;
  uint8_t modes;
  uint16_t hostFlags;
  int16_t layerMask;
  const char* list;
  int32_t display;
};

// Operator group OP4 of instrument A (ids 0-12), its channel parameters and the layer,
// channel-3 and DAC parameters; the other operator groups and instrument B are copies.
const Row kRows[] = {
    {0, "A:OP4 Level", 1, 0, 127, 0, 7, 0x541, kFmLayers, nullptr, 0},
    {1, "A:OP4 Mult", 1, 0, 15, 1, 3, 0x441, kFmLayers, nullptr, 0},
    {2, "A:OP4 Detune", 1, -3, 3, 0, 3, 0x441, kFmLayers, nullptr, 0},
    {3, "A:OP4 A", 1, 0, 31, 0, 1, 0x441, kFmLayers, nullptr, 0},
    {4, "A:OP4 D", 1, 0, 31, 16, 1, 0x441, kFmLayers, nullptr, 0},
    {5, "A:OP4 S", 1, 0, 15, 15, 1, 0x441, kFmLayers, nullptr, 0},
    {6, "A:OP4 D2", 1, 0, 31, 31, 1, 0x441, kFmLayers, nullptr, 0},
    {7, "A:OP4 R", 1, 0, 15, 0, 1, 0x441, kFmLayers, nullptr, 0},
    {8, "A:OP4 TremOn", 2, 0, 1, 0, 1, 0x441, kFmLayers, nullptr, 3},
    {9, "A:OP4 SSG Env", 3, 0, 8, 0, 1, 0x441, kFmLayers, kSsgShapes, 0},
    {10, "A:OP4 KS Rate", 1, 0, 3, 0, 1, 0x401, kFmLayers, nullptr, 0},
    {11, "A:OP4 Velocity", 1, 0, 7, 0, 3, 0x001, kFmLayers, nullptr, 0},
    {12, "A:OP4 KS Amp", 1, 0, 99, 0, 7, 0x001, kFmLayers, nullptr, 0},
    {64, "A:Pch Algorithm", 1, 0, 7, 0, 3, 0x441, kFmLayers, nullptr, 0},
    {65, "A:OP4 Feedback", 1, 0, 7, 0, 3, 0x441, kFmLayers, nullptr, 0},
    {66, "A:Pch Vibrato", 1, 0, 7, 0, 3, 0x441, kFmLayers, nullptr, 0},
    {67, "A:Pch Tremolo", 1, 0, 3, 0, 1, 0x401, kFmLayers, nullptr, 0},
    {144, "L01 Instrument", 3, 0, 15, 0, 1, 0x441, 1, kSixteen, 0},
    {145, "L02 Instrument", 3, 0, 15, 0, 1, 0x441, 2, kSixteen, 0},
    {146, "L03 Instrument", 3, 0, 15, 0, 1, 0x441, 4, kSixteen, 0},
    {147, "L04 Instrument", 3, 0, 15, 0, 1, 0x441, 8, kSixteen, 0},
    {148, "L05 Instrument", 3, 0, 15, 0, 1, 0x441, 16, kSixteen, 0},
    {149, "L06 Instrument", 3, 0, 16, 0, 1, 0x441, 32, kSixteenWithDac, 0},
    {150, "L01 Pan", 1, -1, 1, 0, 1, 0x441, 1, nullptr, 0},
    {151, "L02 Pan", 1, -1, 1, 0, 1, 0x441, 2, nullptr, 0},
    {152, "L03 Pan", 1, -1, 1, 0, 1, 0x441, 4, nullptr, 0},
    {153, "L04 Pan", 1, -1, 1, 0, 1, 0x441, 8, nullptr, 0},
    {154, "L05 Pan", 1, -1, 1, 0, 1, 0x441, 16, nullptr, 0},
    {155, "L06 Pan", 1, -1, 1, 0, 1, 0x441, 32, nullptr, 0},
    {156, "L10 Noise Type", 3, 0, 1, 0, 1, 0x441, kNoiseLayerMask, "Long|Periodic", 0},
    {157, "L10 Noise Freq", 3, 0, 3, 0, 1, 0x441, kNoiseLayerMask, "High|Med|Low|Ch3", 0},
    {158, "LFO Rate", 1, 0, 7, 0, 3, 0x441, kFmLayers, nullptr, 0},
    {159, "CH3 Mode", 1, 0, 2, 0, 1, 0x441, kChannel3Layer, nullptr, 0},
    {160, "CH3 OP4 Coarse", 1, -120, 120, 0, 7, 0x441, kChannel3Layer, nullptr, 0},
    {161, "CH3 OP4 Fine", 1, -100, 100, 0, 7, 0x441, kChannel3Layer, nullptr, 0},
    {162, "CH3 OP4 Fixed", 2, 0, 1, 0, 1, 0x401, kChannel3Layer, nullptr, 3},
    {163, "CH3 OP3 Coarse", 1, -120, 120, 0, 7, 0x441, kChannel3Layer, nullptr, 0},
    {164, "CH3 OP3 Fine", 1, -100, 100, 0, 7, 0x441, kChannel3Layer, nullptr, 0},
    {165, "CH3 OP3 Fixed", 2, 0, 1, 0, 1, 0x401, kChannel3Layer, nullptr, 3},
    {166, "CH3 OP2 Coarse", 1, -120, 120, 0, 7, 0x441, kChannel3Layer, nullptr, 0},
    {167, "CH3 OP2 Fine", 1, -100, 100, 0, 7, 0x441, kChannel3Layer, nullptr, 0},
    {168, "CH3 OP2 Fixed", 2, 0, 1, 0, 1, 0x401, kChannel3Layer, nullptr, 3},
    {169, "CH3 OP1 Coarse", 1, -120, 120, 0, 7, 0x441, kChannel3Layer, nullptr, 0},
    {170, "CH3 OP1 Fine", 1, -100, 100, 0, 7, 0x441, kChannel3Layer, nullptr, 0},
    {171, "CH3 OP1 Fixed", 2, 0, 1, 0, 1, 0x401, kChannel3Layer, nullptr, 3},
    {183, "DAC Jitter Mode", 3, 0, 2, 0, 1, 0x001, kDacLayerMask, "Off|VSYNC|Random", 0},
    {184, "DAC Jitter Amount", 0, 0, 1, 0, 1, 0x401, kDacLayerMask, nullptr, 0},
    {185, "DAC Resolution", 1, 1, 8, 8, 1, 0x441, kDacLayerMask, nullptr, 0},
    {186, "DAC Gain", 0, 0, 4, 1, 1, 0x401, kDacLayerMask, nullptr, 0},
    {187, "DAC Loop Mode", 3, 0, 3, 1, 1, 0x001, kDacLayerMask, "Region|Continue|Loop|Future", 0},
    {188, "DAC MIDI Offset", 1, 0, 48, 36, 0, 0x000, kDacLayerMask, nullptr, 0},
};

// Only a name equal to the dummy marker counts; an entry with no name is not a dummy.
bool isDummy(const Info& info) { return info.name && std::string_view(info.name) == kDummy; }

// The record as its row gives it; the list text sets the range, so the range follows it.
void fill(Info& info, const Row& row) {
  info.reset();
  info.setName(row.name);
  info.type = row.type;
  info.displayMode = row.display;
  info.modes = row.modes;
  info.flagWord = row.hostFlags;
  if (row.list) info.setListText(row.list);
  info.minValue = row.min;
  info.maxValue = row.max;
  info.defaultValue = row.value;
  info.layerMask = row.layerMask;
}

// A copy of a real entry under a name with one character replaced.
void copyRenamed(const Info& from, Info& to, size_t position, char replacement) {
  // A dummy source is skipped, so the target keeps its dummy name and stays unmarked in the final
  // pass.
  if (isDummy(from)) return;
  // Whole-record copy, so only the name differs: range, default, flags and layer mask come from
  // the source.
  to = from;
  std::string name(from.name);
  // An out-of-range position leaves the name unchanged; position 4 of "A:OP4 Level" is its '4'.
  if (position < name.size()) name[position] = replacement;
  to.setName(name.c_str());
}

// floor (value + 0.5) of a value the parameter range has already bounded; held inside
// the int32 range so that no conversion is undefined.
int32_t roundedCell(float value) {
  // Half-up rounding: 2.5 gives 3, -2.5 gives -2, -0.6 gives -1.
  const double n = std::floor(static_cast<double>(value) + 0.5);
  // Written as a negated test so that a NaN also lands here and yields INT32_MIN.
  if (!(n > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (n >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(n);
}

}  // namespace

void MD_ctrl::buildParameterTable(uint32_t patchVersion) {
  // Every id starts as a dummy; only rows and their copies become real.
  parameters.resize(kParameterCount);
  for (Info& info : parameters) {
    info.clear();
    info.setName(kDummy);
  }
  for (const Row& row : kRows) fill(parameters[row.id], row);
  // Patches up to kTwoInstrumentVersion offer only A and B (and DAC on L06), replacing the lists
  // that fill set.
  if (patchVersion <= kTwoInstrumentVersion) {
    for (uint64_t id = kFirstSelection; id < kDacSelection; ++id) parameters[id].setListText("A|B");
    parameters[kDacSelection].setListText("A|B|DAC");
  }
  // OP4's fields from id 0 are copied to groups 1-3 at g * kOperatorFields, with the '4' at
  // position 4 renamed to '3', '2' and '1'.
  for (size_t g = 1; g < FMPatch::kOperators; ++g)
    for (size_t f = 0; f < FMPatch::kOperatorFields; ++f)
      copyRenamed(parameters[f], parameters[g * FMPatch::kOperatorFields + f], 4, static_cast<char>('4' - g));
  // Set between the two copy passes: the operator copies cannot overwrite them, and the B copy
  // carries them to ids 120 and 131 when those entries are real.
  parameters[48].defaultValue = 127.0f;
  parameters[59].defaultValue = 4.0f;
  // Ids 0-71 go to 72-143 with the leading 'A' replaced, so "A:Pch Algorithm" becomes "B:Pch
  // Algorithm".
  for (size_t id = 0; id < kInstrumentIds; ++id) copyRenamed(parameters[id], parameters[kInstrumentIds + id], 0, 'B');
  for (size_t id = 0; id < parameters.size(); ++id) {
    Info& info = parameters[id];
    // Only real entries get the flags and an index.
    if (isDummy(info)) continue;
    info.flags |= kRealEntryFlags;
    info.index = static_cast<int16_t>(id);
    const std::string_view name(info.name);
    // Any A or B entry is heard on all six FM layers, whatever its row or copy held.
    if (name.starts_with("A:") || name.starts_with("B:")) info.layerMask = kFmLayers;
  }
}

int32_t* MD_ctrl::parameterField(InstrumentState& state, uint64_t id) {
  // Patch cell: id 80, for example, is field 8 of patch 1.
  if (id < kPatchIds) return &state.patches[id / kInstrumentIds].field(static_cast<int>(id % kInstrumentIds));
  if (id == kNoiseType) return &state.noiseType;
  if (id == kNoiseFrequency) return &state.noiseFrequency;
  if (id == kChannel3Mode) return &state.channel3.mode;
  // Ids 160-171 split into triples: id 166 gives k = 2 and remainder 0, the coarse cell of entry
  // 2, which the rows name OP2.
  if (id > kChannel3Mode && id <= kLastChannel3) {
    const uint64_t k = (id - kChannel3Mode - 1) / 3;
    switch ((id - kChannel3Mode - 1) % 3) {
      case 0:
        return &state.channel3.coarse[k];
      case 1:
        return &state.channel3.fine[k];
      default:
        return &state.channel3.fixed[k];
    }
  }
  if (id >= kFirstSelection && id < kFirstPan) return &state.instrument[id - kFirstSelection];
  if (id >= kFirstPan && id < kNoiseType) return &state.pan[id - kFirstPan];
  if (id == kLfoRate) return &state.lfoRate;
  // Ids without a cell of their own, such as the DAC ids and unused ids, share one scratch cell,
  // so callers always get a writable pointer.
  return &state.spare;
}

const int32_t* MD_ctrl::parameterField(const InstrumentState& state, uint64_t id) {
  // The cast only reuses the lookup; the result is returned as const, so nothing is written
  // through it.
  return parameterField(const_cast<InstrumentState&>(state), id);
}

void MD_ctrl::setParameter(uint64_t id, float value) {
  // Bounds are checked before narrowing, so an id such as 65541 is not truncated to 5.
  if (id < kParameterCount) setParameter(static_cast<uint16_t>(id), value);
}

void MD_ctrl::setParameter(uint16_t id, float value) {
  if (id >= kParameterCount) return;
  // A host may send a NaN: the parameter's default stands in for it.
  if (std::isnan(value)) value = id < parameters.size() ? parameters[id].defaultValue : 0.0f;
  // Every action bound to the id gets the unrounded value; only ids below kStoredParameters also
  // reach the master state, rounded.
  if (id < parameterActions.size())
    for (QNT::ParameterAction& action : parameterActions[id]) action.setHostValue(value);
  if (id < kStoredParameters) *parameterField(master, id) = roundedCell(value);
}

void MD_ctrl::onRouteValue(uint64_t voice, uint16_t id, bool routed, float value) {
  if (id >= parameters.size() || voice >= kVoiceConsoles) return;
  const Info& info = parameters[id];
  // Parameters without kFlagPerVoice reach only voices 0 and 1.
  if (!(info.flags & kFlagPerVoice) && voice >= 2) return;
  if (routed && listener()) {
    const int64_t last = voiceManager(0)->lastVoice();
    // The listener hears the raw value, NaN included, only for the voice manager's last voice or
    // when it has none (-1).
    if (last == -1 || last == static_cast<int64_t>(voice)) listener()->parameterChanged(id, 1, value);
  }
  if (std::isnan(value)) value = info.defaultValue;
  // Every branch below uses this rounded value; the option writers also get the float.
  const int32_t n = roundedCell(value);
  InstrumentState& state = voiceStates[voice];
  if (id < kPatchIds) {
    *parameterField(state, id) = n;
    // After the cell changes, every FM channel using that instrument reloads the field.
    fieldChanged(voice, id);
  } else if (id < kFirstPan) {
    int32_t selection = n;
    // On L06, 2 is DAC and turns DAC mode on; 2 and up step down one, so DAC passes 1 and C (3)
    // passes 2, the first extra instrument.
    if (id == kDacSelection) {
      setDacMode(n == 2);
      if (n >= 2) selection = n - 1;
    }
    selectInstrument(voice, id - kFirstSelection, selection);
  } else if (id < kNoiseType) {
    *parameterField(state, id) = n;
    // Pan ids 150-155 index FM writers 0-5 directly.
    fmSubs[voice][id - kFirstPan]->updatePan();
  } else if (id == kNoiseType || id == kNoiseFrequency) {
    *parameterField(state, id) = n;
    // Noise type is option 0 and noise frequency option 1 of the noise writer.
    psgSubs[voice][DCSG_noise_sub::kChannel]->setOption(static_cast<int32_t>(id - kNoiseType), &n, &value);
  } else if (id == kLfoRate) {
    state.lfoRate = n;
    // Only the low three bits of the rate reach the LFO register, with its enable bit set.
    write(voice, kLfoRegister, static_cast<uint8_t>((n & 7) | kLfoEnable), kPortFm0);
  } else if (id <= kLastChannel3) {
    *parameterField(state, id) = n;
    fmSubs[voice][OPN2Ch3_sub::kChannel]->syncPatch();
  } else if (id >= kFirstDac && id <= kLastDac) {
    for (auto& dac : dacSubs) dac->setOption(static_cast<int32_t>(id - kFirstDac), &n, &value);
  }
}

void MD_ctrl::fieldChanged(uint64_t voice, uint64_t id) {
  // id / 72 gives instrument 0 or 1, which is compared with each channel's stored selection.
  const int32_t instrument = static_cast<int32_t>(id / kInstrumentIds);
  for (size_t c = 0; c < kFmChannels; ++c) {
    if (voiceStates[voice].instrument[c] == instrument)
      fmSubs[voice][c]->updateField(static_cast<int>(id % kInstrumentIds));
  }
}

void MD_ctrl::selectInstrument(uint64_t voice, uint64_t channel, int32_t n) {
  OPN2_sub& writer = *fmSubs[voice][channel];
  // 0 and 1 point the writer at the voice's own patch and store the choice; 2 and up give extra
  // instrument n - 2; a negative n gives nullptr.
  if (n == 0 || n == 1) {
    voiceStates[voice].instrument[channel] = n;
    writer.setPatch(&voiceStates[voice].patches[n]);
  } else {
    writer.setPatch(n >= 2 ? extraInstrument(static_cast<size_t>(n - 2)) : nullptr);
  }
  // Synced after setPatch so the writer loads the newly set patch.
  writer.syncPatch();
}
