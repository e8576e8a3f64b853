#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RecordingChips.h"
#include "chips/MD_Emu.h"
#include "instrument/ConsoleRegisterWriter.h"
#include "instrument/MediaConsoleDriver.h"
#include "media/SongChips.h"

using instrument_test::EventLog;
using instrument_test::RecordingChip;

namespace {

using Write = RecordingChip::Write;

// Remembers console settings and the held output besides the recorded writes.
class MediaChip : public RecordingChip {
 public:
  explicit MediaChip(EventLog& log) : RecordingChip(6, log) {}
  void setParameter(uint64_t index, float value) override {
    parameters.push_back({index, value});
  }
  void setDirectOutput(uint64_t channel, int32_t left, int32_t right) override {
    held.push_back({channel, left, right});
  }
  struct Parameter {
    uint64_t index;
    float value;
    bool operator==(const Parameter&) const = default;
  };
  struct Held {
    uint64_t channel;
    int32_t left, right;
    bool operator==(const Held&) const = default;
  };
  std::vector<Parameter> parameters;
  std::vector<Held> held;
};

// What is heard of a chip, and the clocks it plays at.
ChipPlay partsPlay(uint64_t clock, bool ayHeard, bool fmHeard, uint64_t fmClock) {
  ChipPlay play;
  play.clock = clock;
  play.heard = ayHeard || fmHeard;
  play.ayHeard = ayHeard;
  play.fmHeard = fmHeard;
  play.fmClock = fmClock;
  return play;
}

// What the reader hands the console for a song of this one chip, written once.
ChipPlay playOf(int32_t type, uint64_t clock, bool ssgHalved = false) {
  VGMXSong song;
  VGMXChip chip(type, clock, "chip", "family");
  chip.ssgHalved = ssgHalved;
  chip.pushEvent(0, 0x0F, 0, 0x08, 'W');
  song.chips.emplace(type, chip);
  return VGM::reportSongChips(song).plays.at(type);
}

class MediaConsoleDriverTest : public ::testing::Test {
 protected:
  const OPN2_shadow& shadow() const { return path.shadow(6); }
  // A DAC stream of the song whose samples into these targets are heard.
  void hearStream(int32_t stream, std::initializer_list<uint8_t> targets) {
    ChipPlay play;
    play.heard = true;
    for (uint8_t target : targets) play.heardTargets.set(target);
    driver.setChipPlay(stream, play);
  }

  EventLog log;
  MediaChip chip{log};
  ChipEmu* chips[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &chip};
  ConsoleRegisterWriter path{chips, 7};
  MediaConsoleDriver driver{path, chips[6]};
};

struct WriteCase {
  const char* name;
  int32_t type;
  uint8_t port, reg, value;
  std::vector<Write> expected;  // what reaches the console, in order
};

class MediaWrites : public MediaConsoleDriverTest,
                    public ::testing::WithParamInterface<WriteCase> {};

TEST_P(MediaWrites, ReachTheConsoleAsTheChipTypeAsks) {
  const WriteCase& c = GetParam();
  driver.writeRegister(c.type, c.port, c.reg, c.value);
  EXPECT_EQ(chip.writes, c.expected);
}

constexpr uint64_t kAY = MD_Emu::kWriteAY;
constexpr uint64_t kPSG = MD_Emu::kWritePsg;
// A stream's target that the console plays into the YM2612's DAC.
constexpr uint8_t kIntoYM2612Dac = 0x02;

INSTANTIATE_TEST_SUITE_P(
    ByChipType, MediaWrites,
    ::testing::Values(
        WriteCase{"psg", 0, 0, 0, 0x9F, {{0, 0x9F, kPSG}}},
        WriteCase{"ym2612_port1", 5, 1, 0x30, 0x71, {{0x30, 0x71, 1}}},
        WriteCase{"ym2612_port_masked", 5, 3, 0x30, 0x71, {{0x30, 0x71, 1}}},
        WriteCase{"ym2612_dac_passes", 5, 0, 0x2A, 0x40, {{0x2A, 0x40, 0}}},
        WriteCase{"ym2203_ssg_to_ay", 7, 0, 0x07, 0x38, {{0x07, 0x38, kAY}}},
        WriteCase{"ym2203_pan_both", 7, 0, 0xB5, 0x07, {{0xB5, 0xC7, 0}}},
        WriteCase{"ym2203_fm", 7, 0, 0xA0, 0x44, {{0xA0, 0x44, 0}}},
        WriteCase{"ym2203_dac_ignored", 7, 0, 0x2B, 0x80, {}},
        WriteCase{"ym2608_ssg_to_ay", 8, 0, 0x0F, 0x01, {{0x0F, 0x01, kAY}}},
        WriteCase{"ym2608_port1", 8, 1, 0x40, 0x11, {{0x40, 0x11, 1}}},
        // Port 1 below 0x10 is the ADPCM unit's, not the SSG's.
        WriteCase{"ym2608_port1_adpcm_to_port1", 8, 1, 0x01, 0x01, {{0x01, 0x01, 1}}},
        WriteCase{"ym2608_port1_adpcm_end", 8, 1, 0x0F, 0xFF, {{0x0F, 0xFF, 1}}},
        WriteCase{"ym2608_rhythm", 8, 0, 0x10, 0x01, {{0x10, 0x01, 0}}},
        WriteCase{"ym2610_ssg_to_ay", 9, 0, 0x08, 0x0F, {{0x08, 0x0F, kAY}}},
        WriteCase{"ym2610_adpcm_a_to_port1", 9, 1, 0x00, 0x01, {{0x00, 0x01, 1}}},
        WriteCase{"ym2610b_adpcm_a_to_port1", 10, 1, 0x08, 0xDF, {{0x08, 0xDF, 1}}},
        // The YM2610's ADPCM-B would start the console's rhythm.
        WriteCase{"ym2610_adpcm_b_ignored", 9, 0, 0x10, 0x01, {}},
        WriteCase{"ym2610b_adpcm_b_level_ignored", 10, 0, 0x1B, 0xFF, {}},
        WriteCase{"ym2610_fm_timer", 9, 0, 0x27, 0x00, {{0x27, 0x00, 0}}},
        WriteCase{"ym2610_dac_ignored", 9, 0, 0x2C, 0x01, {}},
        WriteCase{"ym2610b_port0", 10, 0, 0x28, 0xF0, {{0x28, 0xF0, 0}}},
        WriteCase{"second_fm_key_ch1", 19, 0, 0x28, 0xF1, {{0x28, 0xF5, 0}}},
        WriteCase{"second_fm_key_ch0", 19, 0, 0x28, 0xF0, {{0x28, 0xF4, 0}}},
        WriteCase{"second_fm_key_ch2", 19, 0, 0x28, 0x02, {{0x28, 0x06, 0}}},
        // A YM2203 reads a key write's channel from bits 0-1 alone, and 3 names none.
        WriteCase{"ym2203_key_without_bit_2", 7, 0, 0x28, 0xF6, {{0x28, 0xF2, 0}}},
        WriteCase{"ym2203_key_of_no_channel", 7, 0, 0x28, 0xF3, {}},
        WriteCase{"second_fm_key_without_bit_2", 19, 0, 0x28, 0xF5, {{0x28, 0xF5, 0}}},
        WriteCase{"second_fm_key_of_no_channel", 19, 0, 0x28, 0x07, {}},
        // The upper channels have no special mode: the second's mode and its channel 3
        // operator frequencies reach nothing.
        WriteCase{"second_fm_mode", 19, 0, 0x27, 0x40, {}},
        WriteCase{"second_fm_special_frequency", 19, 0, 0xA9, 0x12, {}},
        WriteCase{"second_fm_special_latch", 19, 0, 0xAE, 0x22, {}},
        // The prescaler sets clocks, not registers.
        WriteCase{"ym2203_prescaler", 7, 0, 0x2F, 0x00, {}},
        WriteCase{"ym2608_prescaler", 8, 0, 0x2E, 0x00, {}},
        // The YM2610 has no channels 1 and 4.
        WriteCase{"ym2610_key_of_no_channel", 9, 0, 0x28, 0xF4, {}},
        WriteCase{"ym2610_key", 9, 0, 0x28, 0xF5, {{0x28, 0xF5, 0}}},
        WriteCase{"second_fm_pan", 19, 0, 0xB4, 0x00, {{0xB4, 0xC0, 1}}},
        WriteCase{"second_fm_upper", 19, 0, 0xA0, 0x12, {{0xA0, 0x12, 1}}},
        WriteCase{"second_fm_dac_ignored", 19, 0, 0x2A, 0x12, {}},
        // The second YM2203's SSG plays on the AY where it is heard, never on FM port 1.
        WriteCase{"second_ssg_to_ay", 19, 0, 0x08, 0x0F, {{0x08, 0x0F, kAY}}},
        WriteCase{"ay", 31, 0, 0x08, 0x0F, {{0x08, 0x0F, kAY}}},
        WriteCase{"unknown_type", 12, 0, 0x30, 0x01, {}},
        WriteCase{"dac_stream_type", 84, 0, 0x2A, 0x01, {}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(MediaConsoleDriverTest, FmWritesLandInTheShadowOfTheirPortOnly) {
  driver.writeRegister(chip_ids::kYM2612, 1, 0x40, 0x22);
  driver.writeRegister(chip_ids::kYM2203, 0, 0x05, 0x33);  // AY part
  driver.writeRegister(chip_ids::kSecondYM2203, 0, 0xB6, 0x01);
  EXPECT_EQ(shadow().regs[1][0x40], 0x22);
  EXPECT_EQ(shadow().regs[0][0x40], 0);
  EXPECT_EQ(shadow().regs[0][0x05], 0);
  EXPECT_EQ(shadow().regs[1][0xB6], 0xC1);
}

TEST_F(MediaConsoleDriverTest, AnnouncedChipsSetUpTheConsole) {
  using P = MediaChip::Parameter;
  const uint64_t psg = MD_Emu::kParamPsgType;
  const uint64_t opna = MD_Emu::kParamUseOPNA;
  struct Case {
    int32_t type, subtype;
    std::vector<P> expected;
  } cases[] = {
      {0, 0, {{psg, 0.0f}}},
      {0, 2, {{psg, 1.0f}}},
      {5, 0, {{opna, 0.0f}}},
      {7, 0, {{opna, 1.0f}, {psg, 4.0f}}},
      {8, 0, {{opna, 1.0f}, {psg, 4.0f}}},
      {9, 0, {{opna, 1.0f}, {psg, 4.0f}}},
      {10, 0, {{opna, 1.0f}, {psg, 4.0f}}},
      {31, 0, {{psg, 4.0f}}},
      // A second YM2203 alone plays on the YM2608 as the first does, at its level.
      {19, 0, {{opna, 1.0f}, {psg, 4.0f}}},
      {84, 0, {}},
  };
  for (const Case& c : cases) {
    chip.parameters.clear();
    driver.announce(c.type, c.subtype);
    EXPECT_EQ(chip.parameters, c.expected) << "type " << c.type << " subtype " << c.subtype;
  }
}

// Each chip's clock reaches the member that plays it, in that member's terms: the
// YM2203 (a second one too) samples twice as often as the YM2608 at one clock; its SSG
// runs at half its clock, that of the YM2608 and YM2610 at a quarter.
TEST_F(MediaConsoleDriverTest, ChipClocksReachTheirMembers) {
  using P = MediaChip::Parameter;
  const uint64_t fm = MD_Emu::kParamFmClock, opna = MD_Emu::kParamOpnaClock;
  const uint64_t psg = MD_Emu::kParamPsgClock, ay = MD_Emu::kParamAYClock;
  struct Case {
    int32_t type;
    uint32_t clock;
    std::vector<P> expected;
  } cases[] = {
      {0, 3579545, {{psg, 3579545.0f}}},
      {5, 7600489, {{fm, 7600489.0f}}},
      {7, 3993600, {{opna, 7987200.0f}, {ay, 1996800.0f}}},
      {8, 7987200, {{opna, 7987200.0f}, {ay, 1996800.0f}}},
      {9, 8000000, {{opna, 8000000.0f}, {ay, 2000000.0f}}},
      {10, 8000000, {{opna, 8000000.0f}, {ay, 2000000.0f}}},
      {31, 1789750, {{ay, 1789750.0f}}},
      {31, 0, {{ay, 0.0f}}},
      {19, 3993600, {{opna, 7987200.0f}, {ay, 1996800.0f}}},
      {84, 44100, {}},
  };
  for (const Case& c : cases) {
    chip.parameters.clear();
    driver.setChipPlay(c.type, playOf(c.type, c.clock));
    EXPECT_EQ(chip.parameters, c.expected) << "type " << c.type << " clock " << c.clock;
  }
}

// The file's clock pin halves a YM2203's or YM2608's SSG, not its FM; a clock beyond 32
// bits is one the console does not play, never its low bits (4,294,967,296 Hz is not the
// console's own clock).
TEST_F(MediaConsoleDriverTest, ClocksReachTheConsoleAsTheFileMeansThem) {
  using P = MediaChip::Parameter;
  const uint64_t opna = MD_Emu::kParamOpnaClock, ay = MD_Emu::kParamAYClock;
  struct Case {
    int32_t type;
    uint64_t clock;
    bool ssgHalved;
    std::vector<P> expected;  // empty: left out
  } cases[] = {
      {7, 3993600, true, {{opna, 7987200.0f}, {ay, 998400.0f}}},
      {8, 7987200, true, {{opna, 7987200.0f}, {ay, 998400.0f}}},
      {5, 4294967296u, false, {}},
      {5, 4295967296u, false, {}},
      {31, 4294967296u + 1789750u, false, {}},
  };
  for (const Case& c : cases) {
    driver.prepare();
    chip.parameters.clear();
    chip.writes.clear();
    driver.setChipPlay(c.type, playOf(c.type, c.clock, c.ssgHalved));
    EXPECT_EQ(chip.parameters, c.expected) << "type " << c.type << " clock " << c.clock;
    if (!c.expected.empty()) continue;
    driver.writeRegister(c.type, 0, 0x08, 0x0F);
    EXPECT_TRUE(chip.writes.empty()) << "type " << c.type << " clock " << c.clock;
  }
}

// A chip at a clock the console does not play is left out whole until the next song:
// its clock, its announcement, its writes and the samples of streams into its DAC reach
// nothing; the song's other chips play on.
TEST_F(MediaConsoleDriverTest, AChipAtAClockTheConsoleDoesNotPlayIsLeftOut) {
  struct Case {
    const char* what;
    int32_t type;
    uint32_t clock;
  } cases[] = {{"YM2612 at 1 MHz", 5, 1000000},
               {"YM2203 at 8 MHz", 7, 8000000},
               {"YM2608 at 20 MHz", 8, 20000000},
               {"AY at 5 MHz", 31, 5000000},
               {"SN76489 at 20 MHz", 0, 20000000}};
  for (const Case& c : cases) {
    driver.prepare();
    chip.parameters.clear();
    chip.writes.clear();
    // The song's report decides what of a stream into the YM2612's DAC is heard.
    VGMXSong song;
    VGMXChip leftOut(c.type, c.clock, "chip", "family");
    leftOut.pushEvent(0, 0x0F, 0, 0x08, 'W');
    song.chips.emplace(c.type, leftOut);
    VGMXChip stream(84, 44100, "DAC", "YM2612");
    stream.pushEvent(0, kIntoYM2612Dac, 0, 0, 'W');
    stream.pushEvent(0, 0, 0, 13, 'W');
    song.chips.emplace(84, stream);
    const VGM::SongChipReport report = VGM::reportSongChips(song);
    driver.setChipPlay(c.type, report.plays.at(c.type));
    driver.setChipPlay(84, report.plays.at(84));
    chip.parameters.clear();
    driver.announce(c.type, 0);
    for (uint8_t port : {0, 1}) {
      driver.writeRegister(c.type, port, 0x08, 0x0F);  // an SSG level where there is one
      driver.writeRegister(c.type, port, 0x28, 0xF0);
    }
    driver.writeRegister(c.type, 0, 0x90, 0);
    driver.dacSample(84, kIntoYM2612Dac, 0xFF, 0);
    EXPECT_TRUE(chip.parameters.empty()) << c.what;
    // The YM2612's DAC goes with it; another chip leaves the DAC to the streams.
    const std::vector<Write> onlyTheDac = {{0x2A, 0xFF, 0}};
    EXPECT_EQ(chip.writes, c.type == 5 ? std::vector<Write>{} : onlyTheDac) << c.what;
    // Another chip of the song plays.
    chip.writes.clear();
    driver.writeRegister(c.type == 0 ? 31 : 0, 0, 0x08, 0x9F);
    EXPECT_EQ(chip.writes.size(), 1u) << c.what;
    // The next song starts with every chip in.
    driver.prepare();
    chip.parameters.clear();
    chip.writes.clear();
    driver.announce(c.type, 0);
    driver.writeRegister(c.type, 0, 0x28, 0xF0);
    EXPECT_FALSE(chip.writes.empty()) << c.what;
  }
}

// The console has one AY: a chip whose part there is not heard (a second YM2203 beside a
// first that has it) plays its FM at its clock, and its SSG reaches nothing, not even the
// AY's clock or the choice of the PSG heard. A chip not heard at all reaches nothing.
TEST_F(MediaConsoleDriverTest, WhatTheSongDoesNotHearReachesNothing) {
  using P = MediaChip::Parameter;
  const uint64_t opnaClock = MD_Emu::kParamOpnaClock, useOPNA = MD_Emu::kParamUseOPNA;
  driver.setChipPlay(chip_ids::kSecondYM2203, partsPlay(3993600, false, true, 3993600));
  driver.announce(chip_ids::kSecondYM2203, 0);
  driver.writeRegister(chip_ids::kSecondYM2203, 0, 0x08, 0x0F);
  driver.writeRegister(chip_ids::kSecondYM2203, 0, 0xA0, 0x12);
  EXPECT_EQ(chip.parameters, (std::vector<P>{{opnaClock, 7987200.0f}, {useOPNA, 1.0f}}));
  EXPECT_EQ(chip.writes, (std::vector<Write>{{0xA0, 0x12, 1}}));

  chip.parameters.clear();
  chip.writes.clear();
  driver.setChipPlay(chip_ids::kAY8910, partsPlay(1789772, false, false, 0));
  driver.announce(chip_ids::kAY8910, 0);
  driver.writeRegister(chip_ids::kAY8910, 0, 0x08, 0x0F);
  EXPECT_TRUE(chip.parameters.empty());
  EXPECT_TRUE(chip.writes.empty());
}

// The console has one FM chip: a chip whose FM another chip has sets neither the FM
// chip's model nor its clock, and its FM writes reach nothing, while its SSG plays on
// the AY where that is its.
TEST_F(MediaConsoleDriverTest, AChipWhoseFmIsNotHeardLeavesTheFmChipAlone) {
  using P = MediaChip::Parameter;
  driver.setChipPlay(chip_ids::kYM2203, partsPlay(3993600, true, false, 3993600));
  driver.announce(chip_ids::kYM2203, 0);
  for (uint8_t reg : {0x28, 0xA0, 0xB4, 0x2F}) driver.writeRegister(chip_ids::kYM2203, 0, reg, 0xF1);
  driver.writeRegister(chip_ids::kYM2203, 0, 0x08, 0x0F);
  EXPECT_EQ(chip.parameters, (std::vector<P>{{MD_Emu::kParamAYClock, 1996800.0f}, {MD_Emu::kParamPsgType, 4.0f},
                                             {MD_Emu::kParamAYClock, 7987200.0f}}));
  EXPECT_EQ(chip.writes, (std::vector<Write>{{0x08, 0x0F, kAY}}));
}

// The prescaler of a YM2203 or YM2608 (0x2D, 0x2E, 0x2F, on port 0) runs the heard parts
// faster: after 0x2F the FM by 3 and the SSG by 4; 0x2D then brings back the usual
// division, which each song starts from, and 0x2E after it runs both by 2.
TEST_F(MediaConsoleDriverTest, ThePrescalerSetsTheClocksOfTheHeardParts) {
  using P = MediaChip::Parameter;
  const uint64_t opna = MD_Emu::kParamOpnaClock, ay = MD_Emu::kParamAYClock;
  struct Step {
    int32_t type;
    uint8_t port, reg;
    std::vector<P> expected;
  };
  const struct Case {
    const char* what;
    ChipPlay play;
    int32_t type;
    std::vector<Step> steps;
  } cases[] = {
      {"YM2203 at 1,331,200 Hz",
       partsPlay(1331200, true, true, 1331200),
       7,
       {{7, 0, 0x2D, {}},
        {7, 0, 0x2F, {{opna, 7987200.0f}, {ay, 2662400.0f}}},
        {7, 0, 0x2D, {{opna, 2662400.0f}, {ay, 665600.0f}}},
        {7, 0, 0x2E, {{opna, 5324800.0f}, {ay, 1331200.0f}}},
        {7, 0, 0x2F, {{opna, 7987200.0f}, {ay, 2662400.0f}}}}},
      {"YM2608 whose SSG another chip has",
       partsPlay(2000000, false, true, 2000000),
       8,
       {{8, 1, 0x2F, {}}, {8, 0, 0x2F, {{opna, 6000000.0f}}}}},
      {"second YM2203 at the pair's clock",
       partsPlay(0, false, true, 1000000),
       19,
       {{19, 0, 0x2F, {{opna, 6000000.0f}}}}},
  };
  for (const Case& c : cases) {
    driver.prepare();
    driver.setChipPlay(c.type, c.play);
    for (const Step& step : c.steps) {
      chip.parameters.clear();
      driver.writeRegister(step.type, step.port, step.reg, 0);
      EXPECT_EQ(chip.parameters, step.expected) << c.what << ", register " << int(step.reg);
    }
    // The next song starts at the usual division.
    driver.prepare();
    chip.parameters.clear();
    driver.setChipPlay(c.type, c.play);
    driver.writeRegister(c.type, 0, 0x2D, 0);
    EXPECT_EQ(chip.parameters.size(), size_t(c.play.ayHeard ? 2 : 1)) << c.what;
  }
}

TEST_F(MediaConsoleDriverTest, DacStreamsOnlyGrowUntilPrepared) {
  EXPECT_EQ(driver.dacStreams(), 1);
  driver.announce(90, 0);
  EXPECT_EQ(driver.dacStreams(), 7);
  driver.announce(85, 0);
  EXPECT_EQ(driver.dacStreams(), 7);
  driver.announce(99, 0);
  EXPECT_EQ(driver.dacStreams(), 16);
  driver.announce(100, 0);
  EXPECT_EQ(driver.dacStreams(), 16);
  driver.prepare();
  EXPECT_EQ(driver.dacStreams(), 1);
}

// What a song set stays on the console unless prepare undoes it: the console's reset
// leaves the AY and the PSG choice alone, and the streams' DAC mix is the driver's.
TEST_F(MediaConsoleDriverTest, PrepareBringsTheConsoleBackToWhereItStoodBeforeAnySong) {
  driver.announce(31, 0);  // the AY is heard
  driver.writeRegister(31, 0, 8, 0x0F);
  hearStream(85, {kIntoYM2612Dac});
  driver.announce(85, 0);  // two DAC streams
  driver.dacSample(85, kIntoYM2612Dac, 200, 200);
  log.clear();
  chip.writes.clear();
  chip.parameters.clear();

  driver.prepare();
  EXPECT_EQ(log.front(), "chip6 reset");
  EXPECT_EQ(chip.parameters, (std::vector<MediaChip::Parameter>{{MD_Emu::kParamPsgType, 0.0f}}));
  std::vector<Write> expected = {{0, 0x9F, kPSG}, {0, 0xBF, kPSG}, {0, 0xDF, kPSG}, {0, 0xFF, kPSG}};
  for (uint32_t reg = 0; reg < 14; ++reg) expected.push_back({reg, 0, kAY});
  EXPECT_EQ(chip.writes, expected);
  EXPECT_EQ(driver.dacStreams(), 1);
  EXPECT_EQ(driver.dacMix(1), 128) << "the second stream's last sample is gone from the mix";
}

TEST_F(MediaConsoleDriverTest, SilenceKeysOffWhatTheTypeNames) {
  const std::vector<Write> psgOff = {{0, 0x9F, kPSG}, {0, 0xBF, kPSG}, {0, 0xDF, kPSG},
                                     {0, 0xFF, kPSG}};
  std::vector<Write> fmOff;
  for (uint32_t code : {0, 1, 2, 4, 5, 6}) fmOff.push_back({0x28, code, 0});
  // Every chip: the DAC is switched off as well, so that no level of the song stays.
  std::vector<Write> every = psgOff;
  every.insert(every.end(), fmOff.begin(), fmOff.end());
  every.push_back({0x2B, 0, 0});
  struct Case {
    int32_t type;
    std::vector<Write> expected;
  } cases[] = {{0, psgOff}, {5, fmOff}, {31, fmOff}, {101, every}};
  for (const Case& c : cases) {
    chip.writes.clear();
    driver.silence(c.type);
    EXPECT_EQ(chip.writes, c.expected) << "type " << c.type;
  }
  EXPECT_EQ(shadow().regs[0][0x28], 6);
}

TEST(MediaDacMix, SumsOffsetsFromTheCentreAndClampsTheSum) {
  struct Case {
    std::vector<uint8_t> samples;
    uint8_t expected;
  } cases[] = {
      {{0x90, 0x70}, 0x80},
      {{0xFF, 0xFF, 0xFF}, 0xFF},
      {{0x00, 0x00}, 0x00},
      {{0xC0, 0xC0}, 0xFF},  // 64 + 64 = 128 is one past the top
      {{0xC0, 0xBF}, 0xFF},
      {{0x90, 0x90, 0x00}, 0x20},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MediaConsoleDriver::mixDacStreams(c.samples), c.expected);
}

TEST_F(MediaConsoleDriverTest, OneDacStreamWritesItsSampleAsIs) {
  hearStream(84, {2, 6});
  driver.dacSample(84, 2, 0x1234, 0);
  driver.dacSample(84, 6, 0x77, 0);
  EXPECT_EQ(chip.writes, (std::vector<Write>{{0x2A, 0x34, 0}, {0x2A, 0x77, 0}}));
  EXPECT_EQ(shadow().regs[0][0x2A], 0x77);
}

TEST_F(MediaConsoleDriverTest, SeveralDacStreamsMixTheirLastSamples) {
  for (int32_t stream : {84, 85, 86}) hearStream(stream, {2, 6});
  driver.announce(85, 0);  // two streams
  driver.dacSample(84, 2, 0x90, 0);
  driver.dacSample(85, 2, 0x70, 0);
  // The first write mixes stream 0 with stream 1, which has sent nothing yet.
  EXPECT_EQ(chip.writes, (std::vector<Write>{{0x2A, 0x90, 0}, {0x2A, 0x80, 0}}));
  driver.announce(86, 0);
  driver.dacSample(86, 6, 0xFF, 0);
  EXPECT_EQ(chip.writes.back(), (Write{0x2A, 0xFF, 0}));
}

TEST_F(MediaConsoleDriverTest, AStreamOutsideTheSixteenIsLeftOutOfTheMix) {
  hearStream(84, {2});
  driver.announce(85, 0);
  driver.dacSample(84, 2, 0x90, 0);
  driver.dacSample(120, 2, 0x00, 0);
  driver.dacSample(-5, 2, 0x00, 0);
  EXPECT_EQ(chip.writes.back(), (Write{0x2A, 0x90, 0}));
}

// A sample chip's channel holds the console's output; a target the song's report does
// not hear (the SN76489, a second chip, one left out) reaches nothing.
TEST_F(MediaConsoleDriverTest, OtherTargetsHoldTheConsoleOutput) {
  hearStream(84, {0x17});
  hearStream(85, {0x12});
  hearStream(86, {0x17});
  driver.dacSample(84, 0x17, -300, 400);
  driver.dacSample(85, 0x00, 1000, 1000);
  driver.dacSample(85, 0x80, 1000, 1000);
  driver.dacSample(86, 0x82, 1000, 1000);
  driver.dacSample(86, 0x97, 1000, 1000);
  EXPECT_TRUE(chip.writes.empty());
  EXPECT_EQ(chip.held, (std::vector<MediaChip::Held>{{0x17, -300, 400}}));
}

// The channels of a sample chip sound together: the held output is the sum of every
// stream's last sample, held to 16 bits; a stream that falls silent sends 0.
TEST_F(MediaConsoleDriverTest, SampleChipStreamsAddUpInTheHeldOutput) {
  using Held = MediaChip::Held;
  const struct Step {
    int32_t stream;
    int16_t left, right;
    Held expected;
  } steps[] = {
      {84, 1000, -500, {0xC0, 1000, -500}},
      {85, 2000, 300, {0xC0, 3000, -200}},
      {84, 10, 10, {0xC0, 2010, 310}},
      {99, 32000, -32000, {0xC0, 32767, -31690}},
      {99, 0, 0, {0xC0, 2010, 310}},
      {85, 0, 0, {0xC0, 10, 10}},
      {100, 5000, 5000, {0xC0, 10, 10}},  // no stream of the song: left out
  };
  for (int32_t stream = 84; stream <= 99; ++stream) hearStream(stream, {0xC0});
  for (const Step& step : steps) {
    driver.dacSample(step.stream, 0xC0, step.left, step.right);
    EXPECT_EQ(chip.held.back(), step.expected) << "stream " << step.stream;
  }
  EXPECT_TRUE(chip.writes.empty());
  driver.prepare();  // a new file starts from silence
  for (int32_t stream = 84; stream <= 99; ++stream) hearStream(stream, {0xC0});
  driver.dacSample(86, 0xC0, 7, 8);
  EXPECT_EQ(chip.held.back(), (Held{0xC0, 7, 8}));
  driver.silence(MediaConsoleDriver::kEveryChip);  // so does the next song
  EXPECT_EQ(chip.held.back(), (Held{0, 0, 0}));
  driver.dacSample(87, 0xC0, 1, 2);
  EXPECT_EQ(chip.held.back(), (Held{0xC0, 1, 2}));
  driver.silence(chip_ids::kYM2612);  // one chip alone leaves the streams
  driver.dacSample(88, 0xC0, 1, 1);
  EXPECT_EQ(chip.held.back(), (Held{0xC0, 2, 3}));
}

TEST(MediaConsoleDriverWithoutConsole, SettingsAndWritesGoNowhere) {
  ConsoleRegisterWriter path(nullptr, 0);
  MediaConsoleDriver driver(path, nullptr);
  driver.prepare();
  driver.announce(7, 0);
  driver.dacSample(84, 1, 5, 5);
  driver.writeRegister(5, 0, 0x30, 0x11);
  EXPECT_EQ(path.shadow(6).regs[0][0x30], 0x11);
}

}  // namespace
