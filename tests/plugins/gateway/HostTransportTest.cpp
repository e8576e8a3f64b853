// The transport record: validation, bar and loop timing, description and helpers.
#include "HostTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace zelvane;

namespace {

// Playing at 120 bpm in 4/4 from bar 0, at 48000 Hz.
HostTransport playing(double position) {
  // Only playing and position are set, and everything else keeps its default, including 120 bpm in
  // 4/4. Each test sets the sample rate itself, through update or directly.
  HostTransport t;
  t.playing = 1;
  t.position = position;
  return t;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// The defaults match one update at 44100 Hz with 256-sample blocks: 120 bpm is 2 quarters per
// second, so a block covers 2 / 44100 * 256 ≈ 0.01161 quarters.
TEST(HostTransport, CreatedAt120In44AndUpdatedOnce) {
  HostTransport t;
  EXPECT_EQ(t.tempo, 120.0);
  EXPECT_EQ(t.numerator, 4);
  EXPECT_EQ(t.denominator, 4);
  EXPECT_EQ(t.sampleRate, 44100.0);
  EXPECT_EQ(t.blockLength, 256);
  EXPECT_EQ(t.barLength, 4.0);
  EXPECT_DOUBLE_EQ(t.blockLengthQuarters, 2.0 / 44100.0 * 256);
  EXPECT_EQ(t.samplesToNextBarStart, 0u);
  EXPECT_EQ(t.barStartsInBlock, 1);
  EXPECT_EQ(t.playing, 0);
  EXPECT_EQ(t.position, 0.0);
}

// arrange changes a valid playing record. code is the expected result of validate(), and
// loopActiveAfter records whether validate leaves the loop switched on.
struct ValidationCase {
  const char* name;
  std::function<void(HostTransport&)> arrange;
  int32_t code;
  bool loopActiveAfter;
};

TEST(HostTransport, ValidationCodes) {
  const ValidationCase cases[] = {
      {"stopped with nonsense", [](HostTransport& t) { t.playing = 0; t.tempo = -1; t.denominator = 0; t.barStart = 9; }, 0, false},
      {"no sample rate", [](HostTransport& t) { t.sampleRate = 0; }, 1, false},
      {"no tempo", [](HostTransport& t) { t.tempo = 0; }, 3, false},
      {"no numerator", [](HostTransport& t) { t.numerator = 0; }, 5, false},
      {"no denominator", [](HostTransport& t) { t.denominator = -4; }, 6, false},
      {"bar starts later", [](HostTransport& t) { t.barStart = 2.0; }, 7, false},
      {"past the bar: loop unchecked", [](HostTransport& t) { t.position = 9.0; t.loopActive = 1; t.loopEnd = -1; }, 0, true},
      {"loop off", [](HostTransport& t) { t.loopEnd = -1; }, 0, false},
      {"loop end negative", [](HostTransport& t) { t.loopActive = 1; t.loopEnd = -1; }, 9, true},
      {"loop start negative", [](HostTransport& t) { t.loopActive = 1; t.loopStart = -1; t.loopEnd = 4; }, 10, true},
      {"loop start after end", [](HostTransport& t) { t.loopActive = 1; t.loopStart = 3; t.loopEnd = 2; }, 0, false},
      {"position past loop end", [](HostTransport& t) { t.loopActive = 1; t.loopStart = 0; t.loopEnd = 1; }, 0, false},
      {"loop starts after the block", [](HostTransport& t) { t.loopActive = 1; t.loopStart = 3.9; t.loopEnd = 4; }, 0, false},
      {"loop applies", [](HostTransport& t) { t.loopActive = 1; t.loopStart = 1; t.loopEnd = 4; }, 0, true},
  };
  // The base record plays at quarter 1.5 in a 4-quarter bar starting at 0, with a block of 0.01
  // quarters. Each case then breaks one thing.
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostTransport t = playing(1.5);
    t.sampleRate = 48000;
    t.barLength = 4;
    t.blockLengthQuarters = 0.01;
    c.arrange(t);
    EXPECT_EQ(t.validate(), c.code);
    // Loop errors 9 and 10 leave the loop on. A loop that starts after its end, ends before the
    // position, or starts beyond 1.5 + 0.01 is switched off, and validate still returns 0. With
    // the position past the bar, the loop is never examined.
    EXPECT_EQ(t.loopActive != 0, c.loopActiveAfter);
  }
}

TEST(HostTransport, UpdateReportsInvalidRecordsAndKeepsDerivedFields) {
  HostTransport t = playing(3.5);
  ASSERT_TRUE(t.update(480, nullptr, 1, 48000.0));
  // At 3.5 in a 4-quarter bar, 0.5 quarter remains, which is 0.25 s at 120 bpm, or 12000 samples
  // at 48000 Hz.
  EXPECT_EQ(t.samplesToNextBarStart, 12000u);
  t.denominator = 0;
  t.position = 1.0;
  EXPECT_FALSE(t.update(960, nullptr, 1, 96000.0));
  EXPECT_EQ(t.samplesToNextBarStart, 12000u);  // kept
  EXPECT_EQ(t.barLength, 4.0);                 // step 1 still runs
  EXPECT_EQ(t.blockLength, 960);
  EXPECT_EQ(t.sampleRate, 96000.0);
  // The quarters per block stay at the value from the first call (480 samples at 48000 Hz), even
  // though block length and rate take the new values.
  EXPECT_DOUBLE_EQ(t.blockLengthQuarters, 2.0 / 48000.0 * 480);
}

TEST(HostTransport, BarTiming) {
  const struct {
    double position, barStart;
    int32_t numerator, denominator;
    double tempo, rate;
    uint32_t samples;
    uint8_t barFlag;
  } cases[] = {
      {3.5, 0.0, 4, 4, 120, 48000, 12000, 0},   // half a quarter before the bar
      {4.0, 4.0, 4, 4, 120, 48000, 0, 1},       // exactly at the bar start
      {4.0, 0.0, 4, 4, 120, 48000, 0, 1},       // the bar ends here
      {1.0, 0.0, 3, 4, 120, 44100, 44100, 0},   // 3/4: two quarters left
      {0.5, 0.0, 6, 8, 60, 48000, 120000, 0},   // 6/8: bar of three quarters
      {13.0, 0.0, 4, 4, 120, 48000, 72000, 1},  // stopped far past its bar start
  };
  // For 3/4 at 1.0, 2 quarters remain: 1 s, or 44100 samples. For 6/8 at 60 bpm the bar is 6 * 4 /
  // 8 = 3 quarters, so 2.5 s remain, or 120000 samples. For the stopped case, 13 within a
  // 4-quarter bar sits at 1, so 3 quarters remain, or 72000 samples, and the bar flag is still
  // expected set.
  for (const auto& c : cases) {
    HostTransport t;
    // Position 13.0 marks the one stopped case, which update does not validate.
    t.playing = c.position == 13.0 ? 0 : 1;
    t.position = c.position;
    t.barStart = c.barStart;
    t.numerator = c.numerator;
    t.denominator = c.denominator;
    t.tempo = c.tempo;
    ASSERT_TRUE(t.update(256, nullptr, 1, c.rate)) << c.position;
    EXPECT_EQ(t.samplesToNextBarStart, c.samples) << c.position;
    EXPECT_EQ(t.barStartsInBlock, c.barFlag) << c.position;
  }
}

TEST(HostTransport, LoopEndFlag) {
  const struct {
    double position, loopStart, loopEnd;
    uint8_t flag;
  } cases[] = {{1.0, 1.0, 3.0, 1}, {2.0, 1.0, 3.0, 0}, {2.999, 1.0, 3.0, 1}};
  // A 480-sample block at 48000 Hz and 120 bpm covers 0.02 quarters, so 2.999 reaches the loop end
  // at 3.0 and 2.0 does not. Sitting exactly on the loop start also sets the flag.
  for (const auto& c : cases) {
    HostTransport t = playing(c.position);
    t.loopActive = 1;
    t.loopStart = c.loopStart;
    t.loopEnd = c.loopEnd;
    ASSERT_TRUE(t.update(480, nullptr, 1, 48000.0));
    EXPECT_EQ(t.loopEndsInBlock, c.flag) << c.position;
  }
  // With loopActive left at 0, the flag stays clear whatever the positions; the update result is
  // not checked here.
  HostTransport off = playing(1.0);
  off.loopStart = 1.0;
  off.update(480, nullptr, 1, 48000.0);
  EXPECT_EQ(off.loopEndsInBlock, 0);
}

// Positions and tempos a host may send that once kept the audio thread looping.
TEST(HostTransport, NonFiniteAndHugeValuesEndAtOnce) {
  const struct {
    double position, tempo;
    uint32_t samples;
  } cases[] = {
      {kInf, 120, 0},
      {-kInf, 120, 0},
      {NAN, 120, 0},
      {1e300, 120, 0},          // fmod of a huge multiple of the bar: at the bar start
      {-1e300, 120, 96000},     // far before the bar: a whole bar left, as stepping gave
      {-9.0, 120, 24000},       // a whole number of bars before: one quarter left
      {3.5, 1e-9, UINT32_MAX},  // too many samples for the field
      {3.5, 0, 0},              // stopped without tempo: infinite samples
  };
  // Each non-finite or huge value must yield a bounded count. For -9.0, the position within the
  // bar is 3, so 1 quarter remains, or 24000 samples. For -1e300, a whole bar of 4 quarters
  // remains, or 96000 samples. A 1e-9 bpm tempo makes the count too large and it is capped at
  // UINT32_MAX.
  for (const auto& c : cases) {
    HostTransport t;  // stopped: nothing is validated
    t.position = c.position;
    t.tempo = c.tempo;
    ASSERT_TRUE(t.update(480, nullptr, 1, 48000.0)) << c.position;
    EXPECT_EQ(t.samplesToNextBarStart, c.samples) << c.position;
  }
  // The static helpers must also return 0 for a NaN or infinite position.
  EXPECT_EQ(HostTransport::samplesToNextBar(120, NAN, 0, 4, 4, 48000), 0u);
  EXPECT_EQ(HostTransport::samplesToNextBeat(120, kInf, 0, 4, 4, 48000), 0u);
}

TEST(HostTransport, DescriptionOfAnInvalidRecord) {
  HostTransport t = playing(3.5);
  t.denominator = 0;
  t.samplePosition = 168000;
  zvnstring text = "old";
  // With bit 0 of the third argument set, the text is left alone even though the record is
  // invalid.
  EXPECT_FALSE(t.update(480, &text, 1, 48000.0));
  EXPECT_EQ(text, "old");  // bit 0 suppresses it
  EXPECT_FALSE(t.update(480, &text, 0, 48000.0));
  // The leading 6 is the validation code for the zero denominator. L is the default quarters per
  // block, 2 / 44100 * 256, because the failed update keeps it. D is the position minus the last
  // described one: 3.5 minus 0 here.
  EXPECT_EQ(text,
            " 6 ppq:  3.500000 L:  0.011610 D:    3.500000 bar:0.000000 (4/0) bpm:120.000000 play:1 "
            "loop:0 diff:0 sr:48000.000000 sl:  480 sp:168000.000000 ls:0.000000 le:0.000000");
  EXPECT_EQ(t.lastDescribedPosition, 3.5);
  EXPECT_FALSE(t.update(480, &text, 0, 48000.0));
  // The first description stored 3.5 as the last described position, so D is now 0.
  EXPECT_NE(text.find(" D:    0.000000 "), std::string::npos);

  t.denominator = 4;  // valid: no description
  text = "kept";
  EXPECT_TRUE(t.update(480, &text, 0, 48000.0));
  EXPECT_EQ(text, "kept");
}

TEST(HostTransport, Helpers) {
  EXPECT_EQ(HostTransport::samplesToNextBar(120, 3.5, 0, 4, 4, 48000), 12000u);
  EXPECT_EQ(HostTransport::samplesToNextBar(120, 4, 4, 4, 4, 48000), 0u);
  // Beats are quarters here, so 3.25 is 0.75 quarter from beat 4.0: 0.375 s, or 18000 samples.
  EXPECT_EQ(HostTransport::samplesToNextBeat(120, 3.25, 0, 4, 4, 48000), 18000u);
  EXPECT_EQ(HostTransport::samplesToNextBeat(120, 2.5, 0, 3, 4, 48000), 12000u);
  // In 3/8 a beat is an eighth, half a quarter, so the next beat after 1.2 is at 1.5, 0.3 quarter
  // away: 0.15 s, or 7200 samples.
  EXPECT_EQ(HostTransport::samplesToNextBeat(120, 1.2, 0, 3, 8, 48000), 7200u);  // bar ends at 1.5
  EXPECT_EQ(HostTransport::samplesToNextBeat(120, 3.0, 0, 4, 4, 48000), 0u);
}

TEST(HostTransport, BlockLengthsBeyondTheSixteenBitField) {
  HostTransport t;
  // 40000 does not fit in int16_t and wraps to 40000 - 65536 = -25536, so the quarters per block
  // derived from it are negative.
  t.update(static_cast<int16_t>(40000), nullptr, 1, 48000.0);
  EXPECT_EQ(t.blockLength, -25536);
  EXPECT_LT(t.blockLengthQuarters, 0.0);
}
