// Builds the operator tables from their formulas in double precision.
#include "chips/OPNXTables.h"

#include <cmath>
#include <mutex>

namespace {

// The tables live here, are written only by computeTables under the once flag, and are read
// everywhere else through g_operatorTables.
OPNXOperatorTables tables;
std::once_flag tablesBuilt;

// Rounds half up, so an exact .5 always goes to the larger integer.
uint32_t nearest(double x) { return static_cast<uint32_t>(std::floor(x + 0.5)); }

double log2Of(double x) { return std::log(x) / std::log(2.0); }

void computeTables() {
  const double pi = 3.14159265358979323846;
  // The exponent table is stored reversed, so entry 0 is the largest value. For d = 255 the
  // formula gives (2^(255/256) - 1) x 1024 ≈ 1018.5, which rounds to 1018 at entry 0, and d = 0
  // gives 0 at entry 255. operatorOutput at zero attenuation then yields 4 x 1018 + 4096 = 8168.
  for (int d = 0; d < 256; ++d)
    tables.exp256[255 - d] = nearest((std::pow(2.0, d / 256.0) - 1.0) * 1024.0);
  // Each entry is -log2 of the sine at the middle of step i in 1/256 octave units. It falls from
  // about 2137 at i = 0 (sine ≈ 0.00307) to 0 at i = 255, where the sine is within 1e-5 of 1.
  for (int i = 0; i < 256; ++i) {
    // The first sine is given exactly so that every build agrees on entry 0.
    const double s = i == 0 ? 0.003067956762965976 : std::sin((i + 0.5) * pi / 512.0);
    tables.logSin256[i] = nearest(-log2Of(s) * 256.0);
  }
  // Comes after logSin256 because waveEntry reads that table.
  for (uint32_t w = 0; w < 16; ++w)
    for (uint32_t m = 0; m < 1024; ++m) tables.waveTable16[w][m] = waveEntry(w, m);
}

}  // namespace

// Must not be read before buildOperatorTables has run, since the entries are all zero until then.
const OPNXOperatorTables& g_operatorTables = tables;

void buildOperatorTables() { std::call_once(tablesBuilt, computeTables); }

// Bits 8-9 of step select the quarter of the wave and bits 0-7 the position d in it. falling
// mirrors rising across the quarter. doubled runs through a whole half sine in one quarter, for
// example d = 200 reads logSin[511 - 400] = logSin[111].
uint16_t waveEntry(uint32_t waveform, uint32_t step) {
  constexpr uint32_t kNegative = 0x8000;
  constexpr uint32_t kSilence = 3072;
  const uint32_t quadrant = (step >> 8) & 3;
  const uint32_t d = step & 255;
  const uint32_t* logSin = tables.logSin256;
  const uint32_t rising = logSin[d];
  const uint32_t falling = logSin[255 - d];
  const uint32_t doubled = d < 128 ? logSin[2 * d] : logSin[511 - 2 * d];
  uint32_t e = kSilence;
  // Waveform numbers 12-255 match no case and give kSilence at every step.
  switch (waveform & 0xFF) {
    case 0: {
      const uint32_t q[4] = {rising, falling, rising | kNegative, falling | kNegative};
      e = q[quadrant];
      break;
    }
    case 1: {
      const uint32_t q[4] = {rising, falling, kSilence, kSilence};
      e = q[quadrant];
      break;
    }
    case 2: {
      const uint32_t q[4] = {rising, falling, rising, falling};
      e = q[quadrant];
      break;
    }
    case 3: {
      const uint32_t q[4] = {rising, kSilence, rising, kSilence};
      e = q[quadrant];
      break;
    }
    case 4: {
      const uint32_t q[4] = {doubled, doubled | kNegative, kSilence, kSilence};
      e = q[quadrant];
      break;
    }
    case 5: {
      const uint32_t q[4] = {doubled, doubled, kSilence, kSilence};
      e = q[quadrant];
      break;
    }
    case 6: {
      const uint32_t q[4] = {0, 0, kNegative, kNegative};
      e = q[quadrant];
      break;
    }
    // Here the attenuation is a straight line in d rather than a log-sine, with 2048 added in the
    // second and third quarters.
    case 7: {
      const uint32_t q[4] = {8 * d, 8 * d + 2048, (8 * (255 - d) + 2048) | kNegative,
                             (8 * (255 - d)) | kNegative};
      e = q[quadrant];
      break;
    }
    // Doubling a log attenuation squares the linear magnitude, so these waveforms are the sine's
    // shapes squared.
    case 8: {
      const uint32_t q[4] = {2 * rising, 2 * falling, (2 * rising) | kNegative,
                             (2 * falling) | kNegative};
      e = q[quadrant];
      break;
    }
    case 9: {
      const uint32_t q[4] = {2 * rising, 2 * falling, kSilence, kSilence};
      e = q[quadrant];
      break;
    }
    case 10: {
      const uint32_t q[4] = {2 * doubled, (2 * doubled) | kNegative, kSilence, kSilence};
      e = q[quadrant];
      break;
    }
    case 11: {
      const uint32_t q[4] = {2 * doubled, 2 * doubled, kSilence, kSilence};
      e = q[quadrant];
      break;
    }
    default:
      break;
  }
  return static_cast<uint16_t>(e);
}
