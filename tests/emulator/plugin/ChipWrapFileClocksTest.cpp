// A music file's chip at a clock the console's does not divide (a PAL machine's, the
// YM2203's, YM2608's and YM2610's own, or any file under a clock preset), heard through
// the whole instance: an FM sine and a PSG or AY square wave keep to their harmonics as
// they do at the console's own division, and a DAC level held still is taken away by the
// high-pass as a steady level.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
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
using plugin_test::Playback;
using plugin_test::played;
using plugin_test::setting;
using testing_support::vgmBytes;

constexpr int32_t kClockPreset = 256;
constexpr uint32_t kSongTicks = 44100;  // one second
constexpr double kSettleSeconds = 0.15;

// A chip as a VGM file names it, and a tone of it: the song of a clock, the tone's
// frequency at that clock, and the clock whose ticks the console's own clock divides
// evenly; for an FM chip, its sine at any F-number and block, and the clocks a sample.
struct ToneChip {
  const char* name;
  uint32_t division;
  std::string (*song)(uint32_t clock);
  double (*hz)(uint32_t clock);
  std::string (*sineAt)(uint32_t clock, int fnum, int block, int totalLevel) = nullptr;
  double divider = 0.0;
};

std::string songOf(size_t clockOffset, uint32_t clock, const std::string& commands) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(clockOffset, clock).totalSamples(kSongTicks);
  return builder.commands(commands + waitTicks(kSongTicks) + vgmBytes({0x66})).bytes();
}

constexpr int kFnum = 0x269;
constexpr int kBlock = 4;

// A tone from one channel, algorithm 7 with its fourth operator alone heard (at a total
// level, 0 the loudest, each step 0.75 dB down): a sine; the YM2610 has no first
// channel, so its second plays.
std::string fmSineSong(size_t clockOffset, int command, int channel, uint32_t clock, int fnum, int block,
                       int totalLevel) {
  const int c = channel;
  std::vector<int> writes = {0xB0 + c, 0x07, 0xB4 + c, 0xC0};
  for (int op = 0; op < 4; ++op) {
    const int slot = op * 4 + c;
    writes.insert(writes.end(), {0x30 + slot, 0x01, 0x40 + slot, op == 3 ? totalLevel : 0x7F, 0x50 + slot, 0x1F,
                                 0x60 + slot, 0x00, 0x70 + slot, 0x00, 0x80 + slot, 0x0F});
  }
  writes.insert(writes.end(), {0xA4 + c, block << 3 | fnum >> 8, 0xA0 + c, fnum & 0xFF, 0x28, 0xF0 | c});
  std::string commands;
  for (size_t i = 0; i < writes.size(); i += 2) commands += vgmBytes({command, writes[i], writes[i + 1]});
  return songOf(clockOffset, clock, commands);
}

template <size_t kClockOffset, int kCommand, int kChannel>
std::string sineAt(uint32_t clock, int fnum, int block, int totalLevel) {
  return fmSineSong(kClockOffset, kCommand, kChannel, clock, fnum, block, totalLevel);
}

// About 250 Hz at the division. An FM chip's samples come every kDivider clocks.
template <size_t kClockOffset, int kCommand, int kChannel>
std::string sineSong(uint32_t clock) {
  return sineAt<kClockOffset, kCommand, kChannel>(clock, kFnum, kBlock, 0);
}

template <int kDivider>
double sineHz(uint32_t clock) {
  return kFnum * (clock / double(kDivider)) * double(1 << (kBlock - 1)) / double(1 << 20);
}

// Square waves: the SN76489's first tone (period 254) and the AY's (period 448).
std::string psgSquareSong(uint32_t clock) {
  return songOf(0x0C, clock, vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90}));
}
double psgSquareHz(uint32_t clock) { return clock / (32.0 * 254); }
std::string aySquareSong(uint32_t clock) {
  return songOf(0x74, clock, vgmBytes({0xA0, 0x00, 0xC0, 0xA0, 0x01, 0x01, 0xA0, 0x07, 0x3E, 0xA0, 0x08, 0x0F}));
}
double aySquareHz(uint32_t clock) { return clock / (16.0 * 448); }

const ToneChip kYM2612{"YM2612", 7670453, sineSong<0x2C, 0x52, 0>, sineHz<144>};
const ToneChip kYM2203{"YM2203", 3835227, sineSong<0x44, 0x55, 0>, sineHz<72>, sineAt<0x44, 0x55, 0>, 72.0};
const ToneChip kYM2608{"YM2608", 7670453, sineSong<0x48, 0x56, 0>, sineHz<144>, sineAt<0x48, 0x56, 0>, 144.0};
const ToneChip kYM2610{"YM2610", 7670453, sineSong<0x4C, 0x58, 1>, sineHz<144>, sineAt<0x4C, 0x58, 1>, 144.0};
// A second YM2203 (the dual bit of the clock at 0x44, its writes by command 0xA5) plays
// on the console's upper FM channels.
constexpr uint32_t kSecondChipBit = 0x40000000;
std::string secondYM2203SineAt(uint32_t clock, int fnum, int block, int totalLevel) {
  return fmSineSong(0x44, 0xA5, 0, clock | kSecondChipBit, fnum, block, totalLevel);
}
const ToneChip kSecondYM2203{"SecondYM2203", 3835227,
                             [](uint32_t clock) { return secondYM2203SineAt(clock, kFnum, kBlock, 0); }, sineHz<72>,
                             secondYM2203SineAt, 72.0};
const ToneChip kSN76489{"SN76489", 3579545, psgSquareSong, psgSquareHz};
// The console's own AY ticks every 2 samples (4,474,431 Hz), a clock no preset beside it
// holds: a file's AY is heard at 4 samples a tick (within a millionth).
const ToneChip kAY8910{"AY8910", 2237216, aySquareSong, aySquareHz};

// The YM2612's DAC held at its top from the first sample to the last.
std::string heldDacSong(uint32_t clock) { return songOf(0x2C, clock, vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, 0xFF})); }

size_t windowFor(double rate) {
  size_t count = 1;
  while (double(count) < 0.3 * rate) count *= 2;
  return count;
}

std::vector<float> playedAt(const std::string& song, double rate, int preset) {
  testing_support::TempDir folder;
  Playback playback(folder.write("clock.vgm", song), rate, 256, {setting(0, kClockPreset, float(preset))});
  return played(playback, size_t(kSettleSeconds * rate) + windowFor(rate));
}

// The tone's energy off its harmonics, up to 20 kHz or 0.45 of the rate.
double offHarmonics(const ToneChip& chip, uint32_t clock, double rate, int preset) {
  const std::vector<float> out = playedAt(chip.song(clock), rate, preset);
  const size_t count = windowFor(rate);
  const std::vector<double> bins = testing_support::binAmplitudes(out, out.size() - count, count);
  return testing_support::offHarmonicDecibels(bins, rate / double(count), chip.hz(clock), 100.0,
                                              std::min(20000.0, 0.45 * rate));
}

struct ClockCase {
  const char* what;
  const ToneChip* chip;
  uint32_t clock;
  int preset;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.what; }

const ClockCase kPalMachine{"YM2612OfAPalMachine", &kYM2612, 7600489, 0};
const ClockCase kPreset1{"YM2612UnderPreset1", &kYM2612, 7670453, 1};
const ClockCase kPreset2{"YM2612UnderPreset2", &kYM2612, 7670453, 2};
const ClockCase kPreset3{"YM2612UnderPreset3", &kYM2612, 7670453, 3};
const ClockCase kPalUnderPreset2{"YM2612OfAPalMachineUnderPreset2", &kYM2612, 7600489, 2};

const ClockCase kToneCases[] = {
    kPalMachine,
    {"YM2203At3_9936MHz", &kYM2203, 3993600, 0},
    {"YM2203At4MHz", &kYM2203, 4000000, 0},
    {"YM2608At7_9872MHz", &kYM2608, 7987200, 0},
    {"YM2608At8MHz", &kYM2608, 8000000, 0},
    {"YM2610At8MHz", &kYM2610, 8000000, 0},
    kPreset1,
    kPreset2,
    kPreset3,
    {"YM2608UnderPreset3", &kYM2608, 7670453, 3},
    kPalUnderPreset2,
    {"SN76489OfAPalMachine", &kSN76489, 3546893, 0},
    {"SN76489At4MHz", &kSN76489, 4000000, 0},
    {"SN76489UnderPreset1", &kSN76489, 3579545, 1},
    {"AY8910At1_7898MHz", &kAY8910, 1789772, 0},
    {"AY8910At2MHz", &kAY8910, 2000000, 0},
    {"AY8910UnderPreset2", &kAY8910, 2237216, 2},
};
// Only the YM2612 has a DAC.
const ClockCase kDacCases[] = {kPalMachine, kPreset1, kPreset2, kPreset3, kPalUnderPreset2};

using ClockAndRate = std::tuple<ClockCase, double>;

template <class Case>
std::string nameOf(const testing::TestParamInfo<std::tuple<Case, double>>& info) {
  std::string name = std::get<0>(info.param).what;
  name += "At";
  name += std::to_string(int(std::get<1>(info.param)));
  return name;
}

// The same chip at the console's own division and clock, once per chip and rate.
double divisionOffHarmonics(const ToneChip& chip, double rate) {
  static std::map<std::pair<std::string, double>, double> known;
  const auto key = std::make_pair(std::string(chip.name), rate);
  if (!known.contains(key)) known[key] = offHarmonics(chip, chip.division, rate, 0);
  return known[key];
}

class FileClockTones : public testing::TestWithParam<ClockAndRate> {};

TEST_P(FileClockTones, AToneMakesNothingOffItsHarmonicsBeyondWhatTheDivisionMakes) {
  const auto& [c, rate] = GetParam();
  const double division = divisionOffHarmonics(*c.chip, rate);
  ASSERT_LT(division, -40.0) << "the tone at the console's division is not clean";
  EXPECT_LE(offHarmonics(*c.chip, c.clock, rate, c.preset), division + 6.0) << "at the division: " << division << " dB";
}

INSTANTIATE_TEST_SUITE_P(ClocksAndRates, FileClockTones,
                         testing::Combine(testing::ValuesIn(kToneCases), testing::Values(8000.0, 44100.0, 192000.0)),
                         nameOf<ClockCase>);

// ---- The YM2203's, YM2608's and YM2610's FM level at every clock ----

// The FM chip's sine nearest hz at a clock and total level, and its exact frequency.
std::pair<std::string, double> tunedSine(const ToneChip& chip, uint32_t clock, double hz, int totalLevel = 0) {
  const double rate = clock / chip.divider;
  for (int block = 1;; ++block) {
    const int fnum = int(std::lround(hz * double(1 << 20) / (rate * double(1 << (block - 1)))));
    if (fnum < 2048 || block == 7)
      return {chip.sineAt(clock, fnum, block, totalLevel), fnum * rate * double(1 << (block - 1)) / double(1 << 20)};
  }
}

const ClockCase kLevelCases[] = {
    {"YM2203At1_5MHz", &kYM2203, 1500000, 0},
    {"YM2203At3MHz", &kYM2203, 3000000, 0},
    {"YM2203At3_579545MHz", &kYM2203, 3579545, 0},
    {"YM2203At3_9936MHz", &kYM2203, 3993600, 0},
    {"YM2203At4MHz", &kYM2203, 4000000, 0},
    {"YM2203At6MHz", &kYM2203, 6000000, 0},
    {"YM2608At4MHz", &kYM2608, 4000000, 0},
    {"YM2608At7_9872MHz", &kYM2608, 7987200, 0},
    {"YM2608At8MHz", &kYM2608, 8000000, 0},
    {"YM2610At6MHz", &kYM2610, 6000000, 0},
    {"YM2610At8MHz", &kYM2610, 8000000, 0},
    {"YM2203At1_5MHzUnderPreset1", &kYM2203, 1500000, 1},
    {"YM2203At1_5MHzUnderPreset2", &kYM2203, 1500000, 2},
    {"YM2203At1_5MHzUnderPreset3", &kYM2203, 1500000, 3},
    {"YM2608At8MHzUnderPreset3", &kYM2608, 8000000, 3},
};

constexpr double kToneHz = 1000.0;

// The amplitude of the chip's 1 kHz sine at a clock, and of its image around the
// chip's sample rate,
// and the noise beside it up to kQuietBandHz (under the image of the slowest chip).
constexpr double kQuietBandHz = 15000.0;
struct Heard {
  double tone;
  double image;
  double noise;  // dB against the tone
};
Heard heardAt(const ToneChip& chip, uint32_t clock, double rate, int preset, int totalLevel = 0) {
  const auto [song, toneHz] = tunedSine(chip, clock, kToneHz, totalLevel);
  const std::vector<float> out = playedAt(song, rate, preset);
  const size_t count = windowFor(rate);
  const size_t first = out.size() - count;
  const double image = clock / chip.divider - toneHz;
  const std::vector<double> bins = testing_support::binAmplitudes(out, first, count);
  return {testing_support::toneAmplitude(out, first, count, toneHz, rate),
          image < 0.45 * rate ? testing_support::toneAmplitude(out, first, count, image, rate) : 0.0,
          testing_support::offHarmonicDecibels(bins, rate / double(count), toneHz, 100.0,
                                               std::min(kQuietBandHz, 0.45 * rate))};
}

// A sample held for its time weighs a tone by sin(pi x) / (pi x), x the tone over the
// chip's sample rate, in decibels.
double heldDroop(double hz, double sampleRate) {
  const double x = std::numbers::pi * hz / sampleRate;
  return testing_support::decibels(std::sin(x) / x);
}

class FileClockLevels : public testing::TestWithParam<ClockAndRate> {};

// Each FM sample is held for its time at the level the division gives it: the tone is
// as loud as at the console's division under the same preset, but for the droop a held
// sample gives it.
TEST_P(FileClockLevels, TheFmToneKeepsTheLevelOfTheDivision) {
  const auto& [c, rate] = GetParam();
  const double division = heardAt(*c.chip, c.chip->division, rate, c.preset).tone;
  const double level = testing_support::decibels(heardAt(*c.chip, c.clock, rate, c.preset).tone / division);
  EXPECT_NEAR(level, heldDroop(kToneHz, c.clock / c.chip->divider), 0.1) << "dB against the division";
}

INSTANTIATE_TEST_SUITE_P(ClocksAndRates, FileClockLevels,
                         testing::Combine(testing::ValuesIn(kLevelCases), testing::Values(8000.0, 44100.0, 192000.0)),
                         nameOf<ClockCase>);

// A quiet tone keeps its level too: a held sample's shares add up to it exactly, so
// what the division gives a position in N is given, to the last step, over the
// positions the sample covers, and no noise comes of it beyond the division's. (A chip
// much slower than the division folds its own distortion and quantisation into a
// narrower band; its noise is compared only near the division's rate.)
struct QuietCase {
  const char* what;
  const ToneChip* chip;
  uint32_t clock;
  int totalLevel;  // 80: 60 dB down, 88: 66 dB, 96: 72 dB
  double within;   // dB
  bool nearTheDivision = false;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.what; }

const QuietCase kQuietCases[] = {
    {"YM2203At1_5MHz60dBDown", &kYM2203, 1500000, 80, 0.3},
    {"YM2203At1_5MHz66dBDown", &kYM2203, 1500000, 88, 0.3},
    {"YM2203At1_5MHz72dBDown", &kYM2203, 1500000, 96, 1.0},
    {"YM2203At3MHz66dBDown", &kYM2203, 3000000, 88, 0.3},
    {"YM2203At3MHz72dBDown", &kYM2203, 3000000, 96, 1.0},
    {"YM2203At4MHz60dBDown", &kYM2203, 4000000, 80, 0.3, true},
    {"YM2203At4MHz72dBDown", &kYM2203, 4000000, 96, 1.0, true},
    {"YM2608At7_9872MHz66dBDown", &kYM2608, 7987200, 88, 0.3, true},
    {"YM2608At8MHz66dBDown", &kYM2608, 8000000, 88, 0.3, true},
    {"YM2608At8MHz72dBDown", &kYM2608, 8000000, 96, 1.0, true},
    {"YM2610At8MHz72dBDown", &kYM2610, 8000000, 96, 1.0, true},
};

class FileClockQuietLevels : public testing::TestWithParam<std::tuple<QuietCase, double>> {};

TEST_P(FileClockQuietLevels, AQuietFmToneKeepsTheLevelAndTheNoiseOfTheDivision) {
  const auto& [c, rate] = GetParam();
  const Heard division = heardAt(*c.chip, c.chip->division, rate, 0, c.totalLevel);
  const Heard heard = heardAt(*c.chip, c.clock, rate, 0, c.totalLevel);
  ASSERT_GT(division.tone, 0.0);
  const double level = testing_support::decibels(heard.tone / division.tone);
  EXPECT_NEAR(level, heldDroop(kToneHz, c.clock / c.chip->divider), c.within) << "dB against the division";
  if (c.nearTheDivision) {
    EXPECT_LE(heard.noise, division.noise + 1.0) << "noise at the division: " << division.noise << " dB";
  }
}

INSTANTIATE_TEST_SUITE_P(ClocksAndLevels, FileClockQuietLevels,
                         testing::Combine(testing::ValuesIn(kQuietCases), testing::Values(8000.0, 44100.0, 192000.0)),
                         nameOf<QuietCase>);

// A YM2203 of 1.5 MHz makes 20,833 samples a second: the image of its 1 kHz tone at
// 19,833 Hz comes no stronger than a held sample leaves it (26 dB under the tone).
TEST(FileClockImages, TheImageOfASlowChipsToneIsNoStrongerThanHoldingLeavesIt) {
  constexpr uint32_t kClock = 1500000;
  const double sampleRate = kClock / kYM2203.divider;
  const double image = sampleRate - kToneHz;
  const double held = heldDroop(image, sampleRate) - heldDroop(kToneHz, sampleRate);
  for (double rate : {44100.0, 192000.0}) {
    const Heard heard = heardAt(kYM2203, kClock, rate, 0);
    EXPECT_LE(testing_support::decibels(heard.image / heard.tone), held + 0.5)
        << rate << " Hz; held: " << held << " dB";
  }
}

// ---- A second YM2203 ----

// The frequency of the strongest tone within 60 Hz of hz, to a hundredth of a hertz.
double peakHzNear(const std::vector<float>& out, size_t first, size_t count, double hz, double rate) {
  const auto at = [&](double f) { return testing_support::toneAmplitude(out, first, count, f, rate); };
  double best = hz, bestLevel = at(hz);
  for (double f = hz - 60.0; f <= hz + 60.0; f += 1.0)
    if (const double level = at(f); level > bestLevel) {
      best = f;
      bestLevel = level;
    }
  double low = best - 1.0, high = best + 1.0;
  while (high - low > 0.01) {
    const double a = high - 0.618 * (high - low), b = low + 0.618 * (high - low);
    if (at(a) < at(b))
      low = a;
    else
      high = b;
  }
  return (low + high) / 2.0;
}

double centsBetween(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

struct PairCase {
  const char* what;
  uint32_t clock;
  int preset;
  int totalLevel;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.what; }

const PairCase kPairCases[] = {
    {"At1_5MHz", 1500000, 0, 0},
    {"At3_9936MHz", 3993600, 0, 0},
    {"At7_600489MHz", 7600489, 0, 0},
    {"AtTheDivisionUnderPreset3", 3835227, 3, 0},
    {"At3_9936MHz66dBDown", 3993600, 0, 88},
    {"AtTheDivision66dBDown", 3835227, 0, 88},
};

class SecondYM2203 : public testing::TestWithParam<std::tuple<PairCase, double>> {};

// Written alone, a second YM2203 plays at its own clock and level, as a first one does.
TEST_P(SecondYM2203, PlaysItsFmAtItsOwnClockAndLevelAsTheFirstDoes) {
  const auto& [c, rate] = GetParam();
  const Heard first = heardAt(kYM2203, c.clock, rate, c.preset, c.totalLevel);
  const auto [song, toneHz] = tunedSine(kSecondYM2203, c.clock, kToneHz, c.totalLevel);
  const std::vector<float> out = playedAt(song, rate, c.preset);
  const size_t count = windowFor(rate);
  const size_t from = out.size() - count;
  ASSERT_GT(first.tone, 0.0);
  EXPECT_NEAR(centsBetween(peakHzNear(out, from, count, toneHz, rate), toneHz), 0.0, 1.0) << "cents";
  const double second = testing_support::toneAmplitude(out, from, count, toneHz, rate);
  EXPECT_NEAR(testing_support::decibels(second / first.tone), 0.0, c.totalLevel ? 0.3 : 0.1)
      << "dB against the first chip";
}

INSTANTIATE_TEST_SUITE_P(ClocksAndLevels, SecondYM2203,
                         testing::Combine(testing::ValuesIn(kPairCases), testing::Values(8000.0, 44100.0)),
                         nameOf<PairCase>);

// A second YM2203's SSG is heard on the console's AY at its clock where no other chip
// has the AY, beside an SN76489 too, which the console then leaves silent as beside a
// first one; where the first YM2203 has the AY, the second's SSG is not heard.
TEST(SecondYM2203Ssg, IsHeardAtItsClockWhereTheAYIsItsAndNowhereElse) {
  constexpr uint32_t kClock = 3993600;
  constexpr double kRate = 44100.0;
  const double squareHz = kClock / 2.0 / (16.0 * 448);
  const double psgHz = psgSquareHz(3579545);
  const auto tones = [&](const std::string& song, const std::vector<std::pair<size_t, uint32_t>>& clocks) {
    testing_support::VGMBuilder builder(0x171);
    for (const auto& [offset, clock] : clocks) builder.set32(offset, clock);
    builder.totalSamples(kSongTicks);
    const std::vector<float> out = playedAt(builder.commands(song + waitTicks(kSongTicks) + vgmBytes({0x66})).bytes(), kRate, 0);
    const size_t count = windowFor(kRate);
    const size_t from = out.size() - count;
    return std::make_tuple(testing_support::toneAmplitude(out, from, count, squareHz, kRate),
                           testing_support::toneAmplitude(out, from, count, psgHz, kRate),
                           peakHzNear(out, from, count, squareHz, kRate));
  };
  const std::string firstSquare = vgmBytes({0x55, 0x00, 0xC0, 0x55, 0x01, 0x01, 0x55, 0x07, 0x3E, 0x55, 0x08, 0x0F});
  const std::string secondSquare = vgmBytes({0xA5, 0x00, 0xC0, 0xA5, 0x01, 0x01, 0xA5, 0x07, 0x3E, 0xA5, 0x08, 0x0F});
  const std::string psgTone = vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90});
  const uint32_t pair = kClock | kSecondChipBit;
  const auto [first, firstPsg, firstHz] = tones(firstSquare, {{0x44, kClock}});
  ASSERT_GT(first, 0.05);
  {
    SCOPED_TRACE("the second alone");
    const auto [second, psg, hz] = tones(secondSquare, {{0x44, pair}});
    EXPECT_NEAR(testing_support::decibels(second / first), 0.0, 0.1);
    EXPECT_NEAR(centsBetween(hz, squareHz), 0.0, 1.0);
  }
  {
    SCOPED_TRACE("the second beside an SN76489");
    const auto [second, psg, hz] = tones(psgTone + secondSquare, {{0x0C, 3579545}, {0x44, pair}});
    EXPECT_NEAR(testing_support::decibels(second / first), 0.0, 0.1);
    EXPECT_LT(psg, first * 0.001) << "the SN76489 is not heard";
  }
  {
    SCOPED_TRACE("the first has the AY");
    const auto [square, psg, hz] = tones(firstSquare + vgmBytes({0xA5, 0x08, 0x00}), {{0x44, pair}});
    EXPECT_NEAR(testing_support::decibels(square / first), 0.0, 0.1) << "the second's SSG level of 0 reaches nothing";
  }
}

// A YM2149 of 1 Hz whose clock pin halves it runs at half a hertz: it is silent, never
// heard at the console's own clock.
TEST(FileClockPin, AHalvedClockOfOneHertzStaysAClock) {
  const auto played = [](uint32_t clock) {
    testing_support::VGMBuilder builder(0x171);
    builder.set32(0x74, clock).set8(0x78, 0x10).set8(0x79, 0x10).totalSamples(kSongTicks);
    builder.commands(vgmBytes({0xA0, 0x00, 0xC0, 0xA0, 0x01, 0x01, 0xA0, 0x07, 0x3E, 0xA0, 0x08, 0x0F}) +
                     waitTicks(kSongTicks) + vgmBytes({0x66}));
    const std::vector<float> out = playedAt(builder.bytes(), 44100.0, 0);
    return testing_support::rmsOf(out, out.size() - windowFor(44100.0));
  };
  ASSERT_GT(played(3579545), 0.05);
  EXPECT_LT(played(1), 0.001);
}

class FileClockDac : public testing::TestWithParam<ClockAndRate> {};

TEST_P(FileClockDac, AHeldLevelIsTakenAwayAsASteadyLevel) {
  const auto& [c, rate] = GetParam();
  const std::vector<float> out = playedAt(heldDacSong(c.clock), rate, c.preset);
  EXPECT_LT(testing_support::rmsOf(out, out.size() - windowFor(rate)), 0.001);
}

INSTANTIATE_TEST_SUITE_P(ClocksAndRates, FileClockDac,
                         testing::Combine(testing::ValuesIn(kDacCases), testing::Values(8000.0, 44100.0, 192000.0)),
                         nameOf<ClockCase>);

}  // namespace
