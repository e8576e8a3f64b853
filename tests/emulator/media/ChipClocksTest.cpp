// Which clocks the console plays a music file's chip at: a YM2612 whose channels would
// take turns within the band a listener hears is left out, and so is any chip whose
// ticks would be shorter than some clock preset's render holds; the clocks real
// machines give, and every clock below those limits for the others, are played.
#include "media/ChipClocks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ChipClocks, TheConsolePlaysEachChipWithinItsClocks) {
  const struct Case {
    const char* what;
    int32_t chip;
    uint32_t clock;
    bool plays;
  } cases[] = {
      {"SN76489 of a console", 0, 3579545, true},
      {"SN76489 at the fastest a preset holds", 0, 7987200, true},
      {"SN76489 beyond it", 0, 7987201, false},
      {"SN76489 at 1 Hz", 0, 1, true},
      {"YM2612 of a console", 5, 7670453, true},
      {"YM2612 of a PAL console", 5, 7600489, true},
      {"YM2612 at 3 MHz", 5, 3000000, true},
      {"YM2612 whose channels turn at 20 kHz", 5, 2880000, true},
      {"YM2612 whose channels turn within the band heard", 5, 2879999, false},
      {"YM2612 at 1 MHz", 5, 1000000, false},
      {"YM2612 at the fastest every preset holds", 5, 15200978, true},
      {"YM2612 beyond it", 5, 15200979, false},
      {"YM2203 of an arcade board", 7, 1500000, true},
      {"YM2203 at 100 kHz, its samples held", 7, 100000, true},
      {"YM2203 at the fastest, twice as many samples", 7, 7600489, true},
      {"YM2203 beyond it", 7, 7600490, false},
      {"second YM2203 beyond it", 19, 8000000, false},
      {"YM2608 at 8 MHz", 8, 8000000, true},
      {"YM2608 at the fastest", 8, 15200978, true},
      {"YM2608 beyond it", 8, 15200979, false},
      {"YM2610 at 8 MHz", 9, 8000000, true},
      {"YM2610B beyond the fastest", 10, 16000000, false},
      {"AY at 2 MHz", 31, 2000000, true},
      {"AY at the fastest a preset holds", 31, 3993600, true},
      {"AY beyond it", 31, 3993601, false},
      {"no clock given: the console's own", 5, 0, true},
      {"a chip the console does not play has no clock to refuse", 6, 1, true},
      {"a DAC stream", 84, 1, true},
  };
  for (const Case& c : cases) EXPECT_EQ(VGM::consolePlaysClock(c.chip, c.clock), c.plays) << c.what;
}

TEST(ChipClocks, AClockIsSaidInHertzWithItsThousandsMarked) {
  const struct Case {
    uint32_t clock;
    const char* text;
  } cases[] = {
      {0, "0 Hz"},          {999, "999 Hz"},
      {1000, "1,000 Hz"},   {3579545, "3,579,545 Hz"},
      {100000, "100,000 Hz"}, {4294967295u, "4,294,967,295 Hz"},
  };
  for (const Case& c : cases) EXPECT_EQ(VGM::clockText(c.clock), c.text);
}

}  // namespace
