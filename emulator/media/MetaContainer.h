#pragma once
// Uniform access to the members of a zip archive, a 7z archive or a gzip stream, read
// from a file path or from a memory block. The format is recognised by the first four
// bytes. A container is used by one thread.
#include <cstdint>
#include <string>
#include <vector>

namespace zelvane {

struct MetaContainerEntry {
  std::string name;        // UTF-8, shown to users and matched by the loaders
  uint64_t size = 0;       // uncompressed size
  uint32_t index = 0;      // position of the member in the archive
  uint32_t encoding = 0;   // ZVNSConvEncoding of the stored name: 0 UTF-8, 13 CP437, 2 UTF-16LE
  std::string storedName;  // zip: raw name bytes; gzip: stored file name; 7z: empty
};

class MetaContainer {
 public:
  enum SourceKind : int { kPathSource = 2, kMemorySource = 3 };
  enum Format : int { kNone = 0, kZip = 1, kGzip = 2, k7z = 4 };

  explicit MetaContainer(const std::string& path);
  // The block is not owned and must outlive the container.
  MetaContainer(const void* data, uint64_t size);
  explicit MetaContainer(bool);
  virtual ~MetaContainer();
  MetaContainer(const MetaContainer&) = delete;
  MetaContainer& operator=(const MetaContainer&) = delete;

  bool open();
  // destination holds at least entry->size bytes.
  bool extract(const MetaContainerEntry* entry, void* destination);
  bool extract(const MetaContainerEntry* entry, std::vector<uint8_t>& destination);
  bool extractToFolder(const MetaContainerEntry* entry, const std::string& folder);

  const std::vector<MetaContainerEntry>& getEntries() const { return entries; }
  int getFormat() const { return format; }

  std::vector<MetaContainerEntry> entries;
  int sourceKind = kPathSource;
  const uint8_t* memory = nullptr;
  uint64_t dataSize = 0;
  std::string path;
  int format = kNone;
  uint32_t magic = 0;

 private:
  struct FormatState;
  FormatState* state_ = nullptr;  // the unzip handle, the gzip state or the 7z state
};

}  // namespace zelvane
