#pragma once
// OKI ADPCM decoding, as the OKIM6258 and OKIM6295 sample chips store their sounds:
// 4-bit nibbles into a 12-bit signal. The OKIM6295 plays the high nibble of each byte
// first, the OKIM6258 the low one. Any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VGM {

enum class NibbleOrder { kHighFirst, kLowFirst };

// Appends two samples per byte (the 12-bit signal times 16).
void decodeOKIADPCM(const uint8_t* bytes, size_t count, int32_t startSignal, NibbleOrder order,
                    std::vector<int16_t>& output);

}  // namespace VGM
