#include "media/SoundingParts.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/ChipIds.h"

namespace {

using namespace chip_ids;

// One write after a number of ticks.
struct Write {
  uint32_t delta;
  uint8_t port, reg, value;
};

VGMXChip chipOf(int32_t id, const std::vector<Write>& writes) {
  VGMXChip chip(id, 0, "chip", "family");
  for (const Write& w : writes) chip.pushEvent(w.delta, w.value, w.port, w.reg, 'W');
  chip.pushEvent(100, 0, 0, 0, 'E');
  return chip;
}

constexpr uint8_t kUsualOnly = 1 << VGM::prescaler::kUsual;

struct Case {
  const char* what;
  int32_t id;
  std::vector<Write> writes;
  bool psg, fm;
  uint8_t fmSelects = 0;
};

// What sounds of a chip is read from its writes as the chip takes them, the state held
// for a while only counting.
TEST(SoundingParts, AreReadFromTheWritesAsTheChipTakesThem) {
  const Case cases[] = {
      // The SN76489: an attenuation below 15, by a latch or by a data byte after one.
      {"psg silenced", kSN76489, {{0, 0, 0, 0x9F}, {0, 0, 0, 0xFF}}, false, false},
      {"psg tone", kSN76489, {{0, 0, 0, 0x90}}, true, false},
      {"psg level by a data byte", kSN76489, {{0, 0, 0, 0x9F}, {0, 0, 0, 0x05}}, true, false},
      {"psg tone data only", kSN76489, {{0, 0, 0, 0x80}, {0, 0, 0, 0x00}}, false, false},
      {"psg level for no time", kSN76489, {{0, 0, 0, 0x90}, {0, 0, 0, 0x9F}}, false, false},
      {"psg stereo mask", kSN76489, {{0, 0, 1, 0x00}}, false, false},
      // The AY: a level with a tone or the noise on (every one is, until the mixer says
      // otherwise), the envelope, or a level that keeps changing with both off.
      {"ay level", kAY8910, {{0, 0, 8, 0x0F}}, true, false},
      {"ay level, tones and noise off", kAY8910, {{0, 0, 7, 0x3F}, {0, 0, 8, 0x0F}}, false, false},
      {"ay level, then off at once", kAY8910, {{0, 0, 8, 0x0F}, {0, 0, 7, 0x3F}}, false, false},
      {"ay levels changing, tones and noise off",
       kAY8910,
       {{0, 0, 7, 0x3F}, {0, 0, 8, 0x0F}, {10, 0, 8, 0x00}},
       true,
       false},
      {"ay envelope, tones and noise off", kAY8910, {{0, 0, 7, 0x3F}, {0, 0, 9, 0x10}}, true, false},
      {"ay noise only", kAY8910, {{0, 0, 7, 0x07}, {0, 0, 10, 0x01}}, true, false},
      {"ay register beyond 15", kAY8910, {{0, 0, 0x18, 0x0F}, {0, 0, 7, 0x3F}}, false, false},
      // FM: a key write that strikes a channel the chip has.
      {"ym2612 key", kYM2612, {{0, 0, 0x28, 0xF0}}, false, true},
      {"ym2612 key off", kYM2612, {{0, 0, 0x28, 0x00}, {0, 0, 0x28, 0x06}}, false, false},
      {"ym2612 key of no channel", kYM2612, {{0, 0, 0x28, 0xF3}, {0, 0, 0x28, 0xF7}}, false, false},
      {"ym2612 dac", kYM2612, {{0, 0, 0x2B, 0x80}}, false, true},
      {"ym2612 dac off", kYM2612, {{0, 0, 0x2B, 0x00}}, false, false},
      {"ym2612 key on port 1", kYM2612, {{0, 1, 0x28, 0xF0}}, false, false},
      {"ym2203 key with bit 2", kYM2203, {{0, 0, 0x28, 0xF4}}, false, true, kUsualOnly},
      {"ym2203 key of no channel", kYM2203, {{0, 0, 0x28, 0xF3}}, false, false},
      {"ym2203 ssg and fm", kYM2203, {{0, 0, 0x08, 0x0F}, {0, 0, 0x28, 0xF1}}, true, true, kUsualOnly},
      {"ym2203 csm", kYM2203, {{0, 0, 0x27, 0x81}}, false, true, kUsualOnly},
      {"ym2203 csm without timer a", kYM2203, {{0, 0, 0x27, 0x80}}, false, false},
      {"ym2610 key of a missing channel", kYM2610, {{0, 0, 0x28, 0xF0}, {0, 0, 0x28, 0xF4}}, false, false},
      {"ym2610 key", kYM2610, {{0, 0, 0x28, 0xF5}}, false, true},
      {"ym2610b key", kYM2610B, {{0, 0, 0x28, 0xF0}}, false, true},
      {"ym2608 drum", kYM2608, {{0, 0, 0x10, 0x01}}, false, true, kUsualOnly},
      {"ym2608 drum dump", kYM2608, {{0, 0, 0x10, 0x81}}, false, false},
      {"ym2608 port 1 below 0x10 is no ssg", kYM2608, {{0, 1, 0x08, 0x0F}}, false, false},
      // The prescaler select where the FM sounds; the YM2612 has none.
      {"ym2203 prescaled", kYM2203, {{0, 0, 0x2F, 0}, {0, 0, 0x28, 0xF0}}, false, true, 1 << 0},
      {"ym2203 prescaled twice", kYM2203, {{0, 0, 0x2F, 0}, {0, 0, 0x28, 0xF0}, {0, 0, 0x2D, 0}, {0, 0, 0x2E, 0},
                                           {0, 0, 0x28, 0xF0}}, false, true, 1 << 0 | 1 << 3},
      {"ym2612 has no prescaler", kYM2612, {{0, 0, 0x2F, 0}, {0, 0, 0x28, 0xF0}}, false, true, kUsualOnly},
  };
  for (const Case& c : cases) {
    const VGM::SoundingParts parts = VGM::soundingParts(c.id, chipOf(c.id, c.writes));
    EXPECT_EQ(parts.psg, c.psg) << c.what;
    EXPECT_EQ(parts.fm, c.fm) << c.what;
    if (c.fmSelects) {
      EXPECT_EQ(parts.fmSelects, c.fmSelects) << c.what;
    }
  }
}

TEST(SoundingParts, NameTheModesOfChannel3) {
  const VGM::SoundingParts special = VGM::soundingParts(kSecondYM2203, chipOf(kSecondYM2203, {{0, 0, 0x27, 0x40}}));
  EXPECT_TRUE(special.channel3Special);
  EXPECT_FALSE(special.csm);
  const VGM::SoundingParts csm = VGM::soundingParts(kSecondYM2203, chipOf(kSecondYM2203, {{0, 0, 0x27, 0x80}}));
  EXPECT_TRUE(csm.channel3Special);
  EXPECT_TRUE(csm.csm);
  const VGM::SoundingParts normal = VGM::soundingParts(kSecondYM2203, chipOf(kSecondYM2203, {{0, 0, 0x27, 0x15}}));
  EXPECT_FALSE(normal.channel3Special);
}

// Prescaler selects move at the writes' times, from the usual one.
TEST(SoundingParts, TheFmTimelineTellsWhereTheSelectsChangeAndTheKeysStrike) {
  VGMXChip chip = chipOf(kYM2203, {{0, 0, 0x28, 0xF0}, {441, 0, 0x2F, 0}, {441, 0, 0x2F, 0}, {441, 0, 0x28, 0xF1}});
  const VGM::FmTimeline timeline = VGM::fmTimeline(kYM2203, chip);
  EXPECT_EQ(timeline.keyOns, (std::vector<double>{0.0, 1323.0 / 44100}));
  ASSERT_EQ(timeline.selects.size(), 1u);
  EXPECT_DOUBLE_EQ(timeline.selects[0].seconds, 441.0 / 44100);
  EXPECT_EQ(timeline.selects[0].select, 0);
}

}  // namespace
