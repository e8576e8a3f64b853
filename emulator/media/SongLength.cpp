#include "media/SongLength.h"

#include <limits>
#include <memory>

#include "media/SongChips.h"

namespace VGM {

namespace {

// Wide enough for any tick count times any rate: the lengths are compared and converted
// exactly, never through seconds, which lose the last frame of about one length in 14.
using Wide = unsigned __int128;

}  // namespace

SongLength songLength(const VGMXSong& song) {
  SongLength length;
  // A chip nobody hears ends nothing: the song lasts as long as the chips heard.
  const SongChipReport report = reportSongChips(song);
  for (const auto& [id, chip] : song.chips) {
    if (chip.rate == 0 || (report.anyPlayed && !consoleHears(report, id))) continue;
    // Longer: chip.total / chip.rate > onceTicks / rate, the first of equals kept.
    if (length.rate == 0 || Wide{chip.total} * length.rate > Wide{length.onceTicks} * chip.rate) {
      length.onceTicks = chip.total;
      length.rate = chip.rate;
    }
  }
  if (length.rate == 0 || length.onceTicks == 0) return SongLength{};
  length.once = static_cast<double>(length.onceTicks) / length.rate;
  if (song.loopEnd > song.loopStart) {
    length.loopTicks = static_cast<uint64_t>(song.loopEnd - song.loopStart);
    length.loop = static_cast<double>(length.loopTicks) / length.rate;
  }
  return length;
}

uint64_t framesOnceAndLoop(const SongLength& length, uint32_t outputRate) {
  if (length.rate == 0) return 0;
  const Wide ticks = Wide{length.onceTicks} + length.loopTicks;
  const Wide frames = (ticks * outputRate + length.rate - 1) / length.rate;
  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  return frames > most ? most : static_cast<uint64_t>(frames);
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
