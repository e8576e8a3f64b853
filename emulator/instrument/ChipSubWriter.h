#pragma once
// The one way register writers reach the consoles. The implementer keeps the consoles'
// shadows in step and applies each write at once; it never compares with the shadow
// (the writers do that where a register is shared).
#include <cstdint>

class ChipSubWriter {
 public:
  // Ports of a console write: the YM2612's two ports and the PSG.
  static constexpr uint64_t kPortFm0 = 0;
  static constexpr uint64_t kPortFm1 = 1;
  static constexpr uint64_t kPortPsg = 2;

  virtual ~ChipSubWriter() = default;
  // One register write to console chip. Audio thread.
  virtual void write(uint64_t chip, uint8_t reg, uint8_t value, uint64_t port) = 0;
};
