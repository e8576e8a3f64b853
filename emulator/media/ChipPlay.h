#pragma once
// What the media console plays of one chip of a song. The reader works it out from the
// whole song (SongChips.h), so that what a musician is told and what is heard never
// differ, and hands it to the console with the song. Any thread.
#include <cstdint>

struct ChipPlay {
  uint64_t clock = 0;      // Hz the song gives the chip; 0: the console's own
  bool ssgHalved = false;  // the SSG of a YM2203 or YM2608 runs at half its usual clock
  // Nothing of a chip that is not heard reaches the console.
  bool heard = false;
  // What of the chip plays on the console's one AY (an AY's whole sound, an OPN chip's
  // SSG) is heard: only one chip of a song has the AY.
  bool ayHeard = false;
};
