/*
 * Parses the modulation matrix text into ModRoute records and answers questions about source
 * names. parseRouteText splits the text into lines and hands each one to parseRouteLine. That
 * function upper-cases each semicolon-separated field, splits it at '=' and fills the matching
 * member, using the name tables for curves and math modes. Names missing from a table fall back to
 * curve 0 or math 2. The source-name helpers match by prefix and read the number after it with
 * strtol or strtoull.
 */
#include "synth/ModRoute.h"

#include <cstdlib>
#include <cstring>

#include "ZVK/PlatformTools.h"

namespace QNT {

namespace {

struct Named {
  const char* name;
  int32_t value;
};

constexpr Named kCurves[] = {
    {"LINEAR_INV", 1}, {"SQUARED", 2}, {"SQUARED_INV", 3}, {"CUBE", 4},  {"CUBE_INV", 5},
    {"SQRT", 6},       {"SQRT_INV", 7}, {"SWITCH", 8},      {"SWITCH_INV", 9},
};
// Values are ParameterAction::Mode bits; any other name, OFFSET included, falls back to 2.
constexpr Named kMaths[] = {{"REPLACE", 1}, {"ACCUM", 4}, {"SCALE", 8}};

template <size_t N>
int32_t lookUp(const Named (&table)[N], const zelvane::zvnstring& name, int32_t fallback) {
  for (const Named& entry : table)
    if (name == entry.name) return entry.value;
  return fallback;
}

bool startsWith(const zelvane::zvnstring& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

bool parseRouteLine(const zelvane::zvnstring& line, ModRoute& route) {
  // Resets first so that fields from an earlier line never carry over.
  route = ModRoute{};
  bool inverted = false;
  zelvane::StringList fields;
  zelvane::splitString(line, ";", fields);
  for (const zelvane::zvnstring& field : fields) {
    zelvane::zvnstring upper;
    zelvane::toUpperCase(field, upper);
    zelvane::StringList parts;
    zelvane::splitString(upper, "=", parts);
    // A field that does not split into exactly two parts is ignored.
    if (parts.size() != 2) continue;
    const zelvane::zvnstring& key = parts[0];
    const zelvane::zvnstring& value = parts[1];
    // Unknown keys are ignored and a repeated key overwrites the earlier one; TRIGGER_ZONE n sets
    // only bit n, so zone 3 gives 8.
    if (key == "SOURCE")
      route.source = value;
    else if (key == "SOURCE_FUNC")
      route.sourceFunc = lookUp(kCurves, value, 0);
    else if (key == "DESTINATION")
      route.destination = value;
    else if (key == "MATH")
      route.math = static_cast<uint8_t>(lookUp(kMaths, value, 2));
    else if (key == "CONTROL")
      route.control = value;
    else if (key == "CONTROL_FUNC")
      route.controlFunc = lookUp(kCurves, value, 0);
    else if (key == "AMOUNT")
      zelvane::parseFloat(value.c_str(), route.amount);
    else if (key == "OFFSET")
      zelvane::parseFloat(value.c_str(), route.offset);
    else if (key == "MIN")
      zelvane::parseFloat(value.c_str(), route.min);
    else if (key == "MAX")
      zelvane::parseFloat(value.c_str(), route.max);
    else if (key == "INV")
      inverted = value == "1";
    else if (key == "TRIGGER_ZONE")
      route.triggerZone = static_cast<uint16_t>(1u << (std::strtol(value.c_str(), nullptr, 10) & 31));
  }
  if (route.source.empty() || route.destination.empty()) return false;
  // INV is applied after every field is read, so its place in the line does not matter; it turns
  // AMOUNT 0.5 into -0.5.
  if (inverted) {
    if (route.amount < 0.0f) return false;
    route.amount = -route.amount;
  }
  return true;
}

std::vector<ModRoute> parseRouteText(const zelvane::zvnstring& text) {
  std::vector<ModRoute> routes;
  zelvane::StringList lines;
  zelvane::splitLines(text, lines, 1);
  for (const zelvane::zvnstring& line : lines) {
    ModRoute route;
    if (parseRouteLine(line, route)) routes.push_back(route);
  }
  return routes;
}

bool controllerOfSource(const zelvane::zvnstring& name, uint8_t& controller) {
  if (name.size() < 3 || !startsWith(name, "CC")) return false;
  // The digits after "CC" are masked to 0-127, so "CC130" gives 130 & 0x7F = 2.
  controller = static_cast<uint8_t>(std::strtol(name.c_str() + 2, nullptr, 10) & 0x7F);
  return true;
}

bool slotOfSource(const zelvane::zvnstring& name, uint64_t& slot) {
  if (name.size() <= 4 || !startsWith(name, "STEP")) return false;
  // Non-digits after "STEP" give slot 0, as strtoull reads nothing.
  slot = std::strtoull(name.c_str() + 4, nullptr, 10);
  return true;
}

bool getSourceRange(const zelvane::zvnstring& name, float& min, float& max) {
  struct Range {
    const char* name;
    float min;
    float max;
  };
  static constexpr Range kRanges[] = {
      {"PB", -1, 1},      {"MPE_PB", -1, 1},     {"PB_POS", 0, 1},   {"PB_NEG", 0, 1},
      {"CP", 0, 1},       {"POLYVEL", 0, 1},     {"MONOVEL", 0, 1},  {"POLYRAND", 0, 1},
      {"MONORAND", 0, 1}, {"MPE_CP", 0, 1},      {"MPE_CC74", 0, 1}, {"PC", 0, 127},
      {"POLYKEY", 0, 127}, {"MONOKEY", 0, 127},  {"POLYKT", -127, 127}, {"MONOKT", -127, 127},
  };
  for (const Range& range : kRanges) {
    // Exact names are tried first; the CC, EXP_ and STEP prefixes only after none matched.
    if (name != range.name) continue;
    min = range.min;
    max = range.max;
    return true;
  }
  const size_t n = name.size();
  if ((startsWith(name, "CC") && n >= 3) || (startsWith(name, "EXP_") && n >= 5)) {
    min = 0.0f;
    max = 1.0f;
    return true;
  }
  if (startsWith(name, "STEP") && n >= 4) {
    // Any name beginning with STEP spans -128..127.
    min = -128.0f;
    max = 127.0f;
    return true;
  }
  return false;
}

}  // namespace QNT
