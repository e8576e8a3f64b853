#include "media/SongPlayers.h"

#include <algorithm>
#include <cmath>

#include "media/ChipClocks.h"
#include "media/ChipIds.h"

namespace VGM {

namespace {

bool isYM2203(int32_t id) { return id == chip_ids::kYM2203 || id == chip_ids::kSecondYM2203; }

const VGMXChip* findChip(const VGMXSong& song, int32_t id) {
  const auto chip = song.chips.find(id);
  return chip == song.chips.end() ? nullptr : &chip->second;
}

// A YM2203's clock as its FM plays it under a prescaler factor; a chip given no clock
// stands for the console's own.
uint64_t scaledClock(uint64_t clock, double factor) {
  if (factor == 1.0) return clock;
  const double base = clock ? double(clock) : consoleOwnClock(chip_ids::kYM2203);
  return uint64_t(std::llround(base * factor));
}

// The prescaler select of a timeline at times that only grow.
class SelectCursor {
 public:
  explicit SelectCursor(const FmTimeline& timeline) : changes_(timeline.selects) {}
  uint8_t at(double seconds) {
    while (next_ < changes_.size() && changes_[next_].seconds <= seconds) select_ = changes_[next_++].select;
    return select_;
  }

 private:
  const std::vector<FmTimeline::Change>& changes_;
  size_t next_ = 0;
  uint8_t select_ = prescaler::kUsual;
};

// Where both YM2203s key on while their prescalers differ, the pair would play at two
// clocks: the factors at the first such key-on, else none.
std::optional<std::pair<double, double>> firstFactorClash(const VGMXChip& first, const VGMXChip& second) {
  const FmTimeline a = fmTimeline(chip_ids::kYM2203, first);
  const FmTimeline b = fmTimeline(chip_ids::kSecondYM2203, second);
  std::vector<double> keyOns = a.keyOns;
  keyOns.insert(keyOns.end(), b.keyOns.begin(), b.keyOns.end());
  std::sort(keyOns.begin(), keyOns.end());
  SelectCursor selectA(a), selectB(b);
  for (const double seconds : keyOns) {
    const double fa = prescaler::kFmFactor[selectA.at(seconds)];
    const double fb = prescaler::kFmFactor[selectB.at(seconds)];
    if (fa != fb) return std::make_pair(fa, fb);
  }
  return std::nullopt;
}

// The two YM2203s play on one FM chip at one clock: the one that sounds sets it, a chip
// given no clock takes its partner's, and where both sound at different clocks the
// second is left out.
void settlePair(const VGMXSong& song, SongPlayers& players) {
  const auto first = players.parts.find(chip_ids::kYM2203);
  const auto second = players.parts.find(chip_ids::kSecondYM2203);
  const bool firstHere = first != players.parts.end(), secondHere = second != players.parts.end();
  if (!firstHere && !secondHere) return;
  const VGMXChip* firstChip = findChip(song, chip_ids::kYM2203);
  const VGMXChip* secondChip = findChip(song, chip_ids::kSecondYM2203);
  if (!firstHere || !secondHere || !first->second.fm || !second->second.fm) {
    const bool bySecond = secondHere && (!firstHere || (second->second.fm && !first->second.fm));
    players.pairFmClock = bySecond ? secondChip->clock : firstChip->clock;
    return;
  }
  uint64_t a = firstChip->clock, b = secondChip->clock;
  if (a == 0) a = b;
  if (b == 0) b = a;
  players.pairFmClock = a;
  if (a != b) {
    players.pairClash = SongPlayers::Clash{b, a};
    return;
  }
  constexpr uint8_t kUsualOnly = 1 << prescaler::kUsual;
  if ((first->second.fmSelects | second->second.fmSelects) == kUsualOnly) return;
  if (const auto factors = firstFactorClash(*firstChip, *secondChip))
    players.pairClash = SongPlayers::Clash{scaledClock(a, factors->second), scaledClock(a, factors->first)};
}

// The first clock the part would sound at that the console does not play, where the
// prescaler selects others than the usual one.
std::optional<uint64_t> prescaledClockOff(int32_t id, const VGMXChip& chip, uint8_t selects, bool fm) {
  for (uint8_t select = 0; select < prescaler::kSelects; ++select) {
    if (!(selects & (1 << select)) || select == prescaler::kUsual) continue;
    const double factor = fm ? prescaler::kFmFactor[select] : prescaler::kSsgFactor[select];
    const uint64_t base = chip.clock ? chip.clock : uint64_t(std::llround(consoleOwnClock(id)));
    for (const MemberClock& member : memberClocksOf(id, base, chip.ssgHalved))
      if ((member.member != member_clocks::kAY) == fm && !member_clocks::plays(member.member, member.hz * factor))
        return scaledClock(base, factor);
  }
  return std::nullopt;
}

}  // namespace

bool clockPlayed(int32_t id, const VGMXChip& chip) { return !chip.clockWritten && consolePlaysClock(id, chip.clock); }

bool playsOnTheAY(int32_t id, const VGMXChip& chip) {
  const ChipClocks members = memberClocksOf(id, chip.clock);
  return std::any_of(members.begin(), members.end(),
                     [](const MemberClock& member) { return member.member == member_clocks::kAY; });
}

bool playsOnTheFM(int32_t id) {
  switch (id) {
    case chip_ids::kYM2612:
    case chip_ids::kYM2203:
    case chip_ids::kSecondYM2203:
    case chip_ids::kYM2608:
    case chip_ids::kYM2610:
    case chip_ids::kYM2610B: return true;
    default: return false;
  }
}

bool SongPlayers::fmHeard(int32_t id) const {
  return fmOwner < 0 || id == fmOwner || (isYM2203(id) && isYM2203(fmOwner));
}

SongPlayers playersOf(const VGMXSong& song) {
  SongPlayers players;
  if (const VGMXChip* ym2612 = findChip(song, chip_ids::kYM2612))
    players.ym2612LeftOut = !clockPlayed(chip_ids::kYM2612, *ym2612);
  for (const auto& [id, chip] : song.chips) {
    const bool onConsole = id == chip_ids::kSN76489 || playsOnTheFM(id) || playsOnTheAY(id, chip);
    if (!onConsole || !chip.hasWrites() || !clockPlayed(id, chip)) continue;
    SoundingParts& parts = players.parts[id] = soundingParts(id, chip);
    if (!prescaler::hasPrescaler(id)) continue;
    if (const auto off = prescaledClockOff(id, chip, parts.fmSelects, true)) players.fmClockOff[id] = *off;
    if (const auto off = prescaledClockOff(id, chip, parts.ssgSelects, false)) players.ssgClockOff[id] = *off;
  }
  for (const auto& [id, parts] : players.parts) {
    if (parts.fm && playsOnTheFM(id) && !players.fmClockOff.count(id)) {
      players.fmOwner = id;
      break;
    }
  }
  if (players.fmHeard(chip_ids::kYM2203)) settlePair(song, players);
  int32_t firstWriter = -1;
  bool psgSounds = false;
  for (const auto& [id, parts] : players.parts) {
    if (id == chip_ids::kSecondYM2203 && players.pairClash) continue;
    if (!playsOnTheAY(id, song.chips.at(id))) {
      psgSounds = psgSounds || (id == chip_ids::kSN76489 && parts.psg);
      continue;
    }
    if (players.ayOwner < 0 && parts.psg && !players.ssgClockOff.count(id)) players.ayOwner = id;
    if (firstWriter < 0 && parts.psgWritten) firstWriter = id;
  }
  // Where no PSG sounds, the AY goes to the first chip that writes it, as it always did.
  if (players.ayOwner < 0 && !psgSounds) players.ayOwner = firstWriter;
  return players;
}

}  // namespace VGM
