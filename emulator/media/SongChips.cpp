#include "media/SongChips.h"

#include <algorithm>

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
  std::vector<std::string> silent, idle;
  for (const auto& [id, chip] : song.chips) {
    if (!chip.hasWrites()) {
      // A capture of a chip that is not emulated is named even when it holds no write.
      if (!consolePlaysChip(id)) addOnce(idle, chipName(id, chip));
      continue;
    }
    anyWritten = true;
    if (consolePlaysChip(id))
      report.anyPlayed = true;
    else
      addOnce(silent, chipName(id, chip));
  }
  for (const std::string& name : song.unrecordedChips) addOnce(silent, name);
  report.notPlayed = joined(silent.empty() && !anyWritten ? idle : silent);
  return report;
}

std::string nothingToPlay(const std::string& chipNames) {
  return "Nothing to play: the file uses only " + chipNames + ", which this instrument does not emulate";
}

std::string nothingToPlay(const std::vector<std::string>& chipNames) { return nothingToPlay(joined(chipNames)); }

}  // namespace VGM
