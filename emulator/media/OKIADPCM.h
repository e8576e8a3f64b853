#pragma once
// OKI ADPCM decoding, as the OKIM6258 and OKIM6295 sample chips store their sounds:
// 4-bit nibbles, high nibble of each byte first, into a 12-bit signal. Any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VGM {

// Appends two samples per byte (the 12-bit signal times 16).
void decodeOKIADPCM(const uint8_t* bytes, size_t count, int32_t startSignal,
                    std::vector<int16_t>& output);

}  // namespace VGM
