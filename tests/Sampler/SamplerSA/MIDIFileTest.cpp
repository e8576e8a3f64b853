/*
 * Tests the MIDIFile document: load() reading a Standard MIDI File from its path and logging
 * refusals and damage, the tempo map that turns quarter-note times into seconds, and finalize(),
 * which merges the tracks' events into _allEvents, sets _length in quarter notes and builds _bars.
 * Several tests skip load() and fill a document directly through _trackCount, _tracks, setTempo
 * and addTimeSignature before calling finalize(). findBar is then checked against the bars that
 * finalize() produced.
 */
#include "MIDIFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "DamagedSongs.h"
#include "MIDIFileLoading.h"
#include "SMFBytes.h"

using namespace testing_support;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using zelvane::MIDIFile;
using zelvane::MIDIFileBar;
using Lines = std::vector<std::string>;

namespace {

// One line per bar as "start-end numerator/denominator #index", with times in quarter notes, so a
// whole bar list can be compared at once.
Lines describeBars(const MIDIFile& document) {
  Lines lines;
  for (const MIDIFileBar& bar : document._bars) {
    char line[64];
    snprintf(line, sizeof line, "%g-%g %d/%d #%d", bar.start, bar.end, bar.numerator,
             bar.denominator, bar.index);
    lines.push_back(line);
  }
  return lines;
}

TEST(MIDIFileLoad, AFileThatCannotBeOpenedFailsWithALogLine) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.mid");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A missing file, a directory and a FIFO each fail at opening, and each logs exactly one line
  // naming the path.
  for (const std::string& path : {dir.file("missing.mid"), dir.path().string(), fifo}) {
    SCOPED_TRACE(path);
    LogCapture log;
    MIDIFile document(path);
    EXPECT_FALSE(document.load());
    EXPECT_THAT(log.entries(), ElementsAre("E:could not open midi file:" + path));
  }
}

// Files with nothing to play are refused, each with a line that says why.
TEST(MIDIFileLoad, AFileThatIsNoMIDIFileOrHoldsNoTrackIsRefused) {
  // logged is only the start of the expected last log line; the loop appends the document's own
  // path to it.
  struct Case {
    const char* name;
    std::string bytes;
    std::string logged;  // after the path's folder
  } cases[] = {
      {"empty", "", "E:not a Standard MIDI File: "},
      {"text", "These are not the notes you are looking for.\n", "E:not a Standard MIDI File: "},
      {"a wave file", "RIFF" + smfBytes({36, 0, 0, 0}) + "WAVEfmt " + std::string(24, '\0'), "E:not a Standard MIDI File: "},
      {"header id only", "MThd", "E:not a Standard MIDI File: "},
      {"header cut short", smfHeader(0, 1, 96).substr(0, 12), "E:not a Standard MIDI File: "},
      {"no track announced", smfHeader(1, 0, 96), "E:MIDI file holds no track: "},
      {"track announced, none there", smfHeader(0, 1, 96), "E:MIDI file holds no track: "},
      {"only a chunk of another kind", smfHeader(0, 1, 96) + "XFIH" + smfBytes({0, 0, 0, 1, 7}),
       "E:MIDI file holds no track: "},
  };
  // Only the last log line is compared: header failures, including an empty or truncated file, log
  // "not a Standard MIDI File", while a valid header followed by no track chunk logs "holds no
  // track".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedMIDIFile loaded = loadMIDIBytes(c.bytes);
    EXPECT_FALSE(loaded.loaded);
    ASSERT_FALSE(loaded.log.empty());
    EXPECT_EQ(loaded.log.back(), c.logged + loaded.document->_path);
  }
}

// A damaged file keeps every event read before the damage, each track ends at its last
// event, and the warning says what the damage costs.
TEST(MIDIFileDamage, TracksEndAtTheirLastEventAndTheWarningSaysWhatIsLost) {
  const std::string intro = " is damaged.";
  const std::string plays = " Everything read before the damage plays.";
  const std::string quarter = smfEvent(0, smfBytes({0x90, 60, 1})) + smfEvent(480, smfBytes({0x80, 60, 0}));
  const std::string completeTrack = smfTrack(quarter + smfEvent(0, smfEndOfTrack()));
  // quarters is the length after finalize(); the thirty-second cases expect 60, two quarter notes
  // a second, which matches the 30.0 seconds named in their warnings.
  struct Case {
    const char* name;
    std::string bytes;
    double quarters;    // the finalised length
    std::string damage;  // after "The MIDI file "song.mid"", or "" for no warning
  } cases[] = {
      // The last note-off loses its velocity and the end of the track.
      {"thirty seconds cut by five bytes", thirtySecondSongCutBy(5), 60.0,
       intro + " It breaks off 30.0 seconds into the song." + plays},
      {"thirty seconds missing their last byte", thirtySecondSongCutBy(1), 60.0,
       intro + " It breaks off 30.0 seconds into the song." + plays},
      {"a whole track without its end-of-track event",
       smfFormat0(kThirtySecondDivision, thirtySecondEvents(false)), 60.0, ""},
      {"a controller cut off before its value",
       smfHeader(0, 1, 480) + smfTrack(thirtySecondEvents(false) + smfEvent(960, smfBytes({0xB0, 7})), 2000000),
       60.0, intro + " It breaks off 30.0 seconds into the song." + plays},
      {"a byte that is no MIDI half way",
       smfFormat0(480, thirtySecondEvents(false).substr(0, 7 + 30 * 9) + smfEvent(0, smfBytes({0xF2})) +
                           thirtySecondEvents(false).substr(7 + 30 * 9)),
       30.0, intro + " It breaks off 15.0 seconds into the song." + plays},
      {"tracks missing after a whole one", smfHeader(1, 3, 480) + completeTrack, 1.0,
       intro + " 2 of its 3 tracks are missing." + plays},
      {"the second of three tracks cut short",
       smfHeader(1, 3, 480) + completeTrack + smfTrack(quarter + quarter + quarter).substr(0, 8 + 15), 1.0,
       intro + " It breaks off 0.5 seconds into the song (track 2). 1 of its 3 tracks is missing." + plays},
      {"a sequence that is not played cut short", smfHeader(2, 2, 480) + completeTrack + smfTrack(quarter).substr(0, 9),
       1.0, ""},
  };
  // Every case still loads. A warning from damageWarning() is also logged with a "W:" prefix, and
  // where none is expected no "W:" line may appear at all, as for the format 2 file whose cut
  // track is not played.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedMIDIFile loaded = loadMIDIBytes(c.bytes);
    ASSERT_TRUE(loaded.loaded);
    MIDIFile& document = *loaded.document;
    document.finalize();
    EXPECT_DOUBLE_EQ(document._length, c.quarters);
    const std::string warning = c.damage.empty() ? "" : "The MIDI file \"song.mid\"" + c.damage;
    EXPECT_EQ(document.damageWarning(), warning);
    if (warning.empty())
      EXPECT_THAT(loaded.log, testing::Not(testing::Contains(testing::StartsWith("W:"))));
    else
      EXPECT_THAT(loaded.log, testing::Contains("W:" + warning));
  }
  // Nothing of the thirty seconds is lost but the end of the track (and the last
  // note-off's velocity, 0 anyway).
  LoadedMIDIFile cut = loadMIDIBytes(thirtySecondSongCutBy(5));
  // Compares the cut song with the whole one event by event: only the end-of-track event and a
  // velocity of 0 are lost, so the cut track's end still maps to 30 seconds.
  LoadedMIDIFile whole = loadMIDIBytes(thirtySecondSong());
  EXPECT_EQ(describeEvents(cut.document->_tracks.at(0)), describeEvents(whole.document->_tracks.at(0)));
  EXPECT_DOUBLE_EQ(cut.document->secondsAt(cut.document->_tracks.at(0)._endTime), 30.0);
}

// Seconds through the tempo map; before the first change the file keeps that first tempo.
TEST(MIDIFileTempo, SecondsFollowTheTempoChanges) {
  // Built on a path that is never loaded; with no tempo set the map assumes 120 quarter notes a
  // minute, so 4 quarters take 2 seconds.
  MIDIFile document("none");
  EXPECT_DOUBLE_EQ(document.secondsAt(4.0), 2.0) << "120 without a tempo";
  document.setTempo(2.0, 60.0);
  document.setTempo(4.0, 240.0);
  EXPECT_DOUBLE_EQ(document.tempoAt(0.0), 60.0);
  EXPECT_DOUBLE_EQ(document.tempoAt(3.9), 60.0);
  EXPECT_DOUBLE_EQ(document.tempoAt(4.0), 240.0);
  EXPECT_DOUBLE_EQ(document.secondsAt(2.0), 2.0);
  // Traced: quarters 0 to 4 at 60 take 4 seconds, since the first tempo also rules before its own
  // time, and quarter 4 to 5 at 240 takes 0.25, giving 4.25.
  EXPECT_DOUBLE_EQ(document.secondsAt(5.0), 4.25);
}

// One track with no events: finalize() warns twice, fakes a 4/4 signature and a length of one 4/4
// bar, 4 quarters, and leaves the merged list empty.
TEST(MIDIFileFinalize, ADocumentWithoutEventsGetsOneFakedBar) {
  MIDIFile document("none");
  document._trackCount = 1;
  LogCapture log;
  document.finalize();
  EXPECT_THAT(log.entries(), ElementsAre("W:no time signatures in file?, creating a 4/4 at ppq = 0",
                                         "W:0 length MIDI File, faking it to one bar"));
  EXPECT_THAT(describeEvents(document._allEvents), IsEmpty());
  EXPECT_DOUBLE_EQ(document._length, 4.0);
  EXPECT_THAT(describeBars(document), ElementsAre("0-4 4/4 #0"));
}

TEST(MIDIFileFinalize, LengthComesFromTheAnnouncedTracksOnly) {
  // Format 0 counts one track; a second chunk is still read (the header announces it) but
  // its end does not count.
  std::string file = smfHeader(0, 2, 96) + smfTrack(smfEvent(384, smfEndOfTrack())) +
                     smfTrack(smfEvent(0, smfBytes({0x90, 60, 1})) + smfEvent(960, smfEndOfTrack()));
  LoadedMIDIFile loaded = loadMIDIBytes(file);
  ASSERT_TRUE(loaded.loaded);
  loaded.document->finalize();
  // 384 ticks at 96 a quarter note give 4.0; the uncounted second track's 960 ticks would have
  // given 10.
  EXPECT_DOUBLE_EQ(loaded.document->_length, 4.0);
  EXPECT_THAT(describeEvents(loaded.document->_allEvents), ElementsAre("0 90 3c 01"));

  // Tracks announced but missing are created empty.
  LoadedMIDIFile missing = loadMIDIBytes(smfHeader(1, 3, 96) + smfTrack(smfEvent(96, smfEndOfTrack())));
  missing.document->finalize();
  // The header announces 3 tracks but holds only one, so two empty ones are added; the length is
  // 96 ticks, 1 quarter.
  EXPECT_EQ(missing.document->_tracks.size(), 3u);
  EXPECT_DOUBLE_EQ(missing.document->_length, 1.0);
}

// Merge order is ascending time, then track order at equal times, then each track's file order; at
// time 1 the first track's two notes come before the second track's two.
TEST(MIDIFileFinalize, MergedEventsKeepTimeThenTrackThenFileOrder) {
  std::string file =
      smfHeader(1, 2, 96) +
      smfTrack(smfEvent(96, smfBytes({0x90, 1, 1})) + smfEvent(0, smfBytes({0x90, 2, 1})) +
               smfEvent(96, smfBytes({0x90, 3, 1}))) +
      smfTrack(smfEvent(0, smfBytes({0x91, 4, 1})) + smfEvent(96, smfBytes({0x91, 5, 1})) +
               smfEvent(0, smfBytes({0x91, 6, 1})));
  LoadedMIDIFile loaded = loadMIDIBytes(file);
  loaded.document->finalize();
  EXPECT_THAT(describeEvents(loaded.document->_allEvents),
              ElementsAre("0 91 04 01", "1 90 01 01", "1 90 02 01", "1 91 05 01", "1 91 06 01",
                          "2 90 03 01"));
}

// Bars from the time signatures and the length, on a document filled in directly.
struct BarsCase {
  const char* name;
  double length;
  std::vector<std::tuple<double, int, int>> signatures;  // time, numerator, denominator
  Lines bars;
};

TEST(MIDIFileFinalize, BarsFollowTheTimeSignaturesUpToTheLength) {
  // A 6/8 bar lasts 6 eighths, 3 quarters. The 3/4 change at 6 falls inside the 4/4 bar 4-8, so
  // 3/4 takes over at 4, the end of the last whole 4/4 bar; bars also run on to reach a signature
  // change that lies beyond the length.
  const BarsCase cases[] = {
      {"no time signature", 10.0, {}, {"0-4 4/4 #0", "4-8 4/4 #1", "8-12 4/4 #2"}},
      {"a sliver past the last bar line is no bar", 8.00005, {{0, 4, 4}}, {"0-4 4/4 #0", "4-8 4/4 #1"}},
      {"more than a sliver is a bar", 8.1, {{0, 4, 4}}, {"0-4 4/4 #0", "4-8 4/4 #1", "8-12 4/4 #2"}},
      {"a change off the bar line starts after the last whole bar", 12.0, {{0, 4, 4}, {6, 3, 4}},
       {"0-4 4/4 #0", "4-7 3/4 #1", "7-10 3/4 #2", "10-13 3/4 #3"}},
      {"the first signature starts at 0 wherever it stands", 6.0, {{2, 3, 4}},
       {"0-3 3/4 #0", "3-6 3/4 #1"}},
      {"eighths", 6.0, {{0, 6, 8}}, {"0-3 6/8 #0", "3-6 6/8 #1"}},
      {"changes beyond the length still make their bars", 2.0, {{0, 2, 4}, {8, 3, 4}},
       {"0-2 2/4 #0", "2-4 2/4 #1", "4-6 2/4 #2", "6-8 2/4 #3"}},
  };
  for (const BarsCase& c : cases) {
    SCOPED_TRACE(c.name);
    MIDIFile document("none");
    document._trackCount = 1;
    document._tracks[0]._endTime = c.length;
    for (const auto& [time, numerator, denominator] : c.signatures)
      document.addTimeSignature(time, numerator, denominator);
    document.finalize();
    EXPECT_THAT(describeBars(document), ElementsAreArray(c.bars));
  }
}

// A 1/128 bar lasts 4/128 = 0.03125 quarters, so either length would need far more than kMaxBars
// bars; both, including the largest double, must stop at exactly kMaxBars with one warning and
// kMaxBars - 1 as the last index.
TEST(MIDIFileFinalize, TheBarListIsCapped) {
  for (double length : {1e12, std::numeric_limits<double>::max()}) {
    MIDIFile document("none");
    document._trackCount = 1;
    document._tracks[0]._endTime = length;
    document.addTimeSignature(0, 1, 128);
    LogCapture log;
    document.finalize();
    EXPECT_EQ(document._bars.size(), MIDIFile::kMaxBars);
    EXPECT_EQ(document._bars.back().index, static_cast<int32_t>(MIDIFile::kMaxBars - 1));
    EXPECT_THAT(log.entries(), ElementsAre("W:MIDI file longer than 262144 bars, cut there"));
  }
}

// With no signature, 12 quarters give bars 0-4, 4-8 and 8-12. The search runs forward from cursor
// and counts a bar as covering its start but not its end; a failed search leaves cursor at the bar
// count, 3, and passing true restarts from the first bar.
TEST(MIDIFileFindBar, SearchesForwardFromTheCursor) {
  MIDIFile document("none");
  document._trackCount = 1;
  document._tracks[0]._endTime = 12.0;
  document.finalize();
  size_t cursor = 0;
  MIDIFileBar bar;
  ASSERT_TRUE(document.findBar(cursor, bar, false, 5.0));
  EXPECT_EQ(cursor, 1u);
  EXPECT_EQ(bar.index, 1);
  EXPECT_DOUBLE_EQ(bar.start, 4.0);
  ASSERT_TRUE(document.findBar(cursor, bar, false, 4.0));  // the bar's own start
  EXPECT_EQ(cursor, 1u);
  EXPECT_FALSE(document.findBar(cursor, bar, false, 1.0));  // behind the cursor
  EXPECT_EQ(cursor, 3u);
  ASSERT_TRUE(document.findBar(cursor, bar, true, 1.0));
  EXPECT_EQ(cursor, 0u);
  EXPECT_FALSE(document.findBar(cursor, bar, true, 12.0));  // end of the last bar
  EXPECT_EQ(cursor, 3u);
}

}  // namespace
