#include "media/ChipClocks.h"

namespace VGM {

namespace {

constexpr int32_t kSN76489 = 0;
constexpr int32_t kYM2612 = 5;
constexpr int32_t kYM2203 = 7;
constexpr int32_t kYM2608 = 8;
constexpr int32_t kYM2610 = 9;
constexpr int32_t kYM2610B = 10;
constexpr int32_t kSecondYM2203 = 19;
constexpr int32_t kAY8910 = 31;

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

ChipClocks memberClocksOf(int32_t chip, uint32_t clock) {
  const double hz = clock;
  switch (chip) {
    case kSN76489: return one(member_clocks::kPsg, hz);
    case kYM2612: return one(member_clocks::kFm, hz);
    case kYM2203:
    case kSecondYM2203: return fmAndSsg(2.0 * hz, hz / 2.0);
    case kYM2608:
    case kYM2610:
    case kYM2610B: return fmAndSsg(hz, hz / 4.0);
    case kAY8910: return one(member_clocks::kAY, hz);
    default: return {};
  }
}

bool consolePlaysClock(int32_t chip, uint32_t clock) {
  for (const MemberClock& member : memberClocksOf(chip, clock))
    if (!member_clocks::plays(member.member, member.hz)) return false;
  return true;
}

std::string clockText(uint32_t clock) {
  const std::string digits = std::to_string(clock);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text + " Hz";
}

}  // namespace VGM
