#pragma once
// The ADPCM decoders of the OPNB family (six ADPCM-A channels and one ADPCM-B channel).
// Only the YM2610 models wire their registers; on the YM2608 and YM2612 they never start.
#include <cstdint>

inline constexpr int kAdpcmAChannels = 6;
inline constexpr int kAdpcmBChannel = 6;

struct OPNXAdpcmChannel {
  uint8_t playing = 0;
  uint8_t finished = 0;
  uint8_t repeat = 0;
  uint8_t endReached = 0;
  int32_t heldOutput = 0;
  int32_t holdCount = 0;
  uint8_t isAdpcmA = 0;
  uint8_t pan = 0;  // bit 1 left, bit 0 right
  uint16_t startAddress = 0;  // units of 256 bytes
  uint16_t endAddress = 0xFFFF;
  uint8_t volume = 0;
  uint8_t attenuation = 191;  // ADPCM-A, 0.75 dB steps; 63 or more is silent
  uint16_t deltaN = 0;
  int32_t signal = 0;
  int32_t step = 0;
  int32_t current = 0;
  int32_t previous = 0;
  int32_t slope = 0;
  uint16_t phase = 0;
  const uint8_t* memory = nullptr;  // the caller's sample memory, not owned
  uint64_t memoryLength = 0;
  uint64_t memoryMask = 0;
  uint8_t nibblePending = 0;
  uint64_t lastByte = 0;
  uint64_t address = 0;

  bool operator==(const OPNXAdpcmChannel&) const = default;

  // ADPCM-A: starts from startAddress when sample memory is present.
  void startA();
  // ADPCM-A: the current output (0 while stopped or at 63 dB and more).
  int32_t outputA() const;
  // ADPCM-A: adds nothing to either side until a level or pan write.
  bool inaudible() const { return isAdpcmA && ((pan & 3) == 0 || attenuation >= 63); }
  // ADPCM-A: decodes the next nibble, high nibble of each byte first.
  void advanceA();
  // ADPCM-A: attenuation from the rhythm-style total level and this channel's volume.
  void setAttenuationA(uint8_t totalLevel) {
    attenuation = static_cast<uint8_t>(94 - totalLevel - volume);
  }
};
