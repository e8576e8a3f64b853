#include "media/ArchiveSongs.h"

#include <algorithm>

#include "ZVK/PlatformTools.h"
#include "media/FileBytes.h"

namespace VGM {

namespace {

using zelvane::MetaContainer;
using zelvane::MetaContainerEntry;

std::string withCommas(uint64_t value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

class SongLister {
 public:
  SongLister(std::vector<ArchiveSong>& songs, std::vector<std::unique_ptr<InnerArchive>>& inner)
      : songs_(songs), inner_(inner) {}

  // The songs of an archive that lies `depth` archives deep, each named after `path`.
  void list(MetaContainer& archive, const std::string& path, bool underSongName, int depth) {
    std::vector<const MetaContainerEntry*> named, others;
    for (const MetaContainerEntry& entry : archive.entries) {
      // A member whose name cannot be read is known by what it holds.
      if (songName(entry.name) || archiveName(entry.name) || entry.nameUnreadable) {
        named.push_back(&entry);
      } else {
        const std::string extension = zelvane::getFileExtension(entry.name);
        if (extension != "txt" && extension != "m3u" && extension != "png" && !entry.name.ends_with('/'))
          others.push_back(&entry);
      }
    }
    // A file named as a song stands for one: when no member of the archive under that
    // name is named as a song ("SONG.VGM", "song"), each member is offered as one, and
    // those that cannot be played are named.
    if (named.empty() && underSongName) named = others;
    for (const MetaContainerEntry* entry : named) {
      if (stopped_) return;
      // A file that is one gzip stream (a .zip so packed) is one song: its stream, read
      // from the file, is unpacked once, when the song is read.
      if (archive.getFormat() == MetaContainer::kGzip)
        addSong(archive, *entry, path + entry->name);
      else
        take(archive, *entry, path + entry->name, depth);
    }
  }

 private:
  // The member in its place: a song, the songs of the archive it is, or why neither.
  void take(MetaContainer& archive, const MetaContainerEntry& entry, const std::string& name, int depth) {
    if (songs_.size() >= kMostArchiveSongs) {
      refuse(name, "Not read, nor the members after it: a file gives at most " + withCommas(kMostArchiveSongs) +
                       " songs");
      stopped_ = true;
      return;
    }
    // Everything unpacked from an archive inside the file counts against the most it may
    // unpack to; of the file's own archive, the archives it holds. A member is unpacked to
    // its stated size, at most MetaContainer::kMaxMemberSize.
    const bool inside = depth > 1;
    if (inside && !makeRoom(std::min(entry.size, MetaContainer::kMaxMemberSize))) return refuse(name, tooMuch());
    std::vector<uint8_t> bytes;
    // A member that cannot be unpacked is a song that says why when it is read.
    if (!archive.extract(&entry, bytes)) return addSong(archive, entry, name);
    auto inner = std::make_unique<InnerArchive>(std::move(bytes));
    bool opened = inner->container.open();
    if (inner->container.recognisedFormat() == MetaContainer::kGzip) {
      // A packed song, or a packed archive.
      std::vector<uint8_t> unpacked;
      if (!opened || !inner->container.extract(&inner->container.entries[0], unpacked))
        return addSong(archive, entry, name);
      if (inside && !makeRoom(unpacked.size())) return refuse(name, tooMuch());
      inner = std::make_unique<InnerArchive>(std::move(unpacked));
      opened = inner->container.open();
      const int format = inner->container.recognisedFormat();
      if (format == MetaContainer::kNone || format == MetaContainer::kGzip) return addSong(archive, entry, name);
    }
    if (!inner->container.recognised()) {
      if (archiveName(entry.name)) return refuse(name, "The archive cannot be opened: " + inner->container.getError());
      return addSong(archive, entry, name);
    }
    if (!inside && !makeRoom(inner->bytes.size())) return refuse(name, tooMuch());
    if (!opened) return refuse(name, "The archive cannot be opened: " + inner->container.getError());
    if (depth > kDeepestArchive)
      return refuse(name, "The archive is not read: it lies " + std::to_string(depth) + " archives deep, beyond the " +
                              std::to_string(kDeepestArchive) + " that are read");
    MetaContainer& container = inner->container;
    inner_.push_back(std::move(inner));
    const size_t before = songs_.size();
    list(container, name + "/", songName(entry.name), depth + 1);
    if (songs_.size() == before) refuse(name, "The archive holds no VGM song");
  }

  void addSong(MetaContainer& archive, const MetaContainerEntry& entry, const std::string& name) {
    ArchiveSong song;
    static_cast<MetaContainerEntry&>(song) = entry;
    song.name = name;
    song.container = &archive;
    songs_.push_back(std::move(song));
  }

  void refuse(const std::string& name, const std::string& reason) {
    ArchiveSong song;
    song.name = name;
    song.unreadable = name + ": " + reason;
    songs_.push_back(std::move(song));
  }

  // Counts `bytes` more unpacked from inside; false, counting nothing, beyond the most.
  bool makeRoom(uint64_t bytes) {
    if (bytes > kMostInsideBytes - insideBytes_) return false;
    insideBytes_ += bytes;
    return true;
  }

  static std::string tooMuch() {
    return "Not read: the archives inside the file unpack to more than " + zelvane::describeSize(kMostInsideBytes);
  }

  std::vector<ArchiveSong>& songs_;
  std::vector<std::unique_ptr<InnerArchive>>& inner_;
  uint64_t insideBytes_ = 0;
  bool stopped_ = false;  // the most songs were given
};

}  // namespace

bool songName(const std::string& name) {
  const std::string extension = zelvane::getFileExtension(name);
  return extension == "vgm" || extension == "vgz" || extension == "gz";
}

bool archiveName(const std::string& name) {
  const std::string extension = zelvane::getFileExtension(name);
  return extension == "zip" || extension == "7z" || extension == "vgm7z" || extension == "lzh" || extension == "lha";
}

void listArchiveSongs(MetaContainer& archive, bool underSongName, std::vector<ArchiveSong>& songs,
                      std::vector<std::unique_ptr<InnerArchive>>& inner) {
  SongLister(songs, inner).list(archive, "", underSongName, 1);
}

}  // namespace VGM
