// Archive access: recognises zip, 7z and gzip by their first four bytes and hands the
// listing and extraction to the reader of that format.
#include "media/MetaContainer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "ZVK/ByteOrder.h"
#include "ZVK/ShownText.h"
#include "media/ContainerFormat.h"
#include "media/FileBytes.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

constexpr uint32_t kZipMagic = 0x04034B50;    // "PK" 03 04
constexpr uint32_t k7zMagic = 0xAFBC7A37;     // 37 7A BC AF
constexpr uint32_t kGzipDeflate = 0x00088B1F;  // 1F 8B 08, the low three bytes

}  // namespace

MetaContainer::MetaContainer(const std::string& filePath) : path(filePath) {}

MetaContainer::MetaContainer(const void* data, uint64_t size)
    : sourceKind(kMemorySource), memory(static_cast<const uint8_t*>(data)), dataSize(size) {
  // Four bytes or less can hold no archive, so such a block never opens.
  if (memory && size >= 5) {
    magic = littleEndian32(memory);
    std::memcpy(head_, memory, std::min<uint64_t>(size, sizeof head_));
  }
}

MetaContainer::MetaContainer(bool) {}

// Closing the format reader releases its handles. Nothing is deleted from disk: the
// container never creates a file.
MetaContainer::~MetaContainer() = default;

// The reason may quote the archive (a name, a decoder's own words about its bytes): it
// is kept safe to show, on one line.
bool MetaContainer::fail(const std::string& message) {
  error_ = shownText(message);
  return false;
}

// A path source learns its size and first four bytes from the file itself.
bool MetaContainer::readMagicFromFile() {
  uint64_t size = 0;
  FILE* file = openRegularFileForReading(path, size);
  if (!file) return fail("Cannot read the file " + path);
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, sizeof head_));
  const bool complete = fread(head_, 1, wanted, file) == wanted;
  fclose(file);
  if (!complete) return fail("Cannot read the file " + path);
  dataSize = size;
  magic = size > 4 ? littleEndian32(head_) : 0;
  return true;
}

bool MetaContainer::looksLikeLha() const {
  return dataSize > 21 && head_[2] == '-' && head_[3] == 'l' && (head_[4] == 'h' || head_[4] == 'z') &&
         head_[6] == '-';
}

bool MetaContainer::open() {
  entries.clear();
  state_.reset();
  format = kNone;
  recognisedFormat_ = kNone;
  error_.clear();
  errorNames_.clear();
  if (magic == 0 || dataSize == 0) {
    if (sourceKind == kMemorySource) return fail("Not a zip, 7z, LHA or gzip archive");
    if (!readMagicFromFile()) return false;
  }

  ContainerSource source;
  source.memory = sourceKind == kMemorySource ? memory : nullptr;
  source.size = dataSize;
  source.path = path;
  int opened = kNone;
  if (magic == kZipMagic) {
    state_ = openZipFormat(source, error_);
    opened = kZip;
  } else if (magic == k7zMagic) {
    state_ = open7zFormat(source, error_);
    opened = k7z;
  } else if ((magic & 0x00FFFFFF) == kGzipDeflate) {
    state_ = openGzipFormat(source, error_);
    opened = kGzip;
  } else if (looksLikeLha()) {
    state_ = openLhaFormat(source, error_);
    opened = kLha;
  } else {
    return fail("Not a zip, 7z, LHA or gzip archive");
  }
  recognisedFormat_ = opened;
  if (!state_) return fail(error_);
  format = opened;
  const bool listed = state_->list(entries, error_);
  // A member's name is the archive's text: it reaches terminals, logs and dialogs, so a
  // control character in it must not act on them. Only controls, characters that show
  // nothing and bytes that are not UTF-8 change, never a plain suffix, so the loaders
  // match names as before; storedName keeps the bytes that find the member.
  for (MetaContainerEntry& entry : entries) entry.name = shownText(entry.name);
  if (!listed) {
    for (const std::string& name : state_->errorNames) errorNames_.push_back(shownText(name));
    return fail(error_);
  }
  error_.clear();
  return true;
}

bool MetaContainer::extract(const MetaContainerEntry* entry, void* destination) {
  error_.clear();
  errorNames_.clear();
  if (!entry) return fail("No member given");
  if (!state_ || format == kNone) return fail("No archive is open");
  if (entry->size > kMaxMemberSize)
    return fail("Member too large: " + entry->name + " (" + std::to_string(entry->size) +
                " bytes, at most " + std::to_string(kMaxMemberSize) + ")");
  if (!destination && entry->size != 0) return fail("No destination given");
  // A zero-size member still needs a place to point at.
  uint8_t none = 0;
  uint8_t* bytes = destination ? static_cast<uint8_t*>(destination) : &none;
  if (state_->extract(*entry, bytes, error_)) return true;
  return fail(error_.empty() ? "Cannot extract " + entry->name : error_);
}

bool MetaContainer::extract(const MetaContainerEntry* entry, std::vector<uint8_t>& destination) {
  error_.clear();
  errorNames_.clear();
  destination.clear();
  if (!entry) return fail("No member given");
  // A damaged member may list no bytes (a gzip stream lists the size its last four bytes
  // state): it is read first, so that it says what is wrong with it.
  if (entry->size == 0) {
    uint8_t none = 0;
    if (state_ && format != kNone && !state_->extract(*entry, &none, error_)) return fail(error_);
    // A gzip stream is the whole of what holds it (a file, an archive's member), which the
    // caller names; the stream's own name (a stored name, the path without ".gz") is no file.
    return fail(format == kGzip ? std::string("its data is empty") : "Member is empty: " + entry->name);
  }
  if (!state_ || format == kNone) return fail("No archive is open");
  // Checked before the vector grows, so a forged size never becomes an allocation. A
  // gzip stream that does not inflate whole lists only its last four bytes as its size,
  // which in a stream cut short are whatever bytes stand there: its data decides, in an
  // output that grows with it.
  const bool gzipOwnSize = format == kGzip && !entries.empty() && entry->size == entries.front().size;
  if (entry->size > kMaxMemberSize && !gzipOwnSize) {
    const auto [size, most] = describeSizes(entry->size, kMaxMemberSize);
    return fail(entry->name + " unpacks to " + size + "; at most " + most + " are read");
  }
  try {
    if (state_->extractBounded(*entry, destination, kMaxMemberSize, error_)) return true;
  } catch (const std::bad_alloc&) {
    error_ = "Not enough memory to extract " + entry->name;
  }
  destination.clear();
  return fail(error_.empty() ? "Cannot extract " + entry->name : error_);
}

bool ContainerFormat::extractBounded(const MetaContainerEntry& entry, std::vector<uint8_t>& destination,
                                     uint64_t cap, zvnstring& error) {
  if (entry.size > cap) {
    error = "Member too large: " + entry.name;
    return false;
  }
  destination.resize(entry.size);
  return extract(entry, destination.data(), error);
}

}  // namespace zelvane
