#pragma once
// The clocks at which the console's members play a music file's chip as that chip
// sounds, at every clock preset. A member's tick (an FM sample, a PSG or AY tone step)
// may last no less than the console's render can hold at the slowest preset: an FM
// sample half a group, a PSG or AY step one internal sample. A YM2612 must also be fast
// enough that the pattern its channels take turns in (one round per sample, clock / 144)
// stays above the band a listener hears. All pure: any thread.
#include <algorithm>
#include <cstdint>

namespace member_clocks {

// The members a music file's chip clocks, in the order of the console's clock
// parameters.
enum Member : int { kFm = 0, kOpna = 1, kPsg = 2, kAY = 3 };
constexpr int kMembers = 4;

// Internal samples per second of the clock presets: NTSC, PAL and an overclocked master
// divided by 48, and the preset whose FM groups are 9 internal samples long.
inline constexpr double kPresetRates[] = {53693175.0 / 48, 53203424.0 / 48, 56000000.0 / 48, 7987200.0 / 16};
constexpr uint64_t kNineSlotPreset = 3;
constexpr uint64_t groupOf(uint64_t preset) { return preset == kNineSlotPreset ? 9 : 21; }

// Clock cycles per tick: an FM sample, a PSG tone step, an AY tone step.
constexpr double kDividers[kMembers] = {144.0, 144.0, 16.0, 8.0};

// The shortest tick a member may have at a preset, in internal samples.
constexpr double shortestTick(Member member, uint64_t preset) {
  return member == kFm || member == kOpna ? double(groupOf(preset)) / 2.0 : 1.0;
}

// The fastest clock a member plays at every preset, in Hz.
constexpr double highestClock(Member member) {
  double highest = kDividers[member] * kPresetRates[0] / shortestTick(member, 0);
  for (uint64_t preset = 1; preset < std::size(kPresetRates); ++preset)
    highest = std::min(highest, kDividers[member] * kPresetRates[preset] / shortestTick(member, preset));
  return highest;
}

// The slowest: a YM2612's round of channels at 20 kHz; the others hold each tick for
// its time at any clock.
constexpr double kLowestYM2612Clock = 144.0 * 20000.0;
constexpr double lowestClock(Member member) { return member == kFm ? kLowestYM2612Clock : 0.0; }

// Whether the member plays the chip at hz; 0 (no clock given) is the console's own.
constexpr bool plays(Member member, double hz) {
  return hz == 0.0 || (hz >= lowestClock(member) && hz <= highestClock(member));
}

}  // namespace member_clocks
