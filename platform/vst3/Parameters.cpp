/*
 * Implements the controller's parameter classes. Each parameter keeps a ParameterInfo and a
 * normalised value, and converts between normalised values, plain values and text through virtual
 * toPlain, toNormalized, toString and fromString, which the range and string list subclasses
 * override. ParameterContainer owns the parameters and indexes them both by position and by id.
 */
#include "Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Strings.h"

namespace Steinberg::Vst {

namespace {

// A null text becomes an empty view, so copyString16 then writes an empty, terminated string.
std::u16string_view view16(const TChar* text) {
  return text ? std::u16string_view(text, strlen16(text)) : std::u16string_view();
}

// Numbers are printed and scanned on a UTF-8 copy (C locale rules of the process),
// then widened byte by byte.
void printNumber(String128 string, const char* format, auto value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  widenBytes(string, 128, text);
}

}  // namespace

Parameter::Parameter(const ParameterInfo& info) : info_(info), valueNormalized_(info.defaultNormalizedValue) {
  // A caller-supplied info may fill all 128 units; writing zero into the last unit keeps every
  // text terminated.
  info_.title[127] = info_.shortTitle[127] = info_.units[127] = 0;
}

Parameter::Parameter(const TChar* title, ParamID id, const TChar* units, ParamValue defaultNormalized,
                     int32 stepCount, int32 flags, UnitID unitId, const TChar* shortTitle) {
  info_.id = id;
  copyString16(info_.title, 128, view16(title));
  copyString16(info_.shortTitle, 128, view16(shortTitle));
  copyString16(info_.units, 128, view16(units));
  info_.stepCount = stepCount;
  info_.defaultNormalizedValue = defaultNormalized;
  info_.unitId = unitId;
  info_.flags = flags;
  valueNormalized_ = defaultNormalized;
}

void Parameter::setTitle(const TChar* title) { copyString16(info_.title, 128, view16(title)); }

bool Parameter::setNormalized(ParamValue v) {
  // Example: 1.3 is stored as 1.0, and a later 1.0 returns false because nothing changed.
  v = std::clamp(v, 0.0, 1.0);
  if (v == valueNormalized_) return false;
  valueNormalized_ = v;
  return true;
}

void Parameter::toString(ParamValue valueNormalized, String128 string) const {
  if (info_.stepCount == 1) {
    // Example: 0.5 gives Off and 0.51 gives On.
    widenBytes(string, 128, valueNormalized > 0.5 ? "On" : "Off");
    return;
  }
  printNumber(string, "%.4f", valueNormalized);
}

bool Parameter::fromString(const TChar* string, ParamValue& valueNormalized) const {
  double value = 0.0;
  if (std::sscanf(utf16ToUtf8(string).c_str(), "%lf", &value) != 1) return false;
  valueNormalized = value;
  return true;
}

ParamValue Parameter::toPlain(ParamValue valueNormalized) const { return valueNormalized; }
ParamValue Parameter::toNormalized(ParamValue plainValue) const { return plainValue; }

RangeParameter::RangeParameter(const TChar* title, ParamID id, const TChar* units, ParamValue minPlain,
                               ParamValue maxPlain, ParamValue defaultPlain, int32 stepCount,
                               int32 flags, UnitID unitId, const TChar* shortTitle)
    : Parameter(title, id, units, 0.0, stepCount, flags, unitId, shortTitle),
      minPlain_(minPlain),
      maxPlain_(maxPlain) {
  // Member initialisers have already set the range when this body runs, and the call resolves to
  // RangeParameter::toNormalized, so the default is converted with this range. Example: range
  // 0..10 with no steps and default 5 gives 0.5.
  info_.defaultNormalizedValue = valueNormalized_ = toNormalized(defaultPlain);
}

ParamValue RangeParameter::toPlain(ParamValue valueNormalized) const {
  if (info_.stepCount > 1) {
    // With stepCount steps there are stepCount + 1 integers, so scaling by that count and
    // truncating gives the index. Example: with stepCount 4, 0.7 gives trunc(3.5) = 3, so the
    // plain value is min + 3; 1.0 gives 5, which std::min limits to 4.
    const double step = std::trunc(valueNormalized * (info_.stepCount + 1));
    return minPlain_ + std::min<double>(info_.stepCount, step);
  }
  return valueNormalized * (maxPlain_ - minPlain_) + minPlain_;
}

ParamValue RangeParameter::toNormalized(ParamValue plainValue) const {
  if (info_.stepCount > 1) return (plainValue - minPlain_) / info_.stepCount;
  // An empty range has no position inside it; 0 rather than a division by zero.
  if (maxPlain_ == minPlain_) return 0.0;
  return (plainValue - minPlain_) / (maxPlain_ - minPlain_);
}

void RangeParameter::toString(ParamValue valueNormalized, String128 string) const {
  if (info_.stepCount > 1) {
    // Stepped values print as the truncated plain integer. Example: min 1 and stepCount 4 at 0.5
    // give trunc(2.5) = 2, plain 3, text "3".
    printNumber(string, "%lld", static_cast<long long>(std::trunc(toPlain(valueNormalized))));
    return;
  }
  // Continuous values go to the base as plain values, so a range of 20..20000 at 0.5 prints
  // 10010.0000.
  Parameter::toString(toPlain(valueNormalized), string);
}

bool RangeParameter::fromString(const TChar* string, ParamValue& valueNormalized) const {
  const std::string text = utf16ToUtf8(string);
  if (info_.stepCount > 1) {
    long long value = 0;
    if (std::sscanf(text.c_str(), "%lld", &value) != 1) return false;
    valueNormalized = toNormalized(static_cast<ParamValue>(value));
    return true;
  }
  double value = 0.0;
  if (std::sscanf(text.c_str(), "%lf", &value) != 1) return false;
  // std::clamp needs lo <= hi; std::max keeps the upper bound at least minPlain_ when maxPlain_
  // lies below it.
  valueNormalized = toNormalized(std::clamp(value, minPlain_, std::max(minPlain_, maxPlain_)));
  return true;
}

// Starts at stepCount -1 so that each appendString keeps stepCount at the item count minus one: 0
// after the first item, 2 after three.
StringListParameter::StringListParameter(const TChar* title, ParamID id, const TChar* units,
                                         int32 flags, UnitID unitId, const TChar* shortTitle)
    : Parameter(title, id, units, 0.0, -1, flags, unitId, shortTitle) {}

void StringListParameter::appendString(const TChar* string) {
  strings_.emplace_back(view16(string));
  ++info_.stepCount;
}

ParamValue StringListParameter::toPlain(ParamValue valueNormalized) const {
  // Zero or one item (stepCount -1 or 0) has only index 0, and returning here also avoids a
  // division by zero in toNormalized.
  if (info_.stepCount <= 0) return 0.0;
  // Example with three items (stepCount 2): 0.5 gives trunc(1.5) = 1, the second item; 1.0 gives
  // 3, which is limited to 2.
  return std::min<double>(info_.stepCount, std::trunc(valueNormalized * (info_.stepCount + 1)));
}

ParamValue StringListParameter::toNormalized(ParamValue plainValue) const {
  if (info_.stepCount <= 0) return 0.0;
  return plainValue / info_.stepCount;
}

void StringListParameter::toString(ParamValue valueNormalized, String128 string) const {
  const double index = toPlain(valueNormalized);
  // With no items, toPlain gives 0 and the size check fails, so the output is an empty string.
  if (index >= 0.0 && index < static_cast<double>(strings_.size()))
    copyString16(string, 128, strings_[static_cast<size_t>(index)]);
  else
    string[0] = 0;
}

bool StringListParameter::fromString(const TChar* string, ParamValue& valueNormalized) const {
  const std::u16string_view wanted = view16(string);
  // Linear search; with duplicate items, the index of the first match is used.
  for (size_t i = 0; i < strings_.size(); ++i) {
    if (strings_[i] == wanted) {
      valueNormalized = toNormalized(static_cast<ParamValue>(i));
      return true;
    }
  }
  return false;
}

Parameter* ParameterContainer::addParameter(std::unique_ptr<Parameter> parameter) {
  if (!parameter) return nullptr;
  // The vector holds unique_ptrs, so growing it moves the pointers but not the Parameter objects,
  // and the raw pointers in byId_ stay valid.
  Parameter* p = ordered_.emplace_back(std::move(parameter)).get();
  // An id added again replaces the map entry, while the earlier parameter keeps its index in
  // ordered_.
  byId_[p->getInfo().id] = p;
  return p;
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  return ordered_[index].get();
}

Parameter* ParameterContainer::getParameter(ParamID id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

void ParameterContainer::removeAll() {
  // byId_ only borrows from ordered_, so both are cleared together; any Parameter pointer handed
  // out earlier is invalid afterwards.
  byId_.clear();
  ordered_.clear();
}

}  // namespace Steinberg::Vst
