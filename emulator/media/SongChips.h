#pragma once
// Which chips of a song the instrument's media console plays, and the words that tell a
// musician about the others. The console stands in for the SN76489, the YM2612, the
// OPN family (YM2203, YM2608, YM2610) with its SSG, a second YM2203 on the upper FM
// channels, the AY-3-8910 and the DAC streams, each within the clocks it plays at (see
// ChipClocks.h); the second chip of any other pair and every other chip are not played.
// Any thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/ChipPlay.h"
#include "media/VGMX.h"

namespace VGM {

bool consolePlaysChip(int32_t id);

struct SongChipReport {
  bool anyPlayed = false;  // some chip the console plays has register writes
  // "YM2151, second SN76489, YM2608 ADPCM-B": written chips left silent, the units of
  // played chips that the song starts but the console does not play, streams into chips
  // it does not play, and the chips whose writes were not recorded; when no chip has a
  // write at all, the chips the song declares that the console would not play either.
  std::string notPlayed;
  // "YM2612 at 1,000,000 Hz": written chips the console plays, but not at the clock the
  // song gives them (a chip's DAC streams go with it); offClockCount of them.
  std::string offClock;
  size_t offClockCount = 0;
  // "YM2612 at \"1e6\"": written chips whose clock the file does not give as a whole
  // number of hertz; unreadClockCount of them.
  std::string unreadClock;
  size_t unreadClockCount = 0;
  // "second YM2203 at 3,000,000 Hz (both YM2203s play at one clock, the first one's:
  // 4,000,000 Hz)": a second YM2203 whose clock differs from the first one's.
  std::string pairClock;
  // "SN76489 (one PSG at a time: the AY8910 plays)": written chips, or an OPN chip's SSG,
  // that the console leaves silent since it hears another chip on its one PSG.
  std::string psgNotHeard;
  // "YM2203's FM (one FM chip at a time: the YM2612 plays)": written chips whose FM
  // sounds, that the console leaves silent since it hears another chip on its one FM chip.
  std::string fmNotHeard;
  // "second YM2203's CSM (the upper FM channels it plays on have none)": what the console
  // cannot play of a chip it plays.
  std::string partsNotPlayed;
  // "ssgclock \"quarter\" of the YM2203": what the file says of a chip's SSG clock that
  // means nothing for that chip.
  std::string notUnderstood;
  // What the console plays of each chip, by identifier: exactly what the words say.
  std::map<int32_t, ChipPlay> plays;
};

// Looks at every chip with at least one register write, and at the song's unrecorded
// chips. A chip that never sounds on the console's one PSG or its one FM chip (never
// written, or written only to keep it silent) takes it from nobody and is not named for
// it; a song whose only sound is a stream into the SN76489 plays nothing.
SongChipReport reportSongChips(const VGMXSong& song);

// Whether anything of the chip is heard, by the report of its song: not for a chip the
// console does not emulate or does not play at the song's clock, a stream into nothing it
// plays, or a chip whose places on the console's one PSG and one FM chip others take.
bool consoleHears(const SongChipReport& report, int32_t id);

// "Nothing to play: the file uses only YM2151, HuC6280, which this instrument does not
// emulate": why a song of those chips alone is refused.
std::string nothingToPlay(const std::string& chipNames);
std::string nothingToPlay(const std::vector<std::string>& chipNames);
// Why a song with nothing played is refused, by its report: the chips not emulated as
// above, then those at clocks the instrument does not play ("Nothing to play: the file
// uses only YM2612 at 1,000,000 Hz, a clock this instrument does not play").
std::string nothingToPlay(const SongChipReport& report);

// "The file is cut short: its data ends 12.3 seconds into the song; what it holds is
// played": the notice of a song whose file was cut.
std::string cutShortNotice(double seconds);
// Why a file cut before any of its music is refused.
std::string cutShortBeforeMusic();
// Why a whole file that writes but never lets time pass is refused.
std::string noTimeOfMusic();

// What a musician is told of a song that plays: where its file was cut, and what of it
// stays silent ("Not played: YM2151 (not emulated); YM2612 at 1,000,000 Hz (a clock this
// instrument does not play); SN76489 (one PSG at a time: the AY8910 plays)"); empty when
// nothing needs saying.
std::string songNotice(const VGMXSong& song, const SongChipReport& report);

}  // namespace VGM
