/*
 * Writes VGMX documents into a temporary folder, checks the text, and reads some back with
 * loadVGMX to see what a round trip keeps. fileText and elementLines turn a written file into bare
 * element lines for exact comparison. Some tests start from VGM bytes built with VGMBuilder and
 * read by parseVGM, so data runs from parsing through writeVGMX to loadVGMX. The last round-trip
 * checks also write a second file from what was read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "VGMBytes.h"
#include "VGMEvents.h"
#include "media/VGMX.h"
#include "media/VirtualRAMFile.h"

namespace {

using testing_support::chipIds;
using testing_support::eventsOf;
using testing_support::TempDir;
using testing_support::VGMBuilder;
using testing_support::vgmBytes;

// Reads the whole file in binary mode, so line endings and zero bytes come through unchanged.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The element lines of a written file, without indentation.
std::vector<std::string> elementLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Everything before the first '<' is treated as indentation; lines with no '<' at all, such as
    // blank ones, are dropped.
    const size_t start = line.find('<');
    if (start != std::string::npos) lines.push_back(line.substr(start));
  }
  return lines;
}

TEST(VGMXWriter, WritesChipsAndEventsWithOnlyTheAttributesTheyNeed) {
  VGM::VGMX document;
  // 0x171 is 369 in decimal, the number the VGM element's version attribute shows.
  document.song.leadingWord = 0x171;
  document.song.metadata["composer"] = "Someone & Co";
  VGMXChip psg(0, 3579545, "SN76489", "DCSG");
  // Chip 0 is added with a start marker, written as <S />. Its writes use register and port 0, so
  // its lines carry only hv, and dt only where the delta is not zero.
  document.addChip(psg, true);
  document.pushEvent(0, 0, 0x9F, 0, 0, 'W');
  document.pushEvent(0, 735, 0xBF, 0, 0, 'W');
  VGMXChip fm(5, 7670453, "YM2612", "OPN2");
  fm.version = 2;
  fm.metadata["note"] = "fm";
  // The file numbers chips 0, 1, 2 in the map order of ids 0, 5, 84, not by their ids. version
  // appears only on the chip whose version was set, and chip metadata is written inside its Chip
  // element.
  document.addChip(fm, false);
  document.pushEvent(5, 0, 0xF0, 0, 0x28, 'W');
  document.pushEvent(5, 12, 0xC0, 1, 0xB4, 'W');
  // The loop marker keeps its delta as dt but carries no value attributes.
  document.pushEvent(5, 3, 0, 0, 0, 'L');
  // A stream's whole-block starts: the second names block 0x0104.
  document.addChip(VGMXChip(84, 44100, "DAC", "DAC"), false);
  document.pushEvent(84, 0, 0x03, 1, 13, 'W');
  document.pushEvent(84, 0, 0x01, 0, 16, 'W');
  document.pushEvent(84, 0, 0x04, 1, 13, 'W');

  TempDir dir;
  const std::string path = dir.file("song.vgmx");
  ASSERT_TRUE(document.writeVGMX(path));
  const std::vector<std::string> expected = {
      R"(<?xml version="1.0" encoding="UTF-8" ?>)",
      R"(<VGM version="369">)",
      R"(<Metadata name="composer" value="Someone &amp; Co" />)",
      R"(<Chip id="0" type="SN76489" clock="3579545" rate="44100">)",
      R"(<S />)",
      R"(<W hv="9F" />)",
      R"(<W hv="BF" dt="735" />)",
      R"(</Chip>)",
      R"(<Chip id="1" type="YM2612" clock="7670453" rate="44100" version="2">)",
      R"(<Metadata name="note" value="fm" />)",
      R"(<W hr="28" hv="F0" p="0" />)",
      R"(<W hr="B4" hv="C0" p="1" dt="12" />)",
      R"(<L dt="3" />)",
      R"(</Chip>)",
      R"(<Chip id="2" type="DAC" clock="44100" rate="44100">)",
      R"(<W hr="0D" hv="03" p="1" />)",
      R"(<W hr="10" hv="01" p="0" />)",
      R"(<W hr="0D" hv="04" p="1" />)",
      R"(</Chip>)",
      R"(</VGM>)",
  };
  EXPECT_EQ(elementLines(fileText(path)), expected);
}

TEST(VGMXWriter, FailsWhereNoFileCanBeMade) {
  VGM::VGMX document;
  TempDir dir;
  // Both fail: a path whose folder does not exist, and a path that is the folder itself.
  EXPECT_FALSE(document.writeVGMX(dir.file("missing/song.vgmx")));
  EXPECT_FALSE(document.writeVGMX(dir.path().string()));
}

TEST(VGMXWriter, NewFileVariantNeverReplacesAFile) {
  VGM::VGMX document;
  document.addChip(VGMXChip(0, 3579545, "SN76489", "DCSG"), true);
  TempDir dir;
  // dir.write leaves a file holding "mine". writeNewVGMX must refuse it and leave those bytes as
  // they were, yet still write a path that does not exist.
  const std::string path = dir.write("song.vgmx", "mine");
  EXPECT_FALSE(document.writeNewVGMX(path));
  EXPECT_EQ(fileText(path), "mine");
  EXPECT_TRUE(document.writeNewVGMX(dir.file("other.vgmx")));
  EXPECT_NE(fileText(dir.file("other.vgmx")).find("SN76489"), std::string::npos);
}

TEST(VGMXRoundTrip, ReadingBackKeepsChipsAndEventsOnly) {
  VGM::VGMX document;
  // Song metadata, loop points and game are set only to show they are not read back. Loading gives
  // empty metadata, loop points 0 and -1, an empty game, and a track title taken from the file
  // name.
  document.song.metadata["x"] = "y";
  document.song.loopStart = 4;
  document.song.loopEnd = 9;
  document.song.game = "Game";
  VGMXChip fm(5, 7670453, "YM2612", "OPN2");
  // version is written, as the first test shows, but reads back as 0.
  fm.version = 3;
  document.addChip(fm, true);
  document.pushEvent(5, 7, 0x11, 1, 0x30, 'W');
  document.pushEvent(5, 0, 0x22, 0, 0x40, 'W');
  document.pushEvent(5, 5, 0, 0, 0, 'E');
  document.addChip(VGMXChip(84, 44100, "DAC", "DAC"), false);
  document.pushEvent(84, 0, 0x01, 0, 16, 'W');
  document.pushEvent(84, 7, 0x04, 1, 13, 'W');
  TempDir dir;
  const std::string path = dir.file("round.vgmx");
  ASSERT_TRUE(document.writeVGMX(path));

  VGM::VGMX read;
  ASSERT_TRUE(read.loadVGMX(path));
  EXPECT_TRUE(read.song.loaded);
  // The ids read back are 5 and 84, the numbers chipTypeFromName gives YM2612 and DAC, even though
  // the writer numbers chips by position.
  EXPECT_EQ(chipIds(read), "5,84");
  // Markers are not read back; their deltas are lost with them.
  EXPECT_EQ(eventsOf(read, 5), "W7:30=11/01 W0:40=22");
  EXPECT_EQ(eventsOf(read, 84), "W0:10=01 W7:0D=04/01") << "a stream's block index keeps its high byte";
  const VGMXChip& chip = read.song.chips.at(5);
  EXPECT_EQ(chip.clock, 7670453u);
  EXPECT_EQ(chip.version, 0u);
  // total is the sum of the read write deltas, 7 + 0, with the end marker's 5 lost. Both flags
  // read back false even though the writes used port 1 and a nonzero register.
  EXPECT_EQ(chip.total, 7u);
  EXPECT_FALSE(chip.registerFlag);
  EXPECT_FALSE(chip.portFlag);
  EXPECT_TRUE(read.song.metadata.empty());
  EXPECT_EQ(read.song.loopStart, 0);
  EXPECT_EQ(read.song.loopEnd, -1);
  EXPECT_EQ(read.song.game, "");
  EXPECT_EQ(read.song.trackTitle, "round.vgmx");
}

// A clock is saved and read whole, beyond 32 bits and beyond 31 (never its low bits, nor
// negative), and an SSG's halved clock is saved where it is halved: a file without the
// attribute reads as one whose SSG is not.
TEST(VGMXRoundTrip, ClocksComeBackAsTheSongMeantThem) {
  VGM::VGMX document;
  // 4295967296 is 2^32 plus 1000000, so a clock cut to 32 bits would read back as 1000000.
  // 3000000000 is above 2^31 - 1 and would turn negative in a signed 32-bit int.
  const struct Chip {
    int32_t id;
    uint64_t clock;
    bool ssgHalved;
    const char* model;
  } chips[] = {
      {5, 4295967296u, false, "YM2612"},
      {7, 3993600, true, "YM2203"},
      {8, 7987200, false, "YM2608"},
      {31, 3000000000u, false, "AY8910"},
  };
  for (const Chip& c : chips) {
    VGMXChip chip(c.id, c.clock, c.model, "");
    chip.ssgHalved = c.ssgHalved;
    document.addChip(chip, false);
    document.pushEvent(c.id, 1, 0x01, 0, 0x28, 'W');
  }
  TempDir dir;
  const std::string path = dir.file("clocks.vgmx");
  ASSERT_TRUE(document.writeVGMX(path));
  const std::string text = fileText(path);
  // The halved YM2203 gets ssgclock="half" right after its clock; the YM2608, which is not halved,
  // has no ssgclock in that place.
  EXPECT_NE(text.find(R"(type="YM2203" clock="3993600" ssgclock="half")"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"(type="YM2608" clock="7987200" ssgclock)"), std::string::npos) << text;

  VGM::VGMX read;
  ASSERT_TRUE(read.loadVGMX(path));
  for (const Chip& c : chips) {
    ASSERT_EQ(read.song.chips.count(c.id), 1u) << c.model;
    EXPECT_EQ(read.song.chips.at(c.id).clock, c.clock) << c.model;
    EXPECT_EQ(read.song.chips.at(c.id).ssgHalved, c.ssgHalved) << c.model;
  }
}

// A clock or an SSG clock that was not understood is saved as it was written, so that a
// saved song leaves out and names what the file did, never plays it at another clock.
TEST(VGMXRoundTrip, ClockTextsNotUnderstoodComeBackAsWritten) {
  VGM::VGMX document;
  // With clock 0 and a written text, the file carries "1e6" in place of a number, and it reads
  // back into clockWritten.
  VGMXChip ym2612(5, 0, "YM2612", "");
  ym2612.clockWritten = "1e6";
  VGMXChip ym2610(9, 8000000, "YM2610", "");
  // The same attribute text that marks the YM2203 as halved in the test above is kept as
  // ssgClockWritten for this YM2610, leaving ssgHalved false on reading.
  ym2610.ssgClockWritten = "half";
  for (const VGMXChip& chip : {ym2612, ym2610}) {
    document.addChip(chip, false);
    document.pushEvent(chip.id, 1, 0x01, 0, 0x28, 'W');
  }
  TempDir dir;
  const std::string path = dir.file("texts.vgmx");
  ASSERT_TRUE(document.writeVGMX(path));
  const std::string text = fileText(path);
  EXPECT_NE(text.find(R"(type="YM2612" clock="1e6")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(type="YM2610" clock="8000000" ssgclock="half")"), std::string::npos) << text;

  VGM::VGMX read;
  ASSERT_TRUE(read.loadVGMX(path));
  EXPECT_EQ(read.song.chips.at(5).clockWritten, "1e6");
  EXPECT_EQ(read.song.chips.at(9).ssgClockWritten, "half");
  EXPECT_FALSE(read.song.chips.at(9).ssgHalved);
}

// A clock or SSG clock text is saved so that it reads back as itself, whatever it holds
// (XML's special characters, a tab, control characters, the zero byte, text beyond ASCII,
// text that looks like a reference), and a file saved from what was read is the same
// file, byte for byte: nothing is escaped twice.
TEST(VGMXRoundTrip, ClockTextsOfEveryCharacterComeBackAsTheyWere) {
  // Each text goes through both the clock and the SSG clock attribute. The entry built with an
  // explicit length keeps its zero byte inside the string.
  const std::string texts[] = {
      "&7670453",
      "<7670453>",
      "\"7670453\"",
      "it's 7670453",
      "'both\" quotes'",
      "7670453\tHz",
      "line\nbreak\rreturn",
      std::string("\x01\x02\x1f\x7f zero \0 byte", 22),
      "7\u202f670\u202f453 Hz \u00bd \U0001f3b5",
      "\xff\xfe not UTF-8",
      "&#x41;",
      "&#65;",
      "&amp;",
      "&#x",
      "&#xZZ;&",
      " 7670453 ",
  };
  TempDir dir;
  for (const std::string& text : texts) {
    // The trace prints the text with escapes, so control characters and the zero byte show in a
    // failure message.
    SCOPED_TRACE(testing::PrintToString(text));
    VGM::VGMX document;
    VGMXChip ym2612(5, 0, "YM2612", "");
    ym2612.clockWritten = text;
    VGMXChip ym2203(7, 3993600, "YM2203", "");
    ym2203.ssgClockWritten = text;
    // Each pass writes first.vgmx, reads it, then writes again.vgmx from the read document. The
    // same two names are overwritten on every pass, so writeVGMX must accept an existing path.
    for (const VGMXChip& chip : {ym2612, ym2203}) {
      document.addChip(chip, false);
      document.pushEvent(chip.id, 1, 0x01, 0, 0, 'W');
    }
    const std::string first = dir.file("first.vgmx");
    ASSERT_TRUE(document.writeVGMX(first));

    VGM::VGMX read;
    ASSERT_TRUE(read.loadVGMX(first));
    ASSERT_EQ(chipIds(read), "5,7") << fileText(first);
    EXPECT_EQ(read.song.chips.at(5).clockWritten, text) << fileText(first);
    EXPECT_EQ(read.song.chips.at(7).ssgClockWritten, text) << fileText(first);
    const std::string again = dir.file("again.vgmx");
    ASSERT_TRUE(read.writeVGMX(again));
    // Comparing whole files checks every other attribute as well, not only the clock texts.
    EXPECT_EQ(fileText(again), fileText(first));
  }
}

// A YM2149 of 1 Hz whose clock pin halves it is saved at 1 Hz, never as no clock.
TEST(VGMXRoundTrip, AHalvedOneHertzClockIsSavedAsAClock) {
  VGMBuilder builder(0x171);
  builder.set32(0x74, 1).set8(0x78, 0x10).set8(0x79, 0x10).totalSamples(735);
  builder.commands(vgmBytes({0xA0, 0x08, 0x0F, 0x62, 0x66}));
  const std::string bytes = builder.bytes();
  VGM::VGMX document;
  zelvane::VirtualRAMFile source(bytes.data(), bytes.size());
  // If parsing fails, parseVGM's failure text is streamed into the message.
  ASSERT_TRUE(document.parseVGM(source, true)) << document.failure;
  TempDir dir;
  const std::string path = dir.file("pin.vgmx");
  ASSERT_TRUE(document.writeVGMX(path));
  EXPECT_NE(fileText(path).find(R"(clock="1")"), std::string::npos) << fileText(path);
}

TEST(VGMXRoundTrip, AParsedMegaDriveSongKeepsItsPSG) {
  VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set8(0x2A, 16).set32(0x2C, 7670453).totalSamples(735);
  builder.commands(vgmBytes({0x50, 0x9F, 0x52, 0x28, 0xF0, 0x53, 0xB4, 0xC0, 0x62, 0x50, 0xBF,
                             0x52, 0x28, 0x00, 0x66}));
  const std::string vgm = builder.bytes();
  VGM::VGMX parsed;
  zelvane::VirtualRAMFile source(vgm.data(), vgm.size());
  // parseVGM gives the PSG at id 0 the model name "Sega PSG", and both the write and the load keep
  // that name and that id.
  ASSERT_TRUE(parsed.parseVGM(source, true));
  ASSERT_EQ(parsed.song.chips.at(0).modelName, "Sega PSG");
  TempDir dir;
  ASSERT_TRUE(parsed.writeVGMX(dir.file("md.vgmx")));

  VGM::VGMX read;
  ASSERT_TRUE(read.loadVGMX(dir.file("md.vgmx")));
  // The events read back carry the parsed deltas, 735 before each chip's last write.
  EXPECT_EQ(chipIds(read), "0,5");
  EXPECT_EQ(read.song.chips.at(0).modelName, "Sega PSG");
  EXPECT_EQ(eventsOf(read, 0), "W0:00=9F W735:00=BF");
  EXPECT_EQ(eventsOf(read, 5), "W0:28=F0 W0:B4=C0/01 W735:28=00");
}

}  // namespace
