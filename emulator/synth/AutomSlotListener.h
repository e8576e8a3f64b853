#pragma once
// Told of the step-modulator slot parameters' values: kind 0 a value the host set, kind 1
// a value that a route of the modulation matrix produced.
#include <cstdint>

namespace QNT {

class AutomSlotListener {
 public:
  virtual void slotParameterChanged(uint64_t /*slot*/, int32_t /*type*/, int32_t /*kind*/,
                                    float /*value*/) {}

 protected:
  // Never deleted through this interface.
  ~AutomSlotListener() = default;
};

}  // namespace QNT
