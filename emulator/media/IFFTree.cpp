// The chunk-tree reader: recognises the format by its first four bytes, walks the
// chunk headers into nodes, and reads chunk data on request.
#include "media/IFFTree.h"

#include <cstdlib>
#include <cstring>

#include "ZVK/ConsoleLogger.h"
#include "ZVK/PlatformTools.h"
#include "media/MappedFiles.h"
#include "media/VirtualFile.h"

namespace zelvane {

namespace {

constexpr const char* kNoSpace = "Not enough space in real file for new chunks!!";
constexpr const char* kTooSmall = "Chunk size too small for its header";
constexpr const char* kTooDeep = "Chunks nested too deeply";

// Real chunk files nest a handful of levels; the bound keeps a hostile file from
// exhausting the stack while parsing or while freeing the nodes.
constexpr int kMaxNesting = 64;

// Padding beyond the file that the whole-file mode asks for.
constexpr uint64_t kWholeFilePadding = 32;

// Compares exactly four bytes, so id must point at four readable bytes.
bool startsWith(const uint8_t* id, const char* prefix) { return std::memcmp(id, prefix, 4) == 0; }

// Group chunks hold a type field and then chunks of their own, which parseChunkList reads as the
// node's children.
bool isGroupId(const uint8_t* id) {
  static const char* const kGroups[] = {"FORM", "LIST", "CAT ", "PROP", "RIFF",
                                        "RIFX", "IF64", "riff", "list", "if64"};
  for (const char* group : kGroups)
    if (startsWith(id, group)) return true;
  return false;
}

zvnstring fourCharacters(const uint8_t* bytes) {
  return zvnstring(reinterpret_cast<const char*>(bytes), 4);
}

// "FORM(AIFF)", or "FORM(NULL)" for a zero type; 16-byte identifiers show their first
// four bytes, which are the readable part of those formats' identifiers.
zvnstring groupName(const uint8_t* id, const uint8_t* type, uint64_t typeSize) {
  // With a typeSize of 0 the loop does not run and the type shows as NULL.
  bool zero = true;
  for (uint64_t i = 0; i < typeSize; ++i) zero = zero && type[i] == 0;
  zvnstring typeText =
      zero ? zvnstring("NULL")
           : zvnstring(reinterpret_cast<const char*>(type), typeSize < 4 ? typeSize : 4);
  return fourCharacters(id) + "(" + typeText + ")";
}

}  // namespace

IFFTreeNode::~IFFTreeNode() = default;

// Diagnostics go to the process log, never to standard output: the reader runs inside
// hosts, at every activation of an instance.
void IFFTree::report(const char* message) const { logWarning(zvnstring(message) + ": " + path_); }

// Linear search that returns the first child whose name matches, or null when none does; only
// direct children are searched.
const IFFTreeNode* IFFTreeNode::findChild(std::string_view childName) const {
  for (const auto& child : children)
    if (std::string_view(child->name) == childName) return child.get();
  return nullptr;
}

// Without a stream the tree opens the path itself and owns that stream; a given stream is never
// closed by the tree.
IFFTree::IFFTree(const zvnstring& path, FILE* stream)
    : givenStream_(stream), ownsSource_(stream == nullptr), path_(path) {}

// The size and name are taken once, here; owns decides whether releaseSource deletes the source.
IFFTree::IFFTree(VirtualFile* source, bool owns)
    : sourceMode_(kVirtualSource), virtualSource_(source), ownsSource_(owns) {
  if (source) {
    fileSize_ = source->size();
    path_ = source->getName();
  }
}

// The image stays the caller's, and releaseSource only forgets it, so the caller keeps it alive
// for as long as parsing or readBytes may use it.
IFFTree::IFFTree(const void* image, uint64_t size)
    : sourceMode_(kMemoryImage),
      image_(static_cast<const uint8_t*>(image)),
      fileSize_(size),
      ownsSource_(false),
      path_("ram not owner") {}

IFFTree::~IFFTree() {
  releaseSource();
  // Buffers the user did not give back are freed here rather than leaked.
  freeCachedBuffers();
}

// In these modes image_ holds the whole file, and readBytes returns pointers into it instead of
// cached copies.
bool IFFTree::isMemoryMode() const {
  return sourceMode_ == kWholeFile || sourceMode_ == kMappedFile || sourceMode_ == kMemoryImage;
}

bool IFFTree::openSource(int mode) {
  switch (mode) {
    case kWholeFile: {
      // The padding is passed by reference to binFileInternalize along with the size.
      uint64_t size = 0, padding = kWholeFilePadding;
      ownedImage_ = binFileInternalize(path_, size, padding);
      if (!ownedImage_) return false;
      image_ = ownedImage_;
      fileSize_ = size;
      break;
    }
    case kMappedFile: {
      uint64_t size = 0;
      image_ = mapFile(path_, size);
      if (!image_) return false;
      fileSize_ = size;
      break;
    }
    case kStdio: {
      // The size comes from seeking to the end and back to the start; on failure only a stream
      // this call opened is closed.
      FILE* stream = givenStream_ ? givenStream_ : openRegularFileStream(path_, "rb");
      off_t end = -1;
      if (stream && fseeko(stream, 0, SEEK_END) == 0) end = ftello(stream);
      if (end < 0 || fseeko(stream, 0, SEEK_SET) != 0) {
        if (stream && !givenStream_) fclose(stream);
        report("Error opening file");
        return false;
      }
      stream_ = stream;
      ownsSource_ = givenStream_ == nullptr;
      fileSize_ = static_cast<uint64_t>(end);
      break;
    }
    default:
      return false;
  }
  // The mode is recorded only on success, so a releaseSource after a failure has nothing of this
  // mode to free.
  sourceMode_ = mode;
  return true;
}

void IFFTree::releaseSource() {
  switch (sourceMode_) {
    case kWholeFile:
      freeBuffer(ownedImage_);
      ownedImage_ = nullptr;
      break;
    case kMappedFile:
      unmapFile(image_);
      break;
    case kStdio:
      if (ownsSource_ && stream_) fclose(stream_);
      stream_ = nullptr;
      // Clearing the given stream means a later stdio parse opens the path itself.
      givenStream_ = nullptr;
      break;
    case kVirtualSource:
      if (ownsSource_) delete virtualSource_;
      virtualSource_ = nullptr;
      break;
    default:
      break;
  }
  // Every mode ends here with no image and kNoSource, so parse accepts no source until one is
  // opened again.
  image_ = nullptr;
  sourceMode_ = kNoSource;
}

void IFFTree::freeCachedBuffers() {
  // Frees every buffer readBytes handed out that was not released; pointers to them are invalid
  // afterwards.
  for (auto& entry : cache_) std::free(entry.second);
  cache_.clear();
  cacheKeys_.clear();
}

// Returns the number of bytes read, which is short at the end: with fileSize_ 100, offset 90 and
// count 16, 10 bytes are copied.
uint64_t IFFTree::readAt(uint64_t offset, void* destination, uint64_t count) {
  if (count == 0) return 0;
  if (isMemoryMode()) {
    // Short at the end of the image, like a stream at end of file.
    if (!image_ || offset >= fileSize_) return 0;
    uint64_t n = count < fileSize_ - offset ? count : fileSize_ - offset;
    std::memcpy(destination, image_ + offset, n);
    return n;
  }
  if (stream_) {
    // An offset above INT64_MAX has no off_t, so it reads nothing.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    if (fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return fread(destination, 1, count, stream_);
  }
  if (virtualSource_) {
    if (offset >= virtualSource_->size() || !virtualSource_->seek(offset)) return 0;
    return virtualSource_->read(destination, count);
  }
  return 0;
}

// Sets the chunk layout from the root's first four bytes, with big-endian 4-byte ids, sizes and
// types, padded to even, as the defaults. Formats with no enclosing group chunk get a node
// spanning the file, which their chunks become children of; an unknown id fails.
bool IFFTree::applyRootSettings(IFFTreeNode*& container) {
  idSize_ = 4;
  sizeFieldSize_ = 4;
  groupTypeSize_ = 4;
  bigEndian_ = true;
  padToEven_ = true;
  sizeFirst_ = false;

  auto addContainer = [&](const char* name) {
    auto child = std::make_unique<IFFTreeNode>();
    child->name = name;
    child->size = fileSize_;
    child->parent = root_.get();
    container = child.get();
    root_->children.push_back(std::move(child));
  };

  const uint8_t* id = reinterpret_cast<const uint8_t*>(rootId_);
  if (startsWith(id, "FORM") || startsWith(id, "LIST") || startsWith(id, "CAT ") ||
      startsWith(id, "RIFX")) {
    // the defaults
  } else if (startsWith(id, "RIFF")) {
    bigEndian_ = false;
  } else if (startsWith(id, "riff")) {
    bigEndian_ = false;
    // Wave64: 16-byte ids and group types, and 8-byte sizes.
    idSize_ = 16;
    groupTypeSize_ = 16;
    sizeFieldSize_ = 8;
  } else if (startsWith(id, "RF64") || startsWith(id, "IF64")) {
    bigEndian_ = false;
    sizeFieldSize_ = 8;
  } else if (startsWith(id, "caff") || startsWith(id, "CAF ")) {
    sizeFieldSize_ = 8;
    padToEven_ = false;
    addContainer("caff");
  } else if (startsWith(id, "NSFE")) {
    bigEndian_ = false;
    padToEven_ = false;
    // In NSFE the size field comes before the id.
    sizeFirst_ = true;
    addContainer("EFSN");
  } else if (startsWith(id, "MThd")) {
    groupTypeSize_ = 0;
    padToEven_ = false;
    addContainer("MIDI");
  } else {
    return false;
  }
  // The size loop reads bytes in stored order when swapBytes_ is set: 00 00 01 00 gives 256 in
  // big-endian and 65536 in little-endian.
  swapBytes_ = bigEndian_;  // the host is little-endian
  return true;
}

// Returns 1 when the whole tree was built. Path modes reopen the file; any other mode needs a
// memory image still set or an open virtual source. Every failure leaves no tree and no source.
int IFFTree::parse(int mode) {
  root_.reset();
  finished_ = false;
  if (mode == kWholeFile || mode == kMappedFile || mode == kStdio) {
    releaseSource();  // the path replaces any earlier source
    if (!openSource(mode)) {
      releaseSource();
      return 0;
    }
  } else if (!(sourceMode_ == kMemoryImage && image_) &&
             !(sourceMode_ == kVirtualSource && virtualSource_ && virtualSource_->isOpen())) {
    releaseSource();
    return 0;
  }

  // The first four bytes go into rootId_, which applyRootSettings and parseChunkList consult for
  // the format.
  if (readAt(0, rootId_, 4) < 4) {
    releaseSource();
    return 0;
  }
  parseOffset_ = 0;
  root_ = std::make_unique<IFFTreeNode>();
  root_->name = path_;
  root_->size = fileSize_;

  IFFTreeNode* container = root_.get();
  if (!applyRootSettings(container)) {
    report("Not an IFF-like file");
    root_.reset();
    releaseSource();
    return 0;
  }

  // Core Audio and NSFE files start with a file header before their first chunk.
  uint64_t skipped = 0;
  const uint8_t* id = reinterpret_cast<const uint8_t*>(rootId_);
  if (startsWith(id, "caff") || startsWith(id, "CAF ")) skipped = 8;
  if (startsWith(id, "NSFE")) skipped = 4;
  bool parsed = false;
  // A file shorter than its file header fails before any chunk is read.
  if (fileSize_ < skipped) {
    report(kNoSpace);
  } else {
    parseOffset_ = skipped;
    // Everything after the file header is read as one chunk list under the container.
    parsed = parseChunkList(container, fileSize_ - skipped, 0);
  }
  if (!parsed) {
    root_.reset();
    releaseSource();
    return 0;
  }
  return 1;
}

// Every chunk must lie inside its parent: a size that passes the parent's end fails
// the parse instead of being followed into the bytes of the next chunk or beyond.
bool IFFTree::parseChunkList(IFFTreeNode* container, uint64_t length, int depth) {
  // Depth grows by one for each group, so this bounds the recursion at 65 levels.
  if (depth > kMaxNesting) {
    report(kTooDeep);
    return false;
  }
  // Wave64 sizes count the chunk's own header, and NSFE ends at its NEND chunk; both are checked
  // below.
  const bool wave64 = std::memcmp(rootId_, "riff", 4) == 0;
  const bool nsfe = std::memcmp(rootId_, "NSFE", 4) == 0;
  uint64_t remaining = length;
  // The loop stops when the length is used up, or when an NEND chunk was found at any depth.
  while (remaining > 0 && !finished_) {
    const uint64_t start = parseOffset_;
    const uint64_t header = headerSize();
    uint64_t position = start;
    uint8_t id[16] = {};
    if (!sizeFirst_) {
      if (readAt(position, id, idSize_) < idSize_) {
        report(kNoSpace);
        return false;
      }
      position += idSize_;
    }

    uint8_t sizeBytes[8] = {};
    if (readAt(position, sizeBytes, sizeFieldSize_) < sizeFieldSize_) {
      report(sizeFieldSize_ == 4 ? "Tree Error2" : "Tree Error3");
      return false;
    }
    position += sizeFieldSize_;
    uint64_t size = 0;
    for (uint64_t i = 0; i < sizeFieldSize_; ++i) {
      uint64_t byteIndex = swapBytes_ ? i : sizeFieldSize_ - 1 - i;
      size = (size << 8) | sizeBytes[byteIndex];
    }
    if (wave64) {
      if (size < 24) {
        report(kTooSmall);
        return false;
      }
      // 16 id bytes plus 8 size bytes make the 24 of the header: a Wave64 size of 40 leaves 16
      // bytes of data.
      size -= 24;
    }

    if (sizeFirst_) {
      if (readAt(position, id, idSize_) < idSize_) {
        report(kNoSpace);
        return false;
      }
      position += idSize_;
    }

    // Subtracting instead of adding keeps the test free of overflow: with 100 bytes remaining and
    // an 8-byte header, a chunk may claim at most 92 bytes.
    if (remaining < header || size > remaining - header) {
      report(kNoSpace);
      return false;
    }
    // Many writers leave out the pad byte after an odd-sized last chunk: the chunk then
    // keeps its odd size, so that it still reads.
    if (padToEven_ && (size & 1) && size < remaining - header) ++size;

    auto node = std::make_unique<IFFTreeNode>();
    node->offset = start;
    node->size = size;
    node->parent = container;
    IFFTreeNode* added = node.get();

    // The node is added before its children are parsed, so a failure below still leaves it in its
    // parent; parse then drops the whole tree.
    if (isGroupId(id)) {
      uint8_t type[16] = {};
      if (size < groupTypeSize_) {
        report(kTooSmall);
        return false;
      }
      // The type lies at position, which sizeFirst_ has already moved past both id and size.
      if (readAt(position, type, groupTypeSize_) < groupTypeSize_) {
        report("Tree Error4");
        return false;
      }
      node->name = groupName(id, type, groupTypeSize_);
      container->children.push_back(std::move(node));
      // The recursion reads from parseOffset_, so it is set to just after the group's type.
      parseOffset_ = start + header + groupTypeSize_;
      if (!parseChunkList(added, size - groupTypeSize_, depth + 1)) return false;
    } else {
      if (nsfe && startsWith(id, "NEND")) {
        // finished_ ends the loops at every level above, and the parse succeeds without this
        // chunk.
        finished_ = true;
        return true;
      }
      node->name = fourCharacters(id);
      container->children.push_back(std::move(node));
    }
    // The offset is set from this chunk's own start and size, whatever the recursion left in
    // parseOffset_.
    parseOffset_ = start + header + size;
    remaining -= header + size;
  }
  return true;
}

const uint8_t* IFFTree::readChunkData(const IFFTreeNode* node, bool withHeader) {
  if (!node) return nullptr;
  const uint64_t header = headerSize();
  if (withHeader) {
    // Both branches refuse a sum that would wrap before readBytes checks it against the file.
    if (node->size > UINT64_MAX - header) return nullptr;
    return readBytes(node->offset, node->size + header);
  }
  if (node->offset > UINT64_MAX - header) return nullptr;
  return readBytes(node->offset + header, node->size);
}

const uint8_t* IFFTree::readBytes(uint64_t offset, uint64_t length) {
  // Nothing past the end of the source is ever read or allocated for.
  if (length > fileSize_ || offset > fileSize_ - length) return nullptr;
  // In memory modes the pointer is into the image and must not be released or freed.
  if (isMemoryMode()) return image_ ? image_ + offset : nullptr;
  if (!stream_ && !virtualSource_) return nullptr;

  const auto key = std::make_pair(offset, length);
  auto cached = cache_.find(key);
  // The same offset and length always get the same buffer back until it is released.
  if (cached != cache_.end()) return cached->second;

  // At least one byte is allocated, so that an empty chunk still gets a non-null buffer.
  auto* buffer = static_cast<uint8_t*>(std::calloc(length ? length : 1, 1));
  if (!buffer) return nullptr;
  // A short read returns null and caches nothing.
  if (readAt(offset, buffer, length) < length) {
    std::free(buffer);
    return nullptr;
  }
  cache_[key] = buffer;
  // The reverse map lets releaseChunkData find the buffer's key from the pointer alone.
  cacheKeys_[buffer] = key;
  return buffer;
}

// Returns 1 when a cached buffer was freed, and 0 in memory modes or for a pointer readBytes did
// not hand out; after a release, the same range is read again.
int IFFTree::releaseChunkData(const void* data) {
  if (!stream_ && !virtualSource_) return 0;
  auto found = cacheKeys_.find(data);
  if (found == cacheKeys_.end()) return 0;
  auto cached = cache_.find(found->second);
  std::free(cached->second);
  cache_.erase(cached);
  cacheKeys_.erase(found);
  return 1;
}

}  // namespace zelvane
