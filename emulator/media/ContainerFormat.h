#pragma once
// The per-format half of MetaContainer: each archive format opens its source, lists its
// members and extracts one member at a time. Used only by MetaContainer.
#include <cstdint>
#include <memory>
#include <vector>

#include "ZVK/zvnstring.h"
#include "media/MetaContainer.h"

namespace zelvane {

// The container's bytes: the caller's memory block, or the file at `path`.
struct ContainerSource {
  const uint8_t* memory = nullptr;  // null for a path source
  uint64_t size = 0;                // of the block, or of the file when known
  zvnstring path;
};

class ContainerFormat {
 public:
  virtual ~ContainerFormat() = default;
  // Appends the members in archive order; the result is the container's open result.
  virtual bool list(std::vector<MetaContainerEntry>& entries, zvnstring& error) = 0;
  // The entry's size is within MetaContainer::kMaxMemberSize and the destination holds
  // that many bytes. True only when exactly that many bytes were produced and checked.
  virtual bool extract(const MetaContainerEntry& entry, uint8_t* destination,
                       zvnstring& error) = 0;
  // The member into a vector of at most cap bytes. The default sizes the vector from the
  // entry, whose size the caller checked against cap; a format whose stored size cannot
  // be trusted lets the vector grow with the data instead.
  virtual bool extractBounded(const MetaContainerEntry& entry, std::vector<uint8_t>& destination,
                              uint64_t cap, zvnstring& error);

  // The members' names that the error of a failed listing quotes, as stored (a reason
  // may name two members), so that a message too long for its room shortens each where
  // it stands; empty when it quotes none.
  std::vector<zvnstring> errorNames;
};

// Each returns null, with a message, when the source cannot be opened as that format.
std::unique_ptr<ContainerFormat> openZipFormat(const ContainerSource& source, zvnstring& error);
std::unique_ptr<ContainerFormat> openGzipFormat(const ContainerSource& source, zvnstring& error);
std::unique_ptr<ContainerFormat> open7zFormat(const ContainerSource& source, zvnstring& error);
std::unique_ptr<ContainerFormat> openLhaFormat(const ContainerSource& source, zvnstring& error);

}  // namespace zelvane
