#pragma once
// Reads a file of tagged, length-prefixed chunks (IFF FORM files, RIFF and RIFX, the
// 64-bit RIFF forms, Core Audio files, standard MIDI files, extended NSF files) into a
// tree of nodes that record where each chunk lies, and hands out chunk contents on
// request. Parsing reads headers only; data is read later and cached until released.
// A tree is used by one thread at a time, never the audio thread: it reads files.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "ZVK/zvnstring.h"

namespace zelvane {

class VirtualFile;

class IFFTreeNode {
 public:
  virtual ~IFFTreeNode();

  // The first direct child whose name has the same length and bytes, or null.
  const IFFTreeNode* findChild(std::string_view childName) const;

  uint64_t offset = 0;  // of the chunk header in the file
  uint64_t size = 0;  // declared data size, padded where the format pads; groups include their type
  zvnstring name;     // "ABCD" for a plain chunk, "FORM(AIFF)" for a group, the path for the root
  IFFTreeNode* parent = nullptr;
  std::vector<std::unique_ptr<IFFTreeNode>> children;  // in file order
};

class IFFTree {
 public:
  enum SourceMode : int {
    kNoSource = 0,
    kWholeFile = 1,    // the file read into memory
    kMappedFile = 2,   // a shared read-only mapping of the file
    kStdio = 3,        // a stdio stream, chunk data read on demand
    kMemoryImage = 4,  // the caller's memory, never owned
    kVirtualSource = 5,
  };

  // Over a path; a given stream is used by stdio mode instead of opening the path,
  // and is then not closed by the tree.
  explicit IFFTree(const zvnstring& path, FILE* stream = nullptr);
  IFFTree(VirtualFile* source, bool owns);
  IFFTree(const void* image, uint64_t size);
  virtual ~IFFTree();
  IFFTree(const IFFTree&) = delete;
  IFFTree& operator=(const IFFTree&) = delete;

  // Builds the node tree; 1 on success, 0 when the source cannot be opened or is not
  // a well-formed chunk file (the tree is then left without root and source, and the
  // reason is logged with the path).
  // Modes 1 to 3 open the path; any other mode uses the constructor's source.
  int parse(int mode);

  const IFFTreeNode* getRoot() const { return root_.get(); }

  // The chunk's data, or with withHeader its header and data; null when it cannot be
  // read. In memory modes the pointer points into the image; otherwise the buffer is
  // cached (a second read returns it again) until releaseChunkData.
  const uint8_t* readChunkData(const IFFTreeNode* node, bool withHeader);
  // The same caching read by raw offset and length.
  const uint8_t* readBytes(uint64_t offset, uint64_t length);
  // 1 when the pointer was a cached buffer (now freed), else 0.
  int releaseChunkData(const void* data);

 private:
  bool openSource(int mode);
  void releaseSource();
  void freeCachedBuffers();
  bool isMemoryMode() const;
  uint64_t readAt(uint64_t offset, void* destination, uint64_t count);
  bool applyRootSettings(IFFTreeNode*& container);
  bool parseChunkList(IFFTreeNode* container, uint64_t length, int depth);
  uint64_t headerSize() const { return idSize_ + sizeFieldSize_; }
  // One line in the process log: the message and the path.
  void report(const char* message) const;

  std::unique_ptr<IFFTreeNode> root_;
  uint64_t idSize_ = 4;
  uint64_t sizeFieldSize_ = 4;
  uint64_t groupTypeSize_ = 4;
  char rootId_[4] = {};
  bool bigEndian_ = true;
  bool swapBytes_ = true;
  bool padToEven_ = true;
  bool sizeFirst_ = false;
  bool finished_ = false;  // an NSFE end chunk was met

  int sourceMode_ = kNoSource;
  const uint8_t* image_ = nullptr;
  uint8_t* ownedImage_ = nullptr;  // mode 1
  VirtualFile* virtualSource_ = nullptr;
  FILE* stream_ = nullptr;
  FILE* givenStream_ = nullptr;
  uint64_t fileSize_ = 0;
  uint64_t parseOffset_ = 0;
  bool ownsSource_ = true;

  // Cached reads by (offset, length), and the way back from a buffer to its key.
  std::map<std::pair<uint64_t, uint64_t>, uint8_t*> cache_;
  std::map<const void*, std::pair<uint64_t, uint64_t>> cacheKeys_;

  zvnstring path_;
};

}  // namespace zelvane
