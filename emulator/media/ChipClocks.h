#pragma once
// What a music file's chip clocks on the console: the members that play it and their
// clocks, and whether the console plays the chip at the clock the file gives it. Chip
// identifiers are the keys of a song's chip map (see ChipIds.h). All pure: any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "media/MemberClocks.h"

namespace VGM {

struct MemberClock {
  member_clocks::Member member;
  double hz;  // 0: the console's own division
};

// At most two members: an OPN chip's FM and its SSG.
struct ChipClocks {
  int count = 0;
  MemberClock members[2] = {};
  const MemberClock* begin() const { return members; }
  const MemberClock* end() const { return members + count; }
};

// The YM2203 makes an FM sample every 72 clocks, the YM2608 and YM2610 every 144: the
// console's YM2608 plays a YM2203 (also a second one on the upper channels) at twice its
// clock. The YM2203's SSG runs at clock / 2, that of the YM2608 and YM2610 at clock / 4,
// and at half that again when the file says its clock pin halves it (ssgHalved). A chip
// the console does not play clocks nothing.
ChipClocks memberClocksOf(int32_t chip, uint64_t clock, bool ssgHalved = false);
// The same for a clock of any fraction of a hertz.
ChipClocks memberClocksAt(int32_t chip, double hz, bool ssgHalved = false);

// Whether every member the chip clocks plays at its clock (see MemberClocks.h); a clock
// of 0 (none given) is the console's own. A halved SSG plays wherever its chip's FM does.
bool consolePlaysClock(int32_t chip, uint64_t clock);

// The clock at which the console's own division plays an FM chip under the first clock
// preset, in Hz (3,835,226.8 for a YM2203): what a chip given no clock stands for where
// its prescaler scales it; 0 for a chip without FM.
double consoleOwnClock(int32_t chip);

// "3,579,545 Hz"
std::string clockText(uint64_t clock);
// The same for a whole number written in digits, however many.
std::string clockText(std::string_view digits);

}  // namespace VGM
