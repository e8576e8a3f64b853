#pragma once
// How long a song plays: once through, and the length of its loop. Any thread.
#include <cstdint>
#include <string>

#include "media/VGMX.h"

namespace VGM {

struct SongLength {
  double once = 0.0;  // seconds from the first event to the end
  double loop = 0.0;  // seconds of the looped part; 0 when the song does not loop
  // The same in ticks of the rate the longest chip counts in, exactly.
  uint64_t onceTicks = 0;
  uint64_t loopTicks = 0;
  uint32_t rate = 0;  // 0 when no chip counts time
};

// From the chips' event times; the loop bounds count in ticks of the longest chip's rate.
SongLength songLength(const VGMXSong& song);

// The frames at `outputRate` that hold the song once through and its loop once more:
// rounded up, so that the whole song is rendered and less than a frame more.
uint64_t framesOnceAndLoop(const SongLength& length, uint32_t outputRate);

// The length of the first song of the music file at path that reads (the song a player
// starts with); false, with the reason, when none does. Control thread.
bool musicFileLength(const std::string& path, SongLength& length, std::string& reason);

}  // namespace VGM
