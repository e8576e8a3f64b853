#pragma once
// One line of the modulation matrix text, parsed: a source, a destination and how the
// source acts on it. Lines read like "SOURCE=CC1;DESTINATION=L01 AMP;AMOUNT=0.5"; the
// whole line is upper-cased first and nothing is trimmed.
#include <cstdint>
#include <vector>

#include "ZVK/zvnstring.h"

namespace QNT {

struct ModRoute {
  static constexpr uint16_t kAllLayers = 0xFFFF;

  zelvane::zvnstring source;
  zelvane::zvnstring destination;
  zelvane::zvnstring control;
  int32_t sourceFunc = 0;  // curve, ModCurves.h
  int32_t controlFunc = 0;
  float min = -9999.0f;
  float max = 9999.0f;
  float offset = 0.0f;
  float amount = 1.0f;
  uint8_t math = 2;  // ParameterAction::Mode
  uint16_t triggerZone = kAllLayers;  // layers the route may reach
};

// Parses one line; false when the line gives no route (no source or destination, or INV
// with a negative AMOUNT). Any thread.
bool parseRouteLine(const zelvane::zvnstring& line, ModRoute& route);
// The routes of every non-empty line, in order. Any thread.
std::vector<ModRoute> parseRouteText(const zelvane::zvnstring& text);

// Source names: the controller of "CC<n>" (at least 3 characters), the slot of
// "STEP<n>" (more than 4 characters); false for other names.
bool controllerOfSource(const zelvane::zvnstring& name, uint8_t& controller);
bool slotOfSource(const zelvane::zvnstring& name, uint64_t& slot);
// The value range of a source name; false for names without one.
bool getSourceRange(const zelvane::zvnstring& name, float& min, float& max);

}  // namespace QNT
