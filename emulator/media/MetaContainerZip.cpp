// Zip archives, read from their records: the end record (or its zip64 form) gives the
// central directory, each central record a member, and a member's data follows its
// local header. Stored and deflated members are read, through zlib's raw inflate.
// minizip's reader, as packaged here, compares the zip64 markers with (unsigned long)-1,
// which on a 64-bit system they never equal, so it took no zip64 size or place.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ZVK/ByteOrder.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "ZVK/ZVNSConv.h"
#include "media/ContainerFormat.h"

namespace zelvane {

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kCentralRecordBytes = 46;
constexpr uint64_t kEndBytes = 22;
constexpr uint64_t kZip64EndBytes = 56;
constexpr uint64_t kZip64LocatorBytes = 20;
constexpr uint64_t kLongestComment = 0xFFFF;  // after the end record
constexpr uint16_t kZip64FieldId = 0x0001;
// A saturated field: its value stands in the zip64 field.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kUtf8NameFlag = 0x0800;  // the name is UTF-8 rather than code page 437
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr size_t kInputChunk = 65536;
constexpr uint64_t kInflateChunk = uint64_t{1} << 30;

uint16_t littleEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
uint64_t littleEndian64(const uint8_t* bytes) {
  return littleEndian32(bytes) | uint64_t{littleEndian32(bytes + 4)} << 32;
}

// The archive's bytes, read at an offset from the caller's block or a regular file.
class ZipBytes {
 public:
  ~ZipBytes() {
    if (file_) fclose(file_);
  }

  bool open(const ContainerSource& source) {
    if (source.memory) {
      memory_ = source.memory;
      size_ = source.size;
      return true;
    }
    file_ = openRegularFileForReading(source.path, size_);
    return file_ != nullptr;
  }
  uint64_t size() const { return size_; }
  // False unless all `count` bytes at `offset` lie in the archive and were read.
  bool read(uint64_t offset, void* destination, uint64_t count) {
    if (offset > size_ || count > size_ - offset) return false;
    if (count == 0) return true;
    if (memory_) {
      std::memcpy(destination, memory_ + offset, count);
      return true;
    }
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(destination, 1, count, file_) == count;
  }

 private:
  const uint8_t* memory_ = nullptr;
  FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

// What the central directory says of one member, its zip64 values taken.
struct ZipMember {
  uint64_t localHeader = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint64_t data = 0;    // where its packed data starts, after its local header
  bool placed = false;  // its local header is there and its data lies in the archive
};

// Takes each value whose 32-bit field is saturated from the zip64 field among the
// record's extra fields, which holds exactly those values, in this order. False when it
// holds too few. Without a zip64 field the 32-bit values stand: an older writer may have
// meant 4 GiB - 1.
bool takeZip64Values(const std::vector<uint8_t>& extra, ZipMember& member) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint16_t id = littleEndian16(extra.data() + at);
    const size_t length = std::min<size_t>(littleEndian16(extra.data() + at + 2), extra.size() - at - 4);
    const uint8_t* values = extra.data() + at + 4;
    at += 4 + length;
    if (id != kZip64FieldId) continue;
    size_t used = 0;
    for (uint64_t* value : {&member.size, &member.compressedSize, &member.localHeader}) {
      if (*value != kZip64Marker) continue;
      if (length - used < 8) return false;
      *value = littleEndian64(values + used);
      used += 8;
    }
    return true;
  }
  return true;
}

// Where the central directory starts and how many records it holds.
struct Directory {
  uint64_t start = 0;
  uint64_t count = 0;
};

class ZipFormat : public ContainerFormat {
 public:
  bool open(const ContainerSource& source, zvnstring& error) {
    if (!bytes_.open(source)) {
      error = "Cannot read the file " + source.path;
      return false;
    }
    if (!findDirectory(error)) {
      error = "Not a readable zip archive: " + error;
      return false;
    }
    return true;
  }

  bool list(std::vector<MetaContainerEntry>& entries, zvnstring& error) override {
    members_.clear();
    listed_ = false;
    // The count comes from the archive: nothing is reserved from it, and a record that
    // is not there ends the listing.
    uint64_t at = directory_.start;
    while (members_.size() < directory_.count) {
      MetaContainerEntry entry;
      ZipMember member;
      uint64_t recordBytes = 0;
      zvnstring damage;
      if (!readRecord(at, entry, member, recordBytes, damage)) {
        error = "Damaged zip archive: " + (damage.empty() ? std::to_string(members_.size()) + " of " +
                                                                std::to_string(directory_.count) + " members listed"
                                                          : damage);
        if (!damage.empty()) errorNames = {entry.name};
        return false;
      }
      entry.index = static_cast<uint32_t>(members_.size());
      entries.push_back(std::move(entry));
      members_.push_back(member);
      at += recordBytes;
    }
    if (!placeMembers(entries, error)) return false;
    listed_ = true;
    return true;
  }

  bool extract(const MetaContainerEntry& entry, uint8_t* destination, zvnstring& error) override {
    // A directory that could not be read whole is not trusted for the members before
    // the damage either.
    if (!listed_) {
      error = "Damaged zip archive: its directory cannot be read";
      return false;
    }
    if (entry.index >= members_.size()) {
      error = "Member not found: " + entry.name + " (the archive lists " + std::to_string(members_.size()) +
              " members)";
      return false;
    }
    const ZipMember& member = members_[entry.index];
    if (member.size != entry.size) {
      error = "Member size does not match: " + entry.name;
      return false;
    }
    if (member.flags & kEncryptedFlag) {
      error = "Encrypted member " + entry.name + ": members protected by a password cannot be read";
      return false;
    }
    if (member.method != kStored && member.method != kDeflated) {
      error = "Member " + entry.name + " is packed with method " + std::to_string(member.method) +
              ", which is not read (only stored and deflated members are)";
      return false;
    }
    if (!member.placed) {
      error = "Damaged member " + entry.name + ": its data lies outside the archive";
      return false;
    }
    if (member.method == kStored && member.compressedSize != member.size) {
      error = "Damaged member " + entry.name + ": its sizes disagree (the directory gives " +
              std::to_string(member.compressedSize) + " bytes stored for " + std::to_string(member.size) +
              " bytes unpacked)";
      return false;
    }
    std::memset(destination, 0, entry.size);
    uint64_t produced = 0;
    const bool whole = member.method == kStored ? copyStored(member, destination, produced)
                                                : inflateDeflated(member, destination, produced);
    if (!whole) {
      error = "Damaged member " + entry.name + ": " + std::to_string(produced) + " of " +
              std::to_string(entry.size) + " bytes";
      return false;
    }
    if (crcOf(destination, entry.size) != member.crc) {
      error = "CRC error in member " + entry.name;
      return false;
    }
    return true;
  }

 private:
  // The end record is the last one in the archive's final bytes, where only its comment
  // may follow it.
  bool findEndRecord(uint64_t& at, uint8_t (&record)[kEndBytes]) {
    const uint64_t tail = std::min(bytes_.size(), kEndBytes + kLongestComment);
    if (tail < kEndBytes) return false;
    std::vector<uint8_t> last(tail);
    if (!bytes_.read(bytes_.size() - tail, last.data(), tail)) return false;
    for (uint64_t i = tail - kEndBytes + 1; i-- > 0;) {
      if (littleEndian32(&last[i]) != kEndSignature) continue;
      at = bytes_.size() - tail + i;
      std::memcpy(record, &last[i], kEndBytes);
      return true;
    }
    return false;
  }

  bool findDirectory(zvnstring& error) {
    uint64_t endAt = 0;
    uint8_t end[kEndBytes];
    if (!findEndRecord(endAt, end)) {
      error = "it has no end record";
      return false;
    }
    uint64_t disk = littleEndian16(end + 4);
    uint64_t directoryDisk = littleEndian16(end + 6);
    uint64_t countOnDisk = littleEndian16(end + 8);
    uint64_t count = littleEndian16(end + 10);
    uint64_t size = littleEndian32(end + 12);
    uint64_t offset = littleEndian32(end + 16);
    // The directory lies before the record that describes it.
    uint64_t directoryEnd = endAt;
    uint8_t locator[kZip64LocatorBytes];
    if (endAt >= kZip64LocatorBytes && bytes_.read(endAt - kZip64LocatorBytes, locator, kZip64LocatorBytes) &&
        littleEndian32(locator) == kZip64LocatorSignature) {
      const uint64_t recordAt = littleEndian64(locator + 8);
      uint8_t record[kZip64EndBytes];
      if (recordAt > endAt - kZip64LocatorBytes || endAt - kZip64LocatorBytes - recordAt < kZip64EndBytes ||
          !bytes_.read(recordAt, record, kZip64EndBytes) || littleEndian32(record) != kZip64EndSignature) {
        error = "its zip64 end record is missing or damaged";
        return false;
      }
      disk = littleEndian32(record + 16);
      directoryDisk = littleEndian32(record + 20);
      countOnDisk = littleEndian64(record + 24);
      count = littleEndian64(record + 32);
      size = littleEndian64(record + 40);
      offset = littleEndian64(record + 48);
      directoryEnd = recordAt;
    }
    if (disk != 0 || directoryDisk != 0 || countOnDisk != count) {
      error = "it is split over several disks, or its member counts differ";
      return false;
    }
    if (size > directoryEnd || offset > directoryEnd - size) {
      error = "its directory lies outside the archive";
      return false;
    }
    directory_.start = offset;
    directory_.count = count;
    return true;
  }

  // The central record at `at`; `recordBytes` is its length with name, extra field and
  // comment. `damage` says what is wrong with a record that is there but unusable.
  bool readRecord(uint64_t at, MetaContainerEntry& entry, ZipMember& member, uint64_t& recordBytes,
                  zvnstring& damage) {
    uint8_t record[kCentralRecordBytes];
    if (!bytes_.read(at, record, kCentralRecordBytes) || littleEndian32(record) != kCentralSignature)
      return false;
    member.flags = littleEndian16(record + 8);
    member.method = littleEndian16(record + 10);
    member.crc = littleEndian32(record + 16);
    member.compressedSize = littleEndian32(record + 20);
    member.size = littleEndian32(record + 24);
    member.localHeader = littleEndian32(record + 42);
    const uint16_t nameLength = littleEndian16(record + 28);
    const uint16_t extraLength = littleEndian16(record + 30);
    const uint16_t commentLength = littleEndian16(record + 32);
    std::string name(nameLength, '\0');
    std::vector<uint8_t> extra(extraLength);
    if (!bytes_.read(at + kCentralRecordBytes, name.data(), nameLength) ||
        !bytes_.read(at + kCentralRecordBytes + nameLength, extra.data(), extraLength))
      return false;
    entry.storedName = name;
    // A name without the UTF-8 flag is code page 437, but for one in well-formed UTF-8
    // beyond ASCII: the zip tools of today's systems write their UTF-8 names so, unflagged,
    // and code page 437 text hardly ever forms UTF-8.
    const bool utf8 = (member.flags & kUtf8NameFlag) ||
                      (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }) &&
                       wellFormedUTF8(name));
    entry.encoding = utf8 ? ZVNSConvEncoding::UTF8 : ZVNSConvEncoding::OEM;
    entry.name = ZVNSConvBytesToUTF8(name.size(), name.data(), static_cast<ZVNSConvEncoding>(entry.encoding));
    if (!takeZip64Values(extra, member)) {
      damage = "the zip64 sizes of " + entry.name + " are cut short";
      return false;
    }
    entry.size = member.size;
    recordBytes = kCentralRecordBytes + nameLength + extraLength + commentLength;
    return true;
  }

  // Where a placed member lies, from its local header to the end of its packed data.
  struct Span {
    uint64_t start, end;
    size_t member;
  };
  Span spanOf(size_t i) const {
    return {members_[i].localHeader, members_[i].data + members_[i].compressedSize, i};
  }

  // Finds where each member's data lies, from its local header to the end of its packed
  // data (a data descriptor may follow). A zip tool never lets two members share bytes;
  // an archive whose directory lists the same data again and again would have it
  // inflated each time, so one whose members overlap is refused. Members whose data lies
  // outside the archive are left to fail when extracted.
  bool placeMembers(const std::vector<MetaContainerEntry>& entries, zvnstring& error) {
    std::vector<Span> spans;
    spans.reserve(members_.size());
    for (size_t i = 0; i < members_.size(); ++i) {
      ZipMember& member = members_[i];
      member.placed = findData(member, member.data);
      if (member.placed) spans.push_back(spanOf(i));
    }
    // Whether any overlap, in one pass over the spans by start.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    uint64_t farthest = 0;  // where the spans before end, the last of them
    bool overlap = false;
    for (size_t i = 0; i < spans.size() && !overlap; ++i) {
      overlap = i > 0 && spans[i].start < farthest;
      farthest = std::max(farthest, spans[i].end);
    }
    if (!overlap) return true;
    const auto [first, second] = firstOverlap();
    // The entries of this listing follow those the caller had before.
    const size_t listed = entries.size() - members_.size();
    errorNames = {entries[listed + first].name, entries[listed + second].name};
    error = "Damaged zip archive: the data of its members " + errorNames[0] + " and " + errorNames[1] + " overlap";
    return false;
  }

  // The pair a refusal names, whatever order a sort leaves equal spans in: the first
  // member in the directory's order whose data overlaps a member's before it, and the
  // first of those. The spans before it lie apart, kept by start, so those it overlaps lie
  // together: from the last that starts at or before it on, while they start before its end.
  std::pair<size_t, size_t> firstOverlap() const {
    std::map<uint64_t, Span> apart;
    for (size_t i = 0; i < members_.size(); ++i) {
      if (!members_[i].placed) continue;
      const Span span = spanOf(i);
      auto overlapped = apart.upper_bound(span.start);
      if (overlapped != apart.begin() && std::prev(overlapped)->second.end > span.start) --overlapped;
      size_t first = i;
      for (; overlapped != apart.end() && overlapped->first < span.end; ++overlapped)
        first = std::min(first, overlapped->second.member);
      if (first < i) return {first, i};
      apart.emplace(span.start, span);
    }
    return {0, 0};  // not reached: placeMembers found an overlap
  }

  // Where the member's data starts: after its local header, whose name and extra field
  // may differ in length from the central record's. The data must lie in the archive.
  bool findData(const ZipMember& member, uint64_t& data) {
    const uint64_t header = member.localHeader;
    uint8_t local[kLocalHeaderBytes];
    if (!bytes_.read(header, local, kLocalHeaderBytes) || littleEndian32(local) != kLocalSignature) return false;
    data = header + kLocalHeaderBytes + littleEndian16(local + 26) + littleEndian16(local + 28);
    return data <= bytes_.size() && member.compressedSize <= bytes_.size() - data;
  }

  bool copyStored(const ZipMember& member, uint8_t* destination, uint64_t& produced) {
    if (!bytes_.read(member.data, destination, member.size)) return false;
    produced = member.size;
    return true;
  }

  // True when the compressed bytes inflate to exactly the member's size and end there.
  bool inflateDeflated(const ZipMember& member, uint8_t* destination, uint64_t& produced) {
    uint64_t data = member.data;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    std::vector<uint8_t> input(static_cast<size_t>(std::min<uint64_t>(member.compressedSize, kInputChunk)));
    uint64_t left = member.compressedSize;
    int result = Z_OK;
    while (result == Z_OK) {
      if (stream.avail_in == 0 && left > 0) {
        const uint64_t count = std::min<uint64_t>(left, input.size());
        if (!bytes_.read(data, input.data(), count)) break;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(count);
        data += count;
        left -= count;
      }
      if (stream.avail_out == 0) {
        // At the size the stream may still end without another byte.
        stream.next_out = destination + produced;
        stream.avail_out = static_cast<uInt>(std::min(member.size - produced, kInflateChunk));
      }
      result = inflate(&stream, Z_NO_FLUSH);
      produced = static_cast<uint64_t>(stream.next_out - destination);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && produced == member.size;
  }

  static uint32_t crcOf(const uint8_t* bytes, uint64_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
      const uInt chunk = static_cast<uInt>(std::min(length, kInflateChunk));
      crc = crc32(crc, bytes, chunk);
      bytes += chunk;
      length -= chunk;
    }
    return static_cast<uint32_t>(crc);
  }

  ZipBytes bytes_;
  Directory directory_;
  std::vector<ZipMember> members_;  // by entry index
  bool listed_ = false;             // the whole directory was read
};

}  // namespace

std::unique_ptr<ContainerFormat> openZipFormat(const ContainerSource& source, zvnstring& error) {
  auto zip = std::make_unique<ZipFormat>();
  if (zip->open(source, error)) return zip;
  return nullptr;
}

}  // namespace zelvane
