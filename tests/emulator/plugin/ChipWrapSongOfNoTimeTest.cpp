// A song whose heard part ends on the very chip sample where it starts, through a whole
// instance: a pitch offset of -20,126 cents slows the chips to 10 Hz, where a song of a
// few ticks lasts less than half a chip sample, and the converter at quality 10 asks the
// first block for thousands of chip samples. However many songs that block plays, it
// starts no two on one sample, so its work stays bounded; the songs still follow each
// other, or the music stops where the first one ends when the file asks it to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstancePlayback.h"
#include "NoTimeSongs.h"
#include "TempDir.h"
#include "VGMBytes.h"

namespace {

using plugin_test::packOf;
using testing_support::vgmBytes;

constexpr uint32_t kPitch = 3;
constexpr uint32_t kQuality = 5;
constexpr double kTenHertzCents = -20126.0;
constexpr double kHostRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr int kBlocks = 3;

// A VGM song's shortest time, a tick, in which a DAC stream plays a block of a level at
// 8 kHz; when asked, a YM2151, which the console leaves out, is written beside it. The
// stream's commands, and its end, come on the song's first chip sample.
std::string oneTickSong(int level, bool leftOutChip) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, 7670453).totalSamples(1);
  if (leftOutChip) builder.set32(0x30, 3579545);
  std::string commands = vgmBytes({0x67, 0x66, 0x00}) + testing_support::le32(16) + std::string(16, char(level));
  commands += vgmBytes({0x52, 0x2B, 0x80, 0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00, 0x92, 0x00});
  commands += testing_support::le32(8000) + vgmBytes({0x95, 0x00, 0x00, 0x00, 0x00});
  if (leftOutChip) commands += vgmBytes({0x54, 0x08, 0x00});
  return builder.commands(commands + vgmBytes({0x61, 0x01, 0x00, 0x66})).bytes();
}

std::string packOfOneTickSongs(testing_support::TempDir& folder, bool leftOutChip) {
  return packOf(folder, leftOutChip ? "beside.zip" : "pack.zip",
                {oneTickSong(0xF0, leftOutChip), oneTickSong(0xC0, leftOutChip), oneTickSong(0x90, leftOutChip)});
}

struct Block {
  uint64_t starts;   // songs started from their beginning
  uint64_t samples;  // chip samples rendered
};

struct Played {
  std::vector<Block> blocks;
  bool playingAtEnd = false;
};

// The file played at 10 Hz from the first block on.
Played playAtTenHertz(const std::string& path, bool stopAtSongEnd) {
  acme::ChipWrap wrap(nullptr, "MD");
  EXPECT_EQ(plugin_test::activateAndOpen(wrap, path, kHostRate, kBlock, stopAtSongEnd ? kOvkaMediaStopAtSongEnd : 0),
            0);
  wrap.setInstanceSetting(kPitch, kTenHertzCents);
  wrap.setInstanceSetting(kQuality, 10);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  const ChipController& controller = *wrap.controller();
  Played played;
  for (int b = 0; b < kBlocks; ++b) {
    const uint64_t starts = controller.songStarts();
    const uint64_t at = controller.now();
    wrap.process(outputs, kBlock, nullptr, nullptr, nullptr);
    played.blocks.push_back({controller.songStarts() - starts, controller.now() - at});
  }
  played.playingAtEnd = controller.mediaPlaying();
  return played;
}

TEST(ChipWrapSongOfNoTime, NoBlockStartsTwoSongsOnOneSample) {
  testing_support::TempDir folder;
  const struct {
    const char* name;
    std::string path;
  } files[] = {
      {"a VGMX song", folder.write("one.vgmx", testing_support::vgmxWrittenOnce(false))},
      {"a VGMX song beside a left-out chip", folder.write("beside.vgmx", testing_support::vgmxWrittenOnce(true))},
      {"a pack", packOfOneTickSongs(folder, false)},
      {"a pack beside a left-out chip", packOfOneTickSongs(folder, true)},
  };
  for (const auto& f : files) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (stop ? ", stopping at its end" : ", going on"));
      const Played played = playAtTenHertz(f.path, stop);
      ASSERT_GT(played.blocks[0].samples, 1000u) << "the converter starts on thousands of chip samples";
      for (size_t b = 0; b < played.blocks.size(); ++b)
        EXPECT_LE(played.blocks[b].starts, played.blocks[b].samples + 1) << "block " << b;
      if (stop) {
        EXPECT_EQ(played.blocks[0].starts, 0u);
        EXPECT_FALSE(played.playingAtEnd);
      } else {
        // 10 Hz for thousands of samples: hundreds of seconds of songs, each after the
        // one before.
        EXPECT_GT(played.blocks[0].starts, 100u);
        EXPECT_TRUE(played.playingAtEnd);
      }
    }
  }
}

}  // namespace
