// A random instrument in one of three styles: 0 free, 1 organ-like (sustaining, no second
// decay), 2 percussive (instant attack, SSG-EG shapes). The order of the draws is fixed.
#include "instrument/FMPatch.h"

void FMPatch::randomize(zelvane::RandomSource& random) {
  // A fresh draw in 0..n-1; a unit value of exactly 1 wraps to 0.
  auto draw = [&random](int32_t n) {
    return static_cast<int32_t>(static_cast<float>(n) * random.unitFloat()) % n;
  };
  const int32_t style = draw(3);
  algorithm = draw(8);
  feedback = draw(8);
  tremolo = draw(4);
  vibrato = draw(4);
  for (int i = 0; i < kOperators; ++i) {
    FMOperator& op = operators[i];
    const bool carrier = isCarrier(algorithm, i);
    if (style == 2) {
      op.attack = 0;
      random.unitFloat();  // keeps the draws in step with the other styles
      op.decay = draw(28);
      op.sustain = draw(16);
      op.decay2 = draw(27);
    } else {
      op.attack = style == 1 ? draw(30) : draw(8);
      if (draw(2) == 1) {
        op.decay = draw(8) + 24;
        op.sustain = draw(16);
      } else {
        op.decay = draw(32);
        op.sustain = draw(4) + 12;
      }
      op.decay2 = style == 1 ? 31 : draw(32);
    }
    op.release = draw(16);
    const int32_t multipleKind = draw(3);
    op.multiple = multipleKind == 0 ? 1 : multipleKind == 1 ? draw(3) : draw(16);
    op.detune = draw(7) - 3;
    op.level = carrier ? draw(8) + 120 : draw(64) + 64;
    op.tremoloOn = style == 1 ? draw(2) : 0;
    op.ssgEnvelope = style == 2 ? draw(9) : 0;
    op.keyScaleAmp = 0;
    op.keyScaleRate = 0;
    op.velocity = carrier ? 4 : 0;
  }
}
