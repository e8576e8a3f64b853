#pragma once
// Uniform access to the members of a zip, 7z or LHA archive or of a gzip stream, read
// from a file path or from a memory block. The format is recognised by the first four
// bytes. Every byte comes from the user: sizes and names are checked before use, and a
// member larger than kMaxMemberSize is never extracted. A container is used by one
// thread, never the audio thread (it reads files and allocates).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelvane {

struct MetaContainerEntry {
  std::string name;        // UTF-8, controls escaped: shown to users, matched by the loaders
  uint64_t size = 0;       // uncompressed size
  uint32_t index = 0;      // position of the member in the archive
  uint32_t encoding = 0;   // ZVNSConvEncoding of the stored name: 0 UTF-8, 13 CP437, 2 UTF-16LE,
                           // 14 Shift-JIS, 12 Latin-1
  std::string storedName;  // zip: raw name bytes, whole; gzip: stored file name; 7z: empty
  // The stored name could not be read (a 7z name that is no UTF-16): `name` says so in
  // its place, and the member's kind is not known by its name.
  bool nameUnreadable = false;
};

class ContainerFormat;

class MetaContainer {
 public:
  // The largest member extract hands out. Callers that allocate from an entry's size
  // check it against this first; the vector form of extract does.
  static constexpr uint64_t kMaxMemberSize = uint64_t{64} << 20;

  enum SourceKind : int { kPathSource = 2, kMemorySource = 3 };
  enum Format : int { kNone = 0, kZip = 1, kGzip = 2, k7z = 4, kLha = 8 };

  explicit MetaContainer(const std::string& path);
  // The block is not owned and must outlive the container.
  MetaContainer(const void* data, uint64_t size);
  // A path container with an empty path.
  explicit MetaContainer(bool);
  virtual ~MetaContainer();
  MetaContainer(const MetaContainer&) = delete;
  MetaContainer& operator=(const MetaContainer&) = delete;

  // Recognises the format and lists the members. False for anything that is not a
  // readable zip, 7z, LHA or gzip; the entries are then empty (zip may keep those listed
  // before an error). Control thread.
  bool open();
  // Fills `destination` (at least entry->size bytes) with the member; false when the
  // member cannot be read whole and intact. Control thread.
  bool extract(const MetaContainerEntry* entry, void* destination);
  // Resizes the vector to the member's size first; false for a null entry or size 0.
  bool extract(const MetaContainerEntry* entry, std::vector<uint8_t>& destination);

  const std::vector<MetaContainerEntry>& getEntries() const { return entries; }
  int getFormat() const { return format; }
  // Whether the first bytes named zip, 7z, gzip or LHA, even when the rest did not open.
  bool recognised() const { return recognisedFormat_ != kNone; }
  // The format the first bytes named, even when the rest did not open; kNone when none.
  int recognisedFormat() const { return recognisedFormat_; }
  // Why the last open or extract failed, in one line; empty after a success.
  const std::string& getError() const { return error_; }
  // The members' names that the error of a failed open quotes, as the error shows them (a
  // reason may name two members); empty when it quotes none.
  const std::vector<std::string>& errorNames() const { return errorNames_; }

  std::vector<MetaContainerEntry> entries;
  int sourceKind = kPathSource;
  const uint8_t* memory = nullptr;
  uint64_t dataSize = 0;
  std::string path;
  int format = kNone;
  uint32_t magic = 0;

 private:
  bool fail(const std::string& message);
  bool readMagicFromFile();
  // LHA has no magic number: its method id ("-lh5-") stands at bytes 2 to 6.
  bool looksLikeLha() const;

  std::unique_ptr<ContainerFormat> state_;  // the open zip, gzip, 7z or LHA reader
  std::string error_;
  std::vector<std::string> errorNames_;
  int recognisedFormat_ = kNone;
  uint8_t head_[8] = {};  // the first bytes of the data, zero beyond its end
};

}  // namespace zelvane
