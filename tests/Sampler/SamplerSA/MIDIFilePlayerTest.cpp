#include "MIDIFilePlayer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DSPInfo.h"
#include "DamagedSongs.h"
#include "LogCapture.h"
#include "SMFBytes.h"
#include "TempDir.h"

using namespace testing_support;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using zelvane::DSPInfo;
using zelvane::EngineMIDIEvent;
using zelvane::MIDIFilePlayer;
using zelvane::MIDINoteMonitor;
using Lines = std::vector<std::string>;

namespace {

std::string describe(const EngineMIDIEvent& event) {
  char text[32];
  snprintf(text, sizeof text, "%02x %02x %02x @%d", event.status, event.data1, event.data2,
           event.frameOffset);
  return text;
}

Lines describe(const std::vector<EngineMIDIEvent>& events) {
  Lines lines;
  for (const EngineMIDIEvent& event : events) lines.push_back(describe(event));
  return lines;
}

// The 48 release controllers, then the given note-offs.
Lines releaseThen(const Lines& noteOffs) {
  Lines lines = describe(MIDIFilePlayer::allNotesOffEvents());
  lines.insert(lines.end(), noteOffs.begin(), noteOffs.end());
  return lines;
}

EngineMIDIEvent message(int status, int data1, int data2, uint32_t tag = 0) {
  EngineMIDIEvent event;
  event.status = static_cast<uint8_t>(status);
  event.data1 = static_cast<uint8_t>(data1);
  event.data2 = static_cast<uint8_t>(data2);
  event.noteTag = tag;
  return event;
}

class MIDIFilePlayerTest : public testing::Test {
 protected:
  MIDIFilePlayerTest() { player_.init(nullptr, &dsp_); }

  bool load(const std::string& bytes) { return player_.load(dir_.write("song.mid", bytes)); }

  Lines block() {
    player_.advance();
    std::vector<EngineMIDIEvent> events;
    player_.takeEvents(events);
    return describe(events);
  }

  DSPInfo dsp_{44100, 512};
  MIDIFilePlayer player_;
  TempDir dir_;
};

// One block at 120 quarter notes per minute, 44100 Hz and 512 frames; with a division of
// 22050 ticks per quarter note a tick is one frame and a block 512 ticks long. (A
// division needs its top bit clear: with it set it counts SMPTE frames.)
constexpr double kBlockBeats = 2.0 * 512 / 44100;
constexpr int kDivision = 22050;

TEST_F(MIDIFilePlayerTest, EventsGetFrameOffsetsInsideTheirBlock) {
  std::string events = smfEvent(0, smfBytes({0x90, 60, 100})) + smfEvent(128, smfBytes({0xB0, 7, 90})) +
                       smfEvent(256, smfBytes({0x80, 60, 0})) + smfEvent(166, smfBytes({0x91, 62, 1})) +
                       smfEvent(4 * kDivision - 550, smfEndOfTrack());
  ASSERT_TRUE(load(smfFormat0(kDivision, events)));
  EXPECT_THAT(block(), IsEmpty());  // not playing yet
  player_.play();
  EXPECT_THAT(block(), ElementsAre("90 3c 64 @0", "b0 07 5a @128", "80 3c 00 @384"));
  EXPECT_NEAR(player_.getPosition() * 4, kBlockBeats, 1e-12);  // the file is 4 quarter notes long
  EXPECT_THAT(block(), ElementsAre("91 3e 01 @38"));
  EXPECT_NEAR(player_.getPosition() * 4, 2 * kBlockBeats, 1e-12);
}

TEST_F(MIDIFilePlayerTest, ATempoChangeInsideABlockTakesEffectAtItsOwnFrame) {
  // 60 quarter notes per minute from tick 550 (frame 550, inside the second block): from
  // there a tick is two frames, so the note at tick 650 sounds at frame 750 and the one
  // at tick 800 at frame 1050, in the third block.
  std::string events = smfEvent(0, smfTempo(500000)) + smfEvent(550, smfTempo(1000000)) +
                       smfEvent(100, smfBytes({0x90, 60, 1})) + smfEvent(150, smfBytes({0x90, 62, 1})) +
                       smfEvent(4 * kDivision - 800, smfEndOfTrack());
  ASSERT_TRUE(load(smfFormat0(kDivision, events)));
  player_.play();
  EXPECT_THAT(block(), IsEmpty());
  EXPECT_THAT(block(), ElementsAre("90 3c 01 @238"));
  EXPECT_NEAR(player_.getPosition() * 4, (550 + (1024 - 550) / 2.0) / kDivision, 1e-12);
  EXPECT_THAT(block(), ElementsAre("90 3e 01 @26"));
}

// Every event sounds at the frame that its time gives through the tempo map, whatever
// the block size: tempo changes fall inside blocks of every size here.
TEST(MIDIFilePlayerTiming, EveryEventLandsOnItsOwnFrameAtEveryBlockSize) {
  // 480 ticks a quarter note; 120, 100, 150 and 93.6 quarter notes a minute.
  const std::string song = smfFormat0(
      480, smfEvent(0, smfTempo(500000)) + smfEvent(0, smfBytes({0x90, 60, 100})) + smfEvent(277, smfTempo(600000)) +
               smfEvent(23, smfBytes({0x80, 60, 0})) + smfEvent(420, smfBytes({0x90, 62, 100})) +
               smfEvent(481, smfTempo(400000)) + smfEvent(49, smfBytes({0x80, 62, 0})) +
               smfEvent(430, smfBytes({0x90, 64, 100})) + smfEvent(1, smfTempo(641000)) +
               smfEvent(319, smfBytes({0x90, 65, 100})) + smfEvent(390, smfBytes({0x80, 64, 0})) +
               smfEvent(0, smfBytes({0x80, 65, 0})) + smfEvent(490, smfEndOfTrack()));
  // Seconds through the tempo map times 44100, rounded: ticks 0, 300, 720, 1250, 1680,
  // 2000 and 2390.
  const Lines expected = {"90 3c 64 @0",      "80 3c 00 @13993",  "90 3e 64 @37145",  "80 3e 00 @65461",
                          "90 40 64 @81263",  "90 41 64 @100087", "80 40 00 @123055", "80 41 00 @123055"};
  TempDir dir;
  const std::string path = dir.write("song.mid", song);
  for (uint32_t frames : {64u, 256u, 1000u, 4096u}) {
    SCOPED_TRACE(frames);
    DSPInfo dsp(44100, frames);
    MIDIFilePlayer player;
    player.init(nullptr, &dsp);
    ASSERT_TRUE(player.load(path));
    player.play();
    Lines heard;
    for (int64_t first = 0; first < 130000; first += frames) {
      player.advance();
      std::vector<EngineMIDIEvent> events;
      player.takeEvents(events);
      for (EngineMIDIEvent& event : events) {
        ASSERT_LT(event.frameOffset, static_cast<int32_t>(frames));
        event.frameOffset += static_cast<int32_t>(first);
        heard.push_back(describe(event));
      }
    }
    EXPECT_EQ(heard, expected);
  }
}

TEST_F(MIDIFilePlayerTest, StartsAtTheFirstTempoOfTheFile) {
  std::string events = smfEvent(2500, smfTempo(1000000)) + smfEvent(4 * kDivision - 2500, smfEndOfTrack());
  ASSERT_TRUE(load(smfFormat0(kDivision, events)));
  player_.play();
  block();
  EXPECT_NEAR(player_.getPosition() * 4, kBlockBeats / 2, 1e-12);
}

TEST_F(MIDIFilePlayerTest, StopReleasesTheHeldNotesOnce) {
  std::string events = smfEvent(0, smfBytes({0x90, 60, 100})) + smfEvent(0, smfBytes({0x91, 62, 100})) +
                       smfEvent(0, smfBytes({0x90, 64, 100})) + smfEvent(0, smfBytes({0x80, 64, 0})) +
                       smfEvent(kDivision, smfEndOfTrack());
  ASSERT_TRUE(load(smfFormat0(kDivision, events)));
  player_.play();
  EXPECT_EQ(block().size(), 4u);
  player_.stop();
  EXPECT_THAT(block(), ElementsAreArray(releaseThen({"90 3c 00 @0", "91 3e 00 @0"})));
  EXPECT_THAT(block(), IsEmpty());
  const double stoppedAt = player_.getPosition();
  EXPECT_GT(stoppedAt, 0.0);
  player_.play();  // goes on from where it stopped
  block();
  EXPECT_GT(player_.getPosition(), stoppedAt);
}

TEST_F(MIDIFilePlayerTest, TheReleaseStartsWithTheControllersOfEveryChannel) {
  const auto& release = MIDIFilePlayer::allNotesOffEvents();
  ASSERT_EQ(release.size(), 48u);
  for (int channel = 0; channel < 16; ++channel) {
    SCOPED_TRACE(channel);
    const int status = 0xB0 | channel;
    EXPECT_EQ(describe(release[3 * channel]), describe(message(status, 64, 0)));
    EXPECT_EQ(describe(release[3 * channel + 1]), describe(message(status, 123, 0)));
    EXPECT_EQ(describe(release[3 * channel + 2]), describe(message(status, 120, 0)));
  }
  MIDIFilePlayer second;
  second.init(nullptr, &dsp_);  // a second player leaves them as they are
  EXPECT_EQ(MIDIFilePlayer::allNotesOffEvents().size(), 48u);
}

TEST_F(MIDIFilePlayerTest, AfterTheLastBarEveryBlockReleasesAtTheEnd) {
  // One 4/4 bar: 4 quarter notes, with a note that never ends.
  std::string events = smfEvent(0, smfBytes({0x90, 60, 100})) + smfEvent(4 * 96, smfEndOfTrack());
  ASSERT_TRUE(load(smfFormat0(96, events)));
  player_.play();
  const Lines end = releaseThen({"90 3c 00 @0"});
  int blocks = 1;
  while (block() != end && blocks < 1000) ++blocks;
  // Every block that starts inside the bar plays, however far it reaches past the end.
  EXPECT_EQ(blocks, static_cast<int>(std::ceil(4 / kBlockBeats)) + 1);
  EXPECT_EQ(player_.getPosition(), 1.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(block(), ElementsAreArray(releaseThen({})));
    EXPECT_EQ(player_.getPosition(), 1.0);
  }
  player_.stop();
  EXPECT_THAT(block(), IsEmpty());  // released already
}

TEST_F(MIDIFilePlayerTest, SeekMovesToAFractionAndReleasesFirst) {
  // 16 quarter notes; a note before the middle and one right after it.
  std::string events = smfEvent(0, smfBytes({0x90, 60, 100})) + smfEvent(8 * 96 + 1, smfBytes({0x90, 62, 100})) +
                       smfEvent(8 * 96 - 1, smfEndOfTrack());
  ASSERT_TRUE(load(smfFormat0(96, events)));
  player_.play();
  EXPECT_THAT(block(), ElementsAre("90 3c 64 @0"));
  player_.seek(0.5);
  EXPECT_EQ(player_.getPosition(), 0.5);
  Lines expected = releaseThen({"90 3c 00 @0"});
  // A tick after the middle: 44100 / 192 = 229.7 frames after the seek.
  expected.push_back("90 3e 64 @230");
  EXPECT_THAT(block(), ElementsAreArray(expected));
  // Backwards too, and while stopped the release waits for the next rendered block.
  player_.stop();
  EXPECT_EQ(block().size(), 49u);
  player_.seek(0.0);
  EXPECT_THAT(block(), IsEmpty());
  player_.play();
  EXPECT_THAT(block(), ElementsAreArray([] {
                Lines lines = releaseThen({});
                lines.push_back("90 3c 64 @0");
                return lines;
              }()));
}

TEST_F(MIDIFilePlayerTest, AfterASeekTheTempoOfTheNewPlaceHolds) {
  // 120 quarter notes a minute, 60 from the third; notes half way into the second and
  // the third. From either seek below the next note is a quarter of a second away.
  const std::string song =
      smfFormat0(96, smfEvent(0, smfTempo(500000)) + smfEvent(144, smfBytes({0x90, 60, 100})) +
                         smfEvent(48, smfTempo(1000000)) + smfEvent(48, smfBytes({0x90, 62, 100})) +
                         smfEvent(144, smfEndOfTrack()));
  const struct {
    double playedTo;  // quarter notes played before the seek
    double seekTo;
    const char* note;
  } cases[] = {{2.1, 1.0, "90 3c 64 @11025"}, {0.0, 2.25, "90 3e 64 @11025"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seekTo);
    ASSERT_TRUE(load(song));
    player_.play();
    do block();
    while (player_.getPosition() * 4 < c.playedTo);
    player_.seek(c.seekTo / 4);
    // The first note played after the seek, with its frame counted from the seek.
    std::string heard = "none";
    for (int32_t first = 0; first < 100000 && heard == "none"; first += 512) {
      player_.advance();
      std::vector<EngineMIDIEvent> events;
      player_.takeEvents(events);
      for (EngineMIDIEvent event : events) {
        if (event.status != 0x90 || event.data2 == 0) continue;
        event.frameOffset += first;
        heard = describe(event);
        break;
      }
    }
    EXPECT_EQ(heard, c.note);
  }
}

// A song cut short inside its last note-off plays to that note-off, thirty seconds.
TEST_F(MIDIFilePlayerTest, ADamagedSongPlaysUpToItsLastEvent) {
  LogCapture log;
  ASSERT_TRUE(load(thirtySecondSongCutBy(5)));
  player_.play();
  Lines last;
  int blocks = 0;
  for (Lines heard = block(); heard != releaseThen({}) && blocks < 10000; heard = block()) {
    if (!heard.empty()) last = heard;
    ++blocks;
  }
  // Thirty seconds are 1323000 frames: 2584 blocks of 512, the last note-off 504 frames
  // into the last of them.
  EXPECT_EQ(blocks, 2584);
  EXPECT_THAT(last, ElementsAre("80 47 00 @504"));
  EXPECT_EQ(player_.getPosition(), 1.0);
}

TEST_F(MIDIFilePlayerTest, LoadingDuringPlaybackStopsAndReleases) {
  std::string song = smfFormat0(96, smfEvent(0, smfBytes({0x90, 60, 100})) + smfEvent(384, smfEndOfTrack()));
  ASSERT_TRUE(load(song));
  player_.play();
  block();
  ASSERT_TRUE(load(song));
  EXPECT_EQ(player_.getPosition(), 0.0);
  EXPECT_THAT(block(), ElementsAreArray(releaseThen({"90 3c 00 @0"})));
  EXPECT_THAT(block(), IsEmpty());  // stopped by the load
}

TEST_F(MIDIFilePlayerTest, AFileThatCannotBeReadLeavesNoDocument) {
  LogCapture log;
  EXPECT_FALSE(player_.load(dir_.file("missing.mid")));
  EXPECT_FALSE(load(smfFormat0(0, smfEvent(0, smfBytes({0x90, 60, 100})))));  // division 0
  EXPECT_EQ(player_.getPosition(), 0.0);
  player_.play();
  EXPECT_THAT(block(), IsEmpty());
  player_.seek(0.5);
  EXPECT_EQ(player_.getPosition(), 0.0);
  player_.stop();
  EXPECT_THAT(block(), ElementsAreArray(releaseThen({})));
  EXPECT_THAT(block(), IsEmpty());
}

TEST_F(MIDIFilePlayerTest, DataBytesReachTheGraphMaskedTo7Bits) {
  // Data bytes of 0x80 and more, read as they come from the file.
  std::string events = smfEvent(0, smfBytes({0x90, 0xC8, 0xFF})) + smfEvent(0, smfBytes({0xB0, 0x85, 0x90})) +
                       smfEvent(384, smfEndOfTrack());
  ASSERT_TRUE(load(smfFormat0(96, events)));
  player_.play();
  EXPECT_THAT(block(), ElementsAre("90 48 7f @0", "b0 05 10 @0"));
}

// ---------------------------------------------------------------------------------------

TEST(MIDINoteMonitor, HoldsEachNoteOnceAndReleasesItOnce) {
  MIDINoteMonitor monitor(true);
  monitor.update({message(0x90, 60, 100), message(0x90, 60, 90), message(0x93, 60, 1),
                  message(0x90, 64, 1), message(0x80, 64, 0), message(0x90, 67, 1),
                  message(0x90, 67, 0), message(0x95, 0xC8, 1), message(0xB0, 61, 1)});
  std::vector<EngineMIDIEvent> offs;
  monitor.allNotesOff(offs, 7);
  EXPECT_THAT(describe(offs), ElementsAre("90 3c 00 @7", "93 3c 00 @7", "95 48 00 @7"));
  offs.clear();
  monitor.allNotesOff(offs, 0);
  EXPECT_THAT(offs, IsEmpty());
}

TEST(MIDINoteMonitor, NotesWithDifferentTagsAreHeldApart) {
  MIDINoteMonitor monitor(true);
  monitor.update({message(0x90, 60, 1, 2), message(0x90, 60, 1, 1), message(0x90, 59, 1, 3),
                  message(0x80, 60, 0, 2)});
  std::vector<EngineMIDIEvent> offs;
  monitor.allNotesOff(offs, 0);
  ASSERT_EQ(offs.size(), 2u);
  EXPECT_EQ(offs[0].data1, 59);
  EXPECT_EQ(offs[1].data1, 60);
  EXPECT_EQ(offs[1].noteTag, 1u);
}

TEST(MIDINoteMonitor, ASingleSetReleasesEverythingOnChannel0) {
  MIDINoteMonitor monitor(false);
  monitor.update({message(0x92, 60, 1), message(0x95, 62, 1), message(0x85, 60, 0)});
  std::vector<EngineMIDIEvent> offs;
  monitor.allNotesOff(offs, 3);
  EXPECT_THAT(describe(offs), ElementsAre("90 3e 00 @3"));
}

}  // namespace
