/*
 * Checks the VGMX song document: the chip-name table, chip defaults, and how addChip and the push
 * methods fill each chip's event list and delta total. It also covers GD3 text reading through a
 * RAM file, the YM2612 PCM lookup with its log, and the small setters. Each test builds a fresh
 * VGM::VGMX and reads its song fields back. eventsOf and chipIds turn a chip's events, or the chip
 * map, into short strings for comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "VGMBytes.h"
#include "VGMEvents.h"
#include "media/VGMX.h"
#include "media/VirtualRAMFile.h"

namespace {

using testing_support::chipIds;
using testing_support::eventsOf;
using testing_support::gd3Texts;
using testing_support::le16;

// Lookups are exact and case-sensitive. Lower case, a prefix, a longer name and the empty string
// all give 100, the value for any name not in the table, while aliases such as OPN2 and DCSG share
// their model's type.
TEST(ChipTypeFromName, NamesAndAliasesFindTheirTypes) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {
      {"YM2612", 5},   {"OPN2", 5},    {"AY-3-8910", 31}, {"DAC", 84},  {"SN76489", 0},
      {"DCSG", 0},     {"YMXXXX", 6},  {"6581", 77},      {"CIA", 102}, {"6526", 102},
      {"ym2612", 100}, {"YM261", 100}, {"YM26122", 100},  {"", 100},    {"WSwan", 100},
  };
  for (const Case& c : cases) EXPECT_EQ(chipTypeFromName(c.name), c.type) << c.name;
  // Pins the table at 58 names, aliases included, so adding or removing one changes this count.
  EXPECT_EQ(chipTypeByName.size(), 58u);
}

TEST(VGMXChip, StartsEmpty) {
  VGMXChip chip;
  EXPECT_EQ(chip.rate, 44100u);
  EXPECT_EQ(chip.loopIndex, -1);
  EXPECT_EQ(chip.events.capacity(), 0u) << "room is reserved by the reader that knows the song";
  // The four-argument constructor sets id, clock and both names, but still leaves rate at the
  // 44100 default.
  VGMXChip named(5, 7670453, "YM2612", "OPN2");
  EXPECT_EQ(named.id, 5);
  EXPECT_EQ(named.clock, 7670453u);
  EXPECT_EQ(named.modelName, "YM2612");
  EXPECT_EQ(named.familyName, "OPN2");
  EXPECT_EQ(named.rate, 44100u);
}

TEST(VGMXDocument, AddChipReplacesAndMarksTheStart) {
  VGM::VGMX document;
  // Passing true adds a start marker, which is the S0 seen below for chip 0. The event pushed next
  // is lost when chip 5 is added again, so a second addChip replaces the whole chip, clock and
  // events alike.
  document.addChip(VGMXChip(5, 1, "YM2612", "OPN2"), true);
  document.pushEvent(5, 3, 0x10, 0, 0x28, 'W');
  document.addChip(VGMXChip(5, 2, "YM2612", "OPN2"), false);
  const VGMXChip& chip = document.song.chips.at(5);
  EXPECT_EQ(chip.clock, 2u);
  EXPECT_TRUE(chip.events.empty());
  document.addChip(VGMXChip(0, 1, "SN76489", "DCSG"), true);
  EXPECT_EQ(eventsOf(document, 0), "S0");
}

// A song of many chips holds room for the events it has, not for a long log on each.
TEST(VGMXDocument, ChipsHoldRoomOnlyForTheirEvents) {
  VGM::VGMX document;
  // Sixteen DAC chips, ids 84 to 99, each get only their start marker. Chip 5 is never added and
  // is made by pushEvent, which gives the 17 chips and 116 events the bound is checked against.
  for (int32_t id = 84; id < 100; ++id) document.addChip(VGMXChip(id, 0, "DAC", "SegaPCM"), true);
  for (int i = 0; i < 100; ++i) document.pushEvent(5, 1, 0x2A, 0, uint8_t(i), 'W');
  size_t room = 0;
  for (const auto& [id, chip] : document.song.chips) room += chip.events.capacity();
  EXPECT_LE(room * sizeof(VGMXEvent), 4096u) << "17 chips holding 116 events";
}

TEST(VGMXDocument, AccumulatorsGiveEachChipItsOwnDeltas) {
  VGM::VGMX document;
  VGM::VGMX::DeltaAccumulators accumulators{};
  // The accumulators hold one running tick count per chip; wait adds the same ticks to every one,
  // as a shared clock would.
  auto wait = [&](uint64_t ticks) {
    for (uint64_t& value : accumulators) value += ticks;
  };
  // Traced: chip 5 writes at 0 and chip 0 writes after 10. Chip 5's next write carries 10+20=30,
  // its own count having been reset by its first push. The marker then gives chip 5 100 and chip 0
  // 20+100=120, so both totals reach 130.
  document.pushAccumulatedEvent(5, accumulators, 0x01, 0, 0x28, 'W');
  wait(10);
  document.pushAccumulatedEvent(0, accumulators, 0x9F, 0, 0, 'W');
  wait(20);
  document.pushAccumulatedEvent(5, accumulators, 0x02, 1, 0x28, 'W');
  wait(100);
  document.pushMarkerToAll(accumulators, 'E');
  EXPECT_EQ(eventsOf(document, 5), "W0:28=01 W30:28=02/01 E100");
  EXPECT_EQ(eventsOf(document, 0), "W10:00=9F E120");
  EXPECT_EQ(document.song.chips.at(5).total, 130u);
  EXPECT_EQ(document.song.chips.at(0).total, 130u);
  // A chip nobody declared is created plain; the flags follow what was pushed.
  EXPECT_EQ(document.song.chips.at(5).modelName, "");
  EXPECT_TRUE(document.song.chips.at(5).portFlag);
  EXPECT_TRUE(document.song.chips.at(5).registerFlag);
  EXPECT_FALSE(document.song.chips.at(0).portFlag);
  EXPECT_FALSE(document.song.chips.at(0).registerFlag);
}

// A GD3 text block read through the document.
void readTexts(VGM::VGMX& document, const std::string& block, uint32_t length) {
  // The length handed to readGD3 may differ from the buffer size; the tests below use that to end
  // the block early or to claim far more than exists.
  zelvane::VirtualRAMFile source(block.data(), block.size());
  document.readGD3(source, length);
}

TEST(VGMXDocument, GD3TextsFillFieldsInTagOrder) {
  VGM::VGMX document;
  // game is set first to show that fields past the last text in the block keep their earlier
  // values.
  document.song.game = "kept";
  const std::string block = gd3Texts({u"Title", u"\u30BF\u30A4\u30C8\u30EB"});
  readTexts(document, block, static_cast<uint32_t>(block.size()));
  EXPECT_EQ(document.song.trackTitle, "Title");
  EXPECT_EQ(document.song.trackTitleJapanese, "\u30BF\u30A4\u30C8\u30EB");
  EXPECT_EQ(document.song.game, "kept");

  // Eleven texts fill the fields in tag order. The empty second, fourth, sixth and eighth texts
  // overwrite earlier values with empty strings, as gameJapanese shows.
  const std::string all = gd3Texts({u"t", u"", u"g", u"", u"s", u"", u"a", u"", u"d", u"c", u"n"});
  readTexts(document, all, static_cast<uint32_t>(all.size()));
  EXPECT_EQ(document.song.game, "g");
  EXPECT_EQ(document.song.system, "s");
  EXPECT_EQ(document.song.author, "a");
  EXPECT_EQ(document.song.releaseDate, "d");
  EXPECT_EQ(document.song.convertedBy, "c");
  EXPECT_EQ(document.song.notes, "n");
  EXPECT_EQ(document.song.gameJapanese, "");
}

TEST(VGMXDocument, GD3TextsEndAtTheBlockEnd) {
  VGM::VGMX document;
  // The second text has no terminator inside the block; bytes after it are not text.
  const std::string block = gd3Texts({u"One"}) + le16('T') + le16('w') + le16('o');
  // Only block.size() is passed as the length, so the trailing X unit and its zero terminator lie
  // outside what readGD3 may read.
  const std::string file = block + le16('X') + le16(0);
  readTexts(document, file, static_cast<uint32_t>(block.size()));
  EXPECT_EQ(document.song.trackTitle, "One");
  EXPECT_EQ(document.song.trackTitleJapanese, "Two");
  // A length far beyond the data reads what is there and allocates no more.
  VGM::VGMX large;
  readTexts(large, gd3Texts({u"Short"}), 0xFFFFFFFE);
  EXPECT_EQ(large.song.trackTitle, "Short");
}

TEST(VGMXDocument, YM2612PCMDataComesFromTheFirstTypeZeroBlock) {
  VGM::VGMX document;
  uint32_t length = 99;
  EXPECT_EQ(document.getOPN2PCMData(length), nullptr);
  EXPECT_EQ(document.log, "");  // no DAC stream: nobody wants the data

  // Once a chip with id 84 exists, each failed lookup appends one line to the log, so two calls
  // give two lines.
  document.addChip(VGMXChip(84, 44100, "DAC", "DAC"), false);
  EXPECT_EQ(document.getOPN2PCMData(length), nullptr);
  EXPECT_EQ(document.getOPN2PCMData(length), nullptr);
  EXPECT_EQ(
      document.log,
      "OPN2 Data needed but no PCM data in file?\nOPN2 Data needed but no PCM data in file?\n");

  // A default data block with its bytes set is enough: the pointer returned is to its bytes, and
  // length becomes their count.
  document.song.dataBlocks.emplace_back();
  document.song.dataBlocks[0].bytes = {1, 2, 3};
  const uint8_t* data = document.getOPN2PCMData(length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(data[2], 3);
}

TEST(VGMXDocument, SongCountAndLoadedFlag) {
  VGM::VGMX document;
  EXPECT_EQ(document.songCount(), 1u);
  document.archiveMembers.resize(3);
  EXPECT_EQ(document.songCount(), 1u);  // members count only with an archive held
  // markLoaded reports false while the song has no chips, and true once pushEvent has made chip 4;
  // it also sets song.loaded.
  EXPECT_FALSE(document.markLoaded());
  document.pushEvent(4, 0, 0, 0, 0, 'S');
  EXPECT_TRUE(document.markLoaded());
  EXPECT_TRUE(document.song.loaded);
  EXPECT_EQ(chipIds(document), "4");
}

TEST(VGMXDocument, TextSettersAndLog) {
  VGM::VGMX document;
  document.setTrackTitle("Stage 1");
  document.setGame("Game");
  // A null author gives an empty string, and a null log line appends nothing.
  document.setAuthor(nullptr);
  document.appendLog("one\n");
  document.appendLog(nullptr);
  EXPECT_EQ(document.song.trackTitle, "Stage 1");
  EXPECT_EQ(document.song.game, "Game");
  EXPECT_EQ(document.song.author, "");
  EXPECT_EQ(document.log, "one\n");
}

}  // namespace
