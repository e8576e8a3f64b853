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
      // An archive under a song's name is that archive.
      {"passed over.vgz",
       testing_support::zipBytes(
           {{"broken.vgm", "Vgm but nothing more"}, {"opm.vgm", opmOnly}, {"b.vgm", psgSong(4410)}}),
       true, 0.1},
      // An archive inside gives its songs in its place, the first of them first.
      {"inside.zip",
       testing_support::zipBytes({{"inner.vgm", testing_support::zipBytes({{"a.vgm", psgSong(8820)}})},
                                  {"b.vgm", psgSong(4410)}}),
       true, 0.2},
      {"damaged inside.zip",
       testing_support::zipBytes(
           {{"inner.zip", "PK\x03\x04 cut short"},
            {"set.zip", testing_support::zipBytes({{"opm.vgm", opmOnly}, {"a.vgm", psgSong(8820)}})},
            {"b.vgm", psgSong(4410)}}),
       true, 0.2},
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

// A chip nobody hears ends nothing: a VGMX song lasts as long as the chips heard, though
// a chip left out for its clock runs longer or shorter.
TEST(SongLength, AChipLeftOutTakesNoPartInTheLength) {
  const auto vgmx = [](uint32_t ymTicks) {
    return "<VGM><Chip id=\"0\" type=\"SN76489\" clock=\"3579545\"><W v=\"144\" /><W v=\"159\" dt=\"4410\" />"
           "</Chip><Chip id=\"1\" type=\"YM2612\" clock=\"1000000\"><W r=\"40\" v=\"240\" dt=\"" +
           std::to_string(ymTicks) + "\" /></Chip></VGM>";
  };
  testing_support::TempDir folder;
  for (const uint32_t ymTicks : {2205u, 8820u}) {
    VGM::SongLength length;
    std::string reason;
    ASSERT_TRUE(VGM::musicFileLength(folder.write("song.vgmx", vgmx(ymTicks)), length, reason)) << reason;
    EXPECT_NEAR(length.once, 0.1, 1e-9) << ymTicks;
  }
}

// A song's frames at an output rate come from its ticks exactly, rounded up: whatever
// rate its chips count in, and however long it is (past 2^53 ticks, where a double
// loses them, and past 2^64 / 384000, where a product of 64 bits would wrap).
TEST(SongLength, FramesAreCountedFromTicksAndRoundedUp) {
  const struct Case {
    const char* what;
    uint64_t once, loop;
    uint32_t chipRate, outputRate;
    uint64_t frames;
  } cases[] = {
      {"VGM samples, exact", 1767, 0, 44100, 88200, 3534},
      {"VGM samples, between two frames", 1767, 0, 44100, 48000, 1924},
      {"the loop counted once more", 1000, 767, 44100, 44100, 1767},
      {"YM frames of 50 Hz", 20 + 10, 0, 50, 48000, 28800},
      {"a YM frame of 3 Hz, a third of a second", 1, 0, 3, 8000, 2667},
      {"DRO milliseconds", 1001, 0, 1000, 44100, 44145},
      {"register log ticks", 180001, 0, 180000, 48000, 48001},
      {"2^53 + 1 ticks", (uint64_t{1} << 53) + 1, 0, 44100, 44100, (uint64_t{1} << 53) + 1},
      {"2^60 ticks at 384 kHz", uint64_t{1} << 60, 0, 384000, 384000, uint64_t{1} << 60},
      {"2^63 ticks of 1 Hz at 384 kHz: the most a count holds", uint64_t{1} << 63, 0, 1, 384000, UINT64_MAX},
      {"no chip counts time", 0, 0, 0, 48000, 0},
  };
  for (const Case& c : cases) {
    VGM::SongLength length;
    length.onceTicks = c.once;
    length.loopTicks = c.loop;
    length.rate = c.chipRate;
    EXPECT_EQ(VGM::framesOnceAndLoop(length, c.outputRate), c.frames) << c.what;
  }
}

}  // namespace
