// Gzip streams (RFC 1952) through zlib's raw inflate. A stream holds one member or
// several in a row, as concatenated files do, and is read as gzip reads it: every
// member's header, data, CRC-32 and size are checked, the output is the members'
// concatenation, and zero bytes may pad the end. Header fields are read only inside the
// data. The members are inflated once, when the stream is opened.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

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

constexpr uint8_t kMagic0 = 0x1F;
constexpr uint8_t kMagic1 = 0x8B;
constexpr uint8_t kDeflate = 8;
constexpr uint8_t kHeaderCrc = 0x02;
constexpr uint8_t kExtraField = 0x04;
constexpr uint8_t kFileName = 0x08;
constexpr uint8_t kComment = 0x10;

constexpr const char* kNoName = "gzextract_noname.bin";
constexpr const char* kDamagedOrCut = "its data is damaged or cut short";

// Reads a header byte by byte and never past `limit`.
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

// The fields of a member's header that are kept.
struct MemberHeader {
  std::string fileName;
  std::string comment;
  uint16_t headerCrc = 0;
};

enum class HeaderRead { kRead, kNotGzip, kDamaged };

// A member's header; bytes that do not begin with the gzip magic are no header at all.
HeaderRead readHeader(HeaderReader& reader, MemberHeader& header) {
  uint8_t fixed[kHeaderBytes];
  for (size_t i = 0; i < kHeaderBytes; ++i) {
    if (!reader.byte(fixed[i])) return i < 2 ? HeaderRead::kNotGzip : HeaderRead::kDamaged;
    if (i == 1 && (fixed[0] != kMagic0 || fixed[1] != kMagic1)) return HeaderRead::kNotGzip;
  }
  if (fixed[2] != kDeflate) return HeaderRead::kDamaged;
  const uint8_t flags = fixed[3];
  if (flags & kExtraField) {
    uint16_t length = 0;
    if (!reader.word(length) || !reader.skip(length)) return HeaderRead::kDamaged;
  }
  if ((flags & kFileName) && !reader.text(header.fileName)) return HeaderRead::kDamaged;
  if ((flags & kComment) && !reader.text(header.comment)) return HeaderRead::kDamaged;
  if ((flags & kHeaderCrc) && !reader.word(header.headerCrc)) return HeaderRead::kDamaged;
  return HeaderRead::kRead;
}

// The stream's bytes from an offset to its end: in chunks for inflate, and byte by byte
// for the trailers and headers between members.
class ByteFeed {
 public:
  ByteFeed(const uint8_t* memory, FILE* file, uint64_t offset, uint64_t end)
      : memory_(memory), file_(file), position_(offset), end_(end) {}

  // Bytes at hand, fetched when none are left; false at the end or when reading fails.
  bool fill() {
    if (available_ > 0) return true;
    if (position_ >= end_ || failed_) return false;
    uint64_t count = std::min<uint64_t>(end_ - position_, memory_ ? kInflateChunk : sizeof buffer_);
    if (memory_) {
      next_ = memory_ + position_;
    } else {
      // Positioned once; later reads follow on.
      if (!positioned_) positioned_ = fseeko(file_, static_cast<off_t>(position_), SEEK_SET) == 0;
      count = positioned_ ? fread(buffer_, 1, static_cast<size_t>(count), file_) : 0;
      next_ = buffer_;
    }
    failed_ = count == 0;
    position_ += count;
    available_ = static_cast<size_t>(count);
    return !failed_;
  }
  const uint8_t* next() const { return next_; }
  size_t available() const { return available_; }
  void consume(size_t count) {
    next_ += count;
    available_ -= count;
  }
  int byte() {
    if (!fill()) return -1;
    const uint8_t value = *next_;
    consume(1);
    return value;
  }
  // Whether the bytes left are all zero; reads them.
  bool onlyZerosLeft() {
    for (; fill(); consume(available_))
      if (std::any_of(next_, next_ + available_, [](uint8_t b) { return b != 0; })) return false;
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  const uint8_t* memory_;
  FILE* file_;
  uint64_t position_;  // of the first byte not yet fetched
  uint64_t end_;
  const uint8_t* next_ = nullptr;
  size_t available_ = 0;
  bool positioned_ = false;
  bool failed_ = false;
  uint8_t buffer_[kFileChunk];
};

// Room for inflated bytes: a vector that grows with the data, never with a stated size,
// to `limit` bytes at most.
class Output {
 public:
  Output(std::vector<uint8_t>& vector, uint64_t limit) : vector_(vector), limit_(limit) {}
  // Points the stream at the room after the first `produced` bytes; at the limit there is
  // none, and a stream that still ends there needs none.
  void giveRoom(z_stream& stream, uint64_t produced) {
    uint64_t length = std::min<uint64_t>(limit_ - produced, kInflateChunk);
    if (length > 0 && vector_.size() <= produced)
      vector_.resize(static_cast<size_t>(std::min(limit_, std::max(produced * 2, kFirstOutput))));
    length = std::min<uint64_t>(length, vector_.size() - produced);
    stream.next_out = vector_.data() + produced;
    stream.avail_out = static_cast<uInt>(length);
  }

 private:
  std::vector<uint8_t>& vector_;
  uint64_t limit_;
};

// How inflating the members ended.
enum class Outcome { kComplete, kDamaged, kOutOfRoom };

class GzipFormat : public ContainerFormat {
 public:
  explicit GzipFormat(const ContainerSource& source) : source_(source) {}
  ~GzipFormat() override { closeFile(); }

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
    if (!readStatedSize(size)) {
      error = "Cannot read the gzip trailer";
      return false;
    }
    uint64_t at = 0;
    HeaderReader reader(
        source_.memory ? std::function<int()>([this, &at] { return source_.memory[at++]; })
                       : std::function<int()>([this] { return fgetc(file_); }),
        size - kTrailerBytes);
    if (readHeader(reader, header_) != HeaderRead::kRead) {
      error = "Damaged gzip header";
      return false;
    }
    dataOffset_ = reader.position();
    streamSize_ = size;
    inflateStream();
    listedSize_ = sizeToList();
    // Everything the stream holds was read: a file is not kept open.
    closeFile();
    return true;
  }

  bool list(std::vector<MetaContainerEntry>& entries, zvnstring&) override {
    MetaContainerEntry entry;
    entry.name = memberName();
    entry.storedName = header_.fileName;
    entry.size = listedSize_;
    entries.push_back(std::move(entry));
    return true;
  }

  bool extract(const MetaContainerEntry& entry, uint8_t* destination, zvnstring& error) override {
    std::vector<uint8_t> bytes;
    if (!takeMembers(entry, bytes, error)) return false;
    if (!bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
    return true;
  }

  // The listed size may be only the sender's word (see sizeToList): the bytes handed over
  // are those that inflated, which grew with the data, never with a stated size.
  bool extractBounded(const MetaContainerEntry& entry, std::vector<uint8_t>& destination, uint64_t cap,
                      zvnstring& error) override {
    destination.clear();
    if (!takeMembers(entry, destination, error)) return false;
    if (destination.size() <= cap) return true;
    error = "its data unpacks to more than " + describeSize(cap);
    destination.clear();
    return false;
  }

 private:
  void closeFile() {
    if (file_) fclose(file_);
    file_ = nullptr;
  }

  // The entry's name, as gzip would name the stream unpacked. The reasons name no member:
  // the stream is the whole of what holds it (a file, an archive's member), which the
  // caller names, and that name is no file.
  zvnstring memberName() const {
    if (!header_.fileName.empty()) return header_.fileName;
    return source_.memory ? zvnstring(kNoName) : removeFileExtension(source_.path);
  }

  bool readStatedSize(uint64_t size) {
    uint8_t trailer[kTrailerBytes];
    if (source_.memory) {
      std::memcpy(trailer, source_.memory + size - kTrailerBytes, kTrailerBytes);
    } else {
      if (fseeko(file_, static_cast<off_t>(size - kTrailerBytes), SEEK_SET) != 0 ||
          fread(trailer, 1, kTrailerBytes, file_) != kTrailerBytes || fseeko(file_, 0, SEEK_SET) != 0)
        return false;
    }
    statedSize_ = zelvane::littleEndian32(trailer + 4);
    return true;
  }

  // The members are inflated once, when the stream is opened: the listed size is their
  // total, which only inflating them tells, and extraction hands over what came out.
  void inflateStream() {
    inflated_.clear();
    reason_.clear();
    uint64_t produced = 0;
    try {
      Output output(inflated_, MetaContainer::kMaxMemberSize);
      outcome_ = inflateMembers(output, produced, reason_);
    } catch (const std::bad_alloc&) {
      outcome_ = Outcome::kDamaged;
      reason_ = "Not enough memory to unpack its data";
    }
    if (outcome_ == Outcome::kComplete)
      inflated_.resize(static_cast<size_t>(produced));
    else
      std::vector<uint8_t>().swap(inflated_);
  }

  // No room is ever taken from a stated size. A stream that inflates past the cap lists
  // one byte more than the cap. One that does not inflate whole lists the size its last
  // four bytes state, as the sender's word, and its extraction then fails with the reason.
  uint64_t sizeToList() const {
    switch (outcome_) {
      case Outcome::kComplete:
        return inflated_.size();
      case Outcome::kOutOfRoom:
        return MetaContainer::kMaxMemberSize + 1;
      case Outcome::kDamaged:
        break;
    }
    return statedSize_;
  }

  // The members' bytes, whole and checked, or the reason they are not. A file is read
  // once, so a second extraction from a file finds nothing left; a block whose bytes were
  // handed over is inflated anew.
  bool takeMembers(const MetaContainerEntry& entry, std::vector<uint8_t>& bytes, zvnstring& error) {
    if (entry.size != listedSize_) {
      error = "Member size does not match: " + entry.name;
      return false;
    }
    if (!source_.memory && extracted_) {
      error = "The gzip stream was already read";
      return false;
    }
    extracted_ = true;
    if (handedOver_) inflateStream();
    switch (outcome_) {
      case Outcome::kComplete:
        break;
      case Outcome::kOutOfRoom:
        error = "its data unpacks to more than " + describeSize(MetaContainer::kMaxMemberSize);
        return false;
      case Outcome::kDamaged:
        error = reason_;
        return false;
    }
    if (inflated_.size() != entry.size) {
      error = kDamagedOrCut;
      return false;
    }
    bytes = std::exchange(inflated_, {});
    handedOver_ = true;
    return true;
  }

  // Inflates every member, from the first one's data on, into `output`: each member's
  // CRC-32 and size must match its trailer, and after the last only zero bytes may
  // follow. `produced` counts the bytes of all members.
  Outcome inflateMembers(Output& output, uint64_t& produced, zvnstring& error) {
    ByteFeed feed(source_.memory, file_, dataOffset_, streamSize_);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      error = "Cannot start inflating";
      return Outcome::kDamaged;
    }
    Outcome outcome = Outcome::kComplete;
    for (uint64_t member = 2;; ++member) {
      outcome = inflateMember(stream, feed, output, produced, error);
      if (outcome != Outcome::kComplete || !feed.fill()) break;
      // Bytes that are neither a member nor zero padding may be what is left of a
      // member: the stream is refused rather than read short.
      if (*feed.next() == 0) {
        if (!feed.onlyZerosLeft()) outcome = notGzipAfter(error);
        break;
      }
      const HeaderRead read = readNextHeader(feed, member, error);
      if (read != HeaderRead::kRead) {
        outcome = read == HeaderRead::kNotGzip ? notGzipAfter(error) : Outcome::kDamaged;
        break;
      }
      inflateReset(&stream);
    }
    if (feed.failed()) {
      error = "its data cannot be read";
      outcome = Outcome::kDamaged;
    }
    inflateEnd(&stream);
    return outcome;
  }

  static Outcome notGzipAfter(zvnstring& error) {
    error = "its data is followed by bytes that are not gzip data";
    return Outcome::kDamaged;
  }

  // The header of the stream's `member`th member.
  static HeaderRead readNextHeader(ByteFeed& feed, uint64_t member, zvnstring& error) {
    HeaderReader reader([&feed] { return feed.byte(); }, UINT64_MAX);
    MemberHeader ignored;
    const HeaderRead read = readHeader(reader, ignored);
    if (read == HeaderRead::kDamaged) error = "the header of its member " + std::to_string(member) + " is damaged";
    return read;
  }

  // One member's data and trailer.
  static Outcome inflateMember(z_stream& stream, ByteFeed& feed, Output& output, uint64_t& produced,
                               zvnstring& error) {
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t memberBytes = 0;
    int result = Z_OK;
    while (result == Z_OK) {
      feed.fill();
      stream.next_in = const_cast<Bytef*>(feed.next());
      stream.avail_in = static_cast<uInt>(feed.available());
      if (stream.avail_out == 0) output.giveRoom(stream, produced);
      Bytef* const start = stream.next_out;
      result = inflate(&stream, Z_NO_FLUSH);
      feed.consume(feed.available() - stream.avail_in);
      const auto count = static_cast<uInt>(stream.next_out - start);
      if (count) crc = crc32(crc, start, count);
      memberBytes += count;
      produced += count;
    }
    // Room is given whenever none is left, so none after an inflate that wanted more
    // means the limit.
    if (result == Z_BUF_ERROR && stream.avail_out == 0) return Outcome::kOutOfRoom;
    uint8_t trailer[kTrailerBytes];
    bool whole = result == Z_STREAM_END;
    for (uint8_t& b : trailer) {
      const int value = whole ? feed.byte() : -1;
      whole = value >= 0;
      b = static_cast<uint8_t>(value);
    }
    if (!whole || littleEndian32(trailer + 4) != static_cast<uint32_t>(memberBytes)) {
      error = kDamagedOrCut;
      return Outcome::kDamaged;
    }
    if (littleEndian32(trailer) != static_cast<uint32_t>(crc)) {
      error = "its data is damaged (the checksum does not match)";
      return Outcome::kDamaged;
    }
    return Outcome::kComplete;
  }

  ContainerSource source_;
  FILE* file_ = nullptr;  // a path source, while it is opened
  MemberHeader header_;   // of the first member, which names the stream
  uint32_t statedSize_ = 0;
  uint64_t listedSize_ = 0;
  uint64_t dataOffset_ = 0;  // of the first member's data
  uint64_t streamSize_ = 0;
  std::vector<uint8_t> inflated_;  // every member's bytes, until an extraction takes them
  Outcome outcome_ = Outcome::kDamaged;
  zvnstring reason_;         // why the members did not inflate whole
  bool extracted_ = false;   // an extraction was asked for
  bool handedOver_ = false;  // an extraction took the inflated bytes
};

}  // namespace

std::unique_ptr<ContainerFormat> openGzipFormat(const ContainerSource& source, zvnstring& error) {
  auto gzip = std::make_unique<GzipFormat>(source);
  if (gzip->open(error)) return gzip;
  return nullptr;
}

}  // namespace zelvane
