#pragma once
// How long a song plays: once through, and the length of its loop. Any thread.
#include <string>

#include "media/VGMX.h"

namespace VGM {

struct SongLength {
  double once = 0.0;  // seconds from the first event to the end
  double loop = 0.0;  // seconds of the looped part; 0 when the song does not loop
};

// From the chips' event times; the loop bounds count in ticks of the longest chip's rate.
SongLength songLength(const VGMXSong& song);

// The length of the first song of the music file at path that reads (the song a player
// starts with); false, with the reason, when none does. Control thread.
bool musicFileLength(const std::string& path, SongLength& length, std::string& reason);

}  // namespace VGM
