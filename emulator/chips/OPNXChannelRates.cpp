// Key codes, phase increments (F-number, block, detune, multiple, vibrato) and the
// key-scaled envelope rates of one channel's operators.
#include "chips/OPNXChannel.h"

namespace {

// Note bits of the key code, by F-number bits 7-10 (the YM2612's published note table).
constexpr uint8_t kKeyCodeNote[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};

constexpr uint8_t kMultiple[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};

// The YM2612's published detune table, rows 4-7 negated.
constexpr int8_t kDetune[8][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -2, -3, -3, -3, -4, -4, -4, -5, -5, -6, -6, -7, -8, -8, -8, -8},
    {-1, -1, -1, -1, -2, -2, -2, -2, -2, -3, -3, -3, -4, -4, -4, -5, -5, -6, -6, -7, -8, -8, -9, -10, -11, -12, -13, -14, -16, -16, -16, -16},
    {-2, -2, -2, -2, -2, -3, -3, -3, -4, -4, -4, -5, -5, -6, -6, -7, -8, -8, -9, -10, -11, -12, -13, -14, -16, -17, -19, -20, -22, -22, -22, -22},
};

// F-number fraction selected per vibrato depth (pms) and LFO position in a quarter wave.
constexpr uint8_t kVibrato[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2},
    {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 2, 2, 2, 3, 4}, {0, 0, 2, 3, 4, 4, 5, 6},
    {0, 0, 2, 3, 4, 4, 5, 6}, {0, 0, 2, 3, 4, 4, 5, 6},
};

int32_t vibratoOffset(uint32_t f, uint8_t pms, uint8_t lfoPosition) {
  const uint32_t l = lfoPosition >> 2;
  uint32_t i = l & 7;
  if (l & 8) i = 7 - i;
  int32_t d;
  switch (kVibrato[pms][i]) {
    case 1: d = f >> 6; break;
    case 2: d = f >> 5; break;
    case 3: d = (f >> 5) + (f >> 6); break;
    case 4: d = f >> 4; break;
    case 5: d = (f >> 4) + (f >> 6); break;
    case 6: d = (f >> 4) + (f >> 5); break;
    default: d = 0; break;
  }
  if (pms == 6)
    d >>= 1;
  else if (pms != 7)
    d >>= 2;
  // The chip adds the offset in the first half of the vibrato wave and subtracts it in
  // the second.
  return (l & 0x10) ? -d : d;
}

}  // namespace

void OPNXChannel::updateRates(uint8_t lfoStep, uint8_t lfoStepPrev) {
  const int32_t model = timing ? timing->model : 4;
  for (int k = 0; k < 4; ++k) {
    OPNXOperator& op = operators[k];
    const int j = specialMode ? k : 3;
    const uint32_t f = fnum[j] & 0x7FF;
    const uint32_t b = block[j] & 7;
    const int32_t d = pms ? vibratoOffset(f, pms, k == 0 ? lfoStep : lfoStepPrev) : 0;
    op.keyCode = static_cast<uint8_t>(b * 4 + kKeyCodeNote[f >> 7]);
    const uint32_t g = static_cast<uint32_t>((static_cast<int32_t>(2 * f) + d) & 0xFFF) << b;
    const int32_t detune = kDetune[op.dt & 7][op.keyCode];
    if (model == 0) {
      op.phaseInc = static_cast<uint32_t>(
          ((static_cast<int32_t>(g >> 1) + 2 * detune) * kMultiple[op.mul & 15]) >> 1);
    } else {
      const uint32_t detuned = static_cast<uint32_t>(static_cast<int32_t>(g >> 2) + detune) & 0x1FFFF;
      op.phaseInc = (detuned * kMultiple[op.mul & 15]) & ~1u;
    }
    op.arEff = op.effectiveRate(op.ar);
    op.d1rEff = op.effectiveRate(op.d1r);
    op.d2rEff = op.effectiveRate(op.d2r);
    op.slAtt = op.sustainAttenuation();
    op.rrEff = op.effectiveReleaseRate();
  }
}
