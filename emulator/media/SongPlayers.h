#pragma once
// Which chips of a song have the media console's one PSG and its one FM chip. Each goes
// to a chip that sounds on it, the first by identifier: a chip written only to keep that
// part silent takes it from nobody. The two YM2203s share the FM chip, at one clock.
// Where nothing sounds on one, it goes as the writes go, so that a silent song plays as
// it always did. All pure: any thread.
#include <cstdint>
#include <map>
#include <optional>

#include "media/SoundingParts.h"
#include "media/VGMX.h"

namespace VGM {

// Whether the console plays the chip at the clock the file gives it.
bool clockPlayed(int32_t id, const VGMXChip& chip);
// Whether the console plays a part of the chip on its AY, where only one chip is heard.
bool playsOnTheAY(int32_t id, const VGMXChip& chip);
// Whether the console plays a part of the chip on its FM chip, where only one is heard.
bool playsOnTheFM(int32_t id);

struct SongPlayers {
  // What sounds of each chip that has writes and plays at its clock.
  std::map<int32_t, SoundingParts> parts;
  // The chips whose FM or SSG would sound at a clock the console does not play, where a
  // prescaler speeds it up: the part is left out, and takes nothing from other chips.
  std::map<int32_t, uint64_t> fmClockOff, ssgClockOff;
  int32_t ayOwner = -1;  // the chip whose part on the AY is heard; -1: the SN76489's
  int32_t fmOwner = -1;  // the chip heard on the FM chip; -1: every FM chip writes it
  bool ym2612LeftOut = false;
  // The clock both YM2203s' FM plays at (0: the console's own).
  uint64_t pairFmClock = 0;
  // The second YM2203 is left out: both sound on FM where they would play at different
  // clocks (its clock and the first one's, as the chips play them).
  struct Clash {
    uint64_t second, first;
  };
  std::optional<Clash> pairClash;

  // Whether the chip's FM part is heard: that of the chip that has the FM chip, or of
  // both YM2203s where one has it, or of every chip where none sounds.
  bool fmHeard(int32_t id) const;
};

SongPlayers playersOf(const VGMXSong& song);

}  // namespace VGM
