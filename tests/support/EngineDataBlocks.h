#pragma once
// Data blocks as the engine hands them to an instrument instance: engine memory of a
// given id and size, sent with an action (init, apply).
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/ChipWrap.h"

namespace testing_support {

// An engine block of the given id and size, zeroed past its id.
inline std::vector<uint8_t> engineBlock(uint32_t id, size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), &id, sizeof id);
  return bytes;
}

// The instance's answer to the block with that action (and key, for blocks the engine
// hands several of).
inline int32_t sendBlock(acme::ChipWrap& wrap, std::vector<uint8_t>& block, uint64_t action, uint64_t key = 0) {
  OvkaMessage message{};
  message.block = reinterpret_cast<OvkaDataBlock*>(block.data());
  message.key = key;
  message.action = action;
  int32_t value = 0;
  return wrap.handleMessage(&message, &value);
}

}  // namespace testing_support
