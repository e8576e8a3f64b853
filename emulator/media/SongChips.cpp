#include "media/SongChips.h"

#include <algorithm>
#include <cstdio>

#include "media/ChipClocks.h"

namespace VGM {

namespace {

// The identifiers the second chip of a pair takes in a song.
bool isSecondChip(int32_t id) { return id == 1 || (id >= 16 && id <= 27) || id == 32 || id == 45; }

constexpr int32_t kSecondYM2203 = 19;  // played on the console's upper FM channels

std::string chipName(int32_t id, const VGMXChip& chip) {
  std::string name = chip.modelName.empty() ? "chip " + std::to_string(id) : chip.modelName;
  if (id >= VGMX::kFirstStreamChip) name = "DAC stream (" + chip.familyName + ")";
  return isSecondChip(id) ? "second " + name : name;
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

constexpr int32_t kYM2608 = 8;
constexpr int32_t kYM2610 = 9;
constexpr int32_t kYM2610B = 10;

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

// DAC stream registers: the chip a stream feeds (its VGM chip type; bit 7 the second
// chip), and the commands that start its sound.
constexpr uint8_t kStreamChipRegister = 0;
constexpr uint8_t kChipTypeBits = 0x7F;
constexpr uint8_t kSN76489StreamChip = 0x00;
bool startsStream(const VGMXEvent& e) { return e.reg == 12 || e.reg == 13 || e.reg == 15; }

constexpr uint8_t kYM2612StreamChip = 0x02;
constexpr int32_t kYM2612 = 5;

// Whether a stream sounds into the chip of a stream chip type.
bool feeds(const VGMXChip& stream, uint8_t streamChip) {
  bool toChip = false;
  for (const VGMXEvent& event : stream.events) {
    if (event.kind != 'W') continue;
    if (event.reg == kStreamChipRegister)
      toChip = (event.value & kChipTypeBits) == streamChip;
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
  if (id == kYM2608) {
    if (anyWrite(chip, startsYM2608AdpcmB)) addOnce(names, "YM2608 ADPCM-B");
  } else if (id == kYM2610 || id == kYM2610B) {
    const std::string model = id == kYM2610 ? "YM2610" : "YM2610B";
    if (anyWrite(chip, startsYM2610AdpcmA)) addOnce(names, model + " ADPCM-A");
    if (anyWrite(chip, startsYM2610AdpcmB)) addOnce(names, model + " ADPCM-B");
  } else if (id >= VGMX::kFirstStreamChip && feeds(chip, kSN76489StreamChip)) {
    addOnce(names, "SN76489 DAC stream");
  }
}

}  // namespace

bool consolePlaysChip(int32_t id) {
  switch (id) {
    case 0:   // SN76489
    case 5:   // YM2612
    case 7:   // YM2203
    case 8:   // YM2608
    case 9:   // YM2610
    case 10:  // YM2610B
    case kSecondYM2203:
    case 31:  // AY-3-8910
      return true;
    default:
      return id >= VGMX::kFirstStreamChip && id < VGMX::kFirstStreamChip + VGMX::kStreamCount;
  }
}

SongChipReport reportSongChips(const VGMXSong& song) {
  SongChipReport report;
  bool anyWritten = false;
  std::vector<std::string> silent, idle, offClock;
  // The console leaves a chip out whole at a clock it cannot play, its DAC too.
  const auto ym2612 = song.chips.find(kYM2612);
  const bool ym2612LeftOut = ym2612 != song.chips.end() && !consolePlaysClock(kYM2612, ym2612->second.clock);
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
    } else if (id >= VGMX::kFirstStreamChip && ym2612LeftOut && feeds(chip, kYM2612StreamChip)) {
      addOnce(offClock, chipName(kYM2612, ym2612->second) + " at " + clockText(ym2612->second.clock));
    } else {
      report.anyPlayed = true;
      addSilentUnits(id, chip, silent);
    }
  }
  for (const std::string& name : song.unrecordedChips) addOnce(silent, name);
  report.notPlayed = joined(silent.empty() && !anyWritten ? idle : silent);
  report.offClock = joined(offClock);
  report.offClockCount = offClock.size();
  return report;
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
  if (report.notPlayed.empty() && report.offClock.empty()) return notice;
  notice += (notice.empty() ? "" : ". ") + std::string("Not played: ");
  if (!report.notPlayed.empty()) notice += report.notPlayed + " (not emulated)";
  if (!report.notPlayed.empty() && !report.offClock.empty()) notice += "; ";
  if (!report.offClock.empty())
    notice += report.offClock + (report.offClockCount > 1 ? " (clocks" : " (a clock") +
              " this instrument does not play)";
  return notice;
}

}  // namespace VGM
