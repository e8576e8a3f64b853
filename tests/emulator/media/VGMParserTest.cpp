#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "VGMBytes.h"
#include "VGMEvents.h"
#include "media/VGMX.h"
#include "media/VirtualRAMFile.h"

namespace {

using testing_support::chipIds;
using testing_support::eventsOf;
using testing_support::gd3Texts;
using testing_support::le32;
using testing_support::VGMBuilder;
using testing_support::vgmBytes;

constexpr uint32_t kPSGClock = 3579545;
constexpr uint32_t kYM2612Clock = 7670453;

bool parse(VGM::VGMX& document, const std::string& file, bool readTags = true) {
  zelvane::VirtualRAMFile source(file.data(), file.size());
  return document.parseVGM(source, readTags);
}

// An SN76489 song: two writes 735 samples apart.
const std::string kTwoPSGWrites = vgmBytes({0x50, 0x9F, 0x62, 0x50, 0xBF, 0x66});

// A data block command without its marker: the parse fails there and keeps the
// chips it declared, so that tests can look at the declarations.
const std::string kBrokenBlock = vgmBytes({0x67, 0x00, 0x00}) + le32(0);

VGMBuilder psgSong(uint32_t version = 0x171) {
  VGMBuilder builder(version);
  builder.set32(0x0C, kPSGClock).totalSamples(735);
  return builder;
}

TEST(VGMParser, RefusesShortFilesAndOtherMarkers) {
  VGM::VGMX document;
  EXPECT_FALSE(parse(document, std::string(127, 'V')));
  EXPECT_EQ(document.log, "VGM: File too short\n");

  std::string file = psgSong().commands(kTwoPSGWrites).bytes();
  file[3] = 'x';
  VGM::VGMX other;
  EXPECT_FALSE(parse(other, file));
  EXPECT_EQ(other.log, "VGM: marker not found\n");
}

// The version is BCD: 1.00 to 1.xx are read, every other major version is refused.
TEST(VGMParser, AcceptsVersionOneOnly) {
  struct Case {
    uint32_t version;
    uint32_t headerSize;
    const char* refusal;  // null when accepted
  } cases[] = {
      {0x0FF, 0x100, "VGM: bad version 00FF \n"},
      {0x200, 0x100, "VGM: bad version 0200 \n"},
      {0x250, 0x100, "VGM: bad version 0250 \n"},
      {0x300, 0x100, "VGM: bad version 0300 \n"},
      {0x999, 0x100, "VGM: bad version 0999 \n"},
      {0x10100, 0x100, "VGM: bad version 10100 \n"},
      {0x101, 0x40, nullptr},
      {0x150, 0x40, nullptr},
      {0x151, 0x80, nullptr},
      {0x161, 0xC0, nullptr},
      {0x171, 0x100, nullptr},
  };
  for (const Case& c : cases) {
    VGM::VGMX document;
    VGMBuilder builder(c.version, c.headerSize);
    builder.set32(0x0C, kPSGClock).totalSamples(735).commands(kTwoPSGWrites).padTo(128);
    const bool read = parse(document, builder.bytes());
    EXPECT_EQ(read, c.refusal == nullptr) << std::hex << c.version;
    EXPECT_EQ(document.song.loaded, read);
    EXPECT_EQ(document.log, c.refusal ? c.refusal : "") << std::hex << c.version;
  }
}

TEST(VGMParser, RefusalKeepsThePreviousSong) {
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, psgSong().commands(kTwoPSGWrites).bytes()));
  const std::string firstLog = document.log;
  EXPECT_FALSE(parse(document, psgSong(0x200).commands(kTwoPSGWrites).bytes()));
  EXPECT_TRUE(document.song.loaded);
  EXPECT_EQ(chipIds(document), "0");
  EXPECT_EQ(document.log, firstLog + "VGM: bad version 0200 \n");
}

TEST(VGMParser, PSGWritesBecomeTimedEvents) {
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, psgSong().set8(0x2A, 16).commands(kTwoPSGWrites).bytes()));
  EXPECT_EQ(chipIds(document), "0");
  EXPECT_EQ(eventsOf(document, 0), "S0 W0:00=9F W735:00=BF E0");
  const VGMXChip& psg = document.song.chips.at(0);
  EXPECT_EQ(psg.modelName, "Sega PSG");
  EXPECT_EQ(psg.subtype, 1);
  EXPECT_EQ(psg.familyName, "DCSG");
  EXPECT_EQ(psg.clock, kPSGClock);
  EXPECT_EQ(psg.total, 735u);
  EXPECT_EQ(document.song.loopEnd, -1);
  EXPECT_EQ(document.log, "");
}

TEST(VGMParser, EarlyVersionsClockEveryFMChipFromOneField) {
  VGMBuilder builder(0x101, 0x40);
  builder.set32(0x0C, kPSGClock).set32(0x10, 3579545).totalSamples(735);
  builder.commands(
      vgmBytes({0x51, 0x0E, 0x20, 0x52, 0x28, 0xF0, 0x54, 0x08, 0x78, 0x50, 0x9F, 0x62,
                0x51, 0x0E, 0x00, 0x52, 0x28, 0x00, 0x54, 0x08, 0x00, 0x50, 0xBF, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, builder.padTo(128).bytes()));
  EXPECT_EQ(chipIds(document), "0,4,5,6");
  for (int32_t id : {4, 5, 6}) EXPECT_EQ(document.song.chips.at(id).clock, 3579545u) << id;
  EXPECT_EQ(document.song.chips.at(5).modelName, "YM2612");
  EXPECT_EQ(document.song.chips.at(6).modelName, "YM2151");
  EXPECT_EQ(document.song.chips.at(0).modelName, "Sega PSG");
  EXPECT_EQ(eventsOf(document, 5), "S0 W0:28=F0 W735:28=00 E0");
}

TEST(VGMParser, WaitsAndYM2612DACWrites) {
  VGMBuilder builder(0x171);
  builder.set32(0x0C, kPSGClock).set32(0x2C, kYM2612Clock).totalSamples(31);
  builder.commands(vgmBytes({0x67, 0x66, 0x00}) + le32(4) + vgmBytes({0x10, 0x20, 0x30, 0x40}));
  // 0x7F waits 16; 0x8F writes, then waits 15; 0x80 writes and waits nothing.
  builder.commands(vgmBytes({0x50, 0x9F, 0x7F, 0x8F, 0x80, 0x80, 0x50, 0xBF, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, builder.bytes()));
  EXPECT_EQ(eventsOf(document, 0), "S0 W0:00=9F W31:00=BF E0");
  EXPECT_EQ(eventsOf(document, 5), "S0 W16:2A=10 W15:2A=20 W0:2A=30 E0");
  EXPECT_EQ(document.pcmPosition, 3u);
  EXPECT_EQ(document.log, "");
}

// Bit 30 of the clock, the dual-chip bit of every chip, adds the second SN76489; with
// bit 31 as well the pair is a T6W28. Bit 31 alone adds nothing.
TEST(VGMParser, SecondPSGTakesItsOwnWrites) {
  const struct Case {
    const char* what;
    uint32_t flags;
    const char* chips;
  } cases[] = {
      {"dual-chip bit", 0x40000000u, "0,1"},
      {"T6W28 pair", 0xC0000000u, "0,1"},
      {"bit 31 alone", 0x80000000u, "0"},
  };
  for (const Case& c : cases) {
    VGMBuilder builder = psgSong();
    builder.set32(0x0C, kPSGClock | c.flags);
    builder.commands(vgmBytes({0x50, 0x9F, 0x30, 0x9F, 0x62, 0x50, 0xBF, 0x30, 0xBF, 0x66}));
    VGM::VGMX document;
    ASSERT_TRUE(parse(document, builder.bytes())) << c.what;
    EXPECT_EQ(chipIds(document), c.chips) << c.what;
    EXPECT_EQ(document.song.chips.at(0).clock, kPSGClock) << c.what;
    if (!document.song.chips.count(1)) continue;
    EXPECT_EQ(eventsOf(document, 1), "S0 W0:00=9F W735:00=BF E0") << c.what;
    EXPECT_EQ(document.song.chips.at(1).clock, kPSGClock) << c.what;
  }
}

TEST(VGMParser, ChipsWithoutWritesAreRemoved) {
  VGMBuilder builder = psgSong();
  builder.set32(0x2C, kYM2612Clock).set32(0x30, kYM2612Clock);
  builder.loopHere(735);
  builder.commands(vgmBytes({0x50, 0x9F, 0x52, 0x28, 0xF0, 0x62, 0x52, 0x28, 0x00, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, builder.bytes()));
  // The YM2151 and the sixteen streams had only their markers; the PSG's one write
  // (a DAC enable may be all a chip gets) keeps it.
  EXPECT_EQ(chipIds(document), "0,5");
  EXPECT_EQ(eventsOf(document, 0), "S0 L0 W0:00=9F E735");

  VGM::VGMX silent;
  EXPECT_FALSE(parse(silent, psgSong().commands(vgmBytes({0x62, 0x66})).bytes()));
  EXPECT_EQ(silent.log, "no chips used?\n");
  EXPECT_FALSE(silent.song.loaded);
}

// A chip the header does not clock is not in the file: YM2612 DAC writes without a
// YM2612 clock reach no chip, as every other write does.
TEST(VGMParser, DACWritesNeedTheYM2612Clock) {
  const std::string pcm = vgmBytes({0x67, 0x66, 0x00}) + le32(2) + vgmBytes({0x10, 0x90});
  VGMBuilder builder = psgSong();
  builder.commands(pcm + vgmBytes({0x52, 0x2B, 0x80, 0x50, 0x9F, 0x80, 0x81, 0x62, 0x50, 0xBF, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, builder.bytes()));
  EXPECT_EQ(chipIds(document), "0");
  EXPECT_EQ(eventsOf(document, 0), "S0 W0:00=9F W736:00=BF E0");
}

// The chips the header clocks whose writes the parser passes over are named with the
// song, and name the refusal of a file that has nothing else. A sample chip whose data
// the song's DAC streams play is not named.
TEST(VGMParser, ChipsWhoseWritesAreNotRecordedAreNamed) {
  const std::string psgWrites = vgmBytes({0x50, 0x9F, 0x62, 0x50, 0xBF});
  const std::string stream = vgmBytes({0x90, 0x00, 0x02, 0x00, 0x2A});  // stream 0 feeds the YM2612's DAC
  const struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> clocks;
    std::string commands;
    uint32_t version;
    const char* unrecorded;  // joined by commas
    const char* refusal;     // null when the song is read
  } cases[] = {
      {"HuC6280 alone", {{0xA4, 3579545}}, vgmBytes({0xB9, 0x00, 0x01, 0x62, 0xB9, 0x01, 0x7F}), 0x171,
       "HuC6280", "Nothing to play: the file uses only HuC6280, which this instrument does not emulate"},
      {"RF5C164 with YM2612 writes but no YM2612 clock", {{0x6C, 12500000}},
       vgmBytes({0x67, 0x66, 0x00}) + le32(2) + vgmBytes({0x10, 0x90, 0x52, 0x2B, 0x80, 0x80, 0x81, 0x62, 0x52, 0x28, 0xF0}),
       0x171, "RF5C164", "Nothing to play: the file uses only RF5C164, which this instrument does not emulate"},
      {"WonderSwan and QSound", {{0xC0, 3072000}, {0xB4, 4000000}}, vgmBytes({0xBC, 0x00, 0x01, 0x62}), 0x171,
       "QSound, WonderSwan", "Nothing to play: the file uses only QSound, WonderSwan, which this instrument does not emulate"},
      {"RF5C164 beside a PSG", {{0x0C, kPSGClock}, {0x6C, 12500000}}, psgWrites, 0x171, "RF5C164", nullptr},
      {"OKIM6258 played by a stream", {{0x0C, kPSGClock}, {0x90, 4000000}}, psgWrites + stream, 0x171, "", nullptr},
      {"HuC6280 field of a version without it", {{0x0C, kPSGClock}, {0xA4, 3579545}}, psgWrites, 0x151, "",
       nullptr},
      {"no chip at all", {{0x0C, kPSGClock}}, vgmBytes({0x62}), 0x171, "", "The file writes to no sound chip"},
  };
  for (const Case& c : cases) {
    VGMBuilder builder(c.version);
    for (const auto& [offset, clock] : c.clocks) builder.set32(offset, clock);
    builder.totalSamples(735).commands(c.commands + vgmBytes({0x66}));
    VGM::VGMX document;
    EXPECT_EQ(parse(document, builder.bytes()), c.refusal == nullptr) << c.what;
    std::string unrecorded;
    for (const std::string& name : document.song.unrecordedChips) unrecorded += (unrecorded.empty() ? "" : ", ") + name;
    EXPECT_EQ(unrecorded, c.unrecorded) << c.what;
    EXPECT_EQ(document.failure, c.refusal ? c.refusal : "") << c.what;
    EXPECT_EQ(document.song.chips.count(5), 0u) << c.what;
  }
}

TEST(VGMParser, GameGearStereoWritesNameTheModel) {
  struct Case {
    int stereo;
    const char* model;
    int subtype;
  } cases[] = {{0xFF, "SN76489", 0}, {0xF0, "Sega GG", 2}};
  for (const Case& c : cases) {
    VGM::VGMX document;
    ASSERT_TRUE(
        parse(document, psgSong().commands(vgmBytes({0x4F, c.stereo}) + kTwoPSGWrites).bytes()));
    EXPECT_EQ(document.song.chips.at(0).modelName, c.model);
    EXPECT_EQ(document.song.chips.at(0).subtype, c.subtype);
  }
}

TEST(VGMParser, LoopPointMarksEveryChip) {
  VGMBuilder builder = psgSong();
  builder.set32(0x2C, kYM2612Clock).totalSamples(2205);
  builder.commands(vgmBytes({0x50, 0x9F, 0x62}))
      .loopHere(1470)
      .commands(vgmBytes({0x52, 0x28, 0xF0, 0x50, 0xBF, 0x62, 0x62, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, builder.bytes()));
  EXPECT_EQ(document.song.loopStart, 735);
  EXPECT_EQ(document.song.loopEnd, 735 + 1470);
  EXPECT_EQ(eventsOf(document, 0), "S0 W0:00=9F L735 W0:00=BF E1470");
  EXPECT_EQ(eventsOf(document, 5), "S0 L735 W0:28=F0 E1470");
  EXPECT_EQ(document.song.chips.at(0).loopIndex, 2);
  EXPECT_EQ(document.song.chips.at(5).loopIndex, 1);
  for (const auto& [id, chip] : document.song.chips) EXPECT_EQ(chip.total, 2205u) << id;
  EXPECT_EQ(document.log, "");
}

TEST(VGMParser, UnknownCommandsAdvanceOrEnd) {
  VGM::VGMX skipping;
  ASSERT_TRUE(parse(
      skipping,
      psgSong().commands(vgmBytes({0x50, 0x9F, 0x01, 0x50, 0x62, 0x50, 0xBF, 0x66})).bytes()));
  EXPECT_EQ(skipping.log, "00000102 UNKNOWN OPCODE 0x01, advancing 1\n");
  EXPECT_EQ(eventsOf(skipping, 0), "S0 W0:00=9F W735:00=BF E0");

  VGM::VGMX ending;
  ASSERT_TRUE(parse(
      ending, psgSong().commands(vgmBytes({0x50, 0x9F, 0x62, 0x50, 0xBF, 0x60, 0x50})).bytes()));
  EXPECT_EQ(ending.log,
            "00000105 UNKNOWN OPCODE 0x60, advancing 0\nTreating this last opcode as the end\n");
  EXPECT_EQ(eventsOf(ending, 0), "S0 W0:00=9F W735:00=BF E0");
  EXPECT_TRUE(ending.song.loaded);
}

TEST(VGMParser, FileWithoutClocksHasOnlyPlainStreams) {
  VGMBuilder builder(0x171);
  builder.commands(vgmBytes({0x62}) + kBrokenBlock);
  VGM::VGMX document;
  EXPECT_FALSE(parse(document, builder.bytes()));
  EXPECT_EQ(chipIds(document), "84,85,86,87,88,89,90,91,92,93,94,95,96,97,98,99");
  const VGMXChip& stream = document.song.chips.at(99);
  EXPECT_EQ(stream.modelName, "DAC");
  EXPECT_EQ(stream.familyName, "DAC");
  EXPECT_EQ(stream.clock, 44100u);
  EXPECT_TRUE(stream.events.empty());  // no start marker

  VGM::VGMX complete;
  EXPECT_FALSE(parse(complete, VGMBuilder(0x171).commands(vgmBytes({0x62, 0x66})).bytes()));
  EXPECT_EQ(complete.log, "no chips used?\n");
}

TEST(VGMParser, HeaderDeclaresChipsByVersionAndFlags) {
  VGMBuilder builder(0x171);
  builder
      .set32(0x4C, 8000000 | 0x80000000u | 0x40000000u)  // YM2610B and a second one
      .set32(0x60, 33868800 | 0x40000000u)               // flags not masked: kept
      .set32(0x74, 1789772 | 0x40000000u)
      .set8(0x78, 3)
      .set32(0x84, 1789772 | 0x80000000u)  // NES APU with FDS
      .set32(0xE4, 16000000)
      .set32(0x3C, 0x0D)
      .set32(0x38, 4000000);
  builder.commands(kBrokenBlock);
  VGM::VGMX document;
  EXPECT_FALSE(parse(document, builder.bytes()));
  EXPECT_EQ(chipIds(document),
            "10,22,28,31,32,39,41,44,84,85,86,87,88,89,90,91,92,93,94,95,96,"
            "97,98,99");
  const auto& chips = document.song.chips;
  EXPECT_EQ(chips.at(10).modelName, "YM2610B");
  EXPECT_EQ(chips.at(22).familyName, "OPNB2");
  EXPECT_EQ(chips.at(22).clock, 8000000u);
  EXPECT_EQ(chips.at(28).clock, 33868800u | 0x40000000u);
  EXPECT_EQ(chips.at(31).modelName, "AY8930");
  EXPECT_EQ(chips.at(32).subtype, 3);
  EXPECT_EQ(chips.at(39).modelName, "MIKEY");
  EXPECT_EQ(eventsOf(document, 44), "S0 W0:15=0F");
  EXPECT_EQ(eventsOf(document, 41), "S0 W0:23=83");
  EXPECT_EQ(chips.at(41).clock, 1789772u);
  EXPECT_EQ(chips.at(84).familyName, "SegaPCM");
  EXPECT_EQ(chips.at(84).interfaceWord, 0x0Du);
  EXPECT_EQ(chips.at(84).clock, 4000000u);
  EXPECT_EQ(eventsOf(document, 99), "S0");

  // Up to 1.50 the chips from 0x44 on do not exist, and 1.61 has no Mikey.
  VGM::VGMX older;
  VGMBuilder old(0x161);
  old.set32(0x44, 3000000).set32(0xE4, 16000000).set32(0x90, 4000000).set8(0x94, 0x06);
  EXPECT_FALSE(parse(older, old.commands(kBrokenBlock).bytes()));
  EXPECT_EQ(chipIds(older), "7,84,85,86,87,88,89,90,91");
  EXPECT_EQ(older.song.chips.at(84).familyName, "OKIM6258");
  EXPECT_EQ(older.song.chips.at(84).interfaceWord, 6u);
  VGM::VGMX oldest;
  VGMBuilder v150(0x150);
  v150.set32(0x44, 3000000).commands(kBrokenBlock);
  EXPECT_FALSE(parse(oldest, v150.bytes()));
  EXPECT_EQ(oldest.song.chips.count(7), 0u);
}

TEST(VGMParser, RegisterWritesReachTheirChips) {
  VGMBuilder builder(0x171);
  builder.set32(0x10, 3579545 | 0x40000000u)
      .set32(0x2C, kYM2612Clock | 0x40000000u)
      .set32(0x48, 8000000 | 0x40000000u)
      .set32(0x4C, 8000000 | 0x80000000u | 0x40000000u)
      .set32(0x74, 1789772 | 0x40000000u)
      .set32(0x80, 4194304)
      .set32(0x84, 1789772 | 0x80000000u)
      .set32(0x9C, 1789772)
      .set32(0xB0, 1789772)
      .set32(0xC8, 8000000)
      .set32(0xE4, 16000000);
  struct Case {
    std::string command;
    int32_t chip;
    const char* event;
  } cases[] = {
      {vgmBytes({0x51, 0x10, 0x20}), 4, "W0:10=20"},
      {vgmBytes({0xA1, 0x10, 0x21}), 16, "W0:10=21"},
      {vgmBytes({0x53, 0xB4, 0xC0}), 5, "W0:B4=C0/01"},
      {vgmBytes({0xA2, 0x28, 0xF0}), 17, "W0:28=F0"},
      {vgmBytes({0x57, 0x01, 0x02}), 8, "W0:01=02/01"},
      {vgmBytes({0xA6, 0x01, 0x03}), 20, "W0:01=03"},
      {vgmBytes({0x58, 0x10, 0x01}), 10, "W0:10=01"},  // a YM2610B file
      {vgmBytes({0xA9, 0x10, 0x02}), 22, "W0:10=02/01"},
      {vgmBytes({0xA0, 0x87, 0x05}), 32, "W0:07=05"},
      {vgmBytes({0xA0, 0x07, 0x06}), 31, "W0:07=06"},
      {vgmBytes({0xB3, 0x12, 0x34}), 48, "W0:12=34"},
      {vgmBytes({0xB4, 0x20, 0x01}), 41, "W0:80=01"},
      {vgmBytes({0xB4, 0x3F, 0x02}), 41, "W0:23=02"},
      {vgmBytes({0xB4, 0x40, 0x03}), 41, "W0:40=03"},
      {vgmBytes({0xB4, 0x17, 0x04}), 44, "W0:17=04"},
      {vgmBytes({0xD2, 0x01, 0x05, 0x06}), 59, "W0:05=06/01"},
      {vgmBytes({0x40, 0x01, 0x02}), 39, "W0:01=02"},
      {vgmBytes({0x4E, 0x03, 0x04}), 39, "W0:03=04"},
      {vgmBytes({0xBB, 0x01, 0x02}), 36, "W0:01=02"},
      {vgmBytes({0xBD, 0x01, 0x03}), 53, "W0:01=03"},
  };
  std::map<int32_t, std::string> expected;
  for (const Case& c : cases) {
    builder.commands(c.command + c.command);
    expected[c.chip] += std::string(" ") + c.event + " " + c.event;
  }
  // Writes to chips the header does not clock are dropped: YM2151, second NES APU. A
  // sample of time ends the song, so that it holds music.
  builder.commands(vgmBytes({0x54, 0x08, 0x00, 0xB4, 0x85, 0x01, 0x70, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, builder.bytes()));
  EXPECT_EQ(chipIds(document), "4,5,8,10,16,17,20,22,31,32,36,39,41,44,48,53,59");
  for (const auto& [chip, events] : expected) {
    const char* first = chip == 41 ? "S0 W0:23=83" : chip == 44 ? "S0 W0:15=0F" : "S0";
    EXPECT_EQ(eventsOf(document, chip), first + events + " E1") << chip;
  }
}

TEST(VGMParser, HeaderEndsAtTheDataStart) {
  // Data at 0x40: the commands that follow are not clocks, even in a 1.71 file.
  VGMBuilder builder(0x171, 0x40);
  builder.set32(0x0C, kPSGClock).totalSamples(1470);
  builder.commands(vgmBytes({0x50, 0x9F, 0x62, 0x50, 0xBF, 0x62, 0x50, 0x9F, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, builder.padTo(128).bytes()));
  EXPECT_EQ(chipIds(document), "0");
}

// Bit 4 of the AY's flags (0x79) halves a YM2149-type AY's clock (type 0x10 to 0x1F at
// 0x78); that of the YM2203's and YM2608's SSG flags (0x7A, 0x7B) marks their SSG
// halved, their FM keeping the header's clock. A flag byte beyond the header (where the
// commands start) is no flag, and an AY-3-8910 has no clock pin.
TEST(VGMParser, AClockPinFlagHalvesAYM2149OrAnSSG) {
  const struct Case {
    const char* what;
    uint32_t headerSize;
    uint8_t ayType, ayFlags, opnFlags, opnaFlags;
    uint64_t ayClock;
    bool opnHalved, opnaHalved;
  } cases[] = {
      {"a YM2149, halved", 0x100, 0x10, 0x10, 0, 0, 1789772, false, false},
      {"a YMZ294, halved", 0x100, 0x13, 0x11, 0, 0, 1789772, false, false},
      {"a YM2149 without the bit", 0x100, 0x10, 0x01, 0, 0, 3579545, false, false},
      {"an AY-3-8910 with the bit", 0x100, 0x00, 0x10, 0, 0, 3579545, false, false},
      {"an AY8930 with the bit", 0x100, 0x03, 0x10, 0, 0, 3579545, false, false},
      {"the SSGs halved", 0x100, 0x00, 0x00, 0x10, 0x10, 3579545, true, true},
      {"the YM2203's SSG alone", 0x100, 0x00, 0x00, 0x10, 0x00, 3579545, true, false},
      // The header ends at 0x7A: the SSG flags' bytes are the first commands, a wait
      // (0x70) and a YM2203 write (0x55), each with bit 4 set.
      {"the SSG flags beyond the header", 0x7A, 0x10, 0x10, 0, 0, 1789772, false, false},
  };
  for (const Case& c : cases) {
    VGMBuilder builder(0x171, c.headerSize);
    builder.set32(0x44, 3993600).set32(0x48, 7987200).set32(0x74, 3579545).totalSamples(735);
    builder.set8(0x78, c.ayType).set8(0x79, c.ayFlags);
    if (c.headerSize > 0x7A) builder.set8(0x7A, c.opnFlags).set8(0x7B, c.opnaFlags);
    builder.commands(vgmBytes({0x70, 0x55, 0x28, 0x00, 0x56, 0x28, 0x00, 0xA0, 0x08, 0x0F, 0x62, 0x66}));
    VGM::VGMX document;
    ASSERT_TRUE(parse(document, builder.bytes())) << c.what << ": " << document.failure;
    const auto& chips = document.song.chips;
    ASSERT_EQ(chipIds(document), "7,8,31") << c.what;
    EXPECT_EQ(chips.at(31).clock, c.ayClock) << c.what;
    EXPECT_EQ(chips.at(7).clock, 3993600u) << c.what;
    EXPECT_EQ(chips.at(8).clock, 7987200u) << c.what;
    EXPECT_EQ(chips.at(7).ssgHalved, c.opnHalved) << c.what;
    EXPECT_EQ(chips.at(8).ssgHalved, c.opnaHalved) << c.what;
  }
}

// Halved, a clock of 1 Hz is half a hertz, still a clock: never 0, which would say that
// the file gives none and the chip plays at the console's own.
TEST(VGMParser, AHalvedClockNeverBecomesNoClock) {
  for (const uint32_t clock : {1u, 2u, 3u}) {
    VGMBuilder builder(0x171);
    builder.set32(0x74, clock).set8(0x78, 0x10).set8(0x79, 0x10).totalSamples(735);
    builder.commands(vgmBytes({0xA0, 0x08, 0x0F, 0x62, 0x66}));
    VGM::VGMX document;
    ASSERT_TRUE(parse(document, builder.bytes())) << clock << " Hz: " << document.failure;
    EXPECT_EQ(document.song.chips.at(31).clock, 1u) << clock << " Hz";
  }
}

TEST(VGMParser, VolumeModifierIsAnUnsignedPowerOfTwo) {
  struct Case {
    int modifier;
    float volume;
  } cases[] = {{0x00, 1.0f}, {0x20, 2.0f}, {0xE0, 128.0f}};
  for (const Case& c : cases) {
    VGM::VGMX document;
    ASSERT_TRUE(parse(
        document,
        psgSong().set8(0x7C, static_cast<uint8_t>(c.modifier)).commands(kTwoPSGWrites).bytes()));
    EXPECT_FLOAT_EQ(document.volume, c.volume) << c.modifier;
  }
}

TEST(VGMParser, TextsAndSampleCount) {
  VGM::VGMX document;
  VGMBuilder builder = psgSong().totalSamples(1000).commands(kTwoPSGWrites);
  builder.gd3(gd3Texts({u"Title", u"", u"Game"}));
  ASSERT_TRUE(parse(document, builder.bytes()));
  EXPECT_EQ(document.song.trackTitle, "Title");
  EXPECT_EQ(document.song.game, "Game");
  EXPECT_EQ(document.log, "TotalLength!=sampleCount\n");

  VGM::VGMX untagged;
  ASSERT_TRUE(parse(untagged, builder.bytes(), false));
  EXPECT_EQ(untagged.log, "TotalLength!=sampleCount\n");
  EXPECT_EQ(untagged.song.trackTitle, "");
}

TEST(VGMParser, DataBlockCommands) {
  struct Case {
    const char* name;
    std::string commands;
    const char* log;
  } cases[] = {
      {"block not at end", vgmBytes({0x67, 0x00, 0x00}) + le32(1) + vgmBytes({0, 0x66}),
       "data block not at end\n"},
      {"block larger than the rest",
       vgmBytes({0x67, 0x66, 0x00}) + le32(100) + vgmBytes({1, 2, 0x66}),
       "data block busting protection\n"},
      {"PCM RAM write not at end", vgmBytes({0x68, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "pcm ram block not at end\n"},
  };
  for (const Case& c : cases) {
    VGM::VGMX document;
    EXPECT_FALSE(parse(document, psgSong().commands(vgmBytes({0x50, 0x9F}) + c.commands).bytes()))
        << c.name;
    EXPECT_EQ(document.log, c.log) << c.name;
    EXPECT_FALSE(document.song.loaded) << c.name;
    EXPECT_EQ(eventsOf(document, 0), "S0 W0:00=9F") << c.name;  // what was read stays
  }
  VGM::VGMX passed;
  ASSERT_TRUE(parse(passed, psgSong()
                                .commands(vgmBytes({0x68, 0x66, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))
                                .commands(kTwoPSGWrites)
                                .bytes()));
  EXPECT_EQ(eventsOf(passed, 0), "S0 W0:00=9F W735:00=BF E0");
}

TEST(VGMParser, PCMSeeksMoveThePositionAndAreNoted) {
  VGMBuilder builder = psgSong().set32(0x2C, kYM2612Clock).totalSamples(0);
  builder.commands(vgmBytes({0xE0}) + le32(2));  // before any block: position only
  builder.commands(vgmBytes({0x67, 0x66, 0x00}) + le32(4) + vgmBytes({0x10, 0x20, 0x30, 0x40}));
  builder.commands(vgmBytes({0x80, 0xE0}) + le32(1) + vgmBytes({0x80, 0x80, 0x80, 0x81, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, builder.bytes()));
  EXPECT_EQ(eventsOf(document, 5), "S0 W0:2A=30 W0:2A=20 W0:2A=30 W0:2A=40 E1");
  EXPECT_EQ(document.song.dataBlocks.at(0).seekOffsets, (std::set<uint32_t>{1}));
}

TEST(VGMParser, NESRAMBlockNamesItsIndex) {
  VGMBuilder builder(0x171);
  builder.set32(0x84, 1789772);
  builder.commands(vgmBytes({0x67, 0x66, 0x07}) + le32(2) + vgmBytes({1, 2}));
  builder.commands(vgmBytes({0x67, 0x66, 0xC2}) + le32(5) + vgmBytes({0x00, 0x40, 7, 8, 9}));
  builder.commands(vgmBytes({0xB4, 0x00, 0x30, 0x70, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, builder.bytes()));
  EXPECT_EQ(eventsOf(document, 44), "S0 W0:15=0F W0:19=01 W0:00=30 E1");
  const VGMXDataBlock& ram = document.song.dataBlocks.at(1);
  EXPECT_EQ(ram.start, 0x4000u);
  EXPECT_EQ(ram.size, 3u);
  EXPECT_EQ(ram.bytes, (std::vector<uint8_t>{7, 8, 9}));
}

TEST(VGMParser, ReparseStartsFromAnEmptySong) {
  VGM::VGMX document;
  VGMBuilder first = psgSong().set32(0x2C, kYM2612Clock);
  first.commands(vgmBytes({0x67, 0x66, 0x00}) + le32(1) + vgmBytes({0x55}));
  first.commands(vgmBytes({0x52, 0x28, 0xF0, 0x52, 0x28, 0x00}) + kTwoPSGWrites);
  first.gd3(gd3Texts({u"First"}));
  ASSERT_TRUE(parse(document, first.bytes()));
  ASSERT_EQ(chipIds(document), "0,5");
  ASSERT_TRUE(parse(document, psgSong().commands(kTwoPSGWrites).bytes()));
  EXPECT_EQ(chipIds(document), "0");
  EXPECT_TRUE(document.song.dataBlocks.empty());
  EXPECT_EQ(document.song.trackTitle, "");
  EXPECT_EQ(document.log, "");
}

// Outside data that is cut short or points outside itself: each gives a clear result
// and the song read so far, never a read outside the file.
// A file whose header gives a length this many bytes beyond its end: cut in transfer.
std::string missingBytes(std::string file, uint32_t missing) {
  file.replace(0x04, 4, le32(static_cast<uint32_t>(file.size() - 4 + missing)));
  return file;
}

TEST(VGMParser, MalformedFiles) {
  const std::string twoWrites = vgmBytes({0x50, 0x9F, 0x62, 0x50, 0xBF});
  const std::string blockOf64Head = vgmBytes({0x67, 0x66, 0x00}) + le32(64);
  // A file that ends inside a command was cut there, after the second write.
  const double kCut = 735.0 / 44100.0;
  struct Case {
    const char* name;
    std::string file;
    bool read;
    const char* log;
    double cutAt = -1.0;  // seconds; negative for a file that is not cut
  } cases[] = {
      {"wait cut inside its operand",
       psgSong().commands(twoWrites + vgmBytes({0x61, 0x10})).bytes(), true,
       "GetPos() >= fileEndOffset", kCut},
      {"register write cut", psgSong().commands(twoWrites + vgmBytes({0x52, 0x28})).bytes(), true,
       "GetPos() >= fileEndOffset", kCut},
      {"stream start cut", psgSong().commands(twoWrites + vgmBytes({0x93, 0, 1, 2, 3})).bytes(),
       true, "GetPos() >= fileEndOffset", kCut},
      {"PCM seek cut", psgSong().commands(twoWrites + vgmBytes({0xE0, 1, 2})).bytes(), true,
       "GetPos() >= fileEndOffset", kCut},
      {"SegaPCM write cut",
       psgSong().set32(0x38, 4000000).commands(twoWrites + vgmBytes({0xC0, 0x86, 0x00})).bytes(),
       true, "GetPos() >= fileEndOffset", kCut},
      {"data block head cut",
       psgSong().commands(twoWrites + vgmBytes({0x67, 0x66, 0x00, 4})).bytes(), true,
       "GetPos() >= fileEndOffset", kCut},
      {"data block cut in transfer",
       missingBytes(psgSong().commands(twoWrites + blockOf64Head + std::string(8, 'x')).bytes(), 56),
       true, "data block busting protection\n", kCut},
      {"skipped operand ends the file",
       psgSong().commands(twoWrites + vgmBytes({0x32, 0x50})).bytes(), true,
       "GetPos() >= fileEndOffset"},
      {"text tag beyond the file",
       psgSong().set32(0x14, 0x7FFFFFF0).commands(kTwoPSGWrites).bytes(), true, ""},
      {"text tag in the last bytes",
       psgSong().set32(0x14, 0x100 + 6 - 0x14).commands(kTwoPSGWrites + "Gd3 ").bytes(), true, ""},
      {"text length beyond the file",
       psgSong()
           .set32(0x14, 0x100 + 6 - 0x14)
           .commands(kTwoPSGWrites + "Gd3 " + le32(0x100) + le32(0xFFFFFFF0) + gd3Texts({u"T"}))
           .bytes(),
       true, ""},
      {"ROM block smaller than its header",
       psgSong()
           .commands(twoWrites + vgmBytes({0x67, 0x66, 0x80}) + le32(7) + std::string(7, 'x'))
           .bytes(),
       false, "data block busting protection\n"},
      {"RAM block smaller than its header",
       psgSong().commands(twoWrites + vgmBytes({0x67, 0x66, 0xC2}) + le32(1) + "x").bytes(), false,
       "data block busting protection\n"},
      {"large RAM block smaller than its header",
       psgSong().commands(twoWrites + vgmBytes({0x67, 0x66, 0xE1}) + le32(3) + "xyz").bytes(),
       false, "data block busting protection\n"},
      // Its header promises a frame of music that the file does not hold.
      {"commands beyond the file", psgSong().set32(0x34, 0x10000).commands(kTwoPSGWrites).bytes(),
       false,
       "GetPos() >= fileEndOffset"
       "no chips used?\n",
       0.0},
      {"loop offset beyond the file",
       psgSong().set32(0x1C, 0x10000).set32(0x20, 100).commands(kTwoPSGWrites).bytes(), true, ""},
      {"zero-length loop", psgSong().loopHere(0).commands(kTwoPSGWrites).bytes(), true, ""},
  };
  for (const Case& c : cases) {
    VGM::VGMX document;
    EXPECT_EQ(parse(document, c.file), c.read) << c.name;
    EXPECT_EQ(document.log, c.log) << c.name;
    EXPECT_EQ(document.song.loopEnd, -1) << c.name;
    if (c.read) {
      EXPECT_EQ(eventsOf(document, 0), "S0 W0:00=9F W735:00=BF E0") << c.name;
    }
    EXPECT_EQ(document.song.cutAtSeconds, c.cutAt) << c.name;
  }
}

// A song of two seconds that loops its second one: a write, a second, the loop point,
// a write, a second, the end command.
VGMBuilder loopingSong() {
  VGMBuilder builder = psgSong();
  builder.totalSamples(88200).commands(vgmBytes({0x50, 0x9F, 0x61, 0x44, 0xAC}));
  builder.loopHere(44100).commands(vgmBytes({0x50, 0xBF, 0x61, 0x44, 0xAC, 0x66}));
  return builder;
}

// A file cut in transfer ends before its end command and before the length or the total
// of samples its header gives: it holds a song up to there, says where, and does not loop
// what it lost the end of. The end command, or the header's length once the song holds
// its whole total, ends a whole file.
TEST(VGMParser, AFileCutShortHoldsItsSongUpToTheCut) {
  const std::string whole = loopingSong().bytes();
  const size_t afterSecondWrite = 0x100 + 7;  // header, write, wait, write
  const size_t afterLastWait = 0x100 + 10;
  const struct Case {
    const char* name;
    std::string file;
    size_t lengthTo;  // where the header's length field says the file ends; 0: as built
    double cutAt;     // seconds; negative for a whole file
    const char* psg;
  } cases[] = {
      {"whole", whole, 0, -1.0, "S0 W0:00=9F L44100 W0:00=BF E44100"},
      {"without its end command", whole.substr(0, whole.size() - 1), 0, 2.0,
       "S0 W0:00=9F L44100 W0:00=BF E44100"},
      {"inside the last wait", whole.substr(0, whole.size() - 2), 0, 1.0, "S0 W0:00=9F L44100 W0:00=BF E0"},
      {"after the loop point's write", whole.substr(0, afterSecondWrite), 0, 1.0,
       "S0 W0:00=9F L44100 W0:00=BF E0"},
      {"ends where its header says, without end command", whole.substr(0, afterLastWait), afterLastWait, -1.0,
       "S0 W0:00=9F L44100 W0:00=BF E44100"},
      // The length field agrees with what is left (a tool rewrote it, or it never held
      // more), but the header's total promises two seconds.
      {"after the loop point's write, its length agreeing", whole.substr(0, afterSecondWrite), afterSecondWrite,
       1.0, "S0 W0:00=9F L44100 W0:00=BF E0"},
      {"after the first second, its length agreeing", whole.substr(0, 0x100 + 5), 0x100 + 5, 1.0,
       "S0 W0:00=9F L44100 E0"},
      {"its length short of its data and of its total", whole, afterSecondWrite, 1.0,
       "S0 W0:00=9F L44100 W0:00=BF E0"},
  };
  for (const Case& c : cases) {
    std::string file = c.file;
    if (c.lengthTo) file.replace(0x04, 4, le32(uint32_t(c.lengthTo - 4)));
    VGM::VGMX document;
    ASSERT_TRUE(parse(document, file)) << c.name << ": " << document.failure;
    EXPECT_EQ(document.song.cutAtSeconds, c.cutAt) << c.name;
    EXPECT_EQ(eventsOf(document, 0), c.psg) << c.name;
    const bool loops = c.cutAt < 0;
    EXPECT_EQ(document.song.loopEnd, loops ? 88200 : -1) << c.name;
    EXPECT_EQ(document.song.loopStart, loops ? 44100 : 0) << c.name;
    EXPECT_EQ(document.song.chips.at(0).loopIndex, loops ? 2 : -1) << c.name;
  }
}

// A file cut before any time of its song has passed holds none of its music, however many
// writes it holds: in the header, before the first command, inside it, after it, inside
// the first wait.
TEST(VGMParser, AFileCutBeforeItsMusicIsRefused) {
  const std::string whole = loopingSong().bytes();
  for (size_t length : {size_t{0x80}, size_t{0x100}, size_t{0x101}, size_t{0x102}, size_t{0x104}}) {
    VGM::VGMX document;
    EXPECT_FALSE(parse(document, whole.substr(0, length))) << length;
    EXPECT_EQ(document.failure, "The file is cut short: its data ends before any of its music") << length;
  }
  // A sample rip whose leading data block was cut in transfer.
  const std::string block = vgmBytes({0x67, 0x66, 0x00}) + le32(4096) + std::string(100, 'x');
  VGM::VGMX rip;
  EXPECT_FALSE(parse(rip, missingBytes(psgSong().commands(block).bytes(), 4096 - 100)));
  EXPECT_EQ(rip.failure, "The file is cut short: its data ends before any of its music");
}

// A whole file whose writes are never followed by a wait holds no time of music either,
// whatever total its header gives; one wait of a single sample is music.
TEST(VGMParser, AWholeFileThatNeverWaitsIsRefused) {
  const std::string writes = vgmBytes({0x50, 0x9F, 0x50, 0xBF});
  for (uint32_t total : {0u, 735u}) {
    VGM::VGMX document;
    EXPECT_FALSE(parse(document, psgSong().totalSamples(total).commands(writes + vgmBytes({0x66})).bytes())) << total;
    EXPECT_EQ(document.failure, "The file holds no music: it ends before any time of the song has passed") << total;
  }
  VGM::VGMX shortest;
  EXPECT_TRUE(parse(shortest, psgSong().totalSamples(1).commands(writes + vgmBytes({0x70, 0x66})).bytes()));
}

// A song of chips this instrument does not emulate is refused for its chips, however its
// file ends: whole, without its end command while its header's total promises more, cut
// inside a command, or cut before any wait. A song with a chip the console plays, cut
// before its music, is refused as cut.
TEST(VGMParser, ASongOfChipsNotEmulatedIsRefusedForItsChipsWhateverItsEnd) {
  const std::string c140Writes = vgmBytes({0xD4, 0x00, 0x01, 0x7F, 0x62, 0xD4, 0x00, 0x01, 0x00, 0x62});
  const std::string opmWrites = vgmBytes({0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x62});
  auto song = [](std::vector<std::pair<size_t, uint32_t>> clocks, const std::string& commands) {
    VGMBuilder builder(0x171);
    for (const auto& [offset, clock] : clocks) builder.set32(offset, clock);
    return builder.totalSamples(44100).commands(commands);
  };
  const std::string c140Only =
      "Nothing to play: the file uses only C140, which this instrument does not emulate";
  const std::string opmOnly =
      "Nothing to play: the file uses only YM2151, which this instrument does not emulate";
  const std::string cut = "The file is cut short: its data ends before any of its music";
  const struct Case {
    const char* what;
    std::string file;
    std::string refusal;
  } cases[] = {
      {"C140, whole", song({{0xA8, 21390}}, c140Writes + vgmBytes({0x66})).bytes(), c140Only},
      {"C140, its waits all there but no end command, its total larger",
       song({{0xA8, 21390}}, c140Writes).bytes(), c140Only},
      {"C140, cut inside a write", song({{0xA8, 21390}}, c140Writes + vgmBytes({0xD4, 0x00})).bytes(), c140Only},
      {"C140, cut before its first wait", song({{0xA8, 21390}}, c140Writes.substr(0, 4)).bytes(), c140Only},
      {"YM2151, cut before its first wait", song({{0x30, 3579545}}, opmWrites.substr(0, 3)).bytes(), opmOnly},
      {"YM2151 beside a PSG, cut before its first wait",
       song({{0x0C, kPSGClock}, {0x30, 3579545}}, vgmBytes({0x50, 0x9F}) + opmWrites.substr(0, 3)).bytes(), cut},
      {"C140 beside a PSG with no write, cut before its first wait",
       song({{0x0C, kPSGClock}, {0xA8, 21390}}, c140Writes.substr(0, 4)).bytes(), cut},
  };
  for (const Case& c : cases) {
    VGM::VGMX document;
    EXPECT_FALSE(parse(document, c.file)) << c.what;
    EXPECT_EQ(document.failure, c.refusal) << c.what;
  }
}

}  // namespace
