#pragma once
// Which chips of a song the instrument's media console plays, and the words that tell a
// musician about the others. The console stands in for the SN76489, the YM2612, the
// OPN family (YM2203, YM2608, YM2610) with its SSG, a second YM2203 on the upper FM
// channels, the AY-3-8910 and the DAC streams; the second chip of any other pair and
// every other chip are not played. Any thread.
#include <cstdint>
#include <string>

#include "media/VGMX.h"

namespace VGM {

bool consolePlaysChip(int32_t id);

struct SongChipReport {
  bool anyPlayed = false;  // some chip the console plays has register writes
  bool anyWritten = false;  // some chip at all has register writes
  std::string notPlayed;   // "YM2151, second SN76489": written chips left silent
};

// Looks at every chip with at least one register write.
SongChipReport reportSongChips(const VGMXSong& song);

}  // namespace VGM
