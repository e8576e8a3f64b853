#include <gtest/gtest.h>

#include <string>

#include "ArchiveBytes.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "media/SongLength.h"

namespace {

using testing_support::vgmBytes;
using testing_support::vgmSong;

// A PSG song of the given ticks.
std::string psgSong(uint16_t ticks) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(ticks);
  return builder.commands(vgmBytes({0x50, 0x90, 0x61, ticks & 0xFF, ticks >> 8, 0x66})).bytes();
}

// The length of an archive is that of the song playback starts with: its first song
// that plays, songs that cannot be read or whose chips are not played passed over.
TEST(SongLength, AnArchiveLastsAsLongAsItsFirstSongThatPlays) {
  // The header clocks a PSG, but only the YM2151 is written, for a second.
  const std::string opmOnly =
      vgmSong({{0x0C, 3579545}, {0x30, 3579545}}, {0x54, 0x08, 0x00, 0x61, 0x44, 0xAC, 0x66});
  testing_support::TempDir folder;
  const struct Case {
    const char* name;
    std::string bytes;
    bool read;
    double seconds;
  } cases[] = {
      {"first.zip", testing_support::zipBytes({{"a.vgm", psgSong(22050)}, {"b.vgm", psgSong(4410)}}), true, 0.5},
      {"passed over.zip",
       testing_support::zipBytes(
           {{"broken.vgm", "Vgm but nothing more"}, {"opm.vgm", opmOnly}, {"b.vgm", psgSong(4410)}}),
       true, 0.1},
      {"none.zip", testing_support::zipBytes({{"opm.vgm", opmOnly}}), false, 0.0},
  };
  for (const Case& c : cases) {
    VGM::SongLength length;
    std::string reason;
    EXPECT_EQ(VGM::musicFileLength(folder.write(c.name, c.bytes), length, reason), c.read) << c.name;
    if (c.read) {
      EXPECT_NEAR(length.once, c.seconds, 1e-9) << c.name;
    } else {
      EXPECT_FALSE(reason.empty()) << c.name;
    }
  }
}

}  // namespace
