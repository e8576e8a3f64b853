// A music file played end to end: the chip controller loads a generated VGM into its
// default reader, whose streamers feed the writes through the controller's media
// callbacks into a console inside the render loop; the same writes played straight into
// another console at the same samples must give the same output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "MediaConsoleDouble.h"
#include "TempDir.h"
#include "TimedSong.h"
#include "VGMBytes.h"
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

// A song of a burst of writes and a single sample of time ends as soon as it starts, and
// the controller starts it again. Its writes still come no faster than the reader's
// budget allows, restarts included, so its rendering takes bounded work.
TEST(ChipControllerMedia, ASongWithoutLengthPlaysItsWritesWithinTheBudget) {
  struct CountingConsole : testing_support::MediaConsoleDouble {
    using MediaConsoleDouble::MediaConsoleDouble;
    void writeRegister(int32_t chip, uint32_t delta, uint8_t port, uint8_t reg, uint8_t value) override {
      ++writes;
      MediaConsoleDouble::writeRegister(chip, delta, port, reg, value);
    }
    uint64_t writes = 0;
  };
  std::string commands;
  for (int i = 0; i < 20000; ++i) commands += testing_support::vgmBytes({0x50, 0x90 | (i & 15)});
  commands += testing_support::vgmBytes({0x70, 0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(1).commands(commands);
  testing_support::TempDir folder;
  const std::string path = folder.write("burst.vgm", builder.bytes());

  MD_Emu console;
  ASSERT_NE(console.init(kMaxBlock, nullptr, 0), 0);
  ChipEmu* chips[] = {&console};
  CountingConsole controller(chips);
  controller.setRate(0, kChipRate, kMasterClock);
  controller.setChipEnabled(0, true);
  ASSERT_TRUE(controller.loadMedia(0, path.c_str()));
  controller.setSetting(ChipController::kPlay, 1.0);

  std::vector<int32_t> left(kMaxBlock), right(kMaxBlock);
  const uint64_t quarter = uint64_t(kChipRate / 4);
  for (uint64_t done = 0; done < quarter; done += kMaxBlock) {
    int32_t* channels[2] = {left.data(), right.data()};
    controller.render(channels, 2, int32_t(std::min<uint64_t>(kMaxBlock, quarter - done)));
  }
  EXPECT_GT(controller.writes, 20000u) << "the song was heard, and again";
  EXPECT_LE(double(controller.writes), VGM::WriteBudget().allowed(double(quarter), kChipRate) + 1.0);
}

// A song whose chip counts 4,000,000,000 ticks a second, written once 10 ticks in: it
// ends on the very chip sample where it starts (well under half a sample), and would
// start there again and again. It pauses instead, as a stream without loop does at its
// end, before it starts again: one start in a block, then one every half second, alone
// and beside a chip the console leaves out; asked to stop at its end, it stops there.
TEST(ChipControllerMedia, ASongOfNoTimePausesBeforeItStartsAgain) {
  struct StartsRecorded : testing_support::MediaConsoleDouble {
    using MediaConsoleDouble::MediaConsoleDouble;
    void selectSong(uint64_t index) override {
      starts.push_back(now());
      MediaConsoleDouble::selectSong(index);
    }
    std::vector<uint64_t> starts;
  };
  const auto pause = uint64_t(kChipRate * VGM::ChipStreamer::kEndPause);
  const struct Case {
    const char* name;
    bool leftOutChip;
    int32_t setting;  // a playback setting made before playing, or -1
    bool stopAtSongEnd;
  } cases[] = {
      {"going on", false, -1, false},
      {"going on beside a left-out chip", true, -1, false},
      {"stopping after the song", false, ChipController::kStopAfterSong, false},
      {"stopping at the song's end", false, -1, true},
      {"stopping at the song's end beside a left-out chip", true, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = std::make_unique<VGM::VGMX>();
    VGMXChip psg(0, 3579545, "SN76489", "DCSG");
    psg.rate = 4000000000u;
    document->addChip(psg, false);
    document->pushEvent(0, 10, 0x90, 0, 0, 'W');
    if (c.leftOutChip) {
      document->addChip(VGMXChip(5, 1000000, "YM2612", "OPN2"), false);
      for (int tick = 0; tick < 44100; tick += 10) document->pushEvent(5, 10, 0x11, 0, 0x2A, 'W');
    }
    document->song.loaded = true;

    MD_Emu console;
    ASSERT_NE(console.init(kMaxBlock, nullptr, 0), 0);
    ChipEmu* chips[] = {&console};
    StartsRecorded controller(chips);
    controller.setRate(0, kChipRate, kMasterClock);
    controller.setChipEnabled(0, true);
    auto reader = std::make_unique<VGM::Reader>(&controller, nullptr, nullptr);
    ASSERT_TRUE(reader->loadDocument(std::move(document)));
    ASSERT_TRUE(reader->selectSong(0));
    if (c.setting >= 0) controller.setSetting(c.setting, 1.0);
    controller.installMedia(0, std::move(reader), c.stopAtSongEnd);
    controller.setSetting(ChipController::kPlay, 1.0);
    controller.starts.clear();

    std::vector<int32_t> left(kMaxBlock), right(kMaxBlock);
    int32_t* channels[2] = {left.data(), right.data()};
    controller.render(channels, 2, int32_t(kMaxBlock));
    EXPECT_LE(controller.starts.size(), 1u) << "in the first block";
    for (uint64_t done = kMaxBlock; done < 2 * pause + pause / 2; done += kMaxBlock) {
      channels[0] = left.data();
      channels[1] = right.data();
      controller.render(channels, 2, int32_t(kMaxBlock));
    }
    if (c.stopAtSongEnd) {
      EXPECT_TRUE(controller.starts.empty());
      EXPECT_FALSE(controller.mediaPlaying());
      continue;
    }
    EXPECT_EQ(controller.starts, (std::vector<uint64_t>{pause, 2 * pause})) << "after the pause every time";
    EXPECT_TRUE(controller.mediaPlaying());
  }
}

}  // namespace

namespace {

// Renders a one-song file without a loop through a controller, block by block, and
// keeps its output and the chip-rate sample of every write of the song's first value.
struct RepeatedSong {
  struct Controller : testing_support::MediaConsoleDouble {
    using MediaConsoleDouble::MediaConsoleDouble;
    void writeRegister(int32_t chip, uint32_t delta, uint8_t port, uint8_t reg, uint8_t value) override {
      if (value == kFirstValue) starts.push_back(now());
      MediaConsoleDouble::writeRegister(chip, delta, port, reg, value);
    }
    std::vector<uint64_t> starts;
  };
  static constexpr int kFirstValue = 0x90;  // the PSG's first channel at full volume

  // stopAtSongEnd: the file is installed to stop where its song ends.
  RepeatedSong(const std::string& path, uint64_t length, uint64_t block, bool stopAtSongEnd = false)
      : controller(chips) {
    EXPECT_NE(console.init(kMaxBlock, nullptr, 0), 0);
    controller.setRate(0, kChipRate, kMasterClock);
    controller.setChipEnabled(0, true);
    if (stopAtSongEnd) {
      install(path, true);
    } else {
      EXPECT_TRUE(controller.loadMedia(0, path.c_str()));
      controller.setSetting(ChipController::kPlay, 1.0);
    }
    render(length, block);
  }

  // Reads the file and installs it, as an instance does, then plays it.
  void install(const std::string& path, bool stopAtSongEnd) {
    std::string failure, notice;
    std::unique_ptr<MediaReader> reader = controller.readMedia(path.c_str(), failure, notice);
    ASSERT_TRUE(reader) << failure;
    controller.installMedia(0, std::move(reader), stopAtSongEnd);
    controller.setSetting(ChipController::kPlay, 1.0);
  }

  // Renders length more samples in blocks, appending the left output.
  void render(uint64_t length, uint64_t block) {
    const uint64_t first = output.size();
    output.resize(first + length);
    std::vector<int32_t> right(length);
    for (uint64_t done = 0; done < length;) {
      const int32_t frames = int32_t(std::min(block, length - done));
      int32_t* channels[2] = {output.data() + first + done, right.data() + done};
      controller.render(channels, 2, frames);
      done += uint64_t(frames);
    }
  }

  MD_Emu console;
  ChipEmu* chips[1] = {&console};
  Controller controller;
  std::vector<int32_t> output;
};

// A tone of the PSG's first channel for a tenth of a second, silence for another, then
// the end: 8820 ticks without a loop.
std::string toneSong(int period) {
  const std::string commands =
      testing_support::vgmBytes({0x50, 0x80 | (period & 15), 0x50, period >> 4, 0x50, RepeatedSong::kFirstValue, 0x61,
                                 0x3A, 0x11, 0x50, 0x9F, 0x61, 0x3A, 0x11, 0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(8820);
  return builder.commands(commands).bytes();
}

// A song without a loop is followed the moment it ends, by itself again or by an
// archive's next song (the last by the first), every time at the same sample, however
// fast the render runs and however its blocks are cut: no song change waits for another
// thread to make a song ready.
TEST(ChipControllerMedia, ASongWithoutLoopIsFollowedExactlyAtItsEndAtAnySpeed) {
  testing_support::TempDir folder;
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"one song", folder.write("tone.vgm", toneSong(0x1F))},
      {"an archive of three",
       folder.write("pack.zip", testing_support::zipBytes({{"a.vgm", toneSong(0x1F)},
                                                           {"b.vgm", toneSong(0x2F)},
                                                           {"c.vgm", toneSong(0x3F)}}))},
  };
  const double songSamples = 8820.0 * kChipRate / 44100.0;
  const auto length = uint64_t(songSamples * 7.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RepeatedSong large(c.path, length, kMaxBlock);
    const RepeatedSong odd(c.path, length, 97);
    const std::vector<uint64_t>& starts = large.controller.starts;
    ASSERT_EQ(starts.size(), 8u) << "a song is heard on every pass";
    EXPECT_EQ(starts[0], 0u);
    EXPECT_NEAR(double(starts[1]), songSamples, 1.0) << "the second pass starts where the first ends";
    for (size_t pass = 2; pass < starts.size(); ++pass) EXPECT_EQ(starts[pass], pass * starts[1]) << "pass " << pass;
    EXPECT_EQ(odd.controller.starts, large.controller.starts);
    EXPECT_TRUE(odd.output == large.output) << "the same samples whatever the blocks";
  }
}

// The tone song with its last tenth of a second, silent, a loop.
std::string loopingToneSong() {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(8820);
  builder.commands(testing_support::vgmBytes({0x50, 0x8F, 0x50, 0x01, 0x50, RepeatedSong::kFirstValue, 0x61, 0x3A,
                                               0x11, 0x50, 0x9F}));
  return builder.loopHere(4410).commands(testing_support::vgmBytes({0x61, 0x3A, 0x11, 0x66})).bytes();
}

// A file installed to stop where its song ends (once through, its loop once more) stops
// at the very sample where the song would go on, whatever the blocks: until then it
// sounds as a file that goes on, and from there on nothing is heard. The same file
// installed after it without asking goes on at its end as every file does.
TEST(ChipControllerMedia, AFileAskedToStopAtItsSongsEndStopsWhereItWouldGoOn) {
  testing_support::TempDir folder;
  const double songSamples = 8820.0 * kChipRate / 44100.0;
  const struct {
    const char* name;
    std::string path;
    double endSamples;
  } cases[] = {
      {"one song", folder.write("tone.vgm", toneSong(0x1F)), songSamples},
      {"a song whose loop is heard twice", folder.write("loop.vgm", loopingToneSong()), 1.5 * songSamples},
      {"an archive", folder.write("pack.zip", testing_support::zipBytes({{"a.vgm", toneSong(0x1F)},
                                                                         {"b.vgm", toneSong(0x2F)}})),
       songSamples},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto length = uint64_t(c.endSamples * 1.5);
    const RepeatedSong goesOn(c.path, length, kMaxBlock);
    ASSERT_EQ(goesOn.controller.starts.size(), 2u);
    const uint64_t end = goesOn.controller.starts[1];
    EXPECT_NEAR(double(end), c.endSamples, 1.0);
    for (const uint64_t block : {kMaxBlock, uint64_t(97)}) {
      RepeatedSong stops(c.path, length, block, true);
      EXPECT_FALSE(stops.controller.mediaPlaying());
      EXPECT_EQ(stops.controller.starts, std::vector<uint64_t>{0}) << "block " << block;
      const auto differ = std::mismatch(stops.output.begin(), stops.output.end(), goesOn.output.begin()).first;
      EXPECT_EQ(differ - stops.output.begin(), std::ptrdiff_t(end)) << "block " << block;
      // The song's last tenth of a second is silent: the console's level at rest.
      const int32_t rest = stops.output[end - 1];
      EXPECT_TRUE(std::all_of(stops.output.begin() + std::ptrdiff_t(end), stops.output.end(),
                              [rest](int32_t v) { return v == rest; }))
          << "block " << block << ": nothing sounds after the end";

      stops.install(c.path, false);
      stops.render(length, block);
      EXPECT_EQ(stops.controller.starts.size(), 3u) << "block " << block << ": the file installed after goes on";
    }
  }
}

// A member of an archive that cannot be played (damaged, not VGM, or of chips the
// console does not play) is passed over wherever playback moves: at a song's end, and
// on next, previous and select song. Back from the first song that plays, that song
// starts again.
TEST(ChipControllerMedia, AMemberThatCannotBePlayedIsPassedOver) {
  // The header clocks a PSG, but only the YM2151 is written.
  const std::string opmOnly =
      testing_support::vgmSong({{0x0C, 3579545}, {0x30, 3579545}}, {0x54, 0x08, 0x00, 0x62, 0x66});
  testing_support::TempDir folder;
  const std::string path = folder.write(
      "pack.zip", testing_support::zipBytes({{"broken.vgm", "Vgm but nothing more"},
                                             {"a.vgm", toneSong(0x1F)},
                                             {"garbage.vgm", std::string(300, '\7')},
                                             {"opm.vgm", opmOnly},
                                             {"e.vgm", toneSong(0x3F)}}));
  const auto songSamples = uint64_t(8820.0 * kChipRate / 44100.0);
  RepeatedSong played(path, songSamples + songSamples / 2, kMaxBlock);
  EXPECT_EQ(played.controller.currentSong(), 4u) << "the song after a.vgm that plays follows it";
  ASSERT_EQ(played.controller.starts.size(), 2u);
  EXPECT_NEAR(double(played.controller.starts[1]), double(songSamples), 1.0);

  const struct Step {
    const char* what;
    int32_t setting;
    double value;
    uint64_t song;
  } steps[] = {
      {"next, past the last", ChipController::kNextSong, 1.0, 1},
      {"previous, from the first that plays", ChipController::kPreviousSong, 1.0, 1},
      {"next", ChipController::kNextSong, 1.0, 4},
      {"previous", ChipController::kPreviousSong, 1.0, 1},
      {"select a damaged song", ChipController::kSelectSong, 2.0, 4},
      {"select a song of chips not emulated", ChipController::kSelectSong, 3.0, 4},
      {"select the first, damaged", ChipController::kSelectSong, 0.0, 1},
  };
  for (const Step& step : steps) {
    const size_t starts = played.controller.starts.size();
    played.controller.setSetting(step.setting, step.value);
    played.render(kMaxBlock, kMaxBlock);
    EXPECT_EQ(played.controller.currentSong(), step.song) << step.what;
    EXPECT_EQ(played.controller.starts.size(), starts + 1) << step.what << ": the song is heard";
  }
}

// With every member before it unplayable, the one song that plays is where every move
// lands: previous starts it again however many members stand before it, and no move
// leaves an unplayable member current (which would be silence until the next command).
TEST(ChipControllerMedia, EveryMoveLandsOnTheOneSongThatPlaysBehindUnplayableMembers) {
  const std::string opmOnly =
      testing_support::vgmSong({{0x0C, 3579545}, {0x30, 3579545}}, {0x54, 0x08, 0x00, 0x62, 0x66});
  testing_support::TempDir folder;
  const std::string path = folder.write(
      "pack.zip", testing_support::zipBytes({{"garbage.vgm", std::string(300, '\7')},
                                             {"opm.vgm", opmOnly},
                                             {"tone.vgm", toneSong(0x1F)}}));
  RepeatedSong played(path, kMaxBlock, kMaxBlock);
  ASSERT_EQ(played.controller.currentSong(), 2u);
  const struct Step {
    const char* what;
    int32_t setting;
    double value;
  } steps[] = {
      {"previous", ChipController::kPreviousSong, 1.0},
      {"previous again", ChipController::kPreviousSong, 1.0},
      {"next", ChipController::kNextSong, 1.0},
      {"select the damaged first", ChipController::kSelectSong, 0.0},
      {"select the one of chips not emulated", ChipController::kSelectSong, 1.0},
  };
  for (const Step& step : steps) {
    const size_t starts = played.controller.starts.size();
    played.controller.setSetting(step.setting, step.value);
    played.render(kMaxBlock, kMaxBlock);
    EXPECT_EQ(played.controller.currentSong(), 2u) << step.what;
    EXPECT_EQ(played.controller.starts.size(), starts + 1) << step.what << ": the song is heard";
  }
}

}  // namespace
