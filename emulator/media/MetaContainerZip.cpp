// Zip archives through minizip's unzip interface. minizip reads through our own I/O
// functions, over the caller's memory block or over a regular file, so a memory archive
// never touches the disk.
#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ZVK/ZVNSConv.h"
#include "media/ContainerFormat.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

// General-purpose flag bit: the name is UTF-8 rather than code page 437.
constexpr uLong kUtf8NameFlag = 0x800;
// Room for the name read with each record; a longer name is read again into room of
// its own length (at most 65535 bytes, the field's width).
constexpr uLong kNameRoom = 256;
// minizip reads at most an unsigned int per call.
constexpr uint64_t kReadChunk = uint64_t{1} << 30;

// The stream behind one minizip handle.
struct ZipInput {
  const uint8_t* memory = nullptr;
  FILE* file = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;  // memory only
  bool failed = false;
};

voidpf ZCALLBACK openInput(voidpf opaque, const void* /*filename*/, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const auto* source = static_cast<const ContainerSource*>(opaque);
  auto* input = new (std::nothrow) ZipInput;
  if (!input) return nullptr;
  if (source->memory) {
    input->memory = source->memory;
    input->size = source->size;
  } else {
    input->file = openRegularFileForReading(source->path, input->size);
    if (!input->file) {
      delete input;
      return nullptr;
    }
  }
  return input;
}

uLong ZCALLBACK readInput(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* input = static_cast<ZipInput*>(stream);
  if (input->file) {
    const size_t got = fread(buffer, 1, size, input->file);
    if (got < size && ferror(input->file)) input->failed = true;
    return got;
  }
  const uint64_t left = input->position < input->size ? input->size - input->position : 0;
  const uint64_t count = std::min<uint64_t>(size, left);
  if (count) std::memcpy(buffer, input->memory + input->position, count);
  input->position += count;
  return static_cast<uLong>(count);
}

uLong ZCALLBACK writeInput(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellInput(voidpf, voidpf stream) {
  auto* input = static_cast<ZipInput*>(stream);
  if (!input->file) return input->position;
  const off_t at = ftello(input->file);
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long ZCALLBACK seekInput(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* input = static_cast<ZipInput*>(stream);
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    base = tellInput(nullptr, stream);
  else if (origin == ZLIB_FILEFUNC_SEEK_END)
    base = input->size;
  else if (origin != ZLIB_FILEFUNC_SEEK_SET)
    return -1;
  // Offsets come from the archive: a target past the end is refused, never reached.
  if (offset > input->size || base > input->size - offset) return -1;
  const uint64_t target = base + offset;
  if (input->file) return fseeko(input->file, static_cast<off_t>(target), SEEK_SET) == 0 ? 0 : -1;
  input->position = target;
  return 0;
}

int ZCALLBACK closeInput(voidpf, voidpf stream) {
  auto* input = static_cast<ZipInput*>(stream);
  const int result = input->file ? fclose(input->file) : 0;
  delete input;
  return result;
}

int ZCALLBACK errorInput(voidpf, voidpf stream) {
  return static_cast<ZipInput*>(stream)->failed ? 1 : 0;
}

class ZipFormat : public ContainerFormat {
 public:
  explicit ZipFormat(const ContainerSource& source) : source_(source) {}
  ~ZipFormat() override {
    if (handle_) unzClose(handle_);
  }

  bool open() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openInput;
    functions.zread_file = readInput;
    functions.zwrite_file = writeInput;
    functions.ztell64_file = tellInput;
    functions.zseek64_file = seekInput;
    functions.zclose_file = closeInput;
    functions.zerror_file = errorInput;
    functions.opaque = &source_;
    // minizip hands the name to our open function only; the source says what to read.
    handle_ = unzOpen2_64(source_.path.empty() ? "memory" : source_.path.c_str(), &functions);
    return handle_ != nullptr;
  }

  bool list(std::vector<MetaContainerEntry>& entries, zvnstring& error) override {
    places_.clear();
    listed_ = false;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(handle_, &global) != UNZ_OK) return true;  // opens as empty
    // The member count comes from the archive: nothing is reserved from it.
    uint64_t listed = 0;
    std::string name;
    while (listed < global.number_entry) {
      // Where the record stands, so that extract goes straight back to it: a member is
      // found by its place, never by a name that another member may share.
      unz64_file_pos place{};
      unz_file_info64 info{};
      name.resize(kNameRoom);
      if (unzGetFilePos64(handle_, &place) != UNZ_OK ||
          unzGetCurrentFileInfo64(handle_, &info, name.data(), kNameRoom, nullptr, 0, nullptr, 0) != UNZ_OK)
        break;
      if (info.size_filename > kNameRoom) {
        name.resize(info.size_filename);
        if (unzGetCurrentFileInfo64(handle_, &info, name.data(), info.size_filename, nullptr, 0, nullptr,
                                    0) != UNZ_OK)
          break;
      }
      name.resize(info.size_filename);
      MetaContainerEntry entry;
      entry.storedName = name;
      entry.encoding = (info.flag & kUtf8NameFlag) ? ZVNSConvEncoding::UTF8 : ZVNSConvEncoding::OEM;
      entry.name = ZVNSConvBytesToUTF8(name.size(), name.data(), static_cast<ZVNSConvEncoding>(entry.encoding));
      entry.size = info.uncompressed_size;
      entry.index = static_cast<uint32_t>(listed);
      entries.push_back(std::move(entry));
      places_.push_back(place);
      ++listed;
      if (unzGoToNextFile(handle_) != UNZ_OK) break;
    }
    if (listed == global.number_entry) return listed_ = true;
    error = "Damaged zip archive: " + std::to_string(listed) + " of " +
            std::to_string(global.number_entry) + " members listed";
    return false;
  }

  bool extract(const MetaContainerEntry& entry, uint8_t* destination, zvnstring& error) override {
    // A directory that could not be read whole is not trusted for the members before
    // the damage either.
    if (!listed_) {
      error = "Damaged zip archive: its directory cannot be read";
      return false;
    }
    if (entry.index >= places_.size()) {
      error = "Member not found: " + entry.name + " (the archive lists " + std::to_string(places_.size()) +
              " members)";
      return false;
    }
    if (unzGoToFilePos64(handle_, &places_[entry.index]) != UNZ_OK) {
      error = "Damaged zip directory at member " + entry.name;
      return false;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size != entry.size) {
      error = "Member size does not match: " + entry.name;
      return false;
    }
    if (unzOpenCurrentFile(handle_) != UNZ_OK) {
      error = "Cannot open member " + entry.name;
      return false;
    }
    std::memset(destination, 0, entry.size);
    uint64_t got = 0;
    while (got < entry.size) {
      const unsigned chunk = static_cast<unsigned>(std::min(entry.size - got, kReadChunk));
      const int read = unzReadCurrentFile(handle_, destination + got, chunk);
      if (read <= 0) break;
      got += static_cast<uint64_t>(read);
    }
    // The close checks the CRC only when every byte was read, so a short read must
    // fail on its own.
    const int closed = unzCloseCurrentFile(handle_);
    if (got != entry.size) {
      error = "Damaged member " + entry.name + ": " + std::to_string(got) + " of " +
              std::to_string(entry.size) + " bytes";
      return false;
    }
    if (closed != UNZ_OK) {
      error = closed == UNZ_CRCERROR ? "CRC error in member " + entry.name
                                     : "Damaged member " + entry.name;
      return false;
    }
    return true;
  }

 private:
  ContainerSource source_;  // minizip's I/O functions point at it
  unzFile handle_ = nullptr;
  std::vector<unz64_file_pos> places_;  // of each listed member's record, by entry index
  bool listed_ = false;                 // the whole directory was read
};

}  // namespace

std::unique_ptr<ContainerFormat> openZipFormat(const ContainerSource& source, zvnstring& error) {
  auto zip = std::make_unique<ZipFormat>(source);
  if (zip->open()) return zip;
  error = "Not a readable zip archive";
  return nullptr;
}

}  // namespace zelvane
