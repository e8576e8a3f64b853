// The constant tables behind a channel's key codes and phase increments, pinned entry by
// entry through the register interface of a YM2612.
#include <gtest/gtest.h>

#include "FmTestSupport.h"
#include "chips/OPNX_Emu.h"

namespace {

using fm_test::setFrequency;
using fm_test::writeOperator;

// The YM2612's published detune table, rows 0-3 (rows 4-7 are the same negated).
constexpr int kDetune[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// The note bits of the key code by F-number bits 7-10, and the F-number index (bits 7-10)
// that first gives each note.
constexpr int kKeyCodeNote[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
constexpr int kFirstIndexOfNote[4] = {0, 7, 8, 9};

class RateTables : public ::testing::Test {
 protected:
  RateTables() { chip.reset(); }
  OPNXOperator& s1() { return chip.channels[0].operators[0]; }
  OPN2_Emu chip;
};

TEST_F(RateTables, KeyCodeOfEveryFNumberRangeAndBlock) {
  for (int block = 0; block < 8; ++block) {
    for (int index = 0; index < 16; ++index) {
      setFrequency(chip, 0, block, (index << 7) | 0x45);
      EXPECT_EQ(s1().keyCode, block * 4 + kKeyCodeNote[index]) << "block " << block << " index " << index;
    }
  }
}

TEST_F(RateTables, EveryMultiple) {
  // F-number 0x269 at block 4 gives 4936 before the multiple; multiple 0 is one half.
  const uint32_t expected[16] = {4936,   9872,   19744,  29616,  39488,  49360,  59232,  69104,
                                 78976,  88848,  98720,  108592, 118464, 128336, 138208, 148080};
  setFrequency(chip, 0, 4, 0x269);
  for (int mul = 0; mul < 16; ++mul) {
    writeOperator(chip, 0, 0, 0x30, mul);
    EXPECT_EQ(s1().phaseInc, expected[mul]) << "mul " << mul;
  }
}

// Every detune entry: for each key code an F-number and block that give it, and the
// detune read back from the phase increment at multiple 1 (twice the detuned increment).
TEST_F(RateTables, EveryDetuneEntry) {
  for (int keyCode = 0; keyCode < 32; ++keyCode) {
    const int block = keyCode >> 2;
    const int fnum = (kFirstIndexOfNote[keyCode & 3] << 7) | 0x40;
    setFrequency(chip, 0, block, fnum);
    const int32_t undetuned = (fnum << block) >> 1;  // ((2 x fnum) << block) >> 2
    for (int dt = 0; dt < 8; ++dt) {
      writeOperator(chip, 0, 0, 0x30, (dt << 4) | 1);
      ASSERT_EQ(s1().keyCode, keyCode);
      const int expected = dt < 4 ? kDetune[dt][keyCode] : -kDetune[dt - 4][keyCode];
      EXPECT_EQ(static_cast<int32_t>(s1().phaseInc / 2) - undetuned, expected)
          << "dt " << dt << " key code " << keyCode;
    }
  }
}

}  // namespace
