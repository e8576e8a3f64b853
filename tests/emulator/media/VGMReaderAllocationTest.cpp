// A track change on the rendering thread only switches to a song prepared beforehand:
// it allocates and frees nothing.
#include <gtest/gtest.h>

#include "ArchiveBytes.h"
#include "CountedAllocations.h"
#include "DisplayCanvas.h"
#include "PreparedSongs.h"
#include "RecordingMediaCallback.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "media/VGMReader.h"

namespace {

std::string psgSong(int firstValue) {
  return testing_support::vgmSong({{0x0C, 3579545}}, {0x50, firstValue, 0x62, 0x50, 0xBF, 0x66});
}

// The client counts and keeps nothing, so that only the reader's own work is measured.
struct SilentClient : MediaCallback {
  void writeRegister(int32_t, uint32_t, uint8_t, uint8_t, uint8_t) override { ++writes; }
  int writes = 0;
};

TEST(VGMReaderAllocation, SwitchingToAPreparedSongAllocatesNothing) {
  testing_support::DisplayCanvas screen;
  testing_support::TempDir folder;
  const std::string path = folder.write(
      "pack.zip", testing_support::zipBytes({{"a.vgm", psgSong(0x91)}, {"b.vgm", psgSong(0x92)}, {"c.vgm", psgSong(0x93)}}));
  SilentClient client;
  VGM::Reader reader(&client, &screen.canvas, nullptr);
  ASSERT_TRUE(reader.load(path.c_str()));
  ASSERT_TRUE(reader.selectSong(0));
  for (uint64_t next : {1u, 2u, 0u}) {
    ASSERT_TRUE(testing_support::waitUntilPrepared(reader, next)) << next;
    MediaReader::SongSwitch result = MediaReader::SongSwitch::kPending;
    const uint64_t made = testing_support::allocationsDuring([&] { result = reader.switchSong(next); });
    EXPECT_EQ(result, MediaReader::SongSwitch::kDone) << next;
    EXPECT_EQ(made, 0u) << next;
  }
}

// Starting again the song that plays needs no song prepared, and allocates nothing.
TEST(VGMReaderAllocation, StartingTheSongThatPlaysAgainAllocatesNothing) {
  testing_support::DisplayCanvas screen;
  testing_support::TempDir folder;
  const std::string path = folder.write("song.vgm", psgSong(0x91));
  SilentClient client;
  VGM::Reader reader(&client, &screen.canvas, nullptr);
  ASSERT_TRUE(reader.load(path.c_str()));
  ASSERT_TRUE(reader.selectSong(0));
  for (int pass = 0; pass < 3; ++pass) {
    MediaReader::SongSwitch result = MediaReader::SongSwitch::kPending;
    const uint64_t made = testing_support::allocationsDuring([&] { result = reader.switchSong(0); });
    EXPECT_EQ(result, MediaReader::SongSwitch::kDone) << pass;
    EXPECT_EQ(made, 0u) << pass;
  }
}

}  // namespace
