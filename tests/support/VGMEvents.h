#pragma once
// Chip events of a chip-music document as short text, so that tests compare whole
// event lists: "S0 W0:00=9F W735:00=BF E0" (kind, delta, then register=value and
// /port when the port is not 0).
#include <cstdio>
#include <string>

#include "media/VGMX.h"

namespace testing_support {

inline std::string describeEvent(const VGMXEvent& event) {
  char text[48];
  if (event.kind == 'W')
    snprintf(text, sizeof text, "W%u:%02X=%02X", event.delta, event.reg, event.value);
  else
    snprintf(text, sizeof text, "%c%u", event.kind, event.delta);
  std::string result = text;
  if (event.kind == 'W' && event.port) {
    snprintf(text, sizeof text, "/%02X", event.port);
    result += text;
  }
  return result;
}

inline std::string describeEvents(const VGMXChip& chip) {
  std::string text;
  for (const VGMXEvent& event : chip.events)
    text += (text.empty() ? "" : " ") + describeEvent(event);
  return text;
}

// The chip's events, or "<none>" when the song has no such chip.
inline std::string eventsOf(const VGM::VGMX& document, int32_t chipId) {
  auto found = document.song.chips.find(chipId);
  return found == document.song.chips.end() ? "<none>" : describeEvents(found->second);
}

inline std::string chipIds(const VGM::VGMX& document) {
  std::string text;
  for (const auto& [id, chip] : document.song.chips)
    text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

}  // namespace testing_support
