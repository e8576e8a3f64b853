// The default profile and the built-in curves.
#include "chips/ChipProfile.h"

const int32_t kChipProfileLevels[16] = {43110, 32777, 26305, 20481, 15411, 11766, 9311, 7144,
                                        5210,  3830,  2902,  2053,  1295,  755,   399,  0};

ChipProfile::ChipProfile() : outputFilter(passThroughFilter()), name() {
  dacCurve.fill(0);
  for (int i = 0; i < kPsgLevels; ++i)
    psgLevels[static_cast<size_t>(i)] = static_cast<int16_t>((kChipProfileLevels[i % 16] + 1) >> 1);
}

namespace {

using DacCurve = std::array<int16_t, ChipProfile::kDacEntries>;

// Rises by 500 every 8 entries, with a slightly different step pattern in each half.
constexpr DacCurve makeStoredDefaultCurve() {
  constexpr int16_t kLowSteps[8] = {0, 70, 140, 210, 280, 350, 420, 420};
  constexpr int16_t kHighSteps[8] = {0, 68, 118, 175, 242, 292, 360, 428};
  DacCurve c{};
  for (int i = 0; i < 256; ++i)
    c[static_cast<size_t>(i)] = static_cast<int16_t>(-16320 + 500 * (i / 8) + kLowSteps[i % 8]);
  for (int j = 0; j < 256; ++j)
    c[static_cast<size_t>(256 + j)] = static_cast<int16_t>(500 * (j / 8) + kHighSteps[j % 8]);
  return c;
}

constexpr DacCurve makeLinearCurve() {
  DacCurve c{};
  for (int i = 0; i < ChipProfile::kDacEntries; ++i)
    c[static_cast<size_t>(i)] = static_cast<int16_t>(64 * (i - 256));
  return c;
}

// Built at compile time, so that reading them on the audio thread never waits on a
// first-use guard.
constexpr DacCurve kStoredDefaultCurve = makeStoredDefaultCurve();
constexpr DacCurve kLinearCurve = makeLinearCurve();
constexpr std::array<float, ChipProfile::kFilterValues> kPassThrough = {1.0f, 1.0f};

}  // namespace

const std::array<int16_t, ChipProfile::kDacEntries>& storedDefaultDacCurve() {
  return kStoredDefaultCurve;
}

const std::array<int16_t, ChipProfile::kDacEntries>& linearDacCurve() { return kLinearCurve; }

const std::array<float, ChipProfile::kFilterValues>& passThroughFilter() { return kPassThrough; }
