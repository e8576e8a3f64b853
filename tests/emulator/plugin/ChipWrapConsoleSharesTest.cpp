// The console has one PSG and one FM chip, heard through the whole instance: each goes
// to a chip that sounds on it, what a chip writes only to keep a part silent takes it
// from nobody, an OPN chip's key writes and prescaler play as the chip reads them, and a
// stream into a chip that is not heard adds nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "HeldLevelSongs.h"
#include "InstancePlayback.h"
#include "SineLevels.h"
#include "TempDir.h"
#include "ToneEnergy.h"
#include "VGMBytes.h"

namespace {

using held_level_songs::waitTicks;
using testing_support::vgmBytes;

constexpr double kRate = 44100.0;
constexpr uint32_t kSongTicks = 44100;  // one second
constexpr size_t kWindow = 8192;
constexpr size_t kSettle = 6615;  // 0.15 s
constexpr uint32_t kSecondChipBit = 0x40000000;

using Clocks = std::vector<std::pair<size_t, uint32_t>>;

std::string songOf(const Clocks& clocks, const std::string& writes) {
  testing_support::VGMBuilder builder(0x171);
  for (const auto& [offset, clock] : clocks) builder.set32(offset, clock);
  builder.totalSamples(kSongTicks);
  return builder.commands(writes + waitTicks(kSongTicks) + vgmBytes({0x66})).bytes();
}

std::vector<float> playedOf(const std::string& song) {
  testing_support::TempDir folder;
  plugin_test::Playback playback(folder.write("song.vgm", song), kRate, 256);
  return plugin_test::played(playback, kSettle + kWindow);
}

// The amplitude of each frequency in the settled window.
std::vector<double> tonesIn(const std::vector<float>& out, const std::vector<double>& hz) {
  std::vector<double> amplitudes;
  for (double f : hz) amplitudes.push_back(testing_support::toneAmplitude(out, out.size() - kWindow, kWindow, f, kRate));
  return amplitudes;
}

// A sine from one FM channel (algorithm 7, the fourth operator alone heard): its
// registers written by the command of its port, its key by keyCommand with code.
std::string fmSine(int command, int channel, int keyCommand, int code, int fnum, int block) {
  const int c = channel;
  std::vector<int> writes = {0xB0 + c, 0x07, 0xB4 + c, 0xC0};
  for (int op = 0; op < 4; ++op) {
    const int slot = op * 4 + c;
    writes.insert(writes.end(), {0x30 + slot, 0x01, 0x40 + slot, op == 3 ? 0 : 0x7F, 0x50 + slot, 0x1F, 0x60 + slot,
                                 0x00, 0x70 + slot, 0x00, 0x80 + slot, 0x0F});
  }
  writes.insert(writes.end(), {0xA4 + c, block << 3 | fnum >> 8, 0xA0 + c, fnum & 0xFF});
  std::string bytes;
  for (size_t i = 0; i < writes.size(); i += 2) bytes += vgmBytes({command, writes[i], writes[i + 1]});
  return bytes + vgmBytes({keyCommand, 0x28, code});
}

// The sine's frequency: a YM2203 samples every 72 clocks, the others every 144.
double fmHz(double clock, double divider, int fnum, int block) {
  return fnum * (clock / divider) * double(1 << (block - 1)) / double(1 << 20);
}

// A square wave from an AY's (or an SSG's) first tone, by its write command.
std::string square(int command, int period) {
  return vgmBytes({command, 0x00, period & 0xFF, command, 0x01, period >> 8, command, 0x07, 0x3E, command, 0x08, 0x0F});
}
double squareHz(double ayClock, int period) { return ayClock / (16.0 * period); }

// The SN76489's first tone (period 254).
const std::string kPsgTone = vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90});
const double kPsgHz = 3579545.0 / (32.0 * 254);

constexpr uint32_t kAYClock = 1789772;
constexpr int kAYPeriod = 448;  // 250 Hz
const double kAYHz = squareHz(kAYClock, kAYPeriod);
constexpr uint32_t kYM2203Clock = 3993600;

void expectSameLevel(double level, double alone, const std::string& what) {
  ASSERT_GT(alone, 0.02) << what;
  EXPECT_NEAR(testing_support::decibels(level / alone), 0.0, 0.1) << what;
}

// An AY beside a chip whose PSG part never sounds (FM writes only, an SSG whose tones and
// noise are off) is heard as alone; so is an SN76489 beside an FM-only YM2203.
TEST(OnePsg, GoesToAChipThatSoundsOnIt) {
  const std::string ay = square(0xA0, kAYPeriod);
  // About 160 Hz, far from the AY's 250 Hz and the SN76489's 440 Hz.
  const std::string ym2203Fm = fmSine(0x55, 0, 0x55, 0xF0, 0x180, 4);
  const std::string ssgOff = vgmBytes({0x55, 0x07, 0x3F, 0x55, 0x08, 0x00, 0x55, 0x09, 0x00, 0x55, 0x0A, 0x00});
  const double ayAlone = tonesIn(playedOf(songOf({{0x74, kAYClock}}, ay)), {kAYHz})[0];
  const double psgAlone = tonesIn(playedOf(songOf({{0x0C, 3579545}}, kPsgTone)), {kPsgHz})[0];
  const struct Case {
    const char* what;
    Clocks clocks;
    std::string writes;
    bool psg;  // the SN76489's tone is the one measured, else the AY's
  } cases[] = {
      {"YM2203 FM + AY", {{0x44, kYM2203Clock}, {0x74, kAYClock}}, ym2203Fm + ay, false},
      {"YM2203 silent SSG set-up + FM + AY", {{0x44, kYM2203Clock}, {0x74, kAYClock}}, ssgOff + ym2203Fm + ay, false},
      {"YM2608 FM + AY", {{0x48, 7987200}, {0x74, kAYClock}}, fmSine(0x56, 0, 0x56, 0xF0, 0x180, 4) + ay, false},
      {"YM2610 silent SSG set-up + AY",
       {{0x4C, 8000000}, {0x74, kAYClock}},
       vgmBytes({0x58, 0x07, 0x3F, 0x58, 0x08, 0x00}) + ay,
       false},
      {"second YM2203 FM + AY",
       {{0x44, kYM2203Clock | kSecondChipBit}, {0x74, kAYClock}},
       fmSine(0xA5, 0, 0xA5, 0xF0, 0x180, 4) + ay,
       false},
      {"SN76489 + FM-only YM2203", {{0x0C, 3579545}, {0x44, kYM2203Clock}}, kPsgTone + ym2203Fm, true},
      {"SN76489 + FM-only second YM2203",
       {{0x0C, 3579545}, {0x44, kYM2203Clock | kSecondChipBit}},
       kPsgTone + fmSine(0xA5, 0, 0xA5, 0xF0, 0x180, 4),
       true},
  };
  for (const Case& c : cases) {
    const std::vector<float> out = playedOf(songOf(c.clocks, c.writes));
    expectSameLevel(tonesIn(out, {c.psg ? kPsgHz : kAYHz})[0], c.psg ? psgAlone : ayAlone, c.what);
  }
}

// Where an AY and an SSG both sound, the first by identifier (the YM2203's SSG) is heard
// and the AY not.
TEST(OnePsg, OfTwoThatSoundTheFirstIsHeard) {
  constexpr int kSsgPeriod = 300;
  const double ssgHz = squareHz(kYM2203Clock / 2.0, kSsgPeriod);
  const std::vector<double> alone = tonesIn(playedOf(songOf({{0x44, kYM2203Clock}}, square(0x55, kSsgPeriod))), {ssgHz});
  const std::vector<float> out =
      playedOf(songOf({{0x44, kYM2203Clock}, {0x74, kAYClock}}, square(0x55, kSsgPeriod) + square(0xA0, kAYPeriod)));
  const std::vector<double> both = tonesIn(out, {ssgHz, kAYHz});
  expectSameLevel(both[0], alone[0], "the SSG");
  EXPECT_LT(both[1], alone[0] * 0.001) << "the AY";
}

// A YM2612 and a YM2203 both sounding: the YM2612 has the FM chip and is heard whole, on
// every channel at its pitch; the YM2203, named, adds nothing. Beside a YM2608, the
// YM2203 is heard as alone.
TEST(OneFmChip, GoesToTheFirstChipThatSoundsOnIt) {
  const int fnum = 0x269, block = 4;
  const double ym2612Hz = fmHz(7670453, 144, fnum, block);
  const double upperHz = fmHz(7670453, 144, 0x300, block);
  const std::string ym2612 = fmSine(0x52, 0, 0x52, 0xF0, fnum, block) + fmSine(0x53, 0, 0x52, 0xF4, 0x300, block);
  const double ym2203Hz = fmHz(kYM2203Clock, 72, 0x200, 4);
  const std::string ym2203 = fmSine(0x55, 0, 0x55, 0xF0, 0x200, 4);
  const std::vector<double> alone = tonesIn(playedOf(songOf({{0x2C, 7670453}}, ym2612)), {ym2612Hz, upperHz});
  const std::vector<double> both =
      tonesIn(playedOf(songOf({{0x2C, 7670453}, {0x44, kYM2203Clock}}, ym2612 + ym2203)), {ym2612Hz, upperHz, ym2203Hz});
  expectSameLevel(both[0], alone[0], "YM2612 channel 1");
  expectSameLevel(both[1], alone[1], "YM2612 channel 4, at its pitch");
  EXPECT_LT(both[2], alone[0] * 0.001) << "the YM2203";

  const double ym2203Alone = tonesIn(playedOf(songOf({{0x44, kYM2203Clock}}, ym2203)), {ym2203Hz})[0];
  const double ym2608Hz = fmHz(7987200, 144, 0x300, 4);
  const std::vector<double> beside = tonesIn(
      playedOf(songOf({{0x44, kYM2203Clock}, {0x48, 7987200}}, ym2203 + fmSine(0x56, 0, 0x56, 0xF0, 0x300, 4))),
      {ym2203Hz, ym2608Hz});
  expectSameLevel(beside[0], ym2203Alone, "the YM2203 beside a YM2608");
  EXPECT_LT(beside[1], ym2203Alone * 0.001) << "the YM2608";
}

// A YM2203 reads a key write's channel from bits 0-1 alone: 0xF4 keys its first channel,
// alone and beside a second YM2203, whose voice it never strikes.
TEST(YM2203Keys, BitTwoNamesNoOtherChannel) {
  const double firstHz = fmHz(kYM2203Clock, 72, 0x200, 4);
  const double secondHz = fmHz(kYM2203Clock, 72, 0x300, 4);
  const std::string firstVoice = fmSine(0x55, 0, 0x55, 0x00, 0x200, 4);
  const std::string secondVoice = fmSine(0xA5, 0, 0xA5, 0x00, 0x300, 4);
  const double keyed = tonesIn(playedOf(songOf({{0x44, kYM2203Clock}}, firstVoice + vgmBytes({0x55, 0x28, 0xF0}))),
                               {firstHz})[0];
  expectSameLevel(
      tonesIn(playedOf(songOf({{0x44, kYM2203Clock}}, firstVoice + vgmBytes({0x55, 0x28, 0xF4}))), {firstHz})[0], keyed,
      "alone");
  const std::vector<double> pair = tonesIn(
      playedOf(songOf({{0x44, kYM2203Clock | kSecondChipBit}}, firstVoice + secondVoice + vgmBytes({0x55, 0x28, 0xF4}))),
      {firstHz, secondHz});
  expectSameLevel(pair[0], keyed, "beside a second YM2203");
  EXPECT_LT(pair[1], keyed * 0.001) << "the second's voice";
}

// The prescaler: after 0x2F a YM2203's FM runs 3 times faster and its SSG 4 times, after
// 0x2D then 0x2E both twice as fast; a YM2608's the same.
TEST(Prescaler, SetsThePitchOfTheFmAndTheSsg) {
  constexpr uint32_t kSlow = 1331200;
  const int fnum = 1560, block = 5;  // 440 Hz at the usual division
  constexpr int kSsgPeriod = 200;
  const double fm = fmHz(kSlow, 72, fnum, block);
  const double ssg = squareHz(kSlow / 2.0, kSsgPeriod);
  const std::string voices = fmSine(0x55, 0, 0x55, 0xF0, fnum, block) + square(0x55, kSsgPeriod);
  const struct Case {
    const char* what;
    Clocks clocks;
    std::string writes;
    double fmHz, ssgHz;
  } cases[] = {
      {"YM2203, usual", {{0x44, kSlow}}, voices, fm, ssg},
      {"YM2203, 0x2D", {{0x44, kSlow}}, vgmBytes({0x55, 0x2D, 0x00}) + voices, fm, ssg},
      {"YM2203, 0x2F", {{0x44, kSlow}}, vgmBytes({0x55, 0x2F, 0x00}) + voices, 3 * fm, 4 * ssg},
      {"YM2203, 0x2D 0x2E", {{0x44, kSlow}}, vgmBytes({0x55, 0x2D, 0x00, 0x55, 0x2E, 0x00}) + voices, 2 * fm, 2 * ssg},
      {"YM2608, 0x2F",
       {{0x48, 2 * kSlow}},
       vgmBytes({0x56, 0x2F, 0x00}) + fmSine(0x56, 0, 0x56, 0xF0, fnum, block - 1) + square(0x56, kSsgPeriod),
       3 * fm / 2,
       4 * ssg},
  };
  const double usual = tonesIn(playedOf(songOf({{0x44, kSlow}}, voices)), {fm})[0];
  for (const Case& c : cases) {
    const std::vector<double> at = tonesIn(playedOf(songOf(c.clocks, c.writes)), {c.fmHz, c.ssgHz, fm});
    EXPECT_GT(at[0], usual * 0.5) << c.what << ": FM at " << c.fmHz << " Hz";
    EXPECT_GT(at[1], 0.02) << c.what << ": SSG at " << c.ssgHz << " Hz";
    if (c.fmHz != fm) {
      EXPECT_LT(at[2], usual * 0.01) << c.what << ": nothing at the usual pitch";
    }
  }
}

// A stream into a chip that is not heard, or into no chip, adds nothing: the song is,
// sample for sample, the song without it.
TEST(StreamsIntoChipsNotHeard, AddNothing) {
  std::string data;
  for (int i = 0; i < 2000; ++i) data += char(uint8_t(i * 37));
  const auto withStream = [&data](int target) {
    return vgmBytes({0x67, 0x66, 0x00}) + testing_support::le32(uint32_t(data.size())) + data +
           vgmBytes({0x90, 0x00, target, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00, 0x92, 0x00, 0x40, 0x1F, 0x00,
                     0x00, 0x95, 0x00, 0x00, 0x00, 0x01});
  };
  const std::string ssg = vgmBytes({0x55, 0x08, 0x0F});
  const struct Case {
    const char* what;
    Clocks clocks;
    std::string writes;
    int target;
  } cases[] = {
      {"a YM2151", {{0x0C, 3579545}, {0x30, 3579545}}, kPsgTone + vgmBytes({0x54, 0x08, 0x00}), 0x03},
      {"an AY beside a YM2203's SSG",
       {{0x44, kYM2203Clock}, {0x74, kAYClock}},
       square(0x55, 300) + square(0xA0, kAYPeriod),
       0x12},
      {"a YM2608 at 20 MHz", {{0x0C, 3579545}, {0x48, 20000000}}, kPsgTone + vgmBytes({0x56, 0x28, 0xF0}), 0x07},
      {"chip type 0x40", {{0x0C, 3579545}}, kPsgTone, 0x40},
      {"chip type 0x38", {{0x0C, 3579545}}, kPsgTone, 0x38},
  };
  for (const Case& c : cases) {
    const std::vector<float> without = playedOf(songOf(c.clocks, c.writes));
    const std::vector<float> with = playedOf(songOf(c.clocks, c.writes + withStream(c.target)));
    ASSERT_GT(testing_support::rmsOf(without, kSettle), 0.01) << c.what;
    EXPECT_EQ(with, without) << c.what;
  }
}

}  // namespace
