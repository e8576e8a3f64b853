#include "media/SongLength.h"

#include <memory>

#include "media/SongChips.h"

namespace VGM {

SongLength songLength(const VGMXSong& song) {
  SongLength length;
  double rate = 0.0;
  for (const auto& [id, chip] : song.chips) {
    if (chip.rate == 0) continue;
    const double seconds = static_cast<double>(chip.total) / chip.rate;
    if (seconds > length.once) {
      length.once = seconds;
      rate = chip.rate;
    }
  }
  if (rate > 0.0 && song.loopEnd > song.loopStart)
    length.loop = static_cast<double>(song.loopEnd - song.loopStart) / rate;
  return length;
}

bool musicFileLength(const std::string& path, SongLength& length, std::string& reason) {
  VGMX document;
  if (!document.loadByExtension(path)) {
    reason = document.failure.empty() ? "The file cannot be read" : document.failure;
    return false;
  }
  if (!document.archive) {
    length = songLength(document.song);
    return true;
  }
  // The songs that cannot be played are passed over, as playback passes over them.
  for (size_t index = 0; index < document.songCount(); ++index) {
    std::string why;
    std::unique_ptr<VGMXSong> song = document.readSong(index, why);
    if (song && reportSongChips(*song).anyPlayed) {
      length = songLength(*song);
      return true;
    }
    if (reason.empty()) reason = song ? "none of its chips is played" : why;
  }
  return false;
}

}  // namespace VGM
