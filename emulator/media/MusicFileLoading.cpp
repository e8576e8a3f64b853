// Choosing the reader of a music file by its extension, and the songs of archives.
#include <cctype>
#include <cstdio>
#include <memory>
#include <new>

#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "media/FileBytes.h"
#include "media/MetaContainer.h"
#include "media/VGMX.h"
#include "media/VirtualRAMFile.h"

namespace VGM {

namespace {

using zelvane::MetaContainer;
using zelvane::MetaContainerEntry;

// A VGMX file is XML: it begins with '<' once an optional byte-order mark and blanks are
// passed. The reason why it is not one, or empty.
zelvane::zvnstring checkVGMXFile(const zelvane::zvnstring& path) {
  uint64_t size = 0;
  FILE* file = zelvane::openRegularFileForReading(path, size);
  if (!file) return "The file cannot be opened";
  uint8_t head[256] = {};
  const size_t got = fread(head, 1, sizeof head, file);
  fclose(file);
  if (size > zelvane::kMaxMediaBytes) {
    const auto [shown, most] = zelvane::describeSizes(size, zelvane::kMaxMediaBytes);
    return "The file is too large (" + shown + "; at most " + most + ")";
  }
  size_t at = got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
  while (at < got && std::isspace(head[at])) ++at;
  if (at == got || head[at] != '<') return "This is not a VGMX file: it holds no XML";
  return "";
}

}  // namespace

bool VGMX::refuse(const zelvane::zvnstring& reason) {
  if (failure.empty()) failure = reason;
  return false;
}

bool VGMX::loadByExtension(const zelvane::zvnstring& path) {
  failure.clear();
  failureNames.clear();
  if (!zelvane::fileExists(path)) return refuse("The file does not exist");
  zelvane::zvnstring extension;
  zelvane::toLowerCase(zelvane::getFileExtension(path), extension);
  try {
    if (extension == "dro") return importDRO(path);
    if (extension == "ym") return importYM(path);
    if (extension == "vgmx" || extension == "vgx") {
      if (const zelvane::zvnstring reason = checkVGMXFile(path); !reason.empty()) return refuse(reason);
      return loadVGMX(path) || refuse("This is not a readable VGMX file");
    }
    if (extension == "rar") return refuse("RAR archives are not read; repack the songs as zip or 7z");
    if (extension == "zip" || extension == "7z" || extension == "vgm7z") return loadArchive(path);
    if (extension == "vgm" || extension == "vgz" || extension == "gz") return loadVGMFile(path);
    if (extension == "bin") return importBin(path);
  } catch (const std::bad_alloc&) {
    song = VGMXSong{};
    return refuse("Not enough memory to read the file");
  }
  return refuse(extension.empty() ? "A file without an extension is not read as music"
                                  : "Files of the type ." + extension + " are not music files");
}

bool VGMX::loadArchive(const zelvane::zvnstring& path) {
  auto container = std::make_unique<MetaContainer>(path);
  const bool opened = container->open();
  return takeArchive(path, std::move(container), opened, false);
}

bool VGMX::takeArchive(const zelvane::zvnstring& path, std::unique_ptr<MetaContainer> container, bool opened,
                       bool underSongName) {
  sourcePath = path;
  archive = std::move(container);
  archiveMembers.clear();
  innerArchives.clear();
  if (!opened) {
    if (failure.empty()) failureNames = archive->errorNames();
    return refuse("The archive cannot be opened: " + archive->getError());
  }
  for (const MetaContainerEntry& entry : archive->entries) {
    const zelvane::zvnstring extension = zelvane::getFileExtension(entry.name);
    if (extension == "txt" || extension == "m3u") {
      std::vector<uint8_t> bytes;
      if (!archive->extract(&entry, bytes)) continue;
      // One byte more, zero, so the text always ends in a zero byte.
      auto text = std::unique_ptr<char[]>(new (std::nothrow) char[bytes.size() + 1]());
      if (!text) continue;
      std::copy(bytes.begin(), bytes.end(), text.get());
      (extension == "txt" ? archiveText : playList) = std::move(text);
    } else if (extension == "png") {
      std::vector<uint8_t> bytes;
      if (!archive->extract(&entry, bytes)) continue;
      auto image = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes.size()]);
      if (!image) continue;
      std::copy(bytes.begin(), bytes.end(), image.get());
      picture = std::move(image);
      pictureSize = bytes.size();
    }
  }
  // The songs are parsed when selected; the archives among the members are read now, so
  // that their songs take their places.
  listArchiveSongs(*archive, underSongName, archiveMembers, innerArchives);
  if (archiveMembers.empty()) return refuse("The archive holds no VGM song");
  return true;
}

bool VGMX::loadVGMFile(const zelvane::zvnstring& path) {
  sourcePath = path;
  {
    auto container = std::make_unique<MetaContainer>(path);
    const bool opened = container->open();
    // An archive of songs under a song's name (a zip renamed .vgm) is read as the
    // archive it is: taking its first member alone would lose the others unsaid.
    if (container->recognised() && container->recognisedFormat() != MetaContainer::kGzip)
      return takeArchive(path, std::move(container), opened, true);
    if (opened) {
      if (container->entries.empty()) return refuse("The compressed file is empty");
      std::vector<uint8_t> bytes;
      if (!container->extract(&container->entries[0], bytes))
        return refuse("The compressed file cannot be unpacked: " + container->getError());
      return parseVGMBytes(bytes.data(), bytes.size());
    }
    // Packed, but damaged: the packing's own reason says more than the VGM parser would.
    if (container->recognised()) return refuse("The compressed file is damaged: " + container->getError());
  }
  std::vector<uint8_t> bytes;
  zelvane::zvnstring reason;
  if (!zelvane::readFileCapped(path, zelvane::kMaxMediaBytes, bytes, reason)) return refuse(reason);
  return parseVGMBytes(bytes.data(), bytes.size());
}

bool VGMX::parseVGMBytes(const uint8_t* bytes, uint64_t size) {
  zelvane::VirtualRAMFile source(bytes, size);
  return parseVGM(source, true);
}

bool VGMX::parseMemoryBlock(const uint8_t* bytes, uint64_t size) {
  MetaContainer container(bytes, size);
  if (!container.open()) {
    if (container.recognised()) return refuse("The compressed song is damaged: " + container.getError());
    return parseVGMBytes(bytes, size);
  }
  // The archives among the members were read for their songs when the archive opened.
  if (container.getFormat() != MetaContainer::kGzip) return refuse("This is an archive, not a VGM song");
  if (container.entries.empty()) return refuse("The compressed song is empty");
  std::vector<uint8_t> inner;
  if (!container.extract(&container.entries[0], inner))
    return refuse("The compressed song cannot be unpacked: " + container.getError());
  return parseVGMBytes(inner.data(), inner.size());
}

std::unique_ptr<VGMXSong> VGMX::readSong(size_t index, zelvane::zvnstring& reason) {
  if (!archive || index >= archiveMembers.size()) {
    reason = "There is no such song";
    return nullptr;
  }
  const ArchiveSong& member = archiveMembers[index];
  if (!member.container) {
    reason = member.unreadable;
    return nullptr;
  }
  try {
    std::vector<uint8_t> bytes;
    if (!member.container->extract(&member, bytes)) {
      // Most of the archive's reasons name the member already: it is named once.
      const zelvane::zvnstring& why = member.container->getError();
      reason = zelvane::quotesName(why, member.name) ? why : member.name + " cannot be unpacked: " + why;
      return nullptr;
    }
    // A document of its own: the parser starts from a clean working state, and the
    // song being played is not touched.
    VGMX reader;
    reader.sourcePath = sourcePath;
    if (!reader.parseMemoryBlock(bytes.data(), bytes.size())) {
      reason = member.name + ": " + (reader.failure.empty() ? "cannot be read" : reader.failure);
      return nullptr;
    }
    return std::make_unique<VGMXSong>(std::move(reader.song));
  } catch (const std::bad_alloc&) {
    reason = member.name + ": not enough memory to read it";
    return nullptr;
  }
}

VGMXSong& VGMX::fetchSong(size_t index) {
  if (!archive || index >= archiveMembers.size()) return song;
  std::unique_ptr<VGMXSong> read = readSong(index, failure);
  if (read)
    song = std::move(*read);
  else
    song.loaded = false;
  return song;
}

}  // namespace VGM
