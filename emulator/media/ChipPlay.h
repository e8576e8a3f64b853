#pragma once
// What the media console plays of one chip of a song. The reader works it out from the
// whole song (SongChips.h), so that what a musician is told and what is heard never
// differ, and hands it to the console with the song. Any thread.
#include <bitset>
#include <cstdint>

struct ChipPlay {
  uint64_t clock = 0;      // Hz the file gives the chip; 0: the console's own
  bool ssgHalved = false;  // the SSG of a YM2203 or YM2608 runs at half its usual clock
  // Nothing of a chip that is not heard reaches the console.
  bool heard = false;
  // What of the chip plays on the console's one AY (an AY's whole sound, an OPN chip's
  // SSG) is heard: only one chip of a song has the AY.
  bool ayHeard = false;
  // What of the chip plays on the console's one FM chip is heard: only one chip of a song
  // has it, or the two YM2203s together.
  bool fmHeard = false;
  // Hz its FM plays at: its clock, but for two YM2203s, which the console plays at one.
  uint64_t fmClock = 0;
  // For a DAC stream: the targets (its set-up's chip type byte) whose samples are heard.
  std::bitset<256> heardTargets;
};
