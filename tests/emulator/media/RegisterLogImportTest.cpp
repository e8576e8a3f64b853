/*
 * Checks that a raw register log of four-byte records becomes the writes of one chip, numbered 60,
 * in a VGMX document. It also checks that importBin, which reads the log from disk, saves a .vgmx
 * copy beside it. The copy is written only where no file or link already has that name. A copy
 * that is skipped or fails leaves a line in document.log, but the import still succeeds. A log
 * that cannot be read fails and leaves the song unloaded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "VGMBytes.h"
#include "VGMEvents.h"
#include "media/VGMX.h"

namespace {

using testing_support::chipIds;
using testing_support::eventsOf;
using testing_support::TempDir;
using testing_support::vgmBytes;

// Two whole records and two leftover bytes. The first record's leading 16 bits (0x1234) give no
// delay. The second record's, read big-endian as 0x0102, give 258 ticks. AA BB is short of a
// record and adds nothing.
const std::string kTenBytes = vgmBytes({0x12, 0x34, 0x20, 0x01, 0x01, 0x02, 0x21, 0x7F, 0xAA, 0xBB});

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty input, and input shorter than one record, still import and yield only the start event S0.
// The two FF FF fields show the first record dropping its delay while a later one takes the full
// 65535.
TEST(RegisterLogImport, WholeRecordsBecomeWrites) {
  struct Case {
    std::string bytes;
    const char* events;
  } cases[] = {
      {kTenBytes, "S0 W0:20=01 W258:21=7F"},
      {"", "S0"},
      {vgmBytes({1, 2, 3}), "S0"},
      {vgmBytes({0xFF, 0xFF, 1, 2, 0xFF, 0xFF, 3, 4}), "S0 W0:01=02 W65535:03=04"},
  };
  for (const Case& c : cases) {
    VGM::VGMX document;
    EXPECT_TRUE(document.importRegisterLog(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
    EXPECT_TRUE(document.song.loaded);
    EXPECT_EQ(chipIds(document), "60");
    EXPECT_EQ(eventsOf(document, 60), c.events) << c.bytes.size();
    const VGMXChip& chip = document.song.chips.at(60);
    EXPECT_EQ(chip.modelName, "YM7129");
    EXPECT_EQ(chip.familyName, "OPK2");
    // Every case gets this same clock and tick rate, whatever its bytes.
    EXPECT_EQ(chip.clock, 3579545u);
    EXPECT_EQ(chip.rate, 180000u);
  }
}

TEST(RegisterLogImport, LeavesAVGMXCopyBesideTheLog) {
  TempDir dir;
  VGM::VGMX document;
  ASSERT_TRUE(document.importBin(dir.write("capture.bin", kTenBytes)));
  // An empty log means the copy was written without any report.
  EXPECT_EQ(document.log, "");
  VGM::VGMX copy;
  ASSERT_TRUE(copy.loadVGMX(dir.file("capture.vgmx")));
  EXPECT_EQ(eventsOf(copy, 60), "W0:20=01 W258:21=7F");
}

TEST(RegisterLogImport, NeverReplacesAnExistingFileAndSaysSo) {
  TempDir dir;
  dir.write("capture.vgmx", "the user's own file");
  VGM::VGMX document;
  ASSERT_TRUE(document.importBin(dir.write("capture.bin", kTenBytes)));
  EXPECT_EQ(fileText(dir.file("capture.vgmx")), "the user's own file");
  EXPECT_EQ(document.log, "VGMX copy not written: " + dir.file("capture.vgmx") + " already exists\n");
  EXPECT_EQ(eventsOf(document, 60), "S0 W0:20=01 W258:21=7F");
}

TEST(RegisterLogImport, AFailedCopyIsReported) {
  TempDir dir;
  // A link to nowhere: the copy must neither follow it nor go unreported.
  std::filesystem::create_symlink(dir.file("elsewhere/target.vgmx"), dir.file("capture.vgmx"));
  VGM::VGMX document;
  ASSERT_TRUE(document.importBin(dir.write("capture.bin", kTenBytes)));
  EXPECT_EQ(document.log, "VGMX copy could not be written: " + dir.file("capture.vgmx") + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
}

TEST(RegisterLogImport, UnreadableLogsFail) {
  TempDir dir;
  VGM::VGMX document;
  // A missing file and a directory path both fail, and neither leaves a copy behind.
  EXPECT_FALSE(document.importBin(dir.file("missing.bin")));
  EXPECT_FALSE(document.importBin(dir.path().string()));
  EXPECT_FALSE(document.song.loaded);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.vgmx")));
}

}  // namespace
