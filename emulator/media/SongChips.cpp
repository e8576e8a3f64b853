#include "media/SongChips.h"

#include <algorithm>
#include <vector>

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
  std::vector<std::string> silent;
  for (const auto& [id, chip] : song.chips) {
    if (!chip.hasWrites()) continue;
    report.anyWritten = true;
    if (consolePlaysChip(id)) {
      report.anyPlayed = true;
      continue;
    }
    // One mention per kind: streams of one family are named once.
    const std::string name = chipName(id, chip);
    if (std::find(silent.begin(), silent.end(), name) == silent.end()) silent.push_back(name);
  }
  for (const std::string& name : silent) report.notPlayed += (report.notPlayed.empty() ? "" : ", ") + name;
  return report;
}

}  // namespace VGM
