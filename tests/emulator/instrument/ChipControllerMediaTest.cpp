// A music file played end to end: the chip controller loads a generated VGM into its
// default reader, whose streamers feed the writes through the controller's media
// callbacks into a console inside the render loop; the same writes played straight into
// another console at the same samples must give the same output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MediaConsoleDouble.h"
#include "TempDir.h"
#include "TimedSong.h"
#include "chips/MD_Emu.h"
#include "media/VGMReader.h"

namespace {

using testing_support::chipSampleOf;

constexpr double kMasterClock = 53693175.0;
constexpr double kChipRate = kMasterClock / 48.0;  // the console renders at this rate
constexpr uint64_t kMaxBlock = 512;

TEST(ChipControllerMedia, APlayedFileSoundsLikeItsWritesPlayedStraight) {
  const testing_support::TimedSong song;
  testing_support::TempDir folder;
  const std::string path = folder.write("song.vgm", song.bytes());
  const uint64_t length = chipSampleOf(song.tick, kChipRate);

  MD_Emu console;
  ASSERT_NE(console.init(kMaxBlock, nullptr, 0), 0);
  ChipEmu* chips[] = {&console};
  testing_support::MediaConsoleDouble controller(chips);
  controller.setRate(0, kChipRate, kMasterClock);
  controller.setChipEnabled(0, true);
  ASSERT_TRUE(controller.loadMedia(0, path.c_str()));
  ASSERT_NE(dynamic_cast<VGM::Reader*>(controller.reader()), nullptr);
  controller.setSetting(ChipController::kPlay, 1.0);
  ASSERT_TRUE(controller.mediaPlaying());

  std::vector<int32_t> played[2] = {std::vector<int32_t>(length), std::vector<int32_t>(length)};
  for (uint64_t done = 0; done < length;) {
    const int32_t frames = int32_t(std::min<uint64_t>(kMaxBlock, length - done));
    int32_t* channels[2] = {played[0].data() + done, played[1].data() + done};
    controller.render(channels, 2, frames);
    done += uint64_t(frames);
  }

  const auto straight = testing_support::playStraight(song, kChipRate, length);
  int64_t energy = 0;
  for (uint64_t i = 0; i < length; ++i) energy += std::abs(straight[0][i]);
  EXPECT_GT(energy, 0);  // the song is heard at all
  for (int side = 0; side < 2; ++side)
    for (uint64_t i = 0; i < length; ++i)
      ASSERT_EQ(played[side][i], straight[side][i]) << "side " << side << " sample " << i;
}

}  // namespace
