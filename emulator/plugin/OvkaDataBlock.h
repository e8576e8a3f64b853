#pragma once
// The 32-byte header of an engine data block. The block is engine memory followed by
// its payload; the instance only keeps pointers to it.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct OvkaDataBlock {
  uint32_t id;
  uint32_t size;   // counts the header and the payload
  uint32_t type;
  uint32_t flags;
  uint8_t reserved[16];
};
#pragma pack(pop)
static_assert(sizeof(OvkaDataBlock) == 32);
static_assert(offsetof(OvkaDataBlock, id) == 0);
static_assert(offsetof(OvkaDataBlock, size) == 4);
static_assert(offsetof(OvkaDataBlock, type) == 8);
static_assert(offsetof(OvkaDataBlock, flags) == 12);

// The payload of a data block starts right after its header.
inline uint8_t* dataBlockPayload(OvkaDataBlock* block) {
  return reinterpret_cast<uint8_t*>(block) + sizeof(OvkaDataBlock);
}
inline const uint8_t* dataBlockPayload(const OvkaDataBlock* block) {
  return reinterpret_cast<const uint8_t*>(block) + sizeof(OvkaDataBlock);
}
