// ADPCM-A decoding: 12-bit signal, OKI-style step table.
#include "chips/OPNXAdpcm.h"

namespace {

// The 49-entry step table of the Dialogic (OKI) ADPCM format.
constexpr int32_t kStepSizes[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,   50,   55,   60,   66,   73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230,  253,  279,  307,  337,  371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Magnitudes 0-3 step the table index down by one; 4-7 step it up by 2, 5, 7 or 9.
constexpr int32_t kStepAdjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
constexpr int32_t kLevelFactor[8] = {15, 14, 13, 12, 11, 10, 9, 8};

}  // namespace

void OPNXAdpcmChannel::startA() {
  if (!memory) return;
  signal = 0;
  step = 0;
  // startAddress counts 256-byte blocks, so block 2 starts at byte 512.
  address = static_cast<uint64_t>(startAddress) * 256;
  nibblePending = 0;
  endReached = 0;
  playing = 1;
}

int32_t OPNXAdpcmChannel::outputA() const {
  if (!playing || attenuation >= 63) return 0;
  // Attenuation 10 picks factor 13 and a shift of 4, so a signal of 100 gives (1300 >> 4) * 4 =
  // 324.
  return ((kLevelFactor[attenuation & 7] * signal) >> (attenuation / 8 + 3)) * 4;
}

void OPNXAdpcmChannel::advanceA() {
  if (!playing) return;
  int32_t nibble;
  if (!nibblePending) {
    // Playback stops when the address reaches endAddress * 256 + 255, before that byte is decoded.
    if ((address & 0xFFFFF) == static_cast<uint64_t>(endAddress) * 256 + 255) {
      playing = 0;
      endReached = 1;
      return;
    }
    const uint64_t at = address & memoryMask;
    lastByte = at < memoryLength ? memory[at] : 0;
    nibble = static_cast<int32_t>(lastByte >> 4);
    nibblePending = 1;
    address = (address + 1) & 0xFFFFF;
  } else {
    nibble = static_cast<int32_t>(lastByte & 15);
    nibblePending = 0;
  }
  // The difference is step * (2 * magnitude + 1) / 8: nibble 5 at index 0 gives 16 * 11 >> 3 = 22.
  const int32_t d = (kStepSizes[step] * (2 * (nibble & 7) + 1)) >> 3;
  signal = (nibble & 8) ? signal - d : signal + d;
  // For example, 2047 + 22 = 2069 wraps to -2027.
  signal = ((signal & 0xFFF) ^ 0x800) - 0x800;  // wrap to signed 12 bits
  step += kStepAdjust[nibble & 7];
  if (step < 0) step = 0;
  if (step > 48) step = 48;
}
