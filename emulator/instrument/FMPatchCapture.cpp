// The instrument a channel plays, read back from its registers. Music files often play
// their carriers quietly and set the loudness elsewhere, so the carriers are raised
// together until their summed amplitude estimate reaches about full scale.
#include <algorithm>

#include "instrument/FMPatch.h"
#include "instrument/FMPatchConversions.h"

using fmpatch::inverted;

namespace {

// How many level steps the carriers can rise together: their summed linear amplitude
// (4096 for one carrier at full level) is doubled, 8 steps a time, up to 2048-4095,
// then fine-tuned by the leading bits; never past the loudest carrier's level 127.
int32_t carrierBoost(int32_t amplitudeSum, int32_t loudestLevel) {
  if (amplitudeSum > 4095) return 0;
  int32_t e = std::max(amplitudeSum, 1);
  int32_t k = 0;
  while (e <= 2047) {
    e *= 2;
    k += 8;
  }
  return std::min(k - (e >> 8) + 16, 127 - loudestLevel);
}

}  // namespace

void FMPatch::fromRegisters(std::span<const uint8_t, 256> port, int channel) {
  auto r = [&](int reg) { return port[static_cast<size_t>(reg + channel)]; };
  auto opReg = [&](int group, int i) { return r(group + kOperatorRegisterOffsets[i]); };

  algorithm = r(0xB0) & 7;
  feedback = r(0xB0) >> 3 & 7;
  tremolo = r(0xB4) >> 4 & 3;
  vibrato = r(0xB4) & 7;

  int32_t amplitudeSum = 0;
  int32_t loudestLevel = 0;
  for (int i = 0; i < kOperators; ++i) {
    if (!isCarrier(algorithm, i)) continue;
    int32_t level = inverted(opReg(0x40, i), 127);
    amplitudeSum += (((level & 7) + 9) * 256) >> (15 - (level >> 3));
    loudestLevel = std::max(loudestLevel, level);
  }
  const int32_t boost = carrierBoost(amplitudeSum, loudestLevel);

  for (int i = 0; i < kOperators; ++i) {
    FMOperator& op = operators[i];
    const bool carrier = isCarrier(algorithm, i);
    op.multiple = opReg(0x30, i) & 15;
    op.detune = fmpatch::detuneFromRegister(opReg(0x30, i) >> 4);
    op.level = inverted(opReg(0x40, i), 127) + (carrier ? boost : 0);
    op.keyScaleRate = opReg(0x50, i) >> 6;
    op.attack = inverted(opReg(0x50, i), 31);
    op.decay = inverted(opReg(0x60, i), 31);
    op.sustain = 15 - (opReg(0x80, i) >> 4);
    op.decay2 = inverted(opReg(0x70, i), 31);
    op.release = inverted(opReg(0x80, i), 15);
    op.ssgEnvelope = fmpatch::ssgFromRegister(opReg(0x90, i));
    op.tremoloOn = 0;
    op.keyScaleAmp = 0;
    op.velocity = carrier ? 4 : 0;
  }
}
