// The controller's parameter list (Bypass, the engine's parameters, the MIDI
// parameters), their titles in flat and unit mode, units, program lists and the
// MIDI-controller mapping.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "BoundaryGuard.h"
#include "PlugController.h"
#include "ZVK/ParameterInfo.h"
#include "ZVK/PlatformTools.h"
#include "vst3/IPluginBase.h"
#include "vst3/Strings.h"

namespace zelvane {

using namespace Steinberg;
using namespace Steinberg::Vst;
using EngineParameterInfo = zelvane::ParameterInfo;

namespace {

// Short group prefixes of the engine's parameter names and their display forms; keys
// end with one blank and are tried in ascending byte order.
const std::map<std::string, std::string> parameterGroupPrefixMap = {
    {"A:OP1 ", "A:Operator 1"}, {"A:OP2 ", "A:Operator 2"}, {"A:OP3 ", "A:Operator 3"},
    {"A:OP4 ", "A:Operator 4"}, {"A:Pch ", "A:Patch"},      {"Arp ", "Arp"},
    {"B:OP1 ", "B:Operator 1"}, {"B:OP2 ", "B:Operator 2"}, {"B:OP3 ", "B:Operator 3"},
    {"B:OP4 ", "B:Operator 4"}, {"B:Pch ", "B:Patch"},      {"CH3 ", "Channel 3"},
    {"Chorus ", "Chorus"},      {"DAC ", "DAC"},            {"L01 ", "FM:1"},
    {"L02 ", "FM:2"},           {"L03 ", "FM:3"},           {"L04 ", "FM:4"},
    {"L05 ", "FM:5"},           {"L06 ", "FM:6"},           {"L07 ", "Square:1"},
    {"L08 ", "Square:2"},       {"L09 ", "Square:3"},       {"L10 ", "Noise"},
    {"LFO ", "LFO"},            {"Main ", "Main"},
};

// A text shorter than the prefix never matches.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Titles and unit names take the bytes as they are, one code unit each.
struct Text128 {
  explicit Text128(const std::string& bytes) { widenBytes(units, 128, bytes); }
  String128 units{};
};

// Joins the first count pieces with ":"; for {"A", "OP1 "}, count 1 gives "A" and count 2 gives
// "A:OP1 ", the full key again.
std::string joined(const StringList& pieces, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += (i ? ":" : "") + pieces[i];
  return path;
}

std::unique_ptr<Parameter> engineParameter(const EngineParameterInfo& info, const TChar* title, ParamID id,
                                           UnitID unit) {
  // A type not handled here, or a list without text, gives null, and buildParameters then adds no
  // parameter for that index.
  switch (info.type) {
    case EngineParameterInfo::Continuous:
      // A 0..1 continuous value needs no conversion, so it gets a plain Parameter; any other range
      // uses RangeParameter so plain values map onto min..max.
      if (info.minValue == 0.0f && info.maxValue == 1.0f)
        return std::make_unique<Parameter>(title, id, nullptr, info.defaultValue, 0,
                                           Vst::ParameterInfo::kCanAutomate, unit);
      return std::make_unique<RangeParameter>(title, id, nullptr, info.minValue, info.maxValue, info.defaultValue, 0,
                                              Vst::ParameterInfo::kCanAutomate, unit);
    case EngineParameterInfo::Stepped:
      // The step count is max minus min: min 0 and max 7 give 7 steps, which is 8 values.
      return std::make_unique<RangeParameter>(title, id, nullptr, info.minValue, info.maxValue, info.defaultValue,
                                              static_cast<int32>(info.maxValue - info.minValue),
                                              Vst::ParameterInfo::kCanAutomate, unit);
    case EngineParameterInfo::Boolean: {
      float normalized = info.defaultValue;
      info.packBool01(normalized);
      return std::make_unique<Parameter>(title, id, nullptr, normalized, 1, Vst::ParameterInfo::kCanAutomate, unit);
    }
    case EngineParameterInfo::List: {
      if (!info.listText) return nullptr;
      auto list = std::make_unique<StringListParameter>(
          title, id, nullptr, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsList, unit);
      StringList items;
      // Items are separated by "|": "Off|On|Auto" gives three items with a step count of 2.
      splitString(info.listText, "|", items);
      for (const std::string& item : items) list->appendString(utf8ToUtf16(item).c_str());
      // The engine's default is an item; a host that resets the list must land on it.
      list->getInfo().defaultNormalizedValue =
          std::clamp(list->toNormalized(info.defaultValue - info.minValue), 0.0, 1.0);
      return list;
    }
    default: return nullptr;
  }
}

void addMidiParameter(ParameterContainer& parameters, const char* format, ParamID id, int channel,
                      int controller = 0) {
  char title[64];
  std::snprintf(title, sizeof title, format, channel, controller);
  parameters.addParameter(
      std::make_unique<Parameter>(Text128(title).units, id, nullptr, 0.0, 1, 0, kRootUnitId));
}

}  // namespace

void PlugController::buildParameters() {
  // Bypass is always added first, even when no engine is linked.
  parameters.addParameter(std::make_unique<Parameter>(
      u"Bypass", kBypassId, nullptr, 0.0, 1, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass,
      kRootUnitId));
  // A component state that came before the list already set Bypass.
  parameters.getParameter(kBypassId)->setNormalized(bypassValue);
  OVKAWrapper* wrapper = engineWrapper();
  // Without an engine the list holds only Bypass.
  if (!wrapper) return;

  for (uint32_t i = 0; i < kProductDescriptor.parameterCount; ++i) {
    EngineParameterInfo* info = nullptr;
    // Parameter ids equal the engine indices, so a skipped index leaves a gap in the ids.
    if (!wrapper->getParameterInfo(static_cast<uint16_t>(i), &info) || !info || !info->name) continue;
    int32 unit = kRootUnitId;
    const std::string title = titleAndUnit(i, info->name, unit);
    // The unit can be set by titleAndUnit before the parameter is created with it.
    if (auto parameter = engineParameter(*info, Text128(title).units, i, unit))
      parameters.addParameter(std::move(parameter));
  }

  for (int channel = 0; channel < 16; ++channel)
    addMidiParameter(parameters, "Ch%02d - ChanAft", kFirstPressureId + channel, channel);
  for (int channel = 0; channel < 16; ++channel)
    addMidiParameter(parameters, "Ch%02d - PitchBend", kFirstPitchBendId + channel, channel);
  // 16 channel aftertouch, 16 pitch bend and 2048 controller parameters follow; channel 2, CC 7
  // gets id kFirstControllerId + 263.
  for (int channel = 0; channel < 16; ++channel)
    for (int controller = 0; controller < 128; ++controller)
      addMidiParameter(parameters, "Ch%02d - CC%03d", kFirstControllerId + 128 * channel + controller, channel,
                       controller);
}

std::string PlugController::titleAndUnit(uint32_t index, const char* name, int32& unit) {
  std::string title = name;
  unit = kRootUnitId;
  // Flat mode tests each key in map order and rewrites the title for a match: "L01 Attack" becomes
  // "FM:1 : Attack", and the unit stays root.
  if (flatTitles) {
    for (const auto& [key, display] : parameterGroupPrefixMap)
      if (startsWith(title, key)) title = display + " : " + title.substr(key.size());
    return title;
  }
  // Unit mode stops at the first key that matches, records that parameter's unit, and strips the
  // key: "A:OP1 Level" becomes "Level" under unit A / Operator 1.
  for (const auto& [key, display] : parameterGroupPrefixMap) {
    if (!startsWith(title, key)) continue;
    unit = unitFor(key, display);
    parameterUnits[index] = unit;
    return title.substr(key.size());
  }
  return title;
}

// Unit ids come from nextUnitId in creation order; no created unit has a program list.
int32 PlugController::createUnit(const std::string& name, int32 parent) {
  UnitInfo info{};
  info.id = nextUnitId++;
  info.parentUnitId = parent;
  widenBytes(info.name, 128, name);
  info.programListId = kNoProgramListId;
  unitInfos[info.id] = info;
  return info.id;
}

// Builds the unit chain for a key once and caches the leaf under (key, display), so later
// parameters with the same key reuse it.
int32 PlugController::unitFor(const std::string& key, const std::string& display) {
  if (auto found = unitPaths.find({key, display}); found != unitPaths.end()) return found->second;
  StringList shortPieces;
  StringList displayPieces;
  splitString(key, ":", shortPieces);
  splitString(display, ":", displayPieces);

  int32 parent = kRootUnitId;
  // Matching piece counts give one unit per level: "A:OP1 " / "A:Operator 1" finds or creates "A"
  // under path ("A", "A"), then "Operator 1" under it, so every "A:" key shares one "A" unit.
  if (shortPieces.size() == displayPieces.size()) {
    for (size_t j = 0; j < shortPieces.size(); ++j) {
      const std::pair path{joined(shortPieces, j + 1), joined(displayPieces, j + 1)};
      if (auto found = unitPaths.find(path); found != unitPaths.end()) {
        parent = found->second;
      } else {
        parent = createUnit(displayPieces[j], parent);
        unitPaths[path] = parent;
      }
    }
    return parent;
  }
  // A single short piece with a display path such as "L01 " / "FM:1": the top unit "FM" is taken
  // from this key's entry, or else from any entry whose display path is "FM", so L01 to L06 share
  // one FM unit.
  if (shortPieces.size() == 1 && displayPieces.size() > 1) {
    std::string displayPath = displayPieces[0];
    if (auto found = unitPaths.find({key, displayPath}); found != unitPaths.end()) {
      parent = found->second;
    } else {
      bool shared = false;
      // A linear search that takes the first entry in the container's order.
      for (const auto& [paths, unit] : unitPaths) {
        if (paths.second != displayPath) continue;
        parent = unit;
        shared = true;
        break;
      }
      if (!shared) {
        parent = createUnit(displayPath, kRootUnitId);
        unitPaths[{key, displayPath}] = parent;
      }
    }
    // Child levels are always created here; storing the full path as (key, "FM:1") is what lets
    // the cache at the top find them next time.
    for (size_t j = 1; j < displayPieces.size(); ++j) {
      displayPath += ":" + displayPieces[j];
      parent = createUnit(displayPieces[j], parent);
      unitPaths[{key, displayPath}] = parent;
    }
    return parent;
  }
  // Other shapes, such as several short pieces against a different display count, stay in the root
  // unit.
  return kRootUnitId;
}

std::string PlugController::refreshedTitle(uint32_t index, const char* name) const {
  // Unlike titleAndUnit, each match strips from the already shortened text: "L01 Attack" gives
  // "FM:1 : Attack".
  if (flatTitles) {
    std::string rest = name;
    std::string title = name;
    for (const auto& [key, display] : parameterGroupPrefixMap) {
      if (!startsWith(rest, key)) continue;
      rest = rest.substr(key.size());
      title = display + " : " + rest;
    }
    return title;
  }
  const auto unit = parameterUnits.find(index);
  if (unit == parameterUnits.end()) return name;
  // Unit mode strips the length of the short path of the first entry holding the parameter's unit:
  // unit ("A:OP1 ", "A:Operator 1") removes 6 bytes, so "A:OP1 Level" gives "Level".
  for (const auto& [paths, id] : unitPaths) {
    if (id != unit->second) continue;
    const std::string whole = name;
    // A name shorter than that path gives an empty title.
    return paths.first.size() <= whole.size() ? whole.substr(paths.first.size()) : std::string();
  }
  return name;
}

// Titles are rewritten for every engine parameter; the result is true only if at least one value
// changed.
bool PlugController::refreshParameters() {
  OVKAWrapper* wrapper = engineWrapper();
  if (!wrapper || kProductDescriptor.parameterCount == 0) return false;
  bool changed = false;
  for (uint32_t i = 0; i < kProductDescriptor.parameterCount; ++i) {
    Parameter* parameter = parameters.getParameter(i);
    EngineParameterInfo* info = nullptr;
    if (!parameter || !wrapper->getParameterInfo(static_cast<uint16_t>(i), &info) || !info || !info->name)
      continue;
    parameter->setTitle(Text128(refreshedTitle(i, info->name)).units);
    bool valueChanged = false;
    // The engine reports through valueChanged whether the value differs, and only those values are
    // pushed into the list.
    const float value = wrapper->getParameterNormalized(static_cast<uint16_t>(i), true, &valueChanged);
    if (valueChanged) {
      parameter->setNormalized(value);
      changed = true;
    }
  }
  return changed;
}

int32 PlugController::getParameterCount() {
  return noThrow(int32{0}, [&] {
    sendTextMessage("PlugController");
    // Before any engine is linked, this reports the descriptor's count without building; later
    // calls return the built list's size, which also counts Bypass and the 2080 MIDI parameters.
    if (!callbackRegistered && !engineWrapper()) return static_cast<int32>(kProductDescriptor.parameterCount);
    registerAndBuild();
    return parameters.getParameterCount();
  });
}

// Unlike doTheRealInit, this builds whenever the callback is registered, so the first count or
// unit query builds the list.
void PlugController::registerAndBuild() {
  if (!callbackRegistered && engineWrapper()) {
    registerCallback();
    callbackRegistered = true;
  }
  if (callbackRegistered && !parametersBuilt) {
    buildParameters();
    parametersBuilt = true;
  }
}

ParamValue PlugController::getParamNormalized(ParamID id) {
  return noThrow(ParamValue{0.0}, [&]() -> ParamValue {
    if (id == kBypassId) return bypassValue;
    OVKAWrapper* wrapper = engineWrapper();
    // Ids above 8999 read as 0.0 and never reach the engine; the id is cast to uint16 for it.
    if (!wrapper || id > 8999) return 0.0;
    // During a gesture the value last sent from the view is returned, not the engine's.
    if (static_cast<int32_t>(id) == editedParameter) return editedValue;
    return wrapper->getParameterNormalized(static_cast<uint16_t>(id), true, nullptr);
  });
}

tresult PlugController::setParamNormalized(ParamID id, ParamValue value) {
  // Bypass is answered even before the parameter list exists (a state may come first).
  if (id == kBypassId) bypassValue = value;
  const tresult result = EditController::setParamNormalized(id, value);
  // Bypass reports success even when the base call fails, for example because the list is not
  // built yet.
  return id == kBypassId ? kResultTrue : result;
}

tresult PlugController::setComponentState(IBStream* state) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    if (!state) return kResultFalse;
    int32 bypass = 0;  // a stream too short for the word leaves Bypass off
    int32 read = 0;
    // Only the first int32 of the state is read, in native byte order; any nonzero word sets
    // Bypass to 1.0.
    if (state->read(&bypass, sizeof bypass, &read) != kResultOk || read != sizeof bypass) bypass = 0;
    setParamNormalized(kBypassId, bypass != 0 ? 1.0 : 0.0);
    return kResultOk;
  });
}

tresult PlugController::getMidiControllerAssignment(int32, int16 channel, CtrlNumber number, ParamID& id) {
  if (channel < 0 || channel > 15) return kResultFalse;
  // Aftertouch and pitch bend are tested before the 0..127 controller range; channel 1, CC 7 gives
  // kFirstControllerId + 135.
  if (number == kAfterTouch) {
    id = kFirstPressureId + channel;
  } else if (number == kPitchBend) {
    id = kFirstPitchBendId + channel;
  } else if (number >= 0 && number <= 127) {
    id = kFirstControllerId + 128 * channel + number;
  } else {
    return kResultFalse;
  }
  return kResultOk;
}

// ---- Units and program lists ----

int32 PlugController::getUnitCount() {
  // If an exception escapes, the count falls back to 1, the root unit alone.
  return noThrow(int32{1}, [&] { return countUnits(); });
}

int32 PlugController::countUnits() {
  registerAndBuild();
  // The root unit is not stored in unitInfos, hence the extra one.
  return static_cast<int32>(unitInfos.size()) + 1;
}

tresult PlugController::getUnitInfo(int32 unitIndex, UnitInfo& info) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult { return describeUnit(unitIndex, info); });
}

tresult PlugController::describeUnit(int32 unitIndex, UnitInfo& info) {
  registerAndBuild();
  if (unitIndex == 0) {
    info = UnitInfo{};
    info.id = kRootUnitId;
    info.parentUnitId = -1;
    widenBytes(info.name, 128, "Root Unit");
    info.programListId = kNoProgramListId;
    return kResultOk;
  }
  if (unitIndex < 1 || unitIndex > static_cast<int32>(unitInfos.size())) return kResultFalse;
  // Index 1 to n walks unitInfos in the container's iteration order, one step at a time.
  info = std::next(unitInfos.begin(), unitIndex - 1)->second;
  return kResultOk;
}

// Sixteen fixed lists of 128 programs each, with generated names: list 3, program 5 is "Program
// 5".
int32 PlugController::getProgramListCount() { return 16; }

tresult PlugController::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
  if (listIndex < 0 || listIndex > 15) return kResultFalse;
  info = ProgramListInfo{};
  info.id = listIndex;
  widenBytes(info.name, 128, "ProgramList " + std::to_string(listIndex));
  info.programCount = 128;
  return kResultOk;
}

tresult PlugController::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
  if (listId < 0 || listId > 15) return kResultFalse;
  widenBytes(name, 128, "Program " + std::to_string(programIndex));
  return kResultOk;
}

// Program info, pitch names, bus units and program data are not supported and always answer
// kResultFalse.
tresult PlugController::getProgramInfo(ProgramListID, int32, CString, String128) { return kResultFalse; }
tresult PlugController::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }
tresult PlugController::getProgramPitchName(ProgramListID, int32, int16, String128) { return kResultFalse; }
UnitID PlugController::getSelectedUnit() { return kRootUnitId; }
// Only the root unit can be selected.
tresult PlugController::selectUnit(UnitID unitId) { return unitId == kRootUnitId ? kResultOk : kResultFalse; }
tresult PlugController::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) { return kResultFalse; }
tresult PlugController::setUnitProgramData(int32, int32, IBStream*) { return kResultFalse; }

}  // namespace zelvane
