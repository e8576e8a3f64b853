#pragma once
// A parameter change as the engine hands it to an instance within a block.
#include <cstdint>

#include "plugin/OvkaRecords.h"

namespace plugin_test {

inline OvkaEvent parameterEvent(int32_t index, float value, uint32_t offset = 0) {
  OvkaEvent e{};
  e.kind = OVKA_EVENT_PARAMETER;
  e.index = index;
  e.value = value;
  e.tuning = kOvkaNoRawMidi;
  e.frameOffset = offset;
  return e;
}

}  // namespace plugin_test
