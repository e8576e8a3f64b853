/*
 * Tests VGMX::importDRO on capture files built in memory. Each file is assembled as a byte string
 * from the version2 helper and the constants below, then written to a temporary folder by
 * import(), which returns the call's result together with the document it filled. Each test then
 * compares the loaded flag, the chip ids, the event text from eventsOf, the chip's fields and the
 * document's log. Files that cannot be read are refused, leave no chip and log at most a short
 * reason; files whose header promises more than they hold are still loaded.
 */
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "VGMBytes.h"
#include "VGMEvents.h"
#include "media/VGMX.h"

namespace {

using testing_support::chipIds;
using testing_support::eventsOf;
using testing_support::le16;
using testing_support::le32;
using testing_support::TempDir;
using testing_support::vgmBytes;

// Lays out a version 2 file: the marker, version words 2 and 0, the pair count, a length field,
// then six header bytes (hardware type, two zero bytes, short-delay code 0x5A, long-delay code
// 0x5B, code-map size), the code map and the pairs. The whole header is 26 bytes, which the
// cut-header cases below rely on.
std::string version2(uint32_t pairCount, uint8_t hardwareType, const std::string& codeMap,
                     const std::string& pairs) {
  return "DBRAWOPL" + le16(2) + le16(0) + le32(pairCount) + le32(1234) +
         vgmBytes({hardwareType, 0, 0, 0x5A, 0x5B, int(codeMap.size())}) + codeMap + pairs;
}

// Traced through the map {0x20, 0x40}: 0x5A 9 waits 10 ticks; 0x00 writes 0x11 to entry 0
// (register 0x20); 0x81 writes 0x3F to entry 1 (0x40), its high bit selecting the second bank
// (shown as /01); 0x5B 1 waits 2 × 256 = 512; 0x01 writes 0x22 to 0x40.
const std::string kPairs = vgmBytes({0x5A, 9, 0x00, 0x11, 0x81, 0x3F, 0x5B, 1, 0x01, 0x22});
const std::string kVersion2 = version2(5, 0, vgmBytes({0x20, 0x40}), kPairs);

// Version 1 commands: 0x00 4 waits 5 ticks, 0x03 switches to the second bank, 0xB0 gets 0x31, and
// 0x04 escapes register 0x02 so that it is written with 0x10 instead of being taken as a command.
const std::string kCommands = vgmBytes({0x00, 0x04, 0x03, 0xB0, 0x31, 0x04, 0x02, 0x10});
// Version 1 header: the marker, version words 0 and 1, a length field, the command byte count (8,
// matching kCommands), then hardware byte 1 and three padding bytes.
const std::string kVersion1 =
    "DBRAWOPL" + le16(0) + le16(1) + le32(99) + le32(8) + vgmBytes({1, 0, 0, 0}) + kCommands;

struct Imported {
  bool result = false;
  std::unique_ptr<VGM::VGMX> document = std::make_unique<VGM::VGMX>();
};

// The folder lives only for this call, so every check has to rest on what importDRO read and
// stored.
Imported import(const std::string& bytes) {
  TempDir dir;
  Imported imported;
  imported.result = imported.document->importDRO(dir.write("song.dro", bytes));
  return imported;
}

TEST(DROImport, Version2PairsBecomeTimedWrites) {
  Imported imported = import(kVersion2);
  ASSERT_TRUE(imported.result);
  EXPECT_TRUE(imported.document->song.loaded);
  EXPECT_EQ(chipIds(*imported.document), "11");
  EXPECT_EQ(eventsOf(*imported.document, 11), "S0 W10:20=11 W0:40=3F/01 W512:40=22");
  const VGMXChip& chip = imported.document->song.chips.at(11);
  EXPECT_EQ(chip.rate, 1000u);
  // The total adds up every delay, including one that no write follows in the tests below: 10 +
  // 512 = 522 ticks at a rate of 1000.
  EXPECT_EQ(chip.total, 522u);
  EXPECT_TRUE(imported.document->sourcePath.ends_with("song.dro"));
}

TEST(DROImport, Version2CodesPastTheMapAreIgnored) {
  // Code 0x05 points past a one-entry map, so the pair (0x05, 1) gives no write; (0x00, 2) still
  // writes 0x02 to register 0x20.
  Imported imported = import(version2(2, 0, vgmBytes({0x20}), vgmBytes({0x05, 1, 0x00, 2})));
  EXPECT_EQ(eventsOf(*imported.document, 11), "S0 W0:20=02");
}

TEST(DROImport, Version1CommandsBecomeTimedWrites) {
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"full header", kVersion1},
      {"no padding bytes",
       "DBRAWOPL" + le16(0) + le16(1) + le32(99) + le32(8) + vgmBytes({1}) + kCommands},
      {"short header", "DBRAWOPL" + le16(1) + le16(1) + le32(8) + vgmBytes({1}) + kCommands},
      {"short header with padding",
       "DBRAWOPL" + le16(1) + le16(1) + le32(8) + vgmBytes({1, 0, 0, 0}) + kCommands},
  };
  // All four layouts, with or without the length field and the padding bytes, must find the same
  // eight command bytes.
  for (const Case& c : cases) {
    Imported imported = import(c.file);
    ASSERT_TRUE(imported.result) << c.name;
    EXPECT_EQ(eventsOf(*imported.document, 11), "S0 W5:B0=31/01 W0:02=10/01") << c.name;
  }
}

TEST(DROImport, Version1DelaysAndBanks) {
  // 0x01 reads a two-byte little-endian delay: 0x0100 + 1 = 257. 0x02 returns to the first bank,
  // so 0x05 = 0x07 has no /01, and 0x00 0 waits 1 tick before 0x40 = 0x3F.
  const std::string commands = vgmBytes({0x01, 0x00, 0x01, 0x05, 0x07, 0x02, 0x00, 0x00, 0x40, 0x3F});
  Imported imported = import("DBRAWOPL" + le16(0) + le16(1) + le32(0) + le32(10) +
                             vgmBytes({0, 0, 0, 0}) + commands);
  EXPECT_EQ(eventsOf(*imported.document, 11), "S0 W257:05=07 W1:40=3F");
}

TEST(DROImport, HardwareTypeNamesTheChip) {
  struct Case {
    uint8_t type;
    int32_t id;
    const char* model;
    const char* family;
    uint32_t clock;
  } cases[] = {
      {0, 11, "YM3812", "OPL2", 3579545},
      {1, 11, "YM3812", "OPL2", 3579545},
      {2, 15, "YMF262", "OPL3", 14318182},
      {7, 11, "YM3812", "OPL2", 3579545},  // no known type: still an OPL, never another chip
  };
  // A file with no pairs still announces its chip. Types 0 and 1 give the OPL2 under id 11, and
  // type 2 gives the OPL3 under id 15.
  for (const Case& c : cases) {
    Imported imported = import(version2(0, c.type, "", ""));
    ASSERT_TRUE(imported.result) << int(c.type);
    const VGMXChip& chip = imported.document->song.chips.at(c.id);
    EXPECT_EQ(chip.modelName, c.model);
    EXPECT_EQ(chip.familyName, c.family);
    EXPECT_EQ(chip.clock, c.clock);
    EXPECT_EQ(chip.rate, 1000u);
    EXPECT_EQ(eventsOf(*imported.document, c.id), "S0");
  }
}

TEST(DROImport, MalformedFiles) {
  struct Case {
    const char* name;
    std::string file;
    const char* log;
  } cases[] = {
      {"empty", "", ""},
      {"under 8 bytes", "DBRAW", ""},
      {"12 bytes", "DBRAWOPL" + le16(2) + le16(0), ""},
      {"other marker", "DBRAWOPX" + kVersion2.substr(8), ""},
      {"version 3", "DBRAWOPL" + le16(3) + le16(0) + kVersion2.substr(12), ""},
      {"version 2 header cut", kVersion2.substr(0, 25), "DRO: header cut short\n"},
      {"code map cut", version2(0, 0, "", "").substr(0, 25) + vgmBytes({4, 0x20, 0x40}),
       "DRO: code map cut short\n"},
      {"version 1 header cut", kVersion1.substr(0, 20), "DRO: header cut short\n"},
  };
  // Files refused before the header is read log nothing. A 25-byte version 2 file stops one byte
  // short of the code-map size, the code-map case announces 4 entries but supplies 2, and 20 bytes
  // of version 1 end before the hardware byte.
  for (const Case& c : cases) {
    Imported imported = import(c.file);
    EXPECT_FALSE(imported.result) << c.name;
    EXPECT_FALSE(imported.document->song.loaded) << c.name;
    EXPECT_EQ(chipIds(*imported.document), "") << c.name;
    EXPECT_EQ(imported.document->log, c.log) << c.name;
  }
}

// A header that promises more than the file holds is read as far as the file goes, as
// players read it, and the shortfall is logged.
TEST(DROImport, CapturesCutShortKeepTheWritesTheyHold) {
  struct Case {
    const char* name;
    std::string file;
    const char* events;
    const char* log;
  } cases[] = {
      {"pair count past the end", version2(6, 0, vgmBytes({0x20, 0x40}), kPairs),
       "S0 W10:20=11 W0:40=3F/01 W512:40=22", "DRO: 6 register pairs announced, 5 in the file\n"},
      {"huge pair count", version2(0xFFFFFFFF, 0, vgmBytes({0x20}), kPairs), "S0 W10:20=11",
       "DRO: 4294967295 register pairs announced, 5 in the file\n"},
      {"half a pair", kVersion2.substr(0, kVersion2.size() - 1), "S0 W10:20=11 W0:40=3F/01",
       "DRO: 5 register pairs announced, 4 in the file\n"},
      {"command data past the end", kVersion1.substr(0, kVersion1.size() - 1), "S0 W5:B0=31/01",
       "DRO: 8 bytes of commands announced, 7 in the file\nDRO: last command cut short\n"},
      {"huge command data",
       "DBRAWOPL" + le16(0) + le16(1) + le32(0) + le32(0xFFFFFFFF) + vgmBytes({0, 0, 0, 0, 0xB0, 0x31}),
       "S0 W0:B0=31", "DRO: 4294967295 bytes of commands announced, 2 in the file\n"},
      {"last command cut", "DBRAWOPL" + le16(0) + le16(1) + le32(0) + le32(2) + vgmBytes({0, 0, 0, 0, 0x04, 0x02}),
       "S0", "DRO: last command cut short\n"},
  };
  // Every one of these still loads, keeping the writes that fit. Where a command's value byte is
  // missing, only that command is dropped.
  for (const Case& c : cases) {
    Imported imported = import(c.file);
    EXPECT_TRUE(imported.result) << c.name;
    EXPECT_TRUE(imported.document->song.loaded) << c.name;
    EXPECT_EQ(eventsOf(*imported.document, 11), c.events) << c.name;
    EXPECT_EQ(imported.document->log, c.log) << c.name;
  }
}

TEST(DROImport, MissingOrNonRegularFilesFail) {
  TempDir dir;
  VGM::VGMX document;
  // dir.file only names a path without creating it, while dir.path() is the folder itself; neither
  // may load.
  EXPECT_FALSE(document.importDRO(dir.file("none.dro")));
  EXPECT_FALSE(document.importDRO(dir.path().string()));
  EXPECT_FALSE(document.song.loaded);
}

}  // namespace
