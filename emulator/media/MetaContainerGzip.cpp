// Gzip streams (RFC 1952) through zlib's raw inflate. The header fields are read only
// inside the data, and a member counts as extracted only when the inflated bytes match
// both the stored size and the CRC-32 of the trailer.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "ZVK/ByteOrder.h"
#include "ZVK/PlatformTools.h"
#include "media/ContainerFormat.h"
#include "media/FileBytes.h"

namespace zelvane {

namespace {

constexpr uint64_t kHeaderBytes = 10;
constexpr uint64_t kTrailerBytes = 8;
constexpr size_t kMaxTextKept = 511;  // of the stored file name and the comment
constexpr size_t kFileChunk = 16384;
constexpr unsigned kInflateChunk = 1u << 30;
constexpr uint64_t kFirstOutput = 65536;  // the first room of an output that grows

constexpr uint8_t kHeaderCrc = 0x02;
constexpr uint8_t kExtraField = 0x04;
constexpr uint8_t kFileName = 0x08;
constexpr uint8_t kComment = 0x10;

constexpr const char* kNoName = "gzextract_noname.bin";

// Reads the header byte by byte and never past `limit` (the start of the trailer).
class HeaderReader {
 public:
  HeaderReader(std::function<int()> nextByte, uint64_t limit)
      : nextByte_(std::move(nextByte)), limit_(limit) {}

  bool byte(uint8_t& value) {
    if (position_ >= limit_) return false;
    const int got = nextByte_();
    if (got < 0) return false;
    ++position_;
    value = static_cast<uint8_t>(got);
    return true;
  }
  bool skip(uint64_t count) {
    uint8_t ignored = 0;
    for (uint64_t i = 0; i < count; ++i)
      if (!byte(ignored)) return false;
    return true;
  }
  bool word(uint16_t& value) {
    uint8_t low = 0, high = 0;
    if (!byte(low) || !byte(high)) return false;
    value = static_cast<uint16_t>(low | high << 8);
    return true;
  }
  // A zero-terminated field, read to its terminator with the first bytes kept.
  bool text(std::string& value) {
    for (uint8_t c = 0;;) {
      if (!byte(c)) return false;
      if (c == 0) return true;
      if (value.size() < kMaxTextKept) value.push_back(static_cast<char>(c));
    }
  }
  uint64_t position() const { return position_; }

 private:
  std::function<int()> nextByte_;
  uint64_t limit_;
  uint64_t position_ = 0;
};

class GzipFormat : public ContainerFormat {
 public:
  explicit GzipFormat(const ContainerSource& source) : source_(source) {}
  ~GzipFormat() override {
    if (file_) fclose(file_);
  }

  bool open(zvnstring& error) {
    uint64_t size = source_.size;
    if (!source_.memory) {
      file_ = openRegularFileForReading(source_.path, size);
      if (!file_) {
        error = "Cannot read the file " + source_.path;
        return false;
      }
    }
    if (size < kHeaderBytes + kTrailerBytes) {
      error = "Gzip stream too short";
      return false;
    }
    if (!readTrailer(size)) {
      error = "Cannot read the gzip trailer";
      return false;
    }
    const uint64_t limit = size - kTrailerBytes;
    uint64_t at = 0;
    HeaderReader header(
        source_.memory ? std::function<int()>([this, &at] { return source_.memory[at++]; })
                       : std::function<int()>([this] { return fgetc(file_); }),
        limit);
    if (!readHeader(header)) {
      error = "Damaged gzip header";
      return false;
    }
    dataOffset_ = header.position();
    dataLength_ = limit - dataOffset_;
    return true;
  }

  bool list(std::vector<MetaContainerEntry>& entries, zvnstring&) override {
    MetaContainerEntry entry;
    if (!fileName_.empty())
      entry.name = fileName_;
    else if (!source_.memory)
      entry.name = removeFileExtension(source_.path);
    else
      entry.name = kNoName;
    entry.storedName = fileName_;
    entry.size = storedSize_;
    entries.push_back(std::move(entry));
    return true;
  }

  bool extract(const MetaContainerEntry& entry, uint8_t* destination, zvnstring& error) override {
    Inflation inflation(*this);
    if (!inflation.start(entry, error)) return false;
    inflation.stream.next_out = destination;
    inflation.stream.avail_out = static_cast<uInt>(std::min<uint64_t>(entry.size, kInflateChunk));
    // Any end but the stream's own (cut input, bad data, output beyond the room) fails.
    int result = Z_OK;
    while ((result = inflation.step()) == Z_OK) {
    }
    return inflation.finish(result == Z_STREAM_END, destination, error);
  }

  // The stored size is only the sender's word: the output grows with the data, at most
  // to cap, and must then match that word and the CRC.
  bool extractBounded(const MetaContainerEntry& entry, std::vector<uint8_t>& destination, uint64_t cap,
                      zvnstring& error) override {
    Inflation inflation(*this);
    if (!inflation.start(entry, error)) return false;
    destination.clear();
    bool ended = false;
    for (;;) {
      z_stream& stream = inflation.stream;
      if (stream.avail_out == 0) {
        const uint64_t produced = stream.total_out;
        if (produced >= cap) break;
        const uint64_t grown = std::min<uint64_t>(cap, std::max<uint64_t>(produced * 2, kFirstOutput));
        destination.resize(grown);
        stream.next_out = destination.data() + produced;
        stream.avail_out = static_cast<uInt>(grown - produced);
      }
      const int result = inflation.step();
      if (result == Z_STREAM_END) {
        ended = true;
        break;
      }
      // Out of room is the one error that more room mends.
      if (result == Z_BUF_ERROR && stream.avail_out == 0) continue;
      if (result != Z_OK) break;
    }
    const uint64_t produced = inflation.stream.total_out;
    if (!ended && produced >= cap) {
      error = entry.name + " unpacks to more than " + describeSize(cap);
      destination.clear();
      return false;
    }
    destination.resize(produced);
    return inflation.finish(ended, destination.data(), error);
  }

 private:
  bool readTrailer(uint64_t size) {
    uint8_t trailer[kTrailerBytes];
    if (source_.memory) {
      std::memcpy(trailer, source_.memory + size - kTrailerBytes, kTrailerBytes);
    } else {
      if (fseeko(file_, static_cast<off_t>(size - kTrailerBytes), SEEK_SET) != 0 ||
          fread(trailer, 1, kTrailerBytes, file_) != kTrailerBytes || fseeko(file_, 0, SEEK_SET) != 0)
        return false;
    }
    storedCrc_ = zelvane::littleEndian32(trailer);
    storedSize_ = zelvane::littleEndian32(trailer + 4);
    return true;
  }

  bool readHeader(HeaderReader& header) {
    uint8_t fixed[kHeaderBytes];
    for (uint8_t& b : fixed)
      if (!header.byte(b)) return false;
    const uint8_t flags = fixed[3];
    if (flags & kExtraField) {
      uint16_t length = 0;
      if (!header.word(length) || !header.skip(length)) return false;
    }
    if ((flags & kFileName) && !header.text(fileName_)) return false;
    if ((flags & kComment) && !header.text(comment_)) return false;
    if ((flags & kHeaderCrc) && !header.word(headerCrc_)) return false;
    return true;
  }

  // One extraction: the raw inflate state fed from the block or the file.
  struct Inflation {
    explicit Inflation(GzipFormat& format) : gzip(format), offset(format.dataOffset_), left(format.dataLength_) {}
    ~Inflation() {
      if (started) inflateEnd(&stream);
    }
    Inflation(const Inflation&) = delete;
    Inflation& operator=(const Inflation&) = delete;

    bool start(const MetaContainerEntry& entry, zvnstring& error) {
      if (entry.size != gzip.storedSize_) {
        error = "Member size does not match: " + entry.name;
        return false;
      }
      // A file is read from where the header ended, once, so a second extraction from a
      // file finds nothing left.
      if (gzip.file_ && gzip.consumed_) {
        error = "The gzip stream was already read";
        return false;
      }
      gzip.consumed_ = true;
      if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        error = "Cannot start inflating";
        return false;
      }
      started = true;
      return true;
    }
    // Feeds input when it ran out and inflates once; zlib's result.
    int step() {
      if (stream.avail_in == 0 && left > 0) {
        uint64_t count = 0;
        if (gzip.source_.memory) {
          count = std::min<uint64_t>(left, kInflateChunk);
          stream.next_in = const_cast<Bytef*>(gzip.source_.memory + offset);
        } else {
          count = fread(buffer, 1, static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer)), gzip.file_);
          if (count == 0) return Z_DATA_ERROR;
          stream.next_in = buffer;
        }
        stream.avail_in = static_cast<uInt>(count);
        offset += count;
        left -= count;
      }
      return inflate(&stream, Z_NO_FLUSH);
    }
    // True when the stream ended with exactly the stored size and its CRC.
    bool finish(bool ended, const uint8_t* output, zvnstring& error) {
      const uint64_t produced = stream.total_out;
      // A stream cut in transfer ends early, and its last bytes stand in for the trailer.
      if (!ended || produced != gzip.storedSize_) {
        error = "its data is damaged or cut short";
        return false;
      }
      if (crcOf(output, produced) != gzip.storedCrc_) {
        error = "its data is damaged (the checksum does not match)";
        return false;
      }
      return true;
    }

    GzipFormat& gzip;
    z_stream stream{};
    bool started = false;
    uint64_t offset;
    uint64_t left;
    uint8_t buffer[kFileChunk];
  };

  static uint32_t crcOf(const uint8_t* bytes, uint64_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
      const uInt chunk = static_cast<uInt>(std::min<uint64_t>(length, kInflateChunk));
      crc = crc32(crc, bytes, chunk);
      bytes += chunk;
      length -= chunk;
    }
    return static_cast<uint32_t>(crc);
  }

  ContainerSource source_;
  FILE* file_ = nullptr;  // a path source, positioned after the header once open
  std::string fileName_;
  std::string comment_;
  uint16_t headerCrc_ = 0;
  uint32_t storedCrc_ = 0;
  uint32_t storedSize_ = 0;
  uint64_t dataOffset_ = 0;
  uint64_t dataLength_ = 0;
  bool consumed_ = false;
};

}  // namespace

std::unique_ptr<ContainerFormat> openGzipFormat(const ContainerSource& source, zvnstring& error) {
  auto gzip = std::make_unique<GzipFormat>(source);
  if (gzip->open(error)) return gzip;
  return nullptr;
}

}  // namespace zelvane
