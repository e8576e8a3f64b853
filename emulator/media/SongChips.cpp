#include "media/SongChips.h"

#include <algorithm>
#include <cstdio>

#include "media/ChipClocks.h"
#include "media/ChipIds.h"

namespace VGM {

namespace {

std::string chipName(int32_t id, const VGMXChip& chip) {
  std::string name = chip.modelName.empty() ? "chip " + std::to_string(id) : chip.modelName;
  if (chip_ids::isStream(id)) name = "DAC stream (" + chip.familyName + ")";
  return chip_ids::isSecondChip(id) ? "second " + name : name;
}

// One mention per kind: streams of one family are named once.
void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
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

bool intoAnyButSN76489(uint8_t target) { return !stream_targets::feedsSN76489(target); }

// Whether a stream sounds into a target that matches.
template <class Into>
bool feeds(const VGMXChip& stream, Into into) {
  bool toChip = false;
  for (const VGMXEvent& event : stream.events) {
    if (event.kind != 'W') continue;
    if (event.reg == kStreamTargetRegister)
      toChip = into(event.value);
    else if (toChip && startsStream(event))
      return true;
  }
  return false;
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
  } else if (chip_ids::isStream(id) && feeds(chip, stream_targets::feedsSN76489)) {
    addOnce(names, "SN76489 DAC stream");
  }
}

// Whether anything of a played chip sounds: a stream that starts only into the SN76489
// does not.
bool sounds(int32_t id, const VGMXChip& chip) {
  return !chip_ids::isStream(id) || !feeds(chip, stream_targets::feedsSN76489) || feeds(chip, intoAnyButSN76489);
}

// Whether the console plays a part of the chip on its AY, and so hears it in place of
// the SN76489: the console plays one PSG at a time.
bool playsOnTheAY(int32_t id, const VGMXChip& chip) {
  const ChipClocks members = memberClocksOf(id, chip.clock);
  return std::any_of(members.begin(), members.end(),
                     [](const MemberClock& member) { return member.member == member_clocks::kAY; });
}

// "the AY8910", "the YM2203's SSG": the first chip of the song that the console plays on
// its AY, at a clock it plays; empty when there is none.
std::string takesTheAY(const VGMXSong& song) {
  for (const auto& [id, chip] : song.chips) {
    if (!playsOnTheAY(id, chip) || !consolePlaysClock(id, chip.clock)) continue;
    return id == chip_ids::kAY8910 ? "the " + chipName(id, chip) : "the " + chipName(id, chip) + "'s SSG";
  }
  return {};
}

// The console leaves a chip out whole at a clock it cannot play, its DAC too.
bool leavesOutYM2612(const VGMXSong& song) {
  const auto ym2612 = song.chips.find(chip_ids::kYM2612);
  return ym2612 != song.chips.end() && !consolePlaysClock(ym2612->first, ym2612->second.clock);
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
  std::vector<std::string> silent, idle, offClock;
  const auto ym2612 = song.chips.find(chip_ids::kYM2612);
  const bool ym2612LeftOut = leavesOutYM2612(song);
  const std::string ayPlayer = takesTheAY(song);
  for (const auto& [id, chip] : song.chips) {
    if (!chip.hasWrites()) {
      // A capture of a chip that is not emulated is named even when it holds no write.
      if (!consolePlaysChip(id)) addOnce(idle, chipName(id, chip));
      continue;
    }
    anyWritten = true;
    if (!consolePlaysChip(id)) {
      addOnce(silent, chipName(id, chip));
    } else if (!consolePlaysClock(id, chip.clock)) {
      addOnce(offClock, chipName(id, chip) + " at " + clockText(chip.clock));
    } else if (chip_ids::isStream(id) && ym2612LeftOut && feeds(chip, stream_targets::feedsYM2612Dac)) {
      addOnce(offClock, chipName(ym2612->first, ym2612->second) + " at " + clockText(ym2612->second.clock));
    } else {
      report.anyPlayed |= sounds(id, chip);
      addSilentUnits(id, chip, silent);
      if (id == chip_ids::kSN76489 && !ayPlayer.empty())
        report.psgNotHeard = chipName(id, chip) + " (one PSG at a time: " + ayPlayer + " plays)";
    }
  }
  for (const std::string& name : song.unrecordedChips) addOnce(silent, name);
  report.notPlayed = joined(silent.empty() && !anyWritten ? idle : silent);
  report.offClock = joined(offClock);
  report.offClockCount = offClock.size();
  return report;
}

bool consoleHears(const VGMXSong& song, int32_t id, const VGMXChip& chip) {
  if (!consolePlaysChip(id) || !consolePlaysClock(id, chip.clock)) return false;
  if (id == chip_ids::kSN76489) return takesTheAY(song).empty();
  if (!chip_ids::isStream(id)) return true;
  // As sounds() has it: a stream is silent when it starts only into what is not played.
  const bool ym2612LeftOut = leavesOutYM2612(song);
  const auto silentInto = [ym2612LeftOut](uint8_t target) {
    return stream_targets::feedsSN76489(target) || (ym2612LeftOut && stream_targets::feedsYM2612Dac(target));
  };
  return !feeds(chip, silentInto) || feeds(chip, [&silentInto](uint8_t target) { return !silentInto(target); });
}

std::string nothingToPlay(const std::string& chipNames) {
  return "Nothing to play: the file uses only " + chipNames + ", which this instrument does not emulate";
}

std::string nothingToPlay(const std::vector<std::string>& chipNames) { return nothingToPlay(joined(chipNames)); }

namespace {

std::string offClockWords(const SongChipReport& report, const char* subject) {
  return report.offClock + (report.offClockCount > 1 ? ", clocks " : ", a clock ") + subject + " does not play";
}

}  // namespace

std::string nothingToPlay(const SongChipReport& report) {
  if (report.offClock.empty()) return nothingToPlay(report.notPlayed);
  if (report.notPlayed.empty())
    return "Nothing to play: the file uses only " + offClockWords(report, "this instrument");
  return nothingToPlay(report.notPlayed) + ", and " + offClockWords(report, "it");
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
  if (!report.psgNotHeard.empty()) kinds.push_back(report.psgNotHeard);
  if (kinds.empty()) return notice;
  notice += (notice.empty() ? "" : ". ") + std::string("Not played: ");
  for (size_t i = 0; i < kinds.size(); ++i) notice += (i ? "; " : "") + kinds[i];
  return notice;
}

}  // namespace VGM
