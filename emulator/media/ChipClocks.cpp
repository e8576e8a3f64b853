/*
 * Turns a chip identifier and its file clock into the console members that play it, each at its
 * own clock, so that consolePlaysClock can test every member. memberClocksOf only widens the clock
 * and defers to memberClocksAt; one and fmAndSsg fill the two slots of ChipClocks.
 */
#include "media/ChipClocks.h"

#include "media/ChipIds.h"

namespace VGM {

namespace {

ChipClocks one(member_clocks::Member member, double hz) {
  ChipClocks clocks;
  clocks.members[clocks.count++] = {member, hz};
  return clocks;
}

ChipClocks fmAndSsg(double fm, double ssg) {
  ChipClocks clocks = one(member_clocks::kOpna, fm);
  clocks.members[clocks.count++] = {member_clocks::kAY, ssg};
  return clocks;
}

}  // namespace

ChipClocks memberClocksOf(int32_t chip, uint64_t clock, bool ssgHalved) {
  return memberClocksAt(chip, double(clock), ssgHalved);
}

ChipClocks memberClocksAt(int32_t chip, double hz, bool ssgHalved) {
  const double ssgShare = ssgHalved ? 0.5 : 1.0;
  switch (chip) {
    case chip_ids::kSN76489: return one(member_clocks::kPsg, hz);
    case chip_ids::kYM2612: return one(member_clocks::kFm, hz);
    case chip_ids::kYM2203:
    // A 3,000,000 Hz YM2203 gives FM at 6,000,000 Hz and SSG at 1,500,000 Hz, or 750,000 Hz when
    // ssgHalved.
    case chip_ids::kSecondYM2203: return fmAndSsg(2.0 * hz, ssgShare * hz / 2.0);
    case chip_ids::kYM2608:
    case chip_ids::kYM2610:
    // An 8,000,000 Hz YM2610 gives FM at 8,000,000 Hz and SSG at 2,000,000 Hz.
    case chip_ids::kYM2610B: return fmAndSsg(hz, ssgShare * hz / 4.0);
    case chip_ids::kAY8910: return one(member_clocks::kAY, hz);
    // The result has count 0, so consolePlaysClock tests no member and answers true for such a
    // chip.
    default: return {};
  }
}

bool consolePlaysClock(int32_t chip, uint64_t clock) {
  for (const MemberClock& member : memberClocksOf(chip, clock))
    if (!member_clocks::plays(member.member, member.hz)) return false;
  return true;
}

double consoleOwnClock(int32_t chip) {
  using namespace member_clocks;
  const double fm = kDividers[kOpna] * kPresetRates[0] / double(groupOf(0));
  switch (chip) {
    case chip_ids::kYM2612:
    case chip_ids::kYM2608:
    case chip_ids::kYM2610:
    case chip_ids::kYM2610B: return fm;
    case chip_ids::kYM2203:
    case chip_ids::kSecondYM2203: return fm / 2.0;
    default: return 0.0;
  }
}

std::string clockText(uint64_t clock) { return clockText(std::string_view(std::to_string(clock))); }

std::string clockText(std::string_view digits) {
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: "3579545"
    // becomes "3,579,545".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text + " Hz";
}

}  // namespace VGM
