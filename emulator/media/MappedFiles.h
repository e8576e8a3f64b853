#pragma once
// Process-wide read-only file mappings, remembered by address so that a mapping can
// be released knowing only its address. Any thread.
#include <cstdint>

#include "ZVK/zvnstring.h"

namespace zelvane {

// Maps the whole file privately and read-only; null when it cannot be opened, is
// empty, is 4294967295 bytes or larger, or cannot be mapped.
const uint8_t* mapFile(const zvnstring& path, uint64_t& size);
// Unmaps an address returned by mapFile; does nothing for any other address.
void unmapFile(const void* address);

}  // namespace zelvane
