// Choosing the reader of a music file by its extension, and the songs of archives.
#include <memory>
#include <new>

#include "ZVK/PlatformTools.h"
#include "media/MetaContainer.h"
#include "media/VGMX.h"
#include "media/VirtualRAMFile.h"

namespace VGM {

namespace {

using zelvane::MetaContainer;
using zelvane::MetaContainerEntry;

// A zero-filled buffer of the member's size, or null when the member is too large to
// be held or memory runs out.
template <typename Byte = uint8_t>
std::unique_ptr<Byte[]> memberBuffer(const MetaContainerEntry& entry, uint64_t extra = 0) {
  if (entry.size > MetaContainer::kMaxMemberSize) return nullptr;
  return std::unique_ptr<Byte[]>(new (std::nothrow) Byte[entry.size + extra]());
}

}  // namespace

bool VGMX::loadByExtension(const zelvane::zvnstring& path) {
  if (!zelvane::fileExists(path)) return false;
  zelvane::zvnstring extension;
  zelvane::toLowerCase(zelvane::getFileExtension(path), extension);
  if (extension == "dro") return importDRO(path);
  if (extension == "ym") return importYM(path);
  if (extension == "vgmx" || extension == "vgx") return loadVGMX(path);
  // A RAR archive is not a container that opens, so it fails there.
  if (extension == "zip" || extension == "7z" || extension == "vgm7z" || extension == "rar")
    return loadArchive(path);
  if (extension == "vgm" || extension == "vgz" || extension == "gz") return loadVGMFile(path);
  if (extension == "bin") return importBin(path);
  return false;
}

bool VGMX::loadArchive(const zelvane::zvnstring& path) {
  sourcePath = path;
  archive = std::make_unique<MetaContainer>(path);
  archiveMembers.clear();
  if (!archive->open()) return false;
  for (const MetaContainerEntry& entry : archive->entries) {
    // Compared exactly: "VGM" in capitals is not a song here.
    const zelvane::zvnstring extension = zelvane::getFileExtension(entry.name);
    if (extension == "vgm" || extension == "vgz" || extension == "gz") {
      archiveMembers.push_back(entry);
    } else if (extension == "txt" || extension == "m3u") {
      // Zero-filled with one byte more, so the text always ends in a zero byte.
      std::unique_ptr<char[]> text = memberBuffer<char>(entry, 1);
      if (!text) continue;
      archive->extract(&entry, text.get());
      (extension == "txt" ? archiveText : playList) = std::move(text);
    } else if (extension == "png") {
      std::unique_ptr<uint8_t[]> bytes = memberBuffer(entry);
      if (!bytes) continue;
      archive->extract(&entry, bytes.get());
      picture = std::move(bytes);
      pictureSize = entry.size;
    }
  }
  // The songs are parsed when selected.
  return !archiveMembers.empty();
}

bool VGMX::loadVGMFile(const zelvane::zvnstring& path) {
  sourcePath = path;
  {
    MetaContainer container(path);
    if (container.open()) {
      if (container.entries.empty()) return false;
      const MetaContainerEntry& first = container.entries[0];
      std::unique_ptr<uint8_t[]> bytes = memberBuffer(first);
      if (!bytes) return false;
      // A failed extraction leaves zeros, which the parser refuses.
      container.extract(&first, bytes.get());
      return parseVGMBytes(bytes.get(), first.size);
    }
  }
  uint64_t size = 0;
  uint64_t pad = 0;
  uint8_t* bytes = zelvane::binFileInternalize(path, size, pad);
  if (!bytes) return false;
  const bool parsed = parseVGMBytes(bytes, size);
  zelvane::freeBuffer(bytes);
  return parsed;
}

bool VGMX::parseVGMBytes(const uint8_t* bytes, uint64_t size) {
  zelvane::VirtualRAMFile source(bytes, size);
  return parseVGM(source, true);
}

bool VGMX::parseMemoryBlock(const uint8_t* bytes, uint64_t size) {
  MetaContainer container(bytes, size);
  if (!container.open()) return parseVGMBytes(bytes, size);
  if (container.entries.empty()) return false;
  const MetaContainerEntry& first = container.entries[0];
  std::unique_ptr<uint8_t[]> inner = memberBuffer(first);
  if (!inner || !container.extract(&first, inner.get())) return false;
  return parseVGMBytes(inner.get(), first.size);
}

VGMXSong& VGMX::fetchSong(size_t index) {
  if (!archive || index >= archiveMembers.size()) return song;
  const MetaContainerEntry& member = archiveMembers[index];
  std::unique_ptr<uint8_t[]> bytes = memberBuffer(member);
  song.loaded = bytes && archive->extract(&member, bytes.get());
  if (song.loaded) song.loaded = parseMemoryBlock(bytes.get(), member.size);
  return song;
}

}  // namespace VGM
