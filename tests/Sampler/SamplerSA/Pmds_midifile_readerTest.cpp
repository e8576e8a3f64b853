/*
 * Checks Pmds_midifile_reader through loadMIDIBytes, which yields a LoadedMIDIFile holding a
 * loaded flag, a zelvane::MIDIFile document and the logged lines. The tests check event times
 * converted from ticks to quarter notes, track end times, tempos in beats per minute and time
 * signatures keyed by quarter-note time. They also check the log entries for data that is dropped.
 * describeEvents renders each event as its time and hex bytes. The malformed cases call finalize
 * on each loaded document and bound its bar count.
 */
#include "Pmds_midifile_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MIDIFileLoading.h"
#include "SMFBytes.h"

using namespace testing_support;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

namespace {

// With division 96, ticks 48, 96, 120 and 216 become 0.5, 1, 1.25 and the end at 2.25. The note-on
// of velocity 0 is stored as 80 3c 00. Two-byte messages are padded with a 00 third byte.
TEST(PmdsMidifileReader, Format0EventsAtTheirTimesInQuarterNotes) {
  std::string events = smfEvent(0, smfBytes({0x90, 60, 100})) + smfEvent(48, smfBytes({0x90, 60, 0})) +
                       smfEvent(48, smfBytes({0xB1, 7, 90})) + smfEvent(0, smfBytes({0xC1, 5})) +
                       smfEvent(24, smfBytes({0xA2, 60, 3})) + smfEvent(0, smfBytes({0xD2, 4})) +
                       smfEvent(0, smfBytes({0xE2, 0, 64})) + smfEvent(96, smfEndOfTrack());
  LoadedMIDIFile file = loadMIDIBytes(smfFormat0(96, events));
  ASSERT_TRUE(file.loaded);
  EXPECT_EQ(file.document->_trackCount, 1u);
  ASSERT_EQ(file.document->_tracks.size(), 1u);
  const zelvane::Pmds_track& track = file.document->_tracks.at(0);
  EXPECT_THAT(describeEvents(track),
              ElementsAre("0 90 3c 64", "0.5 80 3c 00", "1 b1 07 5a", "1 c1 05 00", "1.25 a2 3c 03",
                          "1.25 d2 04 00", "1.25 e2 00 40"));
  EXPECT_DOUBLE_EQ(track._endTime, 2.25);
  EXPECT_THAT(file.log, IsEmpty());
}

// Division 480: 600000 µs per quarter gives 60e6 / 600000 = 100 beats per minute. Track 0 keeps no
// events because its tempo goes to _tempos, and it ends at 1920 / 480 = 4. Track 1's note at 240
// lands at 0.5, and its end at 480 at 1. Track 2 has no end-of-track event and ends at 0.
TEST(PmdsMidifileReader, Format1TracksKeepTheirEventsAndEndTimes) {
  std::string file = smfHeader(1, 3, 480) +
                     smfTrack(smfEvent(0, smfTempo(600000)) + smfEvent(1920, smfEndOfTrack())) +
                     smfTrack(smfEvent(240, smfBytes({0x90, 64, 90})) + smfEvent(240, smfEndOfTrack())) +
                     smfTrack(smfEvent(0, smfBytes({0x91, 67, 80})));
  LoadedMIDIFile loaded = loadMIDIBytes(file);
  ASSERT_TRUE(loaded.loaded);
  const zelvane::MIDIFile& document = *loaded.document;
  EXPECT_EQ(document._trackCount, 3u);
  EXPECT_THAT(describeEvents(document._tracks.at(0)), IsEmpty());
  EXPECT_THAT(describeEvents(document._tracks.at(1)), ElementsAre("0.5 90 40 5a"));
  EXPECT_THAT(describeEvents(document._tracks.at(2)), ElementsAre("0 91 43 50"));
  EXPECT_DOUBLE_EQ(document._tracks.at(0)._endTime, 4.0);
  EXPECT_DOUBLE_EQ(document._tracks.at(1)._endTime, 1.0);
  EXPECT_DOUBLE_EQ(document._tracks.at(2)._endTime, 0.0);
  EXPECT_THAT(document._tempos, ElementsAre(std::pair<const double, double>(0.0, 100.0)));
}

// Only the first track is kept: its tempo 1000000 µs gives 60 beats per minute, and its end at 192
// / 96 gives length 2. The second track's tempo and time signature are not applied.
TEST(PmdsMidifileReader, Format2PlaysOnlyItsFirstSequence) {
  std::string file =
      smfHeader(2, 3, 96) +
      smfTrack(smfEvent(0, smfTempo(1000000)) + smfEvent(0, smfBytes({0x90, 60, 1})) + smfEvent(192, smfEndOfTrack())) +
      smfTrack(smfEvent(0, smfTempo(250000)) + smfEvent(0, smfTimeSignature(3, 2)) +
               smfEvent(96, smfBytes({0x90, 62, 1})) + smfEvent(960, smfEndOfTrack())) +
      smfTrack(smfEvent(5, smfBytes({0xC0, 1})));
  LoadedMIDIFile loaded = loadMIDIBytes(file);
  ASSERT_TRUE(loaded.loaded);
  EXPECT_THAT(loaded.log, ElementsAre("E:MIDIfile reader error: file format 2: only the first of its sequences is played"));
  zelvane::MIDIFile& document = *loaded.document;
  EXPECT_EQ(document._trackCount, 1u);
  EXPECT_THAT(document._tempos, ElementsAre(std::pair<const double, double>(0.0, 60.0)));
  EXPECT_TRUE(document._timeSignatures.empty());
  document.finalize();
  EXPECT_THAT(describeEvents(document._allEvents), ElementsAre("0 90 3c 01"));
  EXPECT_DOUBLE_EQ(document._length, 2.0) << "the later sequences' ends do not count";
}

// Time in SMPTE frames: the header's high byte holds minus the frames per second, the low
// byte the ticks per frame. Events keep their times in seconds, laid out at 120 beats
// per minute, and the file's tempo changes do not apply.
TEST(PmdsMidifileReader, ADivisionInSMPTEFramesKeepsTheEventsTimesInSeconds) {
  struct Case {
    const char* name;
    int framesPerSecond;  // 29 stands for 29.97 drop-frame
    int ticksPerFrame;
    double exactFramesPerSecond;
  } cases[] = {
      {"25 frames of 40 ticks", 25, 40, 25.0},
      {"24 frames of 4 ticks", 24, 4, 24.0},
      {"30 frames of 80 ticks", 30, 80, 30.0},
      {"29.97 drop-frame of 100 ticks", 29, 100, 30000.0 / 1001.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The high byte holds 256 minus the frame rate, e.g. 25 fps at 40 ticks gives (231 << 8) | 40,
    // and 231 read as a signed byte is -25.
    const int division = ((256 - c.framesPerSecond) << 8) | c.ticksPerFrame;
    // 25 × 40 = 1000 ticks is exactly one second; for drop frame, 29 × 100 = 2900 ticks against
    // 2997 per second is about 0.968 s.
    const uint32_t second = uint32_t(c.framesPerSecond * c.ticksPerFrame);  // about a second of ticks
    std::string events = smfEvent(0, smfTempo(1000000)) + smfEvent(0, smfBytes({0x90, 60, 100})) +
                         smfEvent(second, smfBytes({0x80, 60, 0})) + smfEvent(second, smfEndOfTrack());
    LoadedMIDIFile loaded = loadMIDIBytes(smfFormat0(division, events));
    ASSERT_TRUE(loaded.loaded);
    EXPECT_THAT(loaded.log, ElementsAre("E:MIDIfile reader error: tempo change ignored: the file counts its time in "
                                        "SMPTE frames"));
    const zelvane::MIDIFile& document = *loaded.document;
    EXPECT_THAT(document._tempos, ElementsAre(std::pair<const double, double>(0.0, 120.0)));
    const auto& track = document._tracks.at(0)._events;
    ASSERT_EQ(track.size(), 2u);
    // 120 beats per minute: a second is two quarter notes.
    const double seconds = second / (c.exactFramesPerSecond * c.ticksPerFrame);
    // The note-off sits one such span in, and the end two spans in; at 120 beats per minute each
    // second is 2 quarter notes.
    EXPECT_NEAR(std::next(track.begin())->first, 2.0 * seconds, 1e-9);
    EXPECT_NEAR(document._tracks.at(0)._endTime, 4.0 * seconds, 1e-9);
  }
}

// At tick 0 the tempo 1000000 (60 beats per minute) replaces 500000, but 3/4 (exponent 2) keeps
// its place over 6/8. At tick 96 (time 1) tempo 0 is dropped while 7/8 is kept. At tick 192 (time
// 2), 400000 µs gives 150 beats per minute.
TEST(PmdsMidifileReader, LaterTempoAndEarlierTimeSignatureWinAtTheSameTick) {
  std::string events = smfEvent(0, smfTempo(500000)) + smfEvent(0, smfTempo(1000000)) +
                       smfEvent(0, smfTimeSignature(3, 2)) + smfEvent(0, smfTimeSignature(6, 3)) +
                       smfEvent(96, smfTempo(0)) + smfEvent(0, smfTimeSignature(7, 3)) +
                       smfEvent(96, smfTempo(400000));
  LoadedMIDIFile loaded = loadMIDIBytes(smfFormat0(96, events));
  ASSERT_TRUE(loaded.loaded);
  const zelvane::MIDIFile& document = *loaded.document;
  ASSERT_EQ(document._tempos.size(), 2u);  // the tempo 0 is ignored
  EXPECT_DOUBLE_EQ(document._tempos.at(0.0), 60.0);
  EXPECT_DOUBLE_EQ(document._tempos.at(2.0), 150.0);
  ASSERT_EQ(document._timeSignatures.size(), 2u);
  EXPECT_EQ(document._timeSignatures.at(0.0).numerator, 3);
  EXPECT_EQ(document._timeSignatures.at(0.0).denominator, 4);
  EXPECT_EQ(document._timeSignatures.at(1.0).numerator, 7);
  EXPECT_EQ(document._timeSignatures.at(1.0).denominator, 8);
}

// The text meta 0x03 and the key signature are dropped without a log line. The note at tick 1 is
// at 1 / 96 ≈ 0.0104167.
TEST(PmdsMidifileReader, WhatIsNotKeptIsLoggedAndReadingGoesOn) {
  std::string events = smfEvent(0, smfBytes({0xF0, 2, 0x43, 0xF7})) + smfEvent(0, smfBytes({0xF7, 1, 0})) +
                       smfEvent(0, smfMeta(0x21, smfBytes({0}))) + smfEvent(0, smfMeta(0x00, smfBytes({0, 1}))) +
                       smfEvent(0, smfMeta(0x54, smfBytes({1, 2, 3, 4, 5}))) +
                       smfEvent(0, smfMeta(0x7F, smfBytes({0x43}))) + smfEvent(0, smfMeta(0x03, "name")) +
                       smfEvent(0, smfMeta(0x59, smfBytes({2, 0}))) + smfEvent(1, smfBytes({0x90, 60, 1}));
  LoadedMIDIFile loaded = loadMIDIBytes(smfFormat0(96, events));
  ASSERT_TRUE(loaded.loaded);
  EXPECT_THAT(loaded.log, ElementsAre("E:MIDIfile reader error: sysex message ignored - not implemented",
                                      "E:MIDIfile reader error: arbitrary data ignored",
                                      "E:MIDIfile reader error: metamisc data ignored",
                                      "E:MIDIfile reader error: seqnum data ignored",
                                      "E:MIDIfile reader error: SMPTE data ignored",
                                      "E:MIDIfile reader error: sq specific data ignored"));
  EXPECT_THAT(describeEvents(loaded.document->_tracks.at(0)), ElementsAre("0.0104167 90 3c 01"));
}

// The second track announces 40 bytes but holds 10, so the velocity after running-status key 0x40
// hits end of file. The load still counts as loaded. At 120 beats per minute the damage at quarter
// 1 is 0.5 seconds in.
TEST(PmdsMidifileReader, AReadingErrorKeepsWhatWasReadBeforeIt) {
  std::string file = smfHeader(1, 2, 96) + smfTrack(smfEvent(0, smfBytes({0x90, 60, 1}))) +
                     smfTrack(smfEvent(0, smfBytes({0x90, 62, 1})) + smfEvent(96, smfBytes({0x90, 64, 1})) +
                                  smfBytes({0, 0x40}),
                              40);
  LoadedMIDIFile loaded = loadMIDIBytes(file);
  ASSERT_TRUE(loaded.loaded);
  EXPECT_THAT(loaded.log, ElementsAre("E:MIDIfile reader error: premature EOF",
                                      "W:The MIDI file \"song.mid\" is damaged. It breaks off 0.5 seconds into the "
                                      "song (track 2). Everything read before the damage plays."));
  EXPECT_THAT(describeEvents(loaded.document->_tracks.at(0)), ElementsAre("0 90 3c 01"));
  // The bad track keeps its events, the one cut off before its velocity as a note-off,
  // and ends at the last of them.
  const zelvane::Pmds_track& broken = loaded.document->_tracks.at(1);
  EXPECT_THAT(describeEvents(broken), ElementsAre("0 90 3e 01", "1 90 40 01", "1 80 40 00"));
  EXPECT_DOUBLE_EQ(broken._endTime, 1.0);
}

// ---------------------------------------------------------------------------------------
// Malformed input for the document: each case loads or fails cleanly, logs why, and the
// finalised document stays small.

struct MalformedCase {
  const char* name;
  std::string bytes;
  bool loads;
  const char* logged;  // one of the logged lines, or null for none at all
  // Number of time signatures the document must hold afterwards, checked for failed loads as well.
  size_t timeSignatures;
};

// 0x80 as a signed numerator is negative; denominator exponent 7 (1/128) is accepted but 8 is not.
// 0xE700 is 25 fps with 0 ticks per frame. The huge deltas with division 1 give a saturated end
// time, and the bar count must still stay bounded after finalize.
TEST(PmdsMidifileReaderMalformed, FailsOrIgnoresCleanly) {
  const std::string note = smfEvent(0, smfBytes({0x90, 60, 100}));
  const std::string hugeDelta = smfBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  const MalformedCase cases[] = {
      {"division 0", smfFormat0(0, note), false, "E:MIDIfile reader error: division 0 not supported", 0},
      {"numerator 0", smfFormat0(96, smfEvent(0, smfTimeSignature(0, 2))), true,
       "E:MIDIfile reader error: invalid time signature ignored", 0},
      {"negative numerator", smfFormat0(96, smfEvent(0, smfTimeSignature(0x80, 2))), true,
       "E:MIDIfile reader error: invalid time signature ignored", 0},
      {"denominator exponent 8", smfFormat0(96, smfEvent(0, smfTimeSignature(4, 8))), true,
       "E:MIDIfile reader error: invalid time signature ignored", 0},
      {"negative denominator exponent", smfFormat0(96, smfEvent(0, smfTimeSignature(4, 0xFF))), true,
       "E:MIDIfile reader error: invalid time signature ignored", 0},
      {"denominator exponent 7 is a 128th", smfFormat0(96, smfEvent(0, smfTimeSignature(1, 7))), true,
       nullptr, 1},
      {"tempo shorter than its fields", smfFormat0(96, smfEvent(0, smfMeta(0x51, smfBytes({7})))), true,
       "E:MIDIfile reader error: meta event 0x51 too short, ignored", 0},
      {"time signature shorter than its fields",
       smfFormat0(96, smfEvent(0, smfMeta(0x58, smfBytes({4})))), true,
       "E:MIDIfile reader error: meta event 0x58 too short, ignored", 0},
      {"huge end-of-track time", smfFormat0(1, hugeDelta + smfEndOfTrack()), true, nullptr, 0},
      {"huge end-of-track time in tiny bars",
       smfFormat0(1, smfEvent(0, smfTimeSignature(1, 7)) + hugeDelta + smfEndOfTrack()), true,
       nullptr, 1},
      {"many tracks announced, none there", smfHeader(1, 0xFFFF, 96), false,
       "E:MIDIfile reader error: EOF while expecting MTrk", 0},
      {"SMPTE division without ticks", smfFormat0(0xE700, note), false,
       "E:MIDIfile reader error: SMPTE division without frames or ticks not supported", 0},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedMIDIFile loaded = loadMIDIBytes(c.bytes);
    EXPECT_EQ(loaded.loaded, c.loads);
    if (c.logged)
      EXPECT_THAT(loaded.log, Contains(c.logged));
    else
      EXPECT_THAT(loaded.log, IsEmpty());
    EXPECT_EQ(loaded.document->_timeSignatures.size(), c.timeSignatures);
    // finalize runs only on documents that loaded; the bar count must then lie between 1 and
    // kMaxBars.
    if (!loaded.loaded) continue;
    loaded.document->finalize();
    EXPECT_GE(loaded.document->_bars.size(), 1u);
    EXPECT_LE(loaded.document->_bars.size(), zelvane::MIDIFile::kMaxBars);
  }
}

}  // namespace
