#include "media/SongChips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>

#include "ZVK/ShownText.h"
#include "media/ChipClocks.h"
#include "media/ChipIds.h"
#include "media/SongPlayers.h"

namespace VGM {

namespace {

std::string chipName(int32_t id, const zelvane::zvnstring& modelName, const zelvane::zvnstring& familyName) {
  std::string name = modelName.empty() ? "chip " + std::to_string(id) : modelName;
  if (chip_ids::isStream(id)) name = "DAC stream (" + familyName + ")";
  return chip_ids::isSecondChip(id) ? "second " + name : name;
}

std::string chipName(int32_t id, const VGMXChip& chip) { return chipName(id, chip.modelName, chip.familyName); }

// One mention per kind: streams of one family are named once.
void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::string joined(const std::vector<std::string>& names, const char* separator = ", ") {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

// Writes that start a unit of a chip the console plays only in part.
constexpr uint8_t kStartBit = 0x80;
// The YM2608's ADPCM-B: port 1 register 0x00, bit 7 starts it.
bool startsYM2608AdpcmB(const VGMXEvent& e) { return e.port == 1 && e.reg == 0x00 && (e.value & kStartBit); }
// The YM2610's ADPCM-B: port 0 register 0x10, bit 7 starts it.
bool startsYM2610AdpcmB(const VGMXEvent& e) { return e.port == 0 && e.reg == 0x10 && (e.value & kStartBit); }
// The YM2610's ADPCM-A: port 1 register 0x00 keys channels on by bits 0-5, bit 7 clear.
bool startsYM2610AdpcmA(const VGMXEvent& e) {
  return e.port == 1 && e.reg == 0x00 && !(e.value & kStartBit) && (e.value & 0x3F);
}

// DAC stream registers: the chip a stream feeds (see stream_targets), and the commands
// that start its sound.
constexpr uint8_t kStreamTargetRegister = 0;
bool startsStream(const VGMXEvent& e) { return e.reg == 12 || e.reg == 13 || e.reg == 15; }

// Every target a stream sounds into, once each, in the order it first does; whether it
// starts before it names any (a stream the song never aims is not left out for it).
struct StreamTargets {
  std::vector<uint8_t> named;
  bool unnamed = false;
};
StreamTargets targetsFed(const VGMXChip& stream) {
  StreamTargets targets;
  bool started[256] = {};
  uint8_t target = 0;
  bool chosen = false;
  for (const VGMXEvent& event : stream.events) {
    if (event.kind != 'W') continue;
    if (event.reg == kStreamTargetRegister) {
      target = event.value;
      chosen = true;
    } else if (startsStream(event)) {
      if (!chosen) {
        targets.unnamed = true;
      } else if (!started[target]) {
        started[target] = true;
        targets.named.push_back(target);
      }
    }
  }
  return targets;
}

bool anyWrite(const VGMXChip& chip, bool (*matches)(const VGMXEvent&)) {
  return std::any_of(chip.events.begin(), chip.events.end(),
                     [matches](const VGMXEvent& e) { return e.kind == 'W' && matches(e); });
}

// The parts of a played chip that the console leaves silent, named once each.
void addSilentUnits(int32_t id, const VGMXChip& chip, std::vector<std::string>& names) {
  if (id == chip_ids::kYM2608) {
    if (anyWrite(chip, startsYM2608AdpcmB)) addOnce(names, "YM2608 ADPCM-B");
  } else if (id == chip_ids::kYM2610 || id == chip_ids::kYM2610B) {
    const std::string model = id == chip_ids::kYM2610 ? "YM2610" : "YM2610B";
    if (anyWrite(chip, startsYM2610AdpcmA)) addOnce(names, model + " ADPCM-A");
    if (anyWrite(chip, startsYM2610AdpcmB)) addOnce(names, model + " ADPCM-B");
  }
}

// The chip types a stream's set-up names (the order of a VGM header's clocks), for a
// stream into a chip the song may not hold itself.
constexpr const char* kStreamTargetNames[] = {
    "SN76489", "YM2413",  "YM2612",  "YM2151",     "SegaPCM", "RF5C68", "YM2203",  "YM2608",  "YM2610",
    "YM3812",  "YM3526",  "Y8950",   "YMF262",     "YMF278B", "YMF271", "YMZ280B", "RF5C164", "32X PWM",
    "AY8910",  "GBDMG",   "NESAPU",  "MultiPCM",   "uPD7759", "OKIM6258", "OKIM6295", "K051649", "K054539",
    "HuC6280", "C140",    "K053260", "Pokey",      "QSound",  "SCSP",   "WSwan",   "VSU-VUE", "SAA1099",
    "ES5503",  "ES5506",  "X1-010",  "C352",       "GA20",    "MIKEY",
};

std::string streamTargetName(uint8_t target) {
  const uint8_t type = target & stream_targets::kTypeBits;
  const std::string name = type < std::size(kStreamTargetNames) ? kStreamTargetNames[type] : "chip type " + std::to_string(type);
  return (target & stream_targets::kSecondChipBit ? "second " : "") + name;
}

// A chip's clock as the file gives it: read ("3,579,545 Hz"), a whole number beyond 64
// bits, grouped as if read, or any other text quoted as written.
constexpr size_t kMostClockText = 48;
bool allDigits(const zelvane::zvnstring& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
std::string writtenClock(const zelvane::zvnstring& text) {
  if (allDigits(text) && text.size() <= kMostClockText) return clockText(std::string_view(text));
  const std::string shown = zelvane::shownText(text);
  std::string quoted(1, '"');
  quoted += zelvane::fittedMessage(shown, shown, kMostClockText);
  quoted += '"';
  return quoted;
}

// The chip types whose streams the console holds at its output as a sample chip's
// channels, besides those the reader makes of SegaPCM and OKIM6295 writes: SegaPCM,
// RF5C68, RF5C164, 32X PWM, uPD7759, OKIM6258 and OKIM6295.
bool playsSampleChip(uint8_t target) {
  if (target == stream_targets::kFromSegaPCM || target == stream_targets::kFromOKIM6295) return true;
  switch (target) {
    case 0x04: case 0x05: case 0x10: case 0x11: case 0x16: case 0x17: case 0x18: return true;
    default: return false;
  }
}

// The song's chip a stream's target stands for where the console emulates that chip,
// else -1. The console plays targets 2 and 6 into the YM2612's DAC.
int32_t emulatedTarget(const VGMXSong& song, uint8_t target) {
  switch (target) {
    case 0x02:
    case 0x06: return chip_ids::kYM2612;
    case 0x07: return chip_ids::kYM2608;
    case 0x08: return song.chips.count(chip_ids::kYM2610B) ? chip_ids::kYM2610B : chip_ids::kYM2610;
    case 0x12: return chip_ids::kAY8910;
    default: return -1;
  }
}

// The name of the song's own chip the target stands for, as the song names it ("Sega
// PSG"), else as the set-up names it.
std::string targetChipName(const VGMXSong& song, uint8_t target) {
  int32_t id = emulatedTarget(song, target);
  if (stream_targets::feedsSN76489(target))
    id = target & stream_targets::kSecondChipBit ? chip_ids::kSecondSN76489 : chip_ids::kSN76489;
  if (const auto chip = song.chips.find(id); chip != song.chips.end()) return chipName(id, chip->second);
  if (const auto unwritten = song.unwrittenChips.find(id); unwritten != song.unwrittenChips.end())
    return chipName(id, unwritten->second, "");
  return streamTargetName(target);
}

// The words a report gathers before they are joined, and the chips they name.
struct ReportWords {
  std::vector<std::string> silent, idle, offClock, unreadClock, pairClock, psgNotHeard, fmNotHeard, partsNotPlayed,
      notUnderstood;
  std::set<int32_t> named;
  void name(std::vector<std::string>& list, int32_t id, const std::string& words) {
    addOnce(list, words);
    named.insert(id);
  }
};

// A chip left out for its clock, named with it: a number beyond what 64 bits hold is a
// clock the console does not play, any other text no clock at all.
void addLeftOutForClock(int32_t id, const VGMXChip& chip, ReportWords& words) {
  if (!chip.clockWritten)
    words.name(words.offClock, id, chipName(id, chip) + " at " + clockText(chip.clock));
  else
    words.name(allDigits(*chip.clockWritten) ? words.offClock : words.unreadClock, id,
               chipName(id, chip) + " at " + writtenClock(*chip.clockWritten));
}

// What the console plays of a stream: the samples of each target that it plays, a
// sample chip's or a heard chip's. A stream goes with its chip: one into a chip that is
// not heard, or into no chip the console plays, is left out, and named with that chip
// where the chip's own words do not name it already.
void playStream(const VGMXSong& song, const SongPlayers& players, const SongChipReport& report,
                const VGMXChip& stream, ChipPlay& play, ReportWords& words) {
  const StreamTargets targets = targetsFed(stream);
  // Left out only when all it sounds into is: a stream that starts nothing keeps its
  // place, as it always did, though it plays nothing.
  play.heard = targets.unnamed || targets.named.empty();
  for (const uint8_t target : targets.named) {
    const int32_t chip = emulatedTarget(song, target);
    bool heard = false;
    if (stream_targets::feedsSN76489(target)) {
      addOnce(words.silent, targetChipName(song, target) + " DAC stream");
    } else if (stream_targets::feedsSecondChip(target)) {
      addOnce(words.silent, streamTargetName(target));
    } else if (playsSampleChip(target)) {
      heard = true;
    } else if (chip < 0) {
      addOnce(words.silent, streamTargetName(target));
    } else if (consoleHears(report, chip)) {
      heard = true;
    } else if (chip == chip_ids::kYM2612 && players.ym2612LeftOut) {
      addLeftOutForClock(chip, song.chips.at(chip), words);
    } else if (chip == chip_ids::kYM2612 && !players.parts.count(chip)) {
      // The console's own DAC, which sounds only where the song's YM2612 turns it on.
      heard = true;
    } else if (!words.named.count(chip)) {
      addOnce(words.silent, targetChipName(song, target) + " DAC stream");
    }
    play.heardTargets.set(target, heard);
    play.heard = play.heard || heard;
  }
}

// "the YM2203's SSG": how the words name the chip whose part plays on the console's one
// PSG or FM chip.
std::string ownerWords(const VGMXSong& song, int32_t owner, const char* part) {
  const VGMXChip& chip = song.chips.at(owner);
  const bool whole = owner == chip_ids::kAY8910 || owner == chip_ids::kYM2612;
  return "the " + chipName(owner, chip) + (whole ? "" : part);
}

// What the console plays of a written chip at a clock it plays.
ChipPlay playOf(const VGMXSong& song, const SongPlayers& players, int32_t id, const VGMXChip& chip,
                ReportWords& words) {
  ChipPlay play{chip.clock, chip.ssgHalved, false, false, false, chip.clock, {}};
  const SoundingParts& parts = players.parts.at(id);
  const std::string psgWords =
      players.ayOwner < 0 ? "" : " (one PSG at a time: " + ownerWords(song, players.ayOwner, "'s SSG") + " plays)";
  if (id == chip_ids::kSN76489 || id == chip_ids::kAY8910) {
    play.heard = id == chip_ids::kSN76489 ? players.ayOwner < 0 : players.ayOwner == id;
    play.ayHeard = id == chip_ids::kAY8910 && play.heard;
    if (!play.heard && parts.psg) words.name(words.psgNotHeard, id, chipName(id, chip) + psgWords);
    return play;
  }
  if (id == chip_ids::kYM2203 || id == chip_ids::kSecondYM2203) play.fmClock = players.pairFmClock;
  // A prescaler may run a part faster than the console plays it: that part is left out,
  // named with the clock it would run at.
  if (const auto off = players.fmClockOff.find(id); off != players.fmClockOff.end()) {
    words.name(words.offClock, id, chipName(id, chip) + "'s FM at " + clockText(off->second));
  } else if (players.fmHeard(id)) {
    play.fmHeard = true;
  } else if (parts.fm) {
    words.name(words.fmNotHeard, id,
               chipName(id, chip) + (id == chip_ids::kYM2612 ? "" : "'s FM") + " (one FM chip at a time: " +
                   ownerWords(song, players.fmOwner, "") + " plays)");
  }
  if (play.fmHeard && id == chip_ids::kSecondYM2203) {
    // The console's upper FM channels, where a second YM2203 plays, have no special mode.
    const std::string upper = " (the upper FM channels it plays on have none)";
    if (parts.channel3Special)
      words.name(words.partsNotPlayed, id, chipName(id, chip) + "'s channel 3 special mode" + upper);
    if (parts.csm) words.name(words.partsNotPlayed, id, chipName(id, chip) + "'s CSM" + upper);
  }
  if (const auto off = players.ssgClockOff.find(id); off != players.ssgClockOff.end()) {
    words.name(words.offClock, id, chipName(id, chip) + "'s SSG at " + clockText(off->second));
  } else if (players.ayOwner == id) {
    play.ayHeard = true;
  } else if (parts.psg) {
    words.name(words.psgNotHeard, id, chipName(id, chip) + "'s SSG" + psgWords);
  }
  play.heard = play.fmHeard || play.ayHeard;
  return play;
}

}  // namespace

bool consolePlaysChip(int32_t id) {
  switch (id) {
    case chip_ids::kSN76489:
    case chip_ids::kYM2612:
    case chip_ids::kYM2203:
    case chip_ids::kYM2608:
    case chip_ids::kYM2610:
    case chip_ids::kYM2610B:
    case chip_ids::kSecondYM2203:  // played on the console's upper FM channels
    case chip_ids::kAY8910:
      return true;
    default:
      return chip_ids::isStream(id);
  }
}

SongChipReport reportSongChips(const VGMXSong& song) {
  SongChipReport report;
  bool anyWritten = false;
  ReportWords words;
  const SongPlayers players = playersOf(song);
  for (const auto& [id, chip] : song.chips) {
    if (chip.ssgClockWritten)
      addOnce(words.notUnderstood, "ssgclock " + writtenClock(*chip.ssgClockWritten) + " of the " + chipName(id, chip));
    ChipPlay& play = report.plays[id];
    play = ChipPlay{chip.clock, chip.ssgHalved, false, false, false, chip.clock, {}};
    if (!chip.hasWrites()) {
      // A capture of a chip that is not emulated is named even when it holds no write.
      if (!consolePlaysChip(id)) addOnce(words.idle, chipName(id, chip));
      continue;
    }
    anyWritten = true;
    if (!consolePlaysChip(id)) {
      words.name(words.silent, id, chipName(id, chip));
    } else if (!clockPlayed(id, chip)) {
      addLeftOutForClock(id, chip, words);
    } else if (id == chip_ids::kSecondYM2203 && players.pairClash) {
      // The console plays both on one chip, at one clock.
      words.name(words.pairClock, id,
                 chipName(id, chip) + " at " + clockText(players.pairClash->second) +
                     " (both YM2203s play at one clock, the first one's: " + clockText(players.pairClash->first) + ")");
    } else if (chip_ids::isStream(id)) {
      playStream(song, players, report, chip, play, words);
      report.anyPlayed |= play.heard;
    } else {
      play = playOf(song, players, id, chip, words);
      report.anyPlayed |= play.heard;
      if (play.heard) addSilentUnits(id, chip, words.silent);
    }
  }
  for (const std::string& name : song.unrecordedChips) addOnce(words.silent, name);
  report.notPlayed = joined(words.silent.empty() && !anyWritten ? words.idle : words.silent);
  report.offClock = joined(words.offClock);
  report.offClockCount = words.offClock.size();
  report.unreadClock = joined(words.unreadClock);
  report.unreadClockCount = words.unreadClock.size();
  report.pairClock = joined(words.pairClock, "; ");
  report.psgNotHeard = joined(words.psgNotHeard, "; ");
  report.fmNotHeard = joined(words.fmNotHeard, "; ");
  report.partsNotPlayed = joined(words.partsNotPlayed, "; ");
  report.notUnderstood = joined(words.notUnderstood);
  return report;
}

bool consoleHears(const SongChipReport& report, int32_t id) {
  const auto play = report.plays.find(id);
  return play != report.plays.end() && play->second.heard;
}

std::string nothingToPlay(const std::string& chipNames) {
  return "Nothing to play: the file uses only " + chipNames + ", which this instrument does not emulate";
}

std::string nothingToPlay(const std::vector<std::string>& chipNames) { return nothingToPlay(joined(chipNames)); }

namespace {

std::string offClockWords(const SongChipReport& report, const char* subject) {
  return report.offClock + (report.offClockCount > 1 ? ", clocks " : ", a clock ") + subject + " does not play";
}

std::string unreadClockWords(const SongChipReport& report) {
  return report.unreadClock +
         (report.unreadClockCount > 1 ? ", clocks that are not whole numbers" : ", a clock that is not a whole number") +
         " of hertz";
}

}  // namespace

std::string nothingToPlay(const SongChipReport& report) {
  std::vector<std::string> parts;
  if (!report.notPlayed.empty()) parts.push_back(report.notPlayed + ", which this instrument does not emulate");
  if (!report.offClock.empty()) parts.push_back(offClockWords(report, parts.empty() ? "this instrument" : "it"));
  if (!report.unreadClock.empty()) parts.push_back(unreadClockWords(report));
  return "Nothing to play: the file uses only " + joined(parts, ", and ");
}

std::string cutShortNotice(double seconds) {
  char figure[32];
  snprintf(figure, sizeof figure, "%.1f", seconds);
  return std::string("The file is cut short: its data ends ") + figure +
         " seconds into the song; what it holds is played";
}

std::string cutShortBeforeMusic() { return "The file is cut short: its data ends before any of its music"; }

std::string noTimeOfMusic() { return "The file holds no music: it ends before any time of the song has passed"; }

std::string songNotice(const VGMXSong& song, const SongChipReport& report) {
  std::string notice;
  if (song.cutAtSeconds >= 0.0) notice = cutShortNotice(song.cutAtSeconds);
  std::vector<std::string> kinds;
  if (!report.notPlayed.empty()) kinds.push_back(report.notPlayed + " (not emulated)");
  if (!report.offClock.empty())
    kinds.push_back(report.offClock + (report.offClockCount > 1 ? " (clocks" : " (a clock") +
                    " this instrument does not play)");
  if (!report.unreadClock.empty())
    kinds.push_back(report.unreadClock + (report.unreadClockCount > 1 ? " (clocks that are not whole numbers"
                                                                       : " (a clock that is not a whole number") +
                    " of hertz)");
  if (!report.pairClock.empty()) kinds.push_back(report.pairClock);
  if (!report.psgNotHeard.empty()) kinds.push_back(report.psgNotHeard);
  if (!report.fmNotHeard.empty()) kinds.push_back(report.fmNotHeard);
  if (!report.partsNotPlayed.empty()) kinds.push_back(report.partsNotPlayed);
  if (!kinds.empty()) {
    notice += (notice.empty() ? "" : ". ") + std::string("Not played: ");
    for (size_t i = 0; i < kinds.size(); ++i) notice += (i ? "; " : "") + kinds[i];
  }
  // What the file says that is not understood changes nothing, but is said.
  if (!report.notUnderstood.empty())
    notice += (notice.empty() ? "" : ". ") + std::string("Not understood: ") + report.notUnderstood +
              " (the SSG keeps its usual clock)";
  return notice;
}

}  // namespace VGM
