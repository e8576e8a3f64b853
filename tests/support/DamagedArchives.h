#pragma once
// Archives whose members cannot be unpacked. Link what ArchiveBytes.h needs to use it.
#include <cstdint>
#include <string>

#include "ArchiveBytes.h"

namespace testing_support {

// A zip of one member, its name stored as UTF-8, whose deflated data starts with a block
// of the reserved type: no byte of it inflates.
inline std::string zipWithDamagedMember(const std::string& name, const std::string& data) {
  std::string bytes = zipBytes({{name, data}}, {.utf8Names = true});
  const auto field = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
  // The local header: 30 bytes, then the name and the extra field, then the data.
  bytes[30 + field(26) + field(28)] = '\xFF';
  return bytes;
}

}  // namespace testing_support
