#pragma once
// The identifiers of a song's chips: the keys of its chip map, as every reader gives them
// and the player, the report of what plays and the media console take them. The second
// chip of a pair has an identifier of its own. Also the chip types that a DAC stream's
// set-up names as the chip it feeds. All pure: any thread.
#include <cstdint>

namespace chip_ids {

constexpr int32_t kSN76489 = 0;
constexpr int32_t kSecondSN76489 = 1;
constexpr int32_t kYM2413 = 4;
constexpr int32_t kYM2612 = 5;
constexpr int32_t kYM2151 = 6;
constexpr int32_t kYM2203 = 7;
constexpr int32_t kYM2608 = 8;
constexpr int32_t kYM2610 = 9;
constexpr int32_t kYM2610B = 10;
constexpr int32_t kYM3812 = 11;
constexpr int32_t kYM3526 = 12;
constexpr int32_t kY8950 = 13;
constexpr int32_t kYMZ280B = 14;
constexpr int32_t kYMF262 = 15;
// The second of each chip from kYM2413 to kYMF262 is this far above it.
constexpr int32_t kSecondOfFmPair = 12;
constexpr int32_t kSecondYM2413 = kYM2413 + kSecondOfFmPair;
constexpr int32_t kSecondYM2612 = kYM2612 + kSecondOfFmPair;
constexpr int32_t kSecondYM2151 = kYM2151 + kSecondOfFmPair;
constexpr int32_t kSecondYM2203 = kYM2203 + kSecondOfFmPair;
constexpr int32_t kSecondYM2608 = kYM2608 + kSecondOfFmPair;
constexpr int32_t kSecondYM2610 = kYM2610 + kSecondOfFmPair;
constexpr int32_t kSecondYM2610B = kYM2610B + kSecondOfFmPair;
constexpr int32_t kSecondYM3812 = kYM3812 + kSecondOfFmPair;
constexpr int32_t kSecondYM3526 = kYM3526 + kSecondOfFmPair;
constexpr int32_t kSecondY8950 = kY8950 + kSecondOfFmPair;
constexpr int32_t kSecondYMZ280B = kYMZ280B + kSecondOfFmPair;
constexpr int32_t kSecondYMF262 = kYMF262 + kSecondOfFmPair;
constexpr int32_t kYMF278B = 28;
constexpr int32_t kYMF271 = 29;
constexpr int32_t kYM2420 = 30;
constexpr int32_t kAY8910 = 31;  // and its kin: YM2149, AY8930, ...
constexpr int32_t kSecondAY8910 = 32;
constexpr int32_t kLastAY8910 = 35;  // a VGMX file may name up to five
constexpr int32_t kPokey = 36;
constexpr int32_t kTIA = 38;
constexpr int32_t kMikey = 39;
constexpr int32_t kAMY = 40;
constexpr int32_t kFDS = 41;
constexpr int32_t kNESAPU = 44;
constexpr int32_t kSecondNESAPU = 45;
constexpr int32_t kGameBoy = 48;
constexpr int32_t kWonderSwan = 51;
constexpr int32_t kVSU = 52;
constexpr int32_t kSAA1099 = 53;
constexpr int32_t kES5503 = 54;
constexpr int32_t kES5506 = 55;
constexpr int32_t kX1010 = 56;
constexpr int32_t kC352 = 57;
constexpr int32_t kGA20 = 58;
constexpr int32_t kSCC = 59;
constexpr int32_t kYM7129 = 60;
constexpr int32_t kD1771C = 61;
constexpr int32_t kSDSP = 62;
constexpr int32_t kTMS51XX = 64;
constexpr int32_t kTMS5200 = 65;
constexpr int32_t kAY8930 = 68;
constexpr int32_t kYM2164 = 69;
constexpr int32_t kYM2414B = 70;
constexpr int32_t kOPSEGS = 71;
constexpr int32_t kPSSJ = 72;
constexpr int32_t kSID = 77;
constexpr int32_t kCEM3394 = 81;
constexpr int32_t kCEM3396 = 82;
constexpr int32_t kL431C = 83;
// DAC streams 0-15.
constexpr int32_t kFirstStream = 84;
constexpr int kStreamCount = 16;
constexpr int32_t kLastStream = kFirstStream + kStreamCount - 1;

// Not a chip: a name no list knows, and every chip of a song at once.
constexpr int32_t kUnknownChip = 100;
constexpr int32_t kEveryChip = 101;
constexpr int32_t kCIA = 102;

constexpr bool isStream(int32_t id) { return id >= kFirstStream && id <= kLastStream; }

// Whether the identifier is that of the second chip of a pair.
constexpr bool isSecondChip(int32_t id) {
  return id == kSecondSN76489 || (id >= kSecondYM2413 && id <= kSecondYMF262) || id == kSecondAY8910 ||
         id == kSecondNESAPU;
}

}  // namespace chip_ids

// The chip a DAC stream feeds, as its set-up names it (register 0 of the stream): a chip
// type byte, bit 7 for the second chip of a pair.
namespace stream_targets {

constexpr uint8_t kTypeBits = 0x7F;
constexpr uint8_t kSecondChipBit = 0x80;
// Streams the reader makes of a sample chip's own writes name these, not a chip type.
constexpr uint8_t kFromSegaPCM = 0xC0;
constexpr uint8_t kFromOKIM6295 = 0xB8;

// The targets the media console plays into the YM2612's DAC; any other but the SN76489's
// and a second chip's is a sample chip's channel, whose samples the console holds at its
// output.
constexpr bool feedsYM2612Dac(uint8_t target) { return target == 0x02 || target == 0x06; }
// The SN76489 of either chip of a pair, which takes no samples.
constexpr bool feedsSN76489(uint8_t target) { return (target & kTypeBits) == 0x00; }
// The second chip of a pair, which the console does not play, whatever its type.
constexpr bool feedsSecondChip(uint8_t target) {
  return (target & kSecondChipBit) != 0 && target != kFromSegaPCM && target != kFromOKIM6295;
}

}  // namespace stream_targets
