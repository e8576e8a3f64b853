#pragma once
// The songs of an archive in the order they play: its members named as songs, and in
// the place of each member that is itself an archive (a zip, 7z or LHA archive, or a
// gzip stream of one, whatever its name) the songs of that archive, "inner.zip/b.vgm".
// A member that is an archive but cannot be read is kept in its place with the reason,
// so that it is named as a song that cannot be played is. What the archives inside may
// make of a file is bounded: how deep they lie, how many songs they give and how many
// bytes they unpack to. Any thread but the audio thread; a listing is one thread's.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/MetaContainer.h"

namespace VGM {

// A song of an archive: a member of the file's archive or of an archive inside it, its
// name the path to it from the file ("inner.zip/b.vgm").
struct ArchiveSong : zelvane::MetaContainerEntry {
  // The archive that holds the member; null when the song cannot be read at all.
  zelvane::MetaContainer* container = nullptr;
  std::string unreadable;  // why not, naming it; empty when there is a container
};

// An archive inside another, read whole into memory, with its reader.
struct InnerArchive {
  explicit InnerArchive(std::vector<uint8_t> data) : bytes(std::move(data)), container(bytes.data(), bytes.size()) {}
  std::vector<uint8_t> bytes;
  zelvane::MetaContainer container;
};

// How deep an archive may lie inside others and still be read: "a.zip/b.zip/c.zip/
// d.zip/song.vgm" in the file's archive is read, an archive inside d.zip is named.
constexpr int kDeepestArchive = 4;
// The most songs a file gives, those that cannot be played among them.
constexpr size_t kMostArchiveSongs = 65536;
// The most that the archives inside a file may unpack to while their songs are listed:
// the archives themselves and their members.
constexpr uint64_t kMostInsideBytes = uint64_t{256} << 20;

// Whether a member's name is a song's (.vgm, .vgz, .gz) or an archive's (.zip, .7z,
// .vgm7z, .lzh, .lha), compared exactly: "SONG.VGM" is neither.
bool songName(const std::string& name);
bool archiveName(const std::string& name);

// The songs of the opened archive, appended in the order they play; the archives inside
// it that they come from are appended to `inner`, which must outlive the songs.
// underSongName: the archive is named as a song, so that where none of its members is
// named as one, each member is offered as a song.
void listArchiveSongs(zelvane::MetaContainer& archive, bool underSongName, std::vector<ArchiveSong>& songs,
                      std::vector<std::unique_ptr<InnerArchive>>& inner);

}  // namespace VGM
