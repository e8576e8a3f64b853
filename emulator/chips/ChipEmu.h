#pragma once
// The interface of every sound-chip emulator: register writes in, signed 32-bit samples
// out at the chip rate, one buffer per output channel. All calls on one emulator are
// serialised by its caller (audio thread for render, the instance mutex otherwise).
#include <cstdint>
#include <vector>

#include "ZVK/ParameterInfo.h"

// A chip's self-description; embedded in each emulator, unchanged after construction.
struct ChipDescription {
  int64_t kind = 1;
  int64_t inputCount = 0;
  int64_t outputCount = 0;   // int32 buffers that render fills, at most 4
  int64_t clockDivider = 1;  // chip rate = selected clock / clockDivider
  std::vector<double> clocks;
  std::vector<zelvane::ParameterInfo> parameters;  // one per setParameter index
  int64_t defaultClock = 0;
  char chipName[32] = {};
  char familyName[32] = {};
  float outputGains[4] = {};  // int32 to float factor per output channel
};

class ChipEmu {
 public:
  static constexpr int kMaxOutputs = 4;

  virtual ~ChipEmu();
  // Creates member objects and sizes every buffer for up to maxSamplesPerBlock samples
  // per render; may be called again to rebuild. Returns 1 on success.
  virtual int init(uint64_t maxSamplesPerBlock, const char* dataPath, uint32_t version) = 0;
  virtual void hardReset() { reset(); }
  virtual void reset() = 0;
  virtual const ChipDescription* getDescription() const = 0;
  virtual void selectClock(uint64_t /*clockIndex*/) {}
  virtual void reservedSlot7() {}
  // Low 16 bits of reg and low 8 bits of value are used; port is the chip's port
  // or, on the console, the write type that picks the member chip.
  virtual void writeRegister(uint32_t reg, uint32_t value, uint64_t port) = 0;
  virtual uint64_t readRegister(uint32_t /*reg*/) { return 0; }
  virtual uint64_t reservedSlot10() { return 0; }
  virtual void setParameter(uint64_t index, float value) = 0;
  virtual void setDirectOutput(uint64_t /*channel*/, int32_t /*left*/, int32_t /*right*/) {}
  // Advances by count chip-rate samples and adds the output into the buffers
  // (never clears them). count never exceeds the init maximum. Audio thread.
  virtual int render(int32_t** outputs, uint64_t count) = 0;
  // Whether the chip is at rest: until a register is written, a render adds nothing to
  // the buffers. False where the chip cannot tell cheaply. Audio thread.
  virtual bool atRest() const { return false; }
  // Writes (does not add) the mixed mono output. The middle argument is unused.
  virtual void renderInt16(int16_t* /*out*/, void* /*unused*/, uint64_t /*count*/) {}
  virtual uint64_t reservedSlot15() { return 0; }
  virtual uint64_t reservedSlot16() { return 0; }
  virtual uint64_t reservedSlot17() { return 0; }
  virtual void reservedSlot18() {}
  // The selected chip profile's 32-float output-filter block, or null.
  virtual const float* getProfileParams() { return nullptr; }
  virtual uint64_t reservedSlot20() { return 0; }
  virtual uint64_t reservedSlot21() { return 0; }
  virtual void reservedSlot22() {}
};
