#pragma once
// Receives the engine's instruments C-P data block (data block 20824) when the instance
// attaches, initialises or updates it. The block stays the engine's.
#include <cstdint>

struct OvkaDataBlock;

class ChipCDSysexReceiver {
 public:
  // mode: 0 after the block was initialised, 0xFFFF on an update, else the message's
  // extra value. The block's size word holds its length as the engine made it; the
  // receiver takes only a block long enough for what it keeps there, and then writes the
  // size of that. Control thread, under the instance mutex.
  virtual void receiveSysexBlock(OvkaDataBlock* /*block*/, uint64_t /*key*/, int64_t /*mode*/) {}

 protected:
  // Never deleted through this interface.
  ~ChipCDSysexReceiver() = default;
};
