// 7z and LHA archives through libarchive, one format enabled per reader. A 7z archive
// keeps the numbering, names and sizes of the 7z database: every file of the database
// counts in the numbering, and directories and files without a name are not listed. An
// LHA archive (the packing of published YM files and of Japanese music packs) lists every
// file in order, its name read in whatever character set the archive wrote it.
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cstring>

#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "ZVK/ZVNSConv.h"
#include "media/ContainerFormat.h"

namespace zelvane {

namespace {

constexpr size_t kLookAheadBytes = 16384;

// libarchive turns the stored UTF-16 names into the calling thread's character set; a
// UTF-8 thread locale for the duration of each call keeps every name intact without
// touching the process-wide locale.
class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale() {
    if (const locale_t utf8 = sharedLocale().value) previous_ = uselocale(utf8);
  }
  ~Utf8ThreadLocale() {
    if (previous_) uselocale(previous_);
  }
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  // Made once, freed when the library is unloaded (the engine unloads the instrument).
  struct SharedLocale {
    locale_t value = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    ~SharedLocale() {
      if (value) freelocale(value);
    }
  };
  static const SharedLocale& sharedLocale() {
    static const SharedLocale locale;
    return locale;
  }

  locale_t previous_{};
};

// The bytes of a text whose characters all lie below U+0100, one byte each; false for
// any other text.
bool latin1Bytes(std::string_view text, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      bytes.push_back(static_cast<char>(lead));
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
      bytes.push_back(static_cast<char>((lead & 0x03) << 6 | (static_cast<uint8_t>(text[++i]) & 0x3F)));
    } else {
      return false;
    }
  }
  return true;
}

bool isShiftJISLead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// An LHA header of level 0, 1 or 2 says nothing of the character set of its name: UTF-8
// from today's systems, Shift-JIS from Japanese ones (the usual case in music packs),
// Latin-1 from others. libarchive is asked for every name as Latin-1, which takes each
// byte for a character of its own, so that no name fails; its bytes are read here as
// UTF-8 when they are well-formed UTF-8, else as Shift-JIS when they are that, else as
// Latin-1. A name that libarchive read in a character set its header names (a code page
// beyond Latin-1) stays as it read it.
std::string lhaName(std::string_view latin1, uint32_t& encoding) {
  std::string bytes, text;
  encoding = ZVNSConvEncoding::UTF8;
  if (!latin1Bytes(latin1, bytes)) return std::string(latin1);
  if (wellFormedUTF8(bytes)) return bytes;
  // libarchive turns every backslash of a name into a slash, the second byte of a
  // Shift-JIS character among them ("ソ" is 83 5C): no slash follows a lead byte.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (!isShiftJISLead(static_cast<uint8_t>(bytes[i]))) continue;
    if (bytes[++i] == '/') bytes[i] = '\\';
  }
  if (ZVNSConvShiftJISToUTF8(bytes, text)) {
    encoding = ZVNSConvEncoding::SHIFT_JIS;
    return text;
  }
  encoding = ZVNSConvEncoding::WINDOWS_LATIN;
  return std::string(latin1);
}

// The archive bytes for libarchive: the caller's block or a regular file.
struct ArchiveInput {
  const uint8_t* memory = nullptr;
  FILE* file = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
  uint8_t buffer[kLookAheadBytes];

  bool rewind() {
    position = 0;
    return !file || fseeko(file, 0, SEEK_SET) == 0;
  }
};

la_ssize_t readInput(archive*, void* data, const void** block) {
  auto* input = static_cast<ArchiveInput*>(data);
  const uint64_t left = input->position < input->size ? input->size - input->position : 0;
  uint64_t count = std::min<uint64_t>(left, kLookAheadBytes);
  if (input->file) {
    count = fread(input->buffer, 1, static_cast<size_t>(count), input->file);
    if (ferror(input->file)) return ARCHIVE_FATAL;
    *block = input->buffer;
  } else {
    *block = input->memory + input->position;
  }
  input->position += count;
  return static_cast<la_ssize_t>(count);
}

la_int64_t seekInput(archive*, void* data, la_int64_t offset, int whence) {
  auto* input = static_cast<ArchiveInput*>(data);
  const auto size = static_cast<la_int64_t>(input->size);
  la_int64_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<la_int64_t>(input->position);
  else if (whence == SEEK_END)
    base = size;
  else if (whence != SEEK_SET)
    return ARCHIVE_FATAL;
  // Offsets come from the archive: anything outside the data is refused.
  if (offset < -base || offset > size - base) return ARCHIVE_FATAL;
  const la_int64_t target = base + offset;
  if (input->file && fseeko(input->file, static_cast<off_t>(target), SEEK_SET) != 0)
    return ARCHIVE_FATAL;
  input->position = static_cast<uint64_t>(target);
  return target;
}

la_int64_t skipInput(archive* reader, void* data, la_int64_t request) {
  auto* input = static_cast<ArchiveInput*>(data);
  const la_int64_t left = static_cast<la_int64_t>(input->size - std::min(input->position, input->size));
  const la_int64_t count = std::clamp<la_int64_t>(request, 0, left);
  return seekInput(reader, data, count, SEEK_CUR) < 0 ? 0 : count;
}

// One file of the archive's database.
struct DatabaseFile {
  std::string name;
  uint64_t size = 0;
  uint32_t encoding = 0;
  bool listed = false;
  bool nameUnreadable = false;
};

// What differs between the formats read through libarchive.
struct Flavour {
  const char* name;                    // for messages
  int (*enable)(archive*);             // libarchive's support function of the format
  uint32_t encoding;                   // MetaContainerEntry::encoding of the names
  bool listsNameless;                  // whether a file without a name is listed
  bool rawNames;                       // names are bytes of no stated character set (lhaName)
};

constexpr Flavour kSevenZip{"7z", archive_read_support_format_7zip, ZVNSConvEncoding::UTF16LE, false, false};
constexpr Flavour kLha{"LHA", archive_read_support_format_lha, ZVNSConvEncoding::UTF8, true, true};

class LibarchiveFormat : public ContainerFormat {
 public:
  LibarchiveFormat(const ContainerSource& source, const Flavour& flavour) : source_(source), flavour_(flavour) {}
  ~LibarchiveFormat() override {
    closeReader();
    if (input_.file) fclose(input_.file);
  }

  bool open(zvnstring& error) {
    if (source_.memory) {
      input_.memory = source_.memory;
      input_.size = source_.size;
    } else {
      input_.file = openRegularFileForReading(source_.path, input_.size);
      if (!input_.file) {
        error = "Cannot read the file " + source_.path;
        return false;
      }
    }
    Utf8ThreadLocale utf8;
    if (!restart()) {
      error = std::string("Not a readable ") + flavour_.name + " archive";
      return false;
    }
    archive_entry* header = nullptr;
    for (;;) {
      const int result = archive_read_next_header(reader_, &header);
      if (result == ARCHIVE_EOF) break;
      if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
        error = describe(std::string("Damaged ") + flavour_.name + " archive");
        return false;
      }
      DatabaseFile file;
      const char* name = archive_entry_pathname_utf8(header);
      file.encoding = flavour_.encoding;
      if (name && flavour_.rawNames) file.name = lhaName(name, file.encoding);
      else if (name) file.name = name;
      // A 7z name that is no UTF-16 (half of a surrogate pair alone) does not convert: the
      // file is listed all the same, its name saying so, so that it is not lost unsaid.
      file.nameUnreadable = !name && result == ARCHIVE_WARN;
      if (file.nameUnreadable)
        file.name = "file " + std::to_string(database_.size() + 1) + " (its name is not valid UTF-16)";
      file.size = static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(header), 0));
      // An empty name is one that libarchive stored as empty: the database had none.
      file.listed = archive_entry_filetype(header) != AE_IFDIR &&
                    (flavour_.listsNameless || file.nameUnreadable || (name && *name));
      database_.push_back(std::move(file));
    }
    closeReader();
    return true;
  }

  bool list(std::vector<MetaContainerEntry>& entries, zvnstring& error) override {
    for (size_t i = 0; i < database_.size(); ++i) {
      if (!database_[i].listed) continue;
      MetaContainerEntry entry;
      entry.name = database_[i].name;
      entry.size = database_[i].size;
      entry.index = static_cast<uint32_t>(i);
      entry.encoding = database_[i].encoding;
      entry.nameUnreadable = database_[i].nameUnreadable;
      entries.push_back(std::move(entry));
    }
    if (!entries.empty()) return true;
    error = std::string("The ") + flavour_.name + " archive holds no files";
    return false;
  }

  bool extract(const MetaContainerEntry& entry, uint8_t* destination, zvnstring& error) override {
    if (entry.index >= database_.size() || !database_[entry.index].listed ||
        database_[entry.index].size != entry.size) {
      error = "Member size does not match: " + entry.name;
      return false;
    }
    // A file without data has no decoded block to hand out.
    if (entry.size == 0) {
      error = "Member is empty: " + entry.name;
      return false;
    }
    Utf8ThreadLocale utf8;
    if (!seekMember(entry.index) || !readMember(destination, entry.size)) {
      error = describe("Damaged member " + entry.name);
      closeReader();
      return false;
    }
    return true;
  }

 private:
  bool restart() {
    closeReader();
    if (!input_.rewind()) return false;
    reader_ = archive_read_new();
    if (!reader_) return false;
    flavour_.enable(reader_);
    archive_read_set_callback_data(reader_, &input_);
    archive_read_set_read_callback(reader_, readInput);
    archive_read_set_seek_callback(reader_, seekInput);
    archive_read_set_skip_callback(reader_, skipInput);
    nextIndex_ = 0;
    // Latin-1 takes every byte of a name as a character: lhaName reads the bytes.
    if (flavour_.rawNames && archive_read_set_format_option(reader_, "lha", "hdrcharset", "ISO-8859-1") != ARCHIVE_OK)
      return false;
    return archive_read_open1(reader_) == ARCHIVE_OK;
  }

  void closeReader() {
    if (reader_) archive_read_free(reader_);
    reader_ = nullptr;
  }

  // Leaves the reader at the data of file `index`; members are read in archive order,
  // so extracting them in that order decodes each solid block once.
  bool seekMember(uint32_t index) {
    if ((!reader_ || nextIndex_ > index) && !restart()) return false;
    archive_entry* header = nullptr;
    while (nextIndex_ <= index) {
      const int result = archive_read_next_header(reader_, &header);
      if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return false;
      ++nextIndex_;
    }
    return archive_entry_filetype(header) != AE_IFDIR &&
           static_cast<uint64_t>(archive_entry_size(header)) == database_[index].size;
  }

  // True when the member's data fills exactly `size` bytes and its CRC matched.
  bool readMember(uint8_t* destination, uint64_t size) {
    uint64_t got = 0;
    for (;;) {
      const void* block = nullptr;
      size_t length = 0;
      la_int64_t offset = 0;
      const int result = archive_read_data_block(reader_, &block, &length, &offset);
      if (result == ARCHIVE_EOF) break;
      // A CRC mismatch comes as a warning with the last bytes.
      if (result != ARCHIVE_OK) return false;
      if (offset < 0 || static_cast<uint64_t>(offset) != got || length > size - got) return false;
      if (length) std::memcpy(destination + got, block, length);
      got += length;
    }
    return got == size;
  }

  std::string describe(const std::string& what) const {
    const char* detail = reader_ ? archive_error_string(reader_) : nullptr;
    return detail ? what + ": " + detail : what;
  }

  ContainerSource source_;
  const Flavour& flavour_;
  ArchiveInput input_;
  archive* reader_ = nullptr;
  uint32_t nextIndex_ = 0;  // headers the reader has passed
  std::vector<DatabaseFile> database_;
};

}  // namespace

std::unique_ptr<ContainerFormat> open7zFormat(const ContainerSource& source, zvnstring& error) {
  auto sevenZip = std::make_unique<LibarchiveFormat>(source, kSevenZip);
  if (sevenZip->open(error)) return sevenZip;
  return nullptr;
}

std::unique_ptr<ContainerFormat> openLhaFormat(const ContainerSource& source, zvnstring& error) {
  auto lha = std::make_unique<LibarchiveFormat>(source, kLha);
  if (lha->open(error)) return lha;
  return nullptr;
}

}  // namespace zelvane
