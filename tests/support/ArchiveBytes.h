#pragma once
// Builds small archives in memory for tests: zip through minizip's writer, gzip through
// zlib with a hand-written header, 7z through libarchive's writer. Link minizip, zlib and
// libarchive to use it.
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ArchiveMember {
  std::string name;
  std::string data;
  bool directory = false;
};

// ---- zip ----

struct ZipOptions {
  bool utf8Names = false;    // general-purpose flag bit 0x800
  int method = Z_DEFLATED;   // or 0 for stored members
};

namespace detail {

struct MemoryOut {
  std::string* bytes;
  uint64_t position = 0;
};

inline voidpf ZCALLBACK zipOpenOut(voidpf opaque, const void*, int) {
  return new MemoryOut{static_cast<std::string*>(opaque)};
}
inline uLong ZCALLBACK zipReadOut(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* out = static_cast<MemoryOut*>(stream);
  const uint64_t count = std::min<uint64_t>(size, out->bytes->size() - std::min<uint64_t>(out->position, out->bytes->size()));
  std::memcpy(buffer, out->bytes->data() + out->position, count);
  out->position += count;
  return count;
}
inline uLong ZCALLBACK zipWriteOut(voidpf, voidpf stream, const void* buffer, uLong size) {
  auto* out = static_cast<MemoryOut*>(stream);
  if (out->bytes->size() < out->position + size) out->bytes->resize(out->position + size);
  std::memcpy(out->bytes->data() + out->position, buffer, size);
  out->position += size;
  return size;
}
inline ZPOS64_T ZCALLBACK zipTellOut(voidpf, voidpf stream) {
  return static_cast<MemoryOut*>(stream)->position;
}
inline long ZCALLBACK zipSeekOut(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* out = static_cast<MemoryOut*>(stream);
  const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? out->position
                        : origin == ZLIB_FILEFUNC_SEEK_END ? out->bytes->size()
                                                           : 0;
  out->position = base + offset;
  return 0;
}
inline int ZCALLBACK zipCloseOut(voidpf, voidpf stream) {
  delete static_cast<MemoryOut*>(stream);
  return 0;
}
inline int ZCALLBACK zipErrorOut(voidpf, voidpf) { return 0; }

// libarchive converts names through the thread's character set.
class Utf8Locale {
 public:
  Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {
    if (locale_) previous_ = uselocale(locale_);
  }
  ~Utf8Locale() {
    if (previous_) uselocale(previous_);
    if (locale_) freelocale(locale_);
  }

 private:
  locale_t locale_;
  locale_t previous_{};
};

}  // namespace detail

// A zip archive made by minizip's writer; empty on failure.
inline std::string zipBytes(const std::vector<ArchiveMember>& members, ZipOptions options = {}) {
  std::string bytes;
  zlib_filefunc64_def functions{};
  functions.zopen64_file = detail::zipOpenOut;
  functions.zread_file = detail::zipReadOut;
  functions.zwrite_file = detail::zipWriteOut;
  functions.ztell64_file = detail::zipTellOut;
  functions.zseek64_file = detail::zipSeekOut;
  functions.zclose_file = detail::zipCloseOut;
  functions.zerror_file = detail::zipErrorOut;
  functions.opaque = &bytes;
  zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
  if (!zip) return {};
  for (const ArchiveMember& member : members) {
    zip_fileinfo info{};
    const uLong flags = options.utf8Names ? 0x800 : 0;
    if (zipOpenNewFileInZip4_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                options.method, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8,
                                Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, 0) != ZIP_OK)
      return {};
    if (!member.data.empty() &&
        zipWriteInFileInZip(zip, member.data.data(), static_cast<unsigned>(member.data.size())) != ZIP_OK)
      return {};
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  return bytes;
}

// ---- gzip ----

struct GzipHeader {
  bool hasName = false;
  std::string name;
  std::string extra;  // FEXTRA payload when not empty
  bool hasComment = false;
  std::string comment;
  bool headerCrc = false;  // FHCRC
};

inline GzipHeader gzipNamed(const std::string& name) {
  GzipHeader header;
  header.hasName = true;
  header.name = name;
  return header;
}

inline void putLittleEndian(std::string& bytes, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

inline std::string rawDeflate(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A single-member gzip stream (RFC 1952) with the header fields asked for.
inline std::string gzipBytes(const std::string& data, const GzipHeader& header = {}) {
  std::string bytes = {'\x1F', '\x8B', '\x08', '\0', '\0', '\0', '\0', '\0', '\0', '\x03'};
  uint8_t flags = 0;
  if (!header.extra.empty()) {
    flags |= 0x04;
    putLittleEndian(bytes, static_cast<uint32_t>(header.extra.size()), 2);
    bytes += header.extra;
  }
  if (header.hasName) {
    flags |= 0x08;
    bytes += header.name;
    bytes.push_back('\0');
  }
  if (header.hasComment) {
    flags |= 0x10;
    bytes += header.comment;
    bytes.push_back('\0');
  }
  if (header.headerCrc) {
    flags |= 0x02;
    bytes[3] = static_cast<char>(flags);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    putLittleEndian(bytes, static_cast<uint32_t>(crc & 0xFFFF), 2);
  }
  bytes[3] = static_cast<char>(flags);
  bytes += rawDeflate(data);
  putLittleEndian(bytes, static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))), 4);
  putLittleEndian(bytes, static_cast<uint32_t>(data.size()), 4);
  return bytes;
}

// ---- zip written field by field ----

// Which values of a hand-written zip stand in zip64 extra fields instead of their 32-bit
// fields (which then hold 0xFFFFFFFF), as writers do for members or archives past 4 GiB.
struct Zip64Layout {
  bool size = true;            // uncompressed size
  bool compressedSize = true;
  bool localHeader = true;     // the place of the member's local header
  bool endRecord = true;       // a zip64 end record and its locator; the classic one saturated
  uint16_t flags = 0;          // general-purpose flags of every member (bit 0: encrypted)
};

inline void putLittleEndian64(std::string& bytes, uint64_t value) {
  putLittleEndian(bytes, static_cast<uint32_t>(value), 4);
  putLittleEndian(bytes, static_cast<uint32_t>(value >> 32), 4);
}

// A zip of deflated members in the layout asked for, with the zip64 forms minizip's
// writer does not make. The central records come in member order.
inline std::string zip64Bytes(const std::vector<ArchiveMember>& members, const Zip64Layout& layout = {}) {
  constexpr uint32_t kMarker = 0xFFFFFFFF;
  std::string local;
  std::string central;
  for (const ArchiveMember& member : members) {
    const std::string packed = rawDeflate(member.data);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(member.data.data()), static_cast<uInt>(member.data.size())));
    const uint64_t offset = local.size();
    // A local header's zip64 field holds both sizes or none; a central one holds exactly
    // the values whose field is saturated, in this order.
    std::string localExtra;
    if (layout.size || layout.compressedSize) {
      putLittleEndian(localExtra, 1, 2);
      putLittleEndian(localExtra, 16, 2);
      putLittleEndian64(localExtra, member.data.size());
      putLittleEndian64(localExtra, packed.size());
    }
    std::string values;
    if (layout.size) putLittleEndian64(values, member.data.size());
    if (layout.compressedSize) putLittleEndian64(values, packed.size());
    if (layout.localHeader) putLittleEndian64(values, offset);
    std::string centralExtra;
    if (!values.empty()) {
      putLittleEndian(centralExtra, 1, 2);
      putLittleEndian(centralExtra, static_cast<uint32_t>(values.size()), 2);
      centralExtra += values;
    }
    const auto common = [&](std::string& bytes, bool localSizes, const std::string& extra) {
      putLittleEndian(bytes, 45, 2);  // version needed: zip64
      putLittleEndian(bytes, layout.flags, 2);
      putLittleEndian(bytes, Z_DEFLATED, 2);
      putLittleEndian(bytes, 0, 4);  // time and date
      putLittleEndian(bytes, crc, 4);
      const bool packedMarked = localSizes ? !localExtra.empty() : layout.compressedSize;
      const bool sizeMarked = localSizes ? !localExtra.empty() : layout.size;
      putLittleEndian(bytes, packedMarked ? kMarker : static_cast<uint32_t>(packed.size()), 4);
      putLittleEndian(bytes, sizeMarked ? kMarker : static_cast<uint32_t>(member.data.size()), 4);
      putLittleEndian(bytes, static_cast<uint32_t>(member.name.size()), 2);
      putLittleEndian(bytes, static_cast<uint32_t>(extra.size()), 2);
    };
    local += std::string("PK\x03\x04", 4);
    common(local, true, localExtra);
    local += member.name + localExtra + packed;

    central += std::string("PK\x01\x02", 4);
    putLittleEndian(central, 45, 2);  // made by
    common(central, false, centralExtra);
    putLittleEndian(central, 0, 2);  // comment length
    putLittleEndian(central, 0, 2);  // disk
    putLittleEndian(central, 0, 2);  // internal attributes
    putLittleEndian(central, 0, 4);  // external attributes
    putLittleEndian(central, layout.localHeader ? kMarker : static_cast<uint32_t>(offset), 4);
    central += member.name + centralExtra;
  }
  std::string bytes = local + central;
  const uint64_t count = members.size();
  if (layout.endRecord) {
    const uint64_t recordAt = bytes.size();
    bytes += std::string("PK\x06\x06", 4);
    putLittleEndian64(bytes, 44);  // the record's size after this field
    putLittleEndian(bytes, 45, 2);
    putLittleEndian(bytes, 45, 2);
    putLittleEndian(bytes, 0, 4);  // this disk
    putLittleEndian(bytes, 0, 4);  // the directory's disk
    putLittleEndian64(bytes, count);
    putLittleEndian64(bytes, count);
    putLittleEndian64(bytes, central.size());
    putLittleEndian64(bytes, local.size());
    bytes += std::string("PK\x06\x07", 4);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian64(bytes, recordAt);
    putLittleEndian(bytes, 1, 4);  // disks in all
  }
  bytes += std::string("PK\x05\x06", 4);
  putLittleEndian(bytes, 0, 4);  // this disk, the directory's disk
  const uint32_t shortCount = layout.endRecord ? 0xFFFF : static_cast<uint32_t>(count);
  putLittleEndian(bytes, shortCount, 2);
  putLittleEndian(bytes, shortCount, 2);
  putLittleEndian(bytes, layout.endRecord ? kMarker : static_cast<uint32_t>(central.size()), 4);
  putLittleEndian(bytes, layout.endRecord ? kMarker : static_cast<uint32_t>(local.size()), 4);
  putLittleEndian(bytes, 0, 2);  // comment length
  return bytes;
}

// ---- 7z ----

// A 7z archive made by libarchive's writer; `compression` is one of its 7zip options
// ("store", "lzma1", "lzma2", "deflate", "bzip2", "ppmd"). Empty on failure.
inline std::string sevenZipBytes(const std::vector<ArchiveMember>& members,
                                 const char* compression = "lzma2") {
  detail::Utf8Locale utf8;
  std::string bytes;
  archive* writer = archive_write_new();
  archive_write_set_format_7zip(writer);
  if (archive_write_set_format_option(writer, "7zip", "compression", compression) != ARCHIVE_OK) {
    archive_write_free(writer);
    return {};
  }
  archive_write_set_bytes_in_last_block(writer, 1);
  auto write = [](archive*, void* out, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  bool ok = archive_write_open(writer, &bytes, nullptr, write, nullptr) == ARCHIVE_OK;
  for (const ArchiveMember& member : members) {
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, member.name.c_str());
    archive_entry_set_filetype(entry, member.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, member.directory ? 0 : static_cast<la_int64_t>(member.data.size()));
    ok = archive_write_header(writer, entry) == ARCHIVE_OK;
    if (ok && !member.data.empty())
      ok = archive_write_data(writer, member.data.data(), member.data.size()) ==
           static_cast<la_ssize_t>(member.data.size());
    archive_entry_free(entry);
  }
  ok = archive_write_close(writer) == ARCHIVE_OK && ok;
  archive_write_free(writer);
  return ok ? bytes : std::string();
}

// A stored 7z (sevenZipBytes with "store"), its plain database changed by `change`, given
// where the database starts; its CRCs are made right again, so that the change reaches
// the reader.
inline std::string withSevenZipDatabase(const std::string& stored,
                                        const std::function<void(std::string&, size_t)>& change) {
  const auto get64 = [&](size_t at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(stored[at + i]);
    return value;
  };
  const auto putCrc = [](std::string& bytes, size_t at, size_t from, size_t length) {
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data() + from), static_cast<uInt>(length));
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(crc >> (8 * i));
  };
  const size_t start = 32 + static_cast<size_t>(get64(12));
  const size_t length = static_cast<size_t>(get64(20));
  std::string bytes = stored;
  change(bytes, start);
  putCrc(bytes, 28, start, length);
  putCrc(bytes, 8, 12, 20);
  return bytes;
}

// A stored 7z of the members, the UTF-16 pair of U+1F3B5 in the first name that holds it
// replaced by `units` (four bytes, UTF-16LE): half a pair alone makes a name that is no
// UTF-16.
inline std::string sevenZipWithNameUnits(const std::vector<ArchiveMember>& members, const std::string& units) {
  return withSevenZipDatabase(sevenZipBytes(members, "store"), [&](std::string& bytes, size_t start) {
    const size_t at = bytes.find(std::string("\x3C\xD8\xB5\xDF", 4), start);
    if (at != std::string::npos) bytes.replace(at, 4, units);
  });
}

}  // namespace testing_support
