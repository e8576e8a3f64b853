#pragma once
// One chip profile: the analogue character of one console model (the FM DAC's transfer
// curve, a stereo output filter, PSG volume levels balanced against that DAC, a name),
// and the fixed curves and blocks that stand in when no profile applies.
#include <array>
#include <cstdint>
#include <vector>

#include "ZVK/zvnstring.h"

struct ChipProfile {
  static constexpr int kDacEntries = 512;
  static constexpr int kFilterValues = 32;  // 16 taps, each a (left, right) pair
  static constexpr int kPsgLevelRows = 4;
  static constexpr int kPsgLevels = 16 * kPsgLevelRows;

  // The default profile: silent DAC curve, pass-through filter, the default PSG levels.
  ChipProfile();

  std::array<int16_t, kDacEntries> dacCurve;
  std::array<float, kFilterValues> outputFilter;
  std::array<int16_t, kPsgLevels> psgLevels;  // attenuation 0 (loudest) to 15 (silent), per row
  zelvane::zvnstring name;
};

// The bank is owned by one console; the others read it through a pointer.
using ChipProfileBank = std::vector<ChipProfile>;

// The reference PSG levels that profiles are scaled from (attenuation 0 to 15).
extern const int32_t kChipProfileLevels[16];

// The curve that a console's own single profile starts with.
const std::array<int16_t, ChipProfile::kDacEntries>& storedDefaultDacCurve();
// The curve used when the console's DAC mode is not the profile's: 64 x (i - 256).
const std::array<int16_t, ChipProfile::kDacEntries>& linearDacCurve();
// Filter taps {1, 1, 0, ...}: the output unchanged. The three tables are constant and
// may be read from any thread.
const std::array<float, ChipProfile::kFilterValues>& passThroughFilter();
