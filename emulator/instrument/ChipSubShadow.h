#pragma once
// Register images of the chips, as last written by the controller (the chips are never
// read back, and a chip reset does not clear them). Used only by the controller's thread
// that holds the instance (audio thread or a control call under the instance mutex).
#include <cstdint>

class ChipSubShadow {
 public:
  virtual ~ChipSubShadow() = default;
};

// One console's YM2612: port 0 holds channels 1-3 and the global registers, port 1
// channels 4-6. All zero when created.
class OPN2_shadow : public ChipSubShadow {
 public:
  static constexpr int kPorts = 2;
  uint8_t regs[kPorts][256] = {};
};
