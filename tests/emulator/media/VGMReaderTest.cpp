#include "media/VGMReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "ArchiveBytes.h"
#include "DamagedArchives.h"
#include "DisplayCanvas.h"
#include "FittedText.h"
#include "PreparedSongs.h"
#include "RecordingMediaCallback.h"
#include "SongDocuments.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "ZVK/ShownText.h"
#include "media/VGMVisualizer.h"

namespace {

using testing_support::RecordingMediaCallback;
using testing_support::runTimersUntil;
using testing_support::SongDocument;
using Times = std::vector<uint64_t>;

// A reader whose client stamps every write with the timer list's sample.
struct ReaderFixture : ::testing::Test {
  ReaderFixture() { timers.setRate(44100.0); }

  // Loads the document, selects song 0 and starts playing it.
  void play(SongDocument& document, double speed = 1.0) {
    ASSERT_TRUE(reader.loadDocument(document.take()));
    ASSERT_TRUE(reader.selectSong(0));
    reader.setSpeed(speed);
    reader.play();
    reader.attach(&timers);
  }
  // An SN76489 at the list's rate with writes after these deltas.
  static SongDocument psgWrites(std::initializer_list<uint32_t> deltas) {
    SongDocument document;
    document.chip(0, 3579545, "SN76489", "DCSG");
    uint8_t value = 0x90;
    for (uint32_t delta : deltas) document.write(0, delta, 0, value++);
    return document;
  }

  zelvane::QuantumManager timers{8};
  RecordingMediaCallback client{&timers};
  VGM::Reader reader{&client, nullptr, nullptr};
};

TEST_F(ReaderFixture, DeltasBecomeDelaysAtTheChipRate) {
  SongDocument document = psgWrites({0, 441, 441});
  play(document);
  ASSERT_TRUE(runTimersUntil(timers, 1000));
  EXPECT_EQ(client.writeTimes, (Times{0, 441, 882}));
}

// A chip's first event waits its own delta too (a document without start markers, a
// chip whose first write comes late), also when the song starts again after its end.
TEST_F(ReaderFixture, TheFirstEventComesAtItsOwnTime) {
  SongDocument document = psgWrites({441, 441});
  play(document);
  ASSERT_TRUE(runTimersUntil(timers, 882 + 22050 + 441));
  EXPECT_EQ(client.writeTimes, (Times{441, 882, 882 + 22050 + 441}));
}

TEST_F(ReaderFixture, SpeedDividesTheDelays) {
  struct Case {
    double speed;
    Times times;
  };
  const Case cases[] = {
      {2.0, {0, 221, 441}},  // 220.5 rounds up, and the carried half comes back
      {0.001, {0, 441, 882}},  // too slow: ignored
      {0.0, {0, 441, 882}},
      {-1.0, {0, 441, 882}},
  };
  for (const Case& c : cases) {
    zelvane::QuantumManager list(8);
    list.setRate(44100.0);
    RecordingMediaCallback recorder(&list);
    VGM::Reader player(&recorder, nullptr, nullptr);
    SongDocument document = psgWrites({0, 441, 441});
    ASSERT_TRUE(player.loadDocument(document.take()));
    ASSERT_TRUE(player.selectSong(0));
    player.setSpeed(c.speed);
    player.attach(&list);
    ASSERT_TRUE(runTimersUntil(list, 1000));
    EXPECT_EQ(recorder.writeTimes, c.times) << c.speed;
    EXPECT_EQ(player.speed(), c.speed > 0.001 ? c.speed : 1.0);
  }
}

TEST_F(ReaderFixture, RoundingCarryKeepsTheSumWithinHalfASample) {
  timers.setRate(44100.0 * 1.2);
  SongDocument document;
  document.chip(0, 3579545, "SN76489", "DCSG");
  for (int i = 0; i < 1000; ++i) document.write(0, 1, 0, uint8_t(i));
  play(document);
  ASSERT_TRUE(runTimersUntil(timers, 1300));
  ASSERT_EQ(client.writeTimes.size(), 1000u);
  // Write n comes after n + 1 deltas, the first one's included.
  for (size_t n = 0; n < client.writeTimes.size(); ++n) {
    const uint64_t delay = client.writeTimes[n] - (n == 0 ? 0 : client.writeTimes[n - 1]);
    ASSERT_TRUE(delay == 1 || delay == 2) << n;
    EXPECT_LE(std::fabs(double(client.writeTimes[n]) - double(n + 1) * 1.2), 0.5) << n;
  }
}

TEST_F(ReaderFixture, LoopEndJumpsBehindTheLoopMarker) {
  SongDocument document;
  document.chip(0, 3579545, "SN76489", "DCSG")
      .write(0, 0, 0, 0xA0)
      .loopMarker(0)
      .write(0, 441, 0, 0xB0)
      .write(0, 441, 0, 0xC0)
      .loop(22050, 44100);
  play(document);
  ASSERT_TRUE(runTimersUntil(timers, 1400));
  EXPECT_EQ(client.only("W"), (std::vector<std::string>{"W0 00=A0/0 @0", "W0 00=B0/0 @441",
                                                         "W0 00=C0/0 @882", "W0 00=B0/0 @1323"}));
  EXPECT_EQ(client.only("loop").size(), 1u);
  const auto& calls = client.calls;
  auto loop = std::find(calls.begin(), calls.end(), "loop 0");
  ASSERT_NE(loop, calls.end());
  EXPECT_EQ(*(loop + 1), "pos 0.5");
}

// The loop start counts ticks of the chip's own rate: the position after a loop is the
// loop start's time in seconds, whatever the chip rate of the console.
TEST(ReaderLoopPosition, IsTheLoopStartInSecondsOfTheSong) {
  struct Case {
    const char* name;
    uint32_t streamRate;
    int64_t loopStart;
    const char* position;
  };
  const Case cases[] = {
      {"VGM ticks", 44100, 22050, "pos 0.5"},
      {"frames at 50 Hz", 50, 100, "pos 2"},
  };
  for (const Case& c : cases) {
    zelvane::QuantumManager list(8);
    list.setRate(53693175.0 / 48.0);
    RecordingMediaCallback recorder(&list);
    VGM::Reader player(&recorder, nullptr, nullptr);
    SongDocument document;
    document.chip(31, 1789772, "AY8910", "AY", c.streamRate).write(31, 0, 0, 1).loopMarker(31);
    document.write(31, 1, 0, 2).write(31, 1, 0, 3).loop(c.loopStart, c.loopStart + 2);
    ASSERT_TRUE(player.loadDocument(document.take()));
    ASSERT_TRUE(player.selectSong(0));
    player.attach(&list);
    ASSERT_TRUE(runTimersUntil(list, uint64_t(list.rate() * 3.0 / c.streamRate)));
    const auto& calls = recorder.calls;
    auto loop = std::find(calls.begin(), calls.end(), "loop 31");
    ASSERT_NE(loop, calls.end()) << c.name;
    EXPECT_EQ(*(loop + 1), c.position) << c.name;
  }
}

// Writes due at one sample are played by one call of their streamer: the render loop
// asks the timer list once for them, not once per write.
TEST_F(ReaderFixture, WritesAtOneSampleTakeOneTripThroughTheTimerList) {
  const size_t writes = size_t(reader.budget().sizing().burst);
  SongDocument document;
  document.chip(0, 3579545, "SN76489", "DCSG");
  for (size_t i = 0; i < writes; ++i) document.write(0, 0, 0, uint8_t(i));
  document.write(0, 100, 0, 0xFF);
  play(document);
  EXPECT_EQ(client.writeTimes.size(), writes) << "the first sample's writes came with the attach";
  ASSERT_TRUE(runTimersUntil(timers, 100, 3));
  EXPECT_EQ(client.writeTimes.size(), writes + 1);
  EXPECT_EQ(client.writeTimes.back(), 100u);
}

// A burst larger than the budget is played late, a few writes per sample, instead of
// all inside one render block; the stream then catches up with its song's time.
TEST_F(ReaderFixture, ABurstBeyondTheBudgetIsSpreadAndCaughtUp) {
  constexpr size_t kBurst = 8000;
  SongDocument document;
  document.chip(0, 3579545, "SN76489", "DCSG");
  for (size_t i = 0; i < kBurst; ++i) document.write(0, 0, 0, uint8_t(i));
  document.write(0, 44100, 0, 0xFF);
  play(document);
  ASSERT_TRUE(runTimersUntil(timers, 44100));
  ASSERT_EQ(client.writeTimes.size(), kBurst + 1);
  for (size_t n = 0; n < kBurst; ++n) {
    const double allowed = reader.budget().allowed(double(client.writeTimes[n]), timers.rate());
    ASSERT_LE(double(n + 1), allowed + 1.0) << "write " << n << " came too early";
  }
  EXPECT_GT(client.writeTimes[kBurst - 1], 0u) << "the burst was spread";
  EXPECT_EQ(client.writeTimes[kBurst], 44100u) << "and the song's time kept";
}

TEST_F(ReaderFixture, SongEndPausesHalfASecondThenStartsAgain) {
  SongDocument document = psgWrites({0, 441, 441});
  play(document);
  ASSERT_TRUE(runTimersUntil(timers, 882));
  const std::vector<std::string> calls = client.without("time");
  const std::vector<std::string> tail(calls.end() - 4, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"W0 00=92/0 @882", "end 0", "silence 0", "pos 0"}));
  ASSERT_TRUE(runTimersUntil(timers, 882 + 22050));
  EXPECT_EQ(client.writeTimes, (Times{0, 441, 882, 882 + 22050}));
  EXPECT_EQ(client.only("W").back(), "W0 00=90/0 @22932");
}

// A loop whose events carry no time would answer 0 for ever on the audio thread: it
// counts as no loop, so the song ends and pauses instead.
TEST_F(ReaderFixture, LoopWithoutTimeRendersASecondInBoundedTime) {
  struct Case {
    const char* name;
    bool waitsBeforeLoop;
    bool eventAfterMarker;
  };
  for (Case c : {Case{"writes after the marker", true, true},
                 Case{"marker last", true, false}, Case{"no wait at all", false, true}}) {
    zelvane::QuantumManager list(8);
    list.setRate(44100.0);
    RecordingMediaCallback recorder(&list);
    VGM::Reader player(&recorder, nullptr, nullptr);
    SongDocument document;
    document.chip(0, 3579545, "SN76489", "DCSG").write(0, c.waitsBeforeLoop ? 441 : 0, 0, 1);
    document.loopMarker(0);
    if (c.eventAfterMarker) document.write(0, 0, 0, 2).write(0, 0, 0, 3);
    document.loop(0, 100);
    ASSERT_TRUE(player.loadDocument(document.take()));
    ASSERT_TRUE(player.selectSong(0));
    player.attach(&list);
    EXPECT_TRUE(runTimersUntil(list, 44100, 10000)) << c.name;
    EXPECT_LE(recorder.writeTimes.size(), 9u) << c.name;
    EXPECT_TRUE(recorder.only("loop").empty()) << c.name;
    EXPECT_FALSE(recorder.only("end").empty()) << c.name;
  }
}

TEST_F(ReaderFixture, FrameTicksReportThePlayTime) {
  struct Case {
    const char* name;
    std::vector<uint32_t> deltas;
    std::vector<std::string> times;
  };
  const Case cases[] = {
      {"equal deltas", {735, 735, 735}, {"time 735", "time 1470", "time 2205"}},
      {"large deltas cover half", {1000, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, {}},
      {"writes without waits", {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    zelvane::QuantumManager list(8);
    list.setRate(44100.0);
    RecordingMediaCallback recorder(&list);
    VGM::Reader player(&recorder, nullptr, nullptr);
    SongDocument document;
    document.chip(0, 3579545, "SN76489", "DCSG");
    for (uint32_t delta : c.deltas) document.write(0, delta, 0, 0);
    ASSERT_TRUE(player.loadDocument(document.take()));
    ASSERT_TRUE(player.selectSong(0));
    player.attach(&list);
    ASSERT_TRUE(runTimersUntil(list, 2205));
    EXPECT_EQ(recorder.only("time"), c.times) << c.name;
  }
}

TEST_F(ReaderFixture, SeekZeroRewindsAndOtherPositionsDoNothing) {
  for (double position : {0.0, 1.5}) {
    zelvane::QuantumManager list(8);
    list.setRate(44100.0);
    RecordingMediaCallback recorder(&list);
    VGM::Reader player(&recorder, nullptr, nullptr);
    SongDocument document = psgWrites({0, 441, 441});
    ASSERT_TRUE(player.loadDocument(document.take()));
    ASSERT_TRUE(player.selectSong(0));
    player.attach(&list);
    ASSERT_TRUE(runTimersUntil(list, 441));
    player.seek(position);
    ASSERT_TRUE(runTimersUntil(list, 882));
    EXPECT_EQ(recorder.only("W").back(), position == 0.0 ? "W0 00=90/0 @882" : "W0 00=92/0 @882");
  }
}

TEST_F(ReaderFixture, DetachKeepsTheRemainingDelayForTheNextAttach) {
  struct Case {
    double speed;
    uint64_t next;
  };
  for (Case c : {Case{1.0, 441}, Case{2.0, 100 + 170}}) {
    zelvane::QuantumManager list(8);
    list.setRate(44100.0);
    RecordingMediaCallback recorder(&list);
    VGM::Reader player(&recorder, nullptr, nullptr);
    SongDocument document = psgWrites({0, 441, 441});
    ASSERT_TRUE(player.loadDocument(document.take()));
    ASSERT_TRUE(player.selectSong(0));
    player.setSpeed(1.0);
    player.attach(&list);
    ASSERT_TRUE(runTimersUntil(list, 100));
    player.detach(&list);
    EXPECT_TRUE(list.entries().empty());
    player.setSpeed(c.speed);
    player.attach(&list);
    ASSERT_TRUE(runTimersUntil(list, 500));
    ASSERT_GE(recorder.writeTimes.size(), 2u);
    EXPECT_EQ(recorder.writeTimes[1], c.next) << c.speed;
  }
}

TEST_F(ReaderFixture, SelectingASongAnnouncesItsChipsInIdentifierOrder) {
  SongDocument document;
  document.chip(5, 7670453, "YM2612", "OPN2").write(5, 0, 0x28, 0xF0);
  document.chip(0, 3579545, "SN76489", "DCSG").write(0, 0, 0, 0x9F);
  document.chip(84, 0, "DAC", "YM2612").write(84, 0, 1, 0);
  document.chip(2, 3579545, "SN76489", "DCSG");  // no events: nothing to stream
  document.song().game = "Game";
  document.song().trackTitle = "Track";
  document.song().dataBlocks.resize(2);
  ASSERT_TRUE(reader.loadDocument(document.take()));
  EXPECT_EQ(reader.title(), std::string(""));
  ASSERT_TRUE(reader.selectSong(0));
  EXPECT_EQ(client.calls, (std::vector<std::string>{"song 0", "blocks 2", "chip 0/0 44100",
                                                    "chip 2/0 44100", "chip 5/0 44100",
                                                    "chip 84/0 44100"}));
  ASSERT_EQ(reader.streamers().size(), 3u);
  EXPECT_EQ(reader.streamers()[0]->chip()->id, 0);
  EXPECT_EQ(reader.streamers()[1]->chip()->id, 5);
  EXPECT_NE(dynamic_cast<VGM::DACStreamer*>(reader.streamers()[2].get()), nullptr);
  EXPECT_EQ(dynamic_cast<VGM::DACStreamer*>(reader.streamers()[1].get()), nullptr);
  EXPECT_STREQ(reader.title(), "Game - Track");
  EXPECT_EQ(reader.songCount(), 1u);
}

TEST_F(ReaderFixture, SelectionsThatCannotPlay) {
  SongDocument document = psgWrites({0, 441});
  ASSERT_TRUE(reader.loadDocument(document.take()));
  EXPECT_FALSE(reader.selectSong(reader.songCount()));
  EXPECT_TRUE(client.calls.empty());

  SongDocument noChips;
  noChips.song().dataBlocks.resize(1);
  ASSERT_TRUE(reader.loadDocument(noChips.take()));
  EXPECT_FALSE(reader.selectSong(0));
  EXPECT_EQ(client.calls, (std::vector<std::string>{"blocks 1"}));

  client.clear();
  SongDocument silent;
  silent.chip(0, 3579545, "SN76489", "DCSG");
  ASSERT_TRUE(reader.loadDocument(silent.take()));
  EXPECT_FALSE(reader.selectSong(0));  // the only chip has no events
  EXPECT_TRUE(reader.streamers().empty());

  SongDocument noRate;
  noRate.chip(0, 3579545, "SN76489", "DCSG", 0).write(0, 0, 0, 0x9F).write(0, 10, 0, 0x9F);
  ASSERT_TRUE(reader.loadDocument(noRate.take()));
  EXPECT_FALSE(reader.selectSong(0));  // no tick length to turn deltas into samples
}

TEST_F(ReaderFixture, LongWaitsAtLowSpeedKeepTheirLength) {
  timers.setRate(53693175.0 / 48.0);
  SongDocument document = psgWrites({0, 4000000000u});
  play(document, 0.01);
  ASSERT_EQ(timers.entries().size(), 1u);
  const double expected = 4e9 / 44100.0 * (53693175.0 / 48.0) / 0.01;
  EXPECT_NEAR(double(timers.entries()[0].due), expected, 1.0);
}

TEST_F(ReaderFixture, UnloadDropsTheDocumentAndTheStreamersForgetTheirChips) {
  SongDocument document = psgWrites({0, 441});
  play(document);
  reader.detach(&timers);
  reader.unload();
  EXPECT_EQ(reader.document(), nullptr);
  EXPECT_EQ(reader.title(), nullptr);
  EXPECT_EQ(reader.songCount(), 0u);
  EXPECT_FALSE(reader.playing());
  ASSERT_EQ(reader.streamers().size(), 1u);
  EXPECT_EQ(reader.streamers()[0]->chip(), nullptr);
  EXPECT_FALSE(reader.selectSong(0));
}

TEST(VGMReaderFiles, LoadReadsAMusicFileAndRefusesOthers) {
  testing_support::TempDir folder;
  const std::string song =
      folder.write("song.vgm", testing_support::vgmSong({{0x0C, 3579545}}, {0x50, 0x9F, 0x62, 0x50, 0xBF, 0x66}));
  const std::string text = folder.write("notes.vgm", "not a music file");
  const std::string missing = folder.file("missing.vgm");
  RecordingMediaCallback client;
  VGM::Reader reader(&client, nullptr, nullptr);
  EXPECT_FALSE(reader.load(missing.c_str()));
  ASSERT_TRUE(reader.load(song.c_str()));
  ASSERT_TRUE(reader.selectSong(0));
  EXPECT_FALSE(reader.load(missing.c_str()));
  EXPECT_NE(reader.document(), nullptr);  // nothing there: the document stays
  EXPECT_FALSE(reader.load(text.c_str()));
  EXPECT_EQ(reader.document(), nullptr);
  EXPECT_FALSE(reader.selectSong(0));
}

TEST(VGMReaderFiles, EachSongOfAnArchivePlaysWhenSelected) {
  const auto psgSong = [](int value) {
    return testing_support::vgmSong({{0x0C, 3579545}}, {0x50, value, 0x62, 0x50, 0xBF, 0x66});
  };
  testing_support::TempDir folder;
  const std::string path = folder.write(
      "songs.zip", testing_support::zipBytes({{"one.vgm", psgSong(0x91)},
                                               {"broken.vgm", "Vgm but nothing more"},
                                               {"two.vgm", psgSong(0x92)}}));
  RecordingMediaCallback client;
  VGM::Reader reader(&client, nullptr, nullptr);
  ASSERT_TRUE(reader.load(path.c_str()));
  EXPECT_EQ(reader.songCount(), 3u);
  const auto firstWrite = [&](uint64_t index) {
    zelvane::QuantumManager timers(8);
    timers.setRate(44100.0);
    client.clear();
    if (!reader.selectSong(index)) return std::string("refused");
    reader.attach(&timers);
    testing_support::runTimersUntil(timers, 1);
    reader.detach(&timers);
    return client.only("W").empty() ? std::string("none") : client.only("W")[0];
  };
  EXPECT_EQ(firstWrite(2), "W0 00=92/0");
  EXPECT_EQ(firstWrite(0), "W0 00=91/0");
  EXPECT_EQ(firstWrite(1), "refused");
  EXPECT_EQ(firstWrite(3), "refused");
}

}  // namespace

namespace {

TEST(VGMReaderDisplay, ADisplayIsMadeForEverySelectionWhenThereIsACanvas) {
  testing_support::DisplayCanvas screen;
  zelvane::QuantumManager timers(8);
  timers.setRate(44100.0);
  testing_support::RecordingMediaCallback client(&timers);
  VGM::Reader reader(&client, &screen.canvas, nullptr);
  reader.setPage(1);

  // The display lists four chips, none of which it shows; the fifth, an AY, plays.
  testing_support::SongDocument document;
  document.chip(6, 3579545, "YM2151", "OPM").chip(11, 3579545, "YM3812", "OPL2");
  document.chip(12, 3579545, "YM3526", "OPL").chip(13, 3579545, "Y8950", "MSX-AUDIO");
  document.chip(31, 1789772, "AY8910", "AY").write(31, 0, 0x08, 0x01).write(31, 44100, 0x08, 0);
  document.song().game = "Game";
  document.song().trackTitle = "Track";
  ASSERT_TRUE(reader.loadDocument(document.take()));
  ASSERT_TRUE(reader.selectSong(0));  // it plays, though the display cannot show it
  EXPECT_STREQ(reader.title(), "Game - * No suitable data found! *");
  ASSERT_NE(reader.display(), nullptr);
  EXPECT_EQ(reader.display()->currentPage(), 1);

  reader.attach(&timers);
  ASSERT_TRUE(testing_support::runTimersUntil(timers, 44100));
  EXPECT_EQ(client.only("W").size(), 2u);
  EXPECT_DOUBLE_EQ(reader.display()->playTime(31), 0.0);  // the end notice reset it
  EXPECT_EQ(client.only("end").size(), 1u);
}

}  // namespace

namespace {

using testing_support::le16;
using testing_support::le32;
using testing_support::VGMBuilder;
using testing_support::vgmBytes;
using testing_support::vgmSong;

std::string psgSong(int firstValue) {
  return vgmSong({{0x0C, 3579545}}, {0x50, firstValue, 0x62, 0x50, 0xBF, 0x66});
}

// A song is refused when nothing of it would sound, naming the chips that are not
// emulated; a song that plays names those of its chips that stay silent.
TEST(VGMReaderFiles, RefusalsAndNoticesNameTheChips) {
  constexpr uint32_t kSecondChip = 0x40000000;
  const std::string opm = vgmSong({{0x30, 3579545}}, {0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x66});
  const std::string mixed =
      vgmSong({{0x0C, 3579545}, {0x30, 3579545}}, {0x50, 0x9F, 0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x50, 0xBF, 0x66});
  const std::string dual =
      vgmSong({{0x0C, 3579545 | kSecondChip}}, {0x50, 0x9F, 0x30, 0x9F, 0x62, 0x50, 0xBF, 0x30, 0xBF, 0x66});
  const std::string dro = "DBRAWOPL" + le16(2) + le16(0) + le32(1) + le32(0) +
                          vgmBytes({2, 0, 0, 0x5A, 0x5B, 1, 0x20, 0x00, 0x11});
  // OPL captures that players play although their headers promise more than they hold,
  // or nothing, or name no known hardware.
  auto dro2 = [](uint32_t pairs, int hardware) {
    return "DBRAWOPL" + le16(2) + le16(0) + le32(pairs) + le32(0) +
           vgmBytes({hardware, 0, 0, 0x5A, 0x5B, 1, 0x20, 0x00, 0x11, 0x5A, 9, 0x00, 0x01});
  };
  const std::string dro1Short =
      "DBRAWOPL" + le16(0) + le16(1) + le32(0) + le32(12) + vgmBytes({0, 0, 0, 0, 0xB0, 0x31, 0x00, 0x04, 0x04});
  // Chips this instrument does not emulate, alone: a HuC6280's writes; an RF5C164's
  // beside YM2612 writes and PCM of a YM2612 the header does not clock.
  const std::string huc = vgmSong({{0xA4, 3579545}}, {0xB9, 0x00, 0x01, 0x62, 0xB9, 0x01, 0x7F, 0x66});
  const std::string pcm = vgmBytes({0x67, 0x66, 0x00}) + le32(4) + vgmBytes({0x10, 0x90, 0x10, 0x90});
  VGMBuilder rf5c164(0x171);
  rf5c164.set32(0x6C, 12500000).totalSamples(741).commands(
      pcm + vgmBytes({0x52, 0x2B, 0x80, 0xB1, 0x07, 0xC0, 0x80, 0x81, 0x82, 0x83, 0x62, 0x52, 0x28, 0xF0, 0x66}));
  const std::string segaCD = vgmSong({{0x0C, 3579545}, {0x6C, 12500000}},
                                     {0x50, 0x9F, 0xB1, 0x07, 0xC0, 0x62, 0x50, 0xBF, 0x66});
  // Units of played chips that the console leaves silent, once started: the YM2608's
  // ADPCM-B (port 1 register 0x00, bit 7), the YM2610's ADPCM-A (port 1 register 0x00,
  // keys) and ADPCM-B (port 0 register 0x10, bit 7); writes that start nothing are not
  // named.
  const std::string opnaAdpcm = vgmSong({{0x48, 7987200}}, {0x56, 0x28, 0xF0, 0x57, 0x00, 0x01, 0x57, 0x00, 0xA0,
                                                            0x62, 0x57, 0x00, 0xA0, 0x66});
  const std::string opnaQuiet = vgmSong({{0x48, 7987200}}, {0x56, 0x28, 0xF0, 0x57, 0x00, 0x01, 0x57, 0x0B,
                                                            0xFF, 0x62, 0x57, 0x00, 0x00, 0x66});
  const std::string opnbAdpcm = vgmSong({{0x4C, 8000000}}, {0x58, 0x28, 0xF1, 0x59, 0x00, 0x3F, 0x58, 0x10,
                                                            0x80, 0x62, 0x59, 0x00, 0xBF, 0x66});
  // A DAC stream into the SN76489 (chip type 0): set up, given data, started.
  const std::string psgStream = vgmSong(
      {{0x0C, 3579545}},
      {0x67, 0x66, 0x00, 4, 0, 0, 0, 0x10, 0x90, 0x10, 0x90, 0x50, 0x9F, 0x90, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00,
       0x00, 0x01, 0x00, 0x92, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x95, 0x00, 0x00, 0x00, 0x00, 0x62, 0x50, 0xBF, 0x66});
  // Chips at clocks the console does not play: alone, beside a chip it plays, beside one
  // it does not emulate, two at once, and a YM2612 whose DAC a stream feeds. At 3 MHz a
  // YM2612 plays.
  const std::string slowYM2612 = vgmSong({{0x2C, 1000000}}, {0x52, 0x2B, 0x80, 0x52, 0x2A, 0xFF, 0x62, 0x66});
  const std::string psgAndSlowYM2612 =
      vgmSong({{0x0C, 3579545}, {0x2C, 1000000}}, {0x50, 0x9F, 0x52, 0x2B, 0x80, 0x62, 0x50, 0xBF, 0x66});
  const std::string allThree = vgmSong({{0x0C, 3579545}, {0x30, 3579545}, {0x2C, 1000000}},
                                       {0x50, 0x9F, 0x54, 0x08, 0x00, 0x52, 0x2B, 0x80, 0x62, 0x50, 0xBF, 0x66});
  const std::string opmAndSlowYM2612 =
      vgmSong({{0x30, 3579545}, {0x2C, 1000000}}, {0x54, 0x08, 0x00, 0x52, 0x2B, 0x80, 0x62, 0x66});
  const std::string fastPsgAndAY =
      vgmSong({{0x0C, 20000000}, {0x74, 10000000}}, {0x50, 0x9F, 0xA0, 0x08, 0x0F, 0x62, 0x66});
  const std::string streamIntoSlowYM2612 = vgmSong(
      {{0x2C, 1000000}},
      {0x67, 0x66, 0x00, 4, 0, 0, 0, 0x10, 0x90, 0x10, 0x90, 0x52, 0x2B, 0x80, 0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00,
       0x00, 0x01, 0x00, 0x92, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x95, 0x00, 0x00, 0x00, 0x00, 0x62, 0x66});
  const std::string ym2612At3MHz = vgmSong({{0x2C, 3000000}}, {0x52, 0x2B, 0x80, 0x52, 0x2A, 0xFF, 0x62, 0x66});
  // Cut in transfer one second in: the data ends before the end command and the
  // header's length.
  VGMBuilder longPsg(0x171);
  longPsg.set32(0x0C, 3579545).set32(0x30, 3579545).totalSamples(88200);
  longPsg.commands(vgmBytes({0x50, 0x9F, 0x54, 0x08, 0x00, 0x61, 0x44, 0xAC, 0x50, 0xBF, 0x61, 0x44, 0xAC, 0x66}));
  const std::string whole = longPsg.bytes();
  const std::string cut = whole.substr(0, whole.size() - 3);
  const std::string cutBeforeMusic = whole.substr(0, 0x100);
  // The first bytes of the song, with a header whose length field ends where they do.
  const auto endingHere = [&whole](size_t size) {
    std::string file = whole.substr(0, size);
    file.replace(0x04, 4, le32(static_cast<uint32_t>(size - 4)));
    return file;
  };
  const struct Case {
    const char* name;
    std::string bytes;
    bool loads;
    const char* text;  // in the failure, or in the notice of a file that loads
  } cases[] = {
      {"opm.vgm", opm, false, "Nothing to play: the file uses only YM2151, which this instrument does not emulate"},
      {"mixed.vgm", mixed, true, "Not played: YM2151 (not emulated)"},
      {"dual.vgm", dual, true, "Not played: second SN76489"},
      {"psg.vgm", psgSong(0x9F), true, ""},
      {"opl.dro", dro, false, "uses only YMF262"},
      {"announcing more pairs.dro", dro2(5, 0), false,
       "Nothing to play: the file uses only YM3812, which this instrument does not emulate"},
      {"announcing no pair.dro", dro2(0, 0), false,
       "Nothing to play: the file uses only YM3812, which this instrument does not emulate"},
      {"unknown hardware.dro", dro2(3, 9), false,
       "Nothing to play: the file uses only YM3812, which this instrument does not emulate"},
      {"version 1 cut short.dro", dro1Short, false,
       "Nothing to play: the file uses only YM3812, which this instrument does not emulate"},
      {"huc6280.vgm", huc, false, "Nothing to play: the file uses only HuC6280, which this instrument does not emulate"},
      {"rf5c164.vgm", rf5c164.bytes(), false,
       "Nothing to play: the file uses only RF5C164, which this instrument does not emulate"},
      {"segacd.vgm", segaCD, true, "Not played: RF5C164 (not emulated)"},
      {"opna.vgm", opnaAdpcm, true, "Not played: YM2608 ADPCM-B (not emulated)"},
      {"opna quiet.vgm", opnaQuiet, true, ""},
      {"opnb.vgm", opnbAdpcm, true, "Not played: YM2610 ADPCM-A, YM2610 ADPCM-B (not emulated)"},
      {"psg stream.vgm", psgStream, true, "Not played: SN76489 DAC stream (not emulated)"},
      {"slow ym2612.vgm", slowYM2612, false,
       "Nothing to play: the file uses only YM2612 at 1,000,000 Hz, a clock this instrument does not play"},
      {"psg and slow ym2612.vgm", psgAndSlowYM2612, true,
       "Not played: YM2612 at 1,000,000 Hz (a clock this instrument does not play)"},
      {"all three.vgm", allThree, true,
       "Not played: YM2151 (not emulated); YM2612 at 1,000,000 Hz (a clock this instrument does not play)"},
      {"opm and slow ym2612.vgm", opmAndSlowYM2612, false,
       "Nothing to play: the file uses only YM2151, which this instrument does not emulate, and YM2612 at "
       "1,000,000 Hz, a clock it does not play"},
      {"fast psg and ay.vgm", fastPsgAndAY, false,
       "Nothing to play: the file uses only SN76489 at 20,000,000 Hz, AY8910 at 10,000,000 Hz, clocks this "
       "instrument does not play"},
      {"stream into slow ym2612.vgm", streamIntoSlowYM2612, false,
       "Nothing to play: the file uses only YM2612 at 1,000,000 Hz, a clock this instrument does not play"},
      {"ym2612 at 3 MHz.vgm", ym2612At3MHz, true, ""},
      {"whole.vgm", whole, true, "Not played: YM2151 (not emulated)"},
      {"cut.vgm", cut, true,
       "The file is cut short: its data ends 1.0 seconds into the song; what it holds is played. "
       "Not played: YM2151 (not emulated)"},
      {"cut before music.vgm", cutBeforeMusic, false, "The file is cut short: its data ends before any of its music"},
      // Its length field agrees, its total promises two seconds: the data stops after one.
      {"cut, its length agreeing.vgm", endingHere(whole.size() - 4), true,
       "The file is cut short: its data ends 1.0 seconds into the song; what it holds is played. "
       "Not played: YM2151 (not emulated)"},
      // All two seconds are there: only the end command is missing.
      {"without end command.vgm", endingHere(whole.size() - 1), true, "Not played: YM2151 (not emulated)"},
      {"log.bin", vgmBytes({0, 0, 1, 2, 0, 5, 3, 4}), false, "uses only YM7129"},
      {"tracker.ym", testing_support::zipBytes({{"a.ym", "YMT1" + std::string(40, '\1')}}), false,
       "Nothing to play: YM images of the kind \"YMT1\" are not played"},
      {"noise.zip", testing_support::zipBytes({{"a.vgm", "noise"}, {"b.vgz", std::string(300, '\7')}}), false,
       "None of the 2 songs can be played; the first: a.vgm: The file is too short to be a VGM file"},
      {"empty.vgmx", "<VGM><Chip id=\"0\" type=\"SN76489\"></Chip></VGM>", false, "no register writes to play"},
  };
  for (const Case& c : cases) {
    testing_support::TempDir folder;
    RecordingMediaCallback client;
    VGM::Reader reader(&client, nullptr, nullptr);
    EXPECT_EQ(reader.load(folder.write(c.name, c.bytes).c_str()), c.loads) << c.name;
    const std::string text = c.loads ? reader.notice() : reader.failure();
    if (*c.text == 0) {
      EXPECT_EQ(text, "") << c.name;
    } else if (c.loads) {
      // A notice begins with what is said first, so nothing may come before the text.
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << text;
    } else {
      EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
    }
    if (!c.loads) {
      EXPECT_EQ(reader.document(), nullptr) << c.name;
    }
  }
}

// A second of an SN76489 tone, with the writes of the chips at the header offsets beside it.
std::string toneWith(std::initializer_list<std::pair<size_t, uint32_t>> clocks, const std::string& writes) {
  VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(44100);
  for (const auto& [offset, clock] : clocks) builder.set32(offset, clock);
  return builder.commands(vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90}) + writes + vgmBytes({0x61, 0x44, 0xAC, 0x66}))
      .bytes();
}

// A Sega PSG (its shift register 16 bits wide, at 0x2A) given these writes, and a DAC
// stream set up into it, given data and started.
std::string segaPsgStreamSong(const std::string& writes) {
  VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set8(0x2A, 16).totalSamples(735);
  return builder
      .commands(vgmBytes({0x67, 0x66, 0x00, 4, 0, 0, 0, 0x10, 0x90, 0x10, 0x90}) + writes +
                vgmBytes({0x90, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x00, 0x01, 0x00, 0x92, 0x00, 0x40, 0x1F, 0x00,
                          0x00, 0x95, 0x00, 0x00, 0x00, 0x00, 0x62, 0x66}))
      .bytes();
}

// What plays without part of its sound says so, and exactly so: a chip at a clock the
// console does not play, one it does not emulate, an SN76489 beside an AY or an SSG
// (the console hears one PSG at a time), a file of nothing but a stream into the
// SN76489, and the streams the driver plays into the YM2612's DAC (targets 2 and 6) or
// holds as a sample chip's output (any other, 0x82 among them). VGMX clocks are read
// whole, however large.
TEST(VGMReaderFiles, EachSongSaysExactlyWhatItLeavesOut) {
  const std::string slowYM2612 = vgmBytes({0x52, 0x28, 0xF0});
  const std::string opm = vgmBytes({0x54, 0x08, 0x00});
  const std::string ay = vgmBytes({0xA0, 0x08, 0x0F});
  // A stream set up for a chip type, given data and started; the header clocks an
  // SN76489 and a YM2612 of 1 MHz whose DAC is enabled.
  const auto streamInto = [](int target, bool psgWrites) {
    const std::string psg = psgWrites ? vgmBytes({0x50, 0x9F}) : "";
    VGMBuilder builder(0x171);
    builder.set32(0x0C, 3579545).set32(0x2C, 1000000).totalSamples(735);
    return builder
        .commands(vgmBytes({0x67, 0x66, 0x00, 4, 0, 0, 0, 0x10, 0x90, 0x10, 0x90}) + psg +
                  vgmBytes({0x52, 0x2B, 0x80, 0x90, 0x00, target, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00, 0x92,
                            0x00, 0x40, 0x1F, 0x00, 0x00, 0x95, 0x00, 0x00, 0x00, 0x00, 0x62, 0x66}))
        .bytes();
  };
  const std::string psgOnlyStream = [] {
    VGMBuilder builder(0x171);
    builder.set32(0x0C, 3579545).totalSamples(735);
    return builder
        .commands(vgmBytes({0x67, 0x66, 0x00, 4, 0, 0, 0, 0x10, 0x90, 0x10, 0x90, 0x90, 0x00, 0x00, 0x00, 0x00, 0x91,
                            0x00, 0x00, 0x01, 0x00, 0x92, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x95, 0x00, 0x00, 0x00, 0x00,
                            0x62, 0x66}))
        .bytes();
  }();
  // A Sega PSG with a tone, and a stream set up into it: one name for the chip, as the
  // header gives it.
  const std::string segaPsgWithStream = segaPsgStreamSong(vgmBytes({0x50, 0x90}));
  const std::string vgmxTone = R"(<Chip id="0" type="SN76489" clock="3579545"><W v="144" /><W v="159" dt="735" /></Chip>)";
  const auto vgmxYM2612 = [](const char* clock) {
    return std::string(R"(<Chip id="1" type="YM2612" clock=")") + clock + R"("><W r="40" v="240" dt="735" /></Chip>)";
  };
  const struct Case {
    const char* name;
    std::string bytes;
    bool loads;
    std::string text;  // the whole notice, or the whole failure
  } cases[] = {
      {"a.vgm", toneWith({}, ""), true, ""},
      {"b.vgm", toneWith({{0x2C, 1000000}}, slowYM2612), true,
       "Not played: YM2612 at 1,000,000 Hz (a clock this instrument does not play)"},
      {"c.vgm", toneWith({{0x30, 3579545}}, opm), true, "Not played: YM2151 (not emulated)"},
      {"d.vgm", toneWith({{0x74, 1789772}}, ay), true, "Not played: SN76489 (one PSG at a time: the AY8910 plays)"},
      {"psg and ym2203.vgm", toneWith({{0x44, 3993600}}, vgmBytes({0x55, 0x08, 0x0F})), true,
       "Not played: SN76489 (one PSG at a time: the YM2203's SSG plays)"},
      {"psg and ym2608's ssg.vgm", toneWith({{0x48, 7987200}}, vgmBytes({0x56, 0x08, 0x0F})), true,
       "Not played: SN76489 (one PSG at a time: the YM2608's SSG plays)"},
      {"psg, ym2151 and ay.vgm", toneWith({{0x30, 3579545}, {0x74, 1789772}}, opm + ay), true,
       "Not played: YM2151 (not emulated); SN76489 (one PSG at a time: the AY8910 plays)"},
      // An AY the console leaves out for its clock takes nothing from the SN76489.
      {"psg and fast ay.vgm", toneWith({{0x74, 5000000}}, ay), true,
       "Not played: AY8910 at 5,000,000 Hz (a clock this instrument does not play)"},
      {"sega psg and a stream into it.vgm", segaPsgWithStream, true, "Not played: Sega PSG DAC stream (not emulated)"},
      {"psg stream only.vgm", psgOnlyStream, false,
       "Nothing to play: the file uses only SN76489 DAC stream, which this instrument does not emulate"},
      {"stream of type 6 into a slow ym2612.vgm", streamInto(6, false), false,
       "Nothing to play: the file uses only YM2612 at 1,000,000 Hz, a clock this instrument does not play"},
      // A stream goes with its chip: one into a second YM2612 is left out with it.
      {"stream of type 0x82 beside a slow ym2612.vgm", streamInto(0x82, false), false,
       "Nothing to play: the file uses only second YM2612, which this instrument does not emulate, and YM2612 at "
       "1,000,000 Hz, a clock it does not play"},
      {"psg and a stream into a second OKIM6258.vgm", streamInto(0x97, true), true,
       "Not played: second OKIM6258 (not emulated); YM2612 at 1,000,000 Hz (a clock this instrument does not play)"},
      {"psg and a stream of type 0x02 into a slow ym2612.vgm", streamInto(0x02, true), true,
       "Not played: YM2612 at 1,000,000 Hz (a clock this instrument does not play)"},
      {"wrapped clock.vgmx", "<VGM>" + vgmxYM2612("4294967296") + "</VGM>", false,
       "Nothing to play: the file uses only YM2612 at 4,294,967,296 Hz, a clock this instrument does not play"},
      {"large clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("4295967296") + "</VGM>", true,
       "Not played: YM2612 at 4,295,967,296 Hz (a clock this instrument does not play)"},
      // A clock is a whole decimal number of hertz, named as written when it is not.
      {"hexadecimal clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("0x10") + "</VGM>", true,
       "Not played: YM2612 at \"0x10\" (a clock that is not a whole number of hertz)"},
      {"empty clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("") + "</VGM>", true,
       "Not played: YM2612 at \"\" (a clock that is not a whole number of hertz)"},
      {"minus zero clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("-0") + "</VGM>", true,
       "Not played: YM2612 at \"-0\" (a clock that is not a whole number of hertz)"},
      {"exponent clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("1e6") + "</VGM>", true,
       "Not played: YM2612 at \"1e6\" (a clock that is not a whole number of hertz)"},
      {"negative clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("-5") + "</VGM>", true,
       "Not played: YM2612 at \"-5\" (a clock that is not a whole number of hertz)"},
      {"most negative clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("-9223372036854775808") + "</VGM>", true,
       "Not played: YM2612 at \"-9223372036854775808\" (a clock that is not a whole number of hertz)"},
      {"clock beyond 64 bits.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("99999999999999999999") + "</VGM>", true,
       "Not played: YM2612 at 99,999,999,999,999,999,999 Hz (a clock this instrument does not play)"},
      {"blank before the clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612(" 7670453") + "</VGM>", true,
       "Not played: YM2612 at \" 7670453\" (a clock that is not a whole number of hertz)"},
      {"control character in the clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("76\x1b") + "</VGM>", true,
       "Not played: YM2612 at \"76\\x1b\" (a clock that is not a whole number of hertz)"},
      {"only an unread clock.vgmx", "<VGM>" + vgmxYM2612("1e6") + "</VGM>", false,
       "Nothing to play: the file uses only YM2612 at \"1e6\", a clock that is not a whole number of hertz"},
      // 0, or no clock at all, is the console's own, as ever; leading zeros are a number.
      {"zero clock.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("0") + "</VGM>", true, ""},
      {"leading zeros.vgmx", "<VGM>" + vgmxTone + vgmxYM2612("0007670453") + "</VGM>", true, ""},
      {"no clock.vgmx",
       "<VGM>" + vgmxTone + R"(<Chip id="1" type="YM2612"><W r="40" v="240" dt="735" /></Chip>)" + "</VGM>", true,
       ""},
      // The SSG clock counts as the VGM header's flags do: "half", for a YM2203 or YM2608.
      {"ssg clock of a ym2610.vgmx",
       R"(<VGM><Chip id="0" type="YM2610" clock="8000000" ssgclock="half"><W r="8" v="15" dt="735" /></Chip></VGM>)",
       true, "Not understood: ssgclock \"half\" of the YM2610 (the SSG keeps its usual clock)"},
      {"ssg clock that is no word.vgmx",
       R"(<VGM><Chip id="0" type="YM2203" clock="3993600" ssgclock="HALF"><W r="8" v="15" dt="735" /></Chip></VGM>)",
       true, "Not understood: ssgclock \"HALF\" of the YM2203 (the SSG keeps its usual clock)"},
      {"halved ssg of a ym2608.vgmx",
       R"(<VGM><Chip id="0" type="YM2608" clock="7987200" ssgclock="half"><W r="8" v="15" dt="735" /></Chip></VGM>)",
       true, ""},
      // A chip that is never written takes the PSG from nobody.
      {"psg beside an ay without writes.vgmx",
       "<VGM>" + vgmxTone + R"(<Chip id="1" type="AY8910" clock="1789772"></Chip>)" + "</VGM>", true, ""},
      // A second YM2203 plays its SSG on the AY, so the SN76489 beside it is not heard,
      // as beside a first one; a first YM2203 keeps the AY, and the second's SSG is named.
      {"psg and second ym2203.vgm", toneWith({{0x44, 3993600 | 0x40000000}}, vgmBytes({0xA5, 0x08, 0x0F})), true,
       "Not played: SN76489 (one PSG at a time: the second YM2203's SSG plays)"},
      {"both ym2203s write their ssg.vgm",
       toneWith({{0x44, 3993600 | 0x40000000}}, vgmBytes({0x55, 0x08, 0x0F, 0xA5, 0x08, 0x0F})), true,
       "Not played: SN76489 (one PSG at a time: the YM2203's SSG plays); second YM2203's SSG (one PSG at a time: "
       "the YM2203's SSG plays)"},
      {"second ym2203 writes only fm.vgm",
       toneWith({{0x44, 3993600 | 0x40000000}}, vgmBytes({0x55, 0x08, 0x0F, 0xA5, 0x28, 0xF0})), true,
       "Not played: SN76489 (one PSG at a time: the YM2203's SSG plays)"},
      {"an ay beside a ym2608's ssg.vgm", toneWith({{0x48, 7987200}, {0x74, 1789772}}, vgmBytes({0x56, 0x08, 0x0F}) + ay),
       true,
       "Not played: SN76489 (one PSG at a time: the YM2608's SSG plays); AY8910 (one PSG at a time: the YM2608's "
       "SSG plays)"},
      {"second ym2203 at another clock.vgmx",
       R"(<VGM><Chip id="0" type="YM2203" clock="3993600"><W r="40" v="240" dt="735" /></Chip>)"
       R"(<Chip id="1" type="YM2203" clock="3000000"><W r="40" v="240" dt="735" /></Chip></VGM>)",
       true,
       "Not played: second YM2203 at 3,000,000 Hz (both YM2203s play at one clock, the first one's: 3,993,600 Hz)"},
      // A first YM2203 whose FM never sounds takes the clock from nobody.
      {"second ym2203 at another clock than a silent first.vgmx",
       R"(<VGM><Chip id="0" type="YM2203" clock="3993600"><W r="40" v="0" dt="735" /></Chip>)"
       R"(<Chip id="1" type="YM2203" clock="3000000"><W r="40" v="240" dt="735" /></Chip></VGM>)",
       true, ""},
      {"second ym2203 alone at its clock.vgmx",
       R"(<VGM><Chip id="0" type="YM2203" clock="3993600"></Chip>)"
       R"(<Chip id="1" type="YM2203" clock="3000000"><W r="40" v="0" dt="735" /></Chip></VGM>)",
       true, ""},
  };
  for (const Case& c : cases) {
    testing_support::TempDir folder;
    RecordingMediaCallback client;
    VGM::Reader reader(&client, nullptr, nullptr);
    EXPECT_EQ(reader.load(folder.write(c.name, c.bytes).c_str()), c.loads) << c.name << ": " << reader.failure();
    EXPECT_EQ(c.loads ? reader.notice() : reader.failure(), c.text) << c.name;
  }
}

// The words a song of these chips is told with: its whole notice, or its whole failure.
std::string wordsOf(const char* name, const std::string& bytes) {
  testing_support::TempDir folder;
  RecordingMediaCallback client;
  VGM::Reader reader(&client, nullptr, nullptr);
  const bool loads = reader.load(folder.write(name, bytes).c_str());
  return loads ? reader.notice() : std::string("refused: ") + reader.failure();
}

struct WordsCase {
  const char* name;
  std::string bytes;
  std::string words;  // the whole notice, or "refused: " and the whole failure
};

// The console has one PSG and one FM chip, and each goes to the first chip, by
// identifier, that sounds on it: a chip written only to keep that part silent (only FM
// writes, an SSG whose tones and noise are off or whose levels are 0, a key-off) takes it
// from nobody and is not named; one that sounds but does not get it is named. A level
// held with its tones and noise off is an offset only; one that keeps changing there is
// a sample, which sounds.
TEST(VGMReaderFiles, TheConsolesOnePsgAndFmChipGoToAChipThatSoundsOnThem) {
  constexpr uint32_t kSecond = 0x40000000;
  const std::string ay = vgmBytes({0xA0, 0x08, 0x0F});
  const std::string ym2203Key = vgmBytes({0x55, 0x28, 0xF0});
  const std::string silentSsg = vgmBytes({0x55, 0x07, 0x3F, 0x55, 0x08, 0x0F, 0x55, 0x09, 0x00});
  const std::string ayOverPsg = "Not played: SN76489 (one PSG at a time: the AY8910 plays)";
  const auto vgmx = [](const char* first, const char* second) {
    return std::string(R"(<VGM><Chip id="0" type="YM2203")") + first + R"(><W r="40" v="240" dt="735" /></Chip>)" +
           R"(<Chip id="1" type="YM2203")" + second + R"(><W r="40" v="241" dt="735" /></Chip></VGM>)";
  };
  const WordsCase cases[] = {
      // The PSG.
      {"ym2203 fm beside an ay.vgm", toneWith({{0x44, 3993600}, {0x74, 1789772}}, ym2203Key + ay), ayOverPsg},
      {"ym2203 silent ssg set-up and fm beside an ay.vgm",
       toneWith({{0x44, 3993600}, {0x74, 1789772}}, silentSsg + ym2203Key + ay), ayOverPsg},
      {"ym2608 fm beside an ay.vgm", toneWith({{0x48, 7987200}, {0x74, 1789772}}, vgmBytes({0x56, 0x28, 0xF0}) + ay),
       ayOverPsg},
      {"ym2610 silent ssg set-up beside an ay.vgm",
       toneWith({{0x4C, 8000000}, {0x74, 1789772}}, vgmBytes({0x58, 0x07, 0x3F, 0x58, 0x08, 0x0F}) + ay), ayOverPsg},
      {"second ym2203 fm beside an ay.vgm",
       toneWith({{0x44, 3993600 | kSecond}, {0x74, 1789772}}, vgmBytes({0xA5, 0x28, 0xF0}) + ay), ayOverPsg},
      {"psg beside a ym2203 writing only fm.vgm", toneWith({{0x44, 3993600}}, ym2203Key), ""},
      {"psg beside a second ym2203 writing only fm.vgm",
       toneWith({{0x44, 3993600 | kSecond}}, vgmBytes({0xA5, 0x28, 0xF0})), ""},
      {"psg beside an ssg level held with the mixer off.vgm", toneWith({{0x44, 3993600}}, silentSsg), ""},
      {"psg beside ssg levels changing with the mixer off.vgm",
       toneWith({{0x44, 3993600}}, silentSsg + vgmBytes({0x70, 0x55, 0x08, 0x00, 0x70, 0x55, 0x08, 0x0F})),
       "Not played: SN76489 (one PSG at a time: the YM2203's SSG plays)"},
      {"psg beside an ssg envelope.vgm", toneWith({{0x44, 3993600}}, vgmBytes({0x55, 0x07, 0x3F, 0x55, 0x08, 0x10})),
       "Not played: SN76489 (one PSG at a time: the YM2203's SSG plays)"},
      // Both sound: the first by identifier has the AY, the other is named.
      {"an ssg and an ay that both sound.vgm", toneWith({{0x44, 3993600}, {0x74, 1789772}}, vgmBytes({0x55, 0x08, 0x0F}) + ay),
       "Not played: SN76489 (one PSG at a time: the YM2203's SSG plays); AY8910 (one PSG at a time: the YM2203's "
       "SSG plays)"},
      // The FM chip.
      {"ym2612 and ym2203 both keyed.vgm", toneWith({{0x2C, 7670453}, {0x44, 3993600}}, vgmBytes({0x52, 0x28, 0xF0}) + ym2203Key),
       "Not played: YM2203's FM (one FM chip at a time: the YM2612 plays)"},
      {"ym2203 and ym2608 both keyed.vgm",
       toneWith({{0x44, 3993600}, {0x48, 7987200}}, ym2203Key + vgmBytes({0x56, 0x28, 0xF1})),
       "Not played: YM2608's FM (one FM chip at a time: the YM2203 plays)"},
      {"ym2608 rhythm beside a keyed ym2612.vgm",
       toneWith({{0x2C, 7670453}, {0x48, 7987200}}, vgmBytes({0x52, 0x28, 0xF0, 0x56, 0x10, 0x01})),
       "Not played: YM2608's FM (one FM chip at a time: the YM2612 plays)"},
      {"ym2612 keying off beside a keyed ym2203.vgm",
       toneWith({{0x2C, 7670453}, {0x44, 3993600}}, vgmBytes({0x52, 0x28, 0x00}) + ym2203Key), ""},
      // A key write to a channel the YM2203 lacks sounds nothing.
      {"ym2612 beside a ym2203 keying no channel.vgm",
       toneWith({{0x2C, 7670453}, {0x44, 3993600}}, vgmBytes({0x52, 0x28, 0xF0, 0x55, 0x28, 0xF3})), ""},
      {"ym2612 and a second ym2203 both keyed.vgm",
       toneWith({{0x2C, 7670453}, {0x44, 3993600 | kSecond}}, vgmBytes({0x52, 0x28, 0xF0, 0xA5, 0x28, 0xF0})),
       "Not played: second YM2203's FM (one FM chip at a time: the YM2612 plays)"},
      // What the upper FM channels, where a second YM2203 plays, cannot play.
      {"second ym2203's special mode.vgm",
       toneWith({{0x44, 3993600 | kSecond}}, vgmBytes({0xA5, 0x27, 0x40, 0xA5, 0x28, 0xF2})),
       "Not played: second YM2203's channel 3 special mode (the upper FM channels it plays on have none)"},
      {"second ym2203's csm.vgm", toneWith({{0x44, 3993600 | kSecond}}, vgmBytes({0xA5, 0x27, 0x81})),
       "Not played: second YM2203's channel 3 special mode (the upper FM channels it plays on have none); second "
       "YM2203's CSM (the upper FM channels it plays on have none)"},
      // A prescaler that runs a part faster than the console plays leaves that part out.
      {"ym2203 prescaled beyond the console's clocks.vgm",
       toneWith({{0x44, 3993600}}, vgmBytes({0x55, 0x2F, 0x00, 0x55, 0x28, 0xF0, 0x55, 0x08, 0x0F})),
       "Not played: YM2203's FM at 11,980,800 Hz, YM2203's SSG at 15,974,400 Hz (clocks this instrument does not "
       "play)"},
      {"ym2203 prescaled within the console's clocks.vgm",
       toneWith({{0x44, 1331200}}, vgmBytes({0x55, 0x2F, 0x00, 0x55, 0x28, 0xF0, 0x55, 0x08, 0x0F})),
       "Not played: SN76489 (one PSG at a time: the YM2203's SSG plays)"},
      // The two YM2203s play at one clock, compared as they play: a chip given no clock
      // plays at its partner's, and the prescalers count.
      {"first ym2203 without a clock.vgmx", vgmx("", R"( clock="3835227")"), ""},
      {"first ym2203 at clock 0.vgmx", vgmx(R"( clock="0")", R"( clock="3835227")"), ""},
      {"second ym2203 without a clock.vgmx", vgmx(R"( clock="3835227")", ""), ""},
      {"both at one clock, the second prescaled.vgm",
       vgmSong({{0x44, 1331200 | kSecond}}, {0x55, 0x28, 0xF0, 0xA5, 0x2F, 0x00, 0x62, 0xA5, 0x28, 0xF0, 0x66}),
       "Not played: second YM2203 at 3,993,600 Hz (both YM2203s play at one clock, the first one's: 1,331,200 Hz)"},
      {"both at one clock, both prescaled alike.vgm",
       vgmSong({{0x44, 1331200 | kSecond}}, {0x55, 0x2F, 0x00, 0xA5, 0x2F, 0x00, 0x62, 0x55, 0x28, 0xF0, 0xA5, 0x28, 0xF0, 0x66}),
       ""},
  };
  for (const WordsCase& c : cases) EXPECT_EQ(wordsOf(c.name, c.bytes), c.words) << c.name;
}

// A stream goes with its chip: one into a chip that is not heard, or into no chip the
// console plays, is left out, named with that chip, and where the chip's own words name
// it already, by them alone. A stream into a sample chip the console holds at its
// output, or into a chip it hears, plays.
TEST(VGMReaderFiles, AStreamGoesWithItsChip) {
  // A second of an SN76489 tone with a stream set up into the target, given data and
  // started, and the other chips' writes.
  const auto streamInto = [](int target, std::initializer_list<std::pair<size_t, uint32_t>> clocks,
                             const std::string& writes) {
    return toneWith(clocks, writes + vgmBytes({0x67, 0x66, 0x00, 4, 0, 0, 0, 0x10, 0x90, 0x10, 0x90, 0x90, 0x00,
                                               target, 0x00, 0x00, 0x91, 0x00, 0x00, 0x01, 0x00, 0x92, 0x00, 0x40,
                                               0x1F, 0x00, 0x00, 0x95, 0x00, 0x00, 0x00, 0x00}));
  };
  const std::string ay = vgmBytes({0xA0, 0x08, 0x0F});
  const std::string segaPsgOnlyStream = segaPsgStreamSong("");
  const WordsCase cases[] = {
      {"into a ym2151.vgm", streamInto(0x03, {}, ""), "Not played: YM2151 (not emulated)"},
      {"into a ym2151 that writes.vgm", streamInto(0x03, {{0x30, 3579545}}, vgmBytes({0x54, 0x08, 0x00})),
       "Not played: YM2151 (not emulated)"},
      {"into chip type 0x40.vgm", streamInto(0x40, {}, ""), "Not played: chip type 64 (not emulated)"},
      {"into chip type 0x38.vgm", streamInto(0x38, {}, ""), "Not played: chip type 56 (not emulated)"},
      {"into an ay the song does not hold.vgm", streamInto(0x12, {}, ""),
       "Not played: AY8910 DAC stream (not emulated)"},
      {"into an ay beside a ym2203's ssg.vgm",
       streamInto(0x12, {{0x44, 3993600}, {0x74, 1789772}}, vgmBytes({0x55, 0x08, 0x0F}) + ay),
       "Not played: SN76489 (one PSG at a time: the YM2203's SSG plays); AY8910 (one PSG at a time: the YM2203's "
       "SSG plays)"},
      {"into a ym2608 at 20 MHz.vgm", streamInto(0x07, {{0x48, 20000000}}, vgmBytes({0x56, 0x28, 0xF0})),
       "Not played: YM2608 at 20,000,000 Hz (a clock this instrument does not play)"},
      // Heard: an AY that plays, a sample chip's channel.
      {"into an ay that plays.vgm", streamInto(0x12, {{0x74, 1789772}}, ay),
       "Not played: SN76489 (one PSG at a time: the AY8910 plays)"},
      {"into an rf5c68.vgm", streamInto(0x05, {}, ""), ""},
      // The PSG is named as the header names it, whatever else the file holds.
      {"only a stream into a sega psg.vgm", segaPsgOnlyStream,
       "refused: Nothing to play: the file uses only Sega PSG DAC stream, which this instrument does not emulate"},
  };
  for (const WordsCase& c : cases) EXPECT_EQ(wordsOf(c.name, c.bytes), c.words) << c.name;
}

// Every song of an archive that plays without part of its sound is named with what it
// leaves out, in song order among the songs passed over; a song that leaves nothing out
// is not named.
TEST(VGMReaderNotice, EverySongOfAnArchiveSaysWhatItLeavesOut) {
  const std::string a = toneWith({}, "");
  const std::string b = toneWith({{0x2C, 1000000}}, vgmBytes({0x52, 0x28, 0xF0}));
  const std::string c = toneWith({{0x30, 3579545}}, vgmBytes({0x54, 0x08, 0x00}));
  const std::string d = toneWith({{0x74, 1789772}}, vgmBytes({0xA0, 0x08, 0x0F}));
  const std::string kB = "b.vgm: Not played: YM2612 at 1,000,000 Hz (a clock this instrument does not play)";
  const std::string kC = "c.vgm: Not played: YM2151 (not emulated)";
  const std::string kD = "d.vgm: Not played: SN76489 (one PSG at a time: the AY8910 plays)";
  const struct Case {
    const char* what;
    std::vector<testing_support::ArchiveMember> members;
    std::string notice;
  } cases[] = {
      {"a, b, c, d", {{"a.vgm", a}, {"b.vgm", b}, {"c.vgm", c}, {"d.vgm", d}},
       "Song 2 of 4: " + kB + ". Song 3 of 4: " + kC + ". Song 4 of 4: " + kD},
      {"b first", {{"b.vgm", b}, {"a.vgm", a}}, "Song 1 of 2: " + kB},
      {"among songs passed over", {{"a.vgm", a}, {"broken.vgm", "Vgm but nothing more"}, {"c.vgm", c}},
       "Song 2 of 3 is passed over: broken.vgm: The file is too short to be a VGM file. Song 3 of 3: " + kC},
      {"nothing left out", {{"a.vgm", a}, {"e.vgm", a}}, ""},
  };
  for (const Case& item : cases) {
    testing_support::TempDir folder;
    RecordingMediaCallback client;
    VGM::Reader reader(&client, nullptr, nullptr);
    ASSERT_TRUE(reader.load(folder.write("pack.zip", testing_support::zipBytes(item.members)).c_str()))
        << item.what << ": " << reader.failure();
    EXPECT_EQ(std::string(reader.notice()), item.notice) << item.what;
  }
}

// Songs that play in part are fitted into the room as songs passed over are: whole items
// in order as far as they go, then how many more of each kind.
TEST(VGMReaderNotice, SongsThatPlayInPartAreNamedAsFarAsTheRoomHoldsThenCounted) {
  constexpr size_t kMost = MediaReader::kMessageRoom - 1;
  const std::string inPart = toneWith({{0x30, 3579545}}, vgmBytes({0x54, 0x08, 0x00}));
  const struct Case {
    const char* what;
    size_t inPart, passedOver;
  } cases[] = {
      {"200 songs in part", 200, 0},
      {"100 of each, alternating", 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<testing_support::ArchiveMember> members;
    for (size_t i = 0; i < std::max(c.inPart, c.passedOver); ++i) {
      if (i < c.inPart) members.push_back({"song" + std::to_string(i + 1) + ".vgm", inPart});
      if (i < c.passedOver) members.push_back({"bad" + std::to_string(i + 1) + ".vgm", "Vgm but nothing more"});
    }
    testing_support::TempDir folder;
    RecordingMediaCallback client;
    VGM::Reader reader(&client, nullptr, nullptr);
    ASSERT_TRUE(reader.load(folder.write("pack.zip", testing_support::zipBytes(members)).c_str()));
    const std::string notice = reader.notice();
    EXPECT_LE(notice.size(), kMost);
    // Each item named whole, from the first song on; the first item left out had no room.
    size_t at = 0, passedNamed = 0, partNamed = 0;
    std::string firstLeftOut;
    for (size_t i = 0; i < members.size(); ++i) {
      const bool passedOver = members[i].name.starts_with("bad");
      const std::string head = "Song " + std::to_string(i + 1) + " of " + std::to_string(members.size());
      const std::string item = passedOver ? head + " is passed over: " + members[i].name +
                                                ": The file is too short to be a VGM file"
                                          : head + ": " + members[i].name + ": Not played: YM2151 (not emulated)";
      if (notice.compare(at, item.size() + 2, item + ". ") != 0) {
        firstLeftOut = item;
        break;
      }
      at += item.size() + 2;
      ++(passedOver ? passedNamed : partNamed);
    }
    EXPECT_GT(passedNamed + partNamed, 3u) << notice;
    EXPECT_LT(kMost - notice.size(), firstLeftOut.size() + 2) << notice;
    std::string count;
    if (c.passedOver > passedNamed) count = std::to_string(c.passedOver - passedNamed) + " more songs are passed over";
    if (c.inPart > partNamed)
      count += (count.empty() ? "" : ", and ") + std::to_string(c.inPart - partNamed) + " more songs play in part";
    EXPECT_EQ(notice.substr(at), count) << notice;
  }
}

// A song of an archive whose name is too long for the notice keeps what it leaves out,
// or why it is passed over, whole: its name gives way in the middle, marked, in valid
// UTF-8 without a broken escape, and far enough that the songs after it are still
// named; those beyond the room are counted.
TEST(VGMReaderNotice, ANameTooLongForTheNoticeIsShortenedAndItsWordsKept) {
  using testing_support::kCutMark;
  constexpr size_t kMost = MediaReader::kMessageRoom - 1;
  const std::string plays = toneWith({}, "");
  const std::string slow = toneWith({{0x2C, 1000000}}, vgmBytes({0x52, 0x28, 0xF0}));
  const std::string damaged = "Vgm but nothing more";
  const std::string kSlow = ": Not played: YM2612 at 1,000,000 Hz (a clock this instrument does not play)";
  const std::string kTooShort = ": The file is too short to be a VGM file";
  const std::string ascii = std::string(416, 'n') + ".vgm";  // 420 bytes
  std::string sjis;  // 210 bytes of Shift-JIS ("音" 105 times) in a name flagged UTF-8: shown escaped
  for (int i = 0; i < 105; ++i) sjis += "\x89\xB9";
  sjis += ".vgm";
  std::vector<testing_support::ArchiveMember> manyAfter = {{"a.vgm", plays}, {ascii, slow}};
  for (int i = 1; i <= 20; ++i) manyAfter.push_back({"bad" + std::to_string(i) + ".vgm", damaged});
  const struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    std::string head;  // the notice's words before the name
    std::string name;  // the member's, as stored
    std::string tail;  // the words right after the name
    std::string end;   // how the notice ends
  } cases[] = {
      {"420 bytes of ASCII, then a song passed over", "pack.zip",
       testing_support::zipBytes({{"a.vgm", plays}, {ascii, slow}, {"bad.vgm", damaged}}), "Song 2 of 3: ", ascii,
       kSlow + ". Song 3 of 3 is passed over: bad.vgm" + kTooShort, kTooShort},
      {"Shift-JIS first, then a song in part", "pack.zip",
       testing_support::zipBytes({{sjis, slow}, {"a.vgm", plays}, {"b.vgm", slow}}, {.utf8Names = true}),
       "Song 1 of 3: ", sjis, kSlow + ". Song 3 of 3: b.vgm" + kSlow, "b.vgm" + kSlow},
      {"a long name passed over, then two more", "pack.7z",
       testing_support::sevenZipBytes(
           {{"song.vgm", plays}, {std::string(520, 'n') + ".vgm", damaged}, {"c.vgm", damaged}, {"d.vgm", damaged}}),
       "Song 2 of 4 is passed over: ", std::string(520, 'n') + ".vgm",
       kTooShort + ". Song 3 of 4 is passed over: c.vgm" + kTooShort + ". Song 4 of 4 is passed over: d.vgm" +
           kTooShort,
       "d.vgm" + kTooShort},
      {"the songs beyond the room counted", "pack.zip", testing_support::zipBytes(manyAfter), "Song 2 of 22: ",
       ascii, kSlow + ". Song 3 of 22 is passed over: bad1.vgm" + kTooShort + ". ", " more songs are passed over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir folder;
    RecordingMediaCallback client;
    VGM::Reader reader(&client, nullptr, nullptr);
    ASSERT_TRUE(reader.load(folder.write(c.file, c.bytes).c_str())) << reader.failure();
    const std::string notice = reader.notice();
    EXPECT_LE(notice.size(), kMost);
    EXPECT_EQ(zelvane::shownText(notice), notice) << "valid UTF-8";
    EXPECT_FALSE(testing_support::holdsABrokenEscape(notice)) << notice;
    EXPECT_TRUE(notice.ends_with(c.end)) << notice;
    ASSERT_TRUE(notice.starts_with(c.head)) << notice;
    const size_t tail = notice.find(c.tail, c.head.size());
    ASSERT_NE(tail, std::string::npos) << notice;
    // The name as shown, its start and its end kept around one mark.
    const std::string shownName = zelvane::shownText(c.name);
    const std::string shortened = notice.substr(c.head.size(), tail - c.head.size());
    const size_t mark = shortened.find(kCutMark);
    ASSERT_NE(mark, std::string::npos) << notice;
    EXPECT_EQ(shortened.find(kCutMark, mark + 1), std::string::npos) << notice;
    EXPECT_TRUE(shownName.starts_with(shortened.substr(0, mark))) << notice;
    EXPECT_TRUE(shownName.ends_with(shortened.substr(mark + kCutMark.size()))) << notice;
    EXPECT_GT(mark, 0u) << notice;
    EXPECT_TRUE(shortened.ends_with(".vgm")) << notice;
  }
}

// Switches the way the rendering thread does, asking again while the song is on its way.
MediaReader::SongSwitch switchWhenReady(VGM::Reader& reader, uint64_t index) {
  MediaReader::SongSwitch result = reader.switchSong(index);
  for (int tries = 0; tries < 2000 && result == MediaReader::SongSwitch::kPending; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    result = reader.switchSong(index);
  }
  return result;
}

struct PackFixture : ::testing::Test {
  PackFixture() { timers.setRate(44100.0); }

  void load(const std::vector<testing_support::ArchiveMember>& members, const char* file = "pack.zip") {
    ASSERT_TRUE(reader.load(folder.write(file, testing_support::zipBytes(members)).c_str())) << reader.failure();
  }
  // The first register write the current song makes once attached, within samples.
  std::string firstWrite(uint64_t samples = 1) {
    client.clear();
    reader.attach(&timers);
    testing_support::runTimersUntil(timers, timers.now() + samples);
    reader.detach(&timers);
    const auto writes = client.only("W");
    return writes.empty() ? "none" : writes[0].substr(0, 10);
  }

  testing_support::TempDir folder;
  zelvane::QuantumManager timers{8};
  RecordingMediaCallback client{&timers};
  VGM::Reader reader{&client, nullptr, nullptr};
};

// Every song of a file that fits the budget is ready once the file is loaded, so that
// no song change waits for the worker; each plays from its start however often it comes.
TEST_F(PackFixture, EverySongIsReadyWhenTheFileIsLoaded) {
  load({{"a.vgm", psgSong(0x91)}, {"b.vgm", psgSong(0x92)}, {"c.vgm", psgSong(0x93)}});
  for (uint64_t index : {0u, 1u, 2u}) EXPECT_TRUE(reader.prepared(index)) << index;
  ASSERT_TRUE(reader.selectSong(reader.firstSong()));
  for (uint64_t index : {2u, 1u, 2u, 0u}) {
    EXPECT_EQ(reader.switchSong(index), MediaReader::SongSwitch::kDone) << index;
    EXPECT_EQ(firstWrite(), "W0 00=9" + std::to_string(index + 1) + "/0") << index;
  }
  EXPECT_EQ(reader.switchSong(3), MediaReader::SongSwitch::kFailed);
}

// Songs beyond the budget are prepared by the worker ahead of playback: the next and the
// previous as soon as a song starts, one asked for out of turn soon after; songs that
// are neither go again while the budget is exceeded.
TEST_F(PackFixture, BeyondTheBudgetTheSongsAroundTheCurrentOneAreReadyBeforeTheyAreAskedFor) {
  reader.limitPreparedBytes(1);
  load({{"a.vgm", psgSong(0x91)}, {"b.vgm", psgSong(0x92)}, {"c.vgm", psgSong(0x93)}, {"d.vgm", psgSong(0x94)}});
  EXPECT_FALSE(reader.prepared(2)) << "the load keeps to the budget";
  ASSERT_TRUE(reader.selectSong(reader.firstSong()));
  ASSERT_TRUE(testing_support::waitUntilPrepared(reader, 1));
  EXPECT_EQ(reader.switchSong(1), MediaReader::SongSwitch::kDone);
  EXPECT_EQ(firstWrite(), "W0 00=92/0");
  ASSERT_TRUE(testing_support::waitUntilPrepared(reader, 2));
  EXPECT_EQ(reader.switchSong(2), MediaReader::SongSwitch::kDone);
  EXPECT_EQ(firstWrite(), "W0 00=93/0");
  ASSERT_TRUE(testing_support::waitUntilPrepared(reader, 3));
  // Song 0 is neither the next nor the previous of song 2 any more.
  for (int tries = 0; tries < 2000 && reader.prepared(0); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(reader.prepared(0));
  EXPECT_EQ(switchWhenReady(reader, 0), MediaReader::SongSwitch::kDone);
  EXPECT_EQ(firstWrite(), "W0 00=91/0");
}

TEST_F(PackFixture, PlayingStartsWithTheFirstSongThatReads) {
  load({{"broken.vgm", "Vgm but nothing more"}, {"b.vgm", psgSong(0x92)}});
  EXPECT_EQ(reader.firstSong(), 1u);
  ASSERT_TRUE(reader.selectSong(reader.firstSong()));
  EXPECT_EQ(firstWrite(), "W0 00=92/0");
}

// A zip named as a song plays as the archive it is: every song in order, those that
// cannot be played passed over and named.
TEST_F(PackFixture, AZipNamedAsASongPlaysEachOfItsSongs) {
  for (const char* file : {"pack.vgm", "pack.vgz"}) {
    SCOPED_TRACE(file);
    load({{"a.vgm", psgSong(0x91)}, {"broken.vgm", "Vgm but nothing more"}, {"c.vgm", psgSong(0x93)}}, file);
    EXPECT_EQ(reader.songCount(), 3u);
    EXPECT_EQ(std::string(reader.notice()),
              "Song 2 of 3 is passed over: broken.vgm: The file is too short to be a VGM file");
    ASSERT_TRUE(reader.selectSong(reader.firstSong()));
    EXPECT_EQ(firstWrite(), "W0 00=91/0");
    EXPECT_EQ(reader.switchSong(1), MediaReader::SongSwitch::kFailed);
    EXPECT_EQ(reader.switchSong(2), MediaReader::SongSwitch::kDone);
    EXPECT_EQ(firstWrite(), "W0 00=93/0");
  }
}

// An archive inside an archive plays its songs in its place, each named by its path; one
// that cannot be read is passed over and named with its own reason.
TEST_F(PackFixture, AnArchiveInsidePlaysItsSongsInTheirPlace) {
  const std::string inPart = toneWith({{0x30, 3579545}}, vgmBytes({0x54, 0x08, 0x00}));
  load({{"a.vgm", psgSong(0x91)},
        {"inner.vgm", testing_support::zipBytes({{"b.vgm", psgSong(0x92)}, {"c.vgm", inPart}})},
        {"broken.zip", "PK\x03\x04 cut short"},
        {"z.vgm", psgSong(0x94)}});
  EXPECT_EQ(reader.songCount(), 5u);
  EXPECT_EQ(std::string(reader.notice()),
            "Song 3 of 5: inner.vgm/c.vgm: Not played: YM2151 (not emulated). Song 4 of 5 is passed over: broken.zip: "
            "The archive cannot be opened: Not a readable zip archive: it has no end record");
  ASSERT_TRUE(reader.selectSong(reader.firstSong()));
  EXPECT_EQ(firstWrite(), "W0 00=91/0");
  EXPECT_EQ(reader.switchSong(1), MediaReader::SongSwitch::kDone);
  EXPECT_EQ(firstWrite(), "W0 00=92/0");
  EXPECT_EQ(reader.switchSong(3), MediaReader::SongSwitch::kFailed);
  EXPECT_EQ(reader.switchSong(4), MediaReader::SongSwitch::kDone);
  EXPECT_EQ(firstWrite(), "W0 00=94/0");
}

// A song of an archive that cannot be played, damaged or of chips the console does not
// play, is named once, when the archive opens, which opens on its first song that
// plays; switching to such a song fails at once, whether the songs fit the budget or not.
TEST_F(PackFixture, SongsThatCannotBePlayedAreNamedWhenTheArchiveOpens) {
  // The header clocks a PSG, but only the YM2151 is written.
  const std::string opmOnly = vgmSong({{0x0C, 3579545}, {0x30, 3579545}}, {0x54, 0x08, 0x00, 0x62, 0x66});
  for (uint64_t budget : {VGM::Reader::kPreparedBudget, uint64_t{1}}) {
    SCOPED_TRACE(budget);
    reader.limitPreparedBytes(budget);
    load({{"opm.vgm", opmOnly}, {"a.vgm", psgSong(0x91)}, {"broken.vgm", "Vgm but nothing more"},
          {"b.vgm", psgSong(0x92)}});
    EXPECT_EQ(reader.firstSong(), 1u);
    EXPECT_EQ(std::string(reader.notice()),
              "Song 1 of 4 is passed over: opm.vgm: Nothing to play: the file uses only YM2151, which this "
              "instrument does not emulate. Song 3 of 4 is passed over: broken.vgm: The file is too short to be a "
              "VGM file");
    EXPECT_EQ(reader.switchSong(0), MediaReader::SongSwitch::kFailed);
    EXPECT_EQ(reader.switchSong(2), MediaReader::SongSwitch::kFailed);
    EXPECT_EQ(switchWhenReady(reader, 3), MediaReader::SongSwitch::kDone);
    EXPECT_EQ(firstWrite(), "W0 00=92/0");
  }
}

// Every front end shows the notice in a room of kMessageRoom bytes, which a cut there
// would end mid-word, even mid-character. The songs passed over are named whole, in
// order, as many as fit, then counted.
TEST(VGMReaderNotice, SongsPassedOverAreNamedWholeAsFarAsTheRoomHoldsThenCounted) {
  constexpr size_t kMost = MediaReader::kMessageRoom - 1;
  const std::string kDamaged = "Vgm but nothing more";
  const std::string kWhy = ": The file is too short to be a VGM file";
  const auto item = [&](size_t song, size_t count, const std::string& name) {
    return "Song " + std::to_string(song) + " of " + std::to_string(count) + " is passed over: " + name + kWhy;
  };
  const auto more = [](size_t count) {
    return count == 1 ? "1 more song is passed over" : std::to_string(count) + " more songs are passed over";
  };
  std::string kanji;  // "曲" forty times: 120 bytes
  for (int i = 0; i < 40; ++i) kanji += "\xE6\x9B\xB2";
  const struct Case {
    const char* what;
    const char* file;  // the archive's name, which picks the format
    std::vector<std::string> damaged;  // after the song that plays first
    size_t named;                      // of them; 0: as many as fit
  } cases[] = {
      {"a short list, named whole", "pack.zip", {"a.vgm", "b.vgm"}, 2},
      {"300 damaged members", "pack.zip", [] {
         std::vector<std::string> names;
         for (int i = 1; i <= 300; ++i) names.push_back("bad" + std::to_string(i) + ".vgm");
         return names;
       }(), 0},
      {"300 long Japanese names", "pack.zip", [&] {
         std::vector<std::string> names;
         for (int i = 1; i <= 300; ++i) names.push_back(kanji + std::to_string(i) + ".vgm");
         return names;
       }(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<testing_support::ArchiveMember> members = {{"song.vgm", psgSong(0x91)}};
    for (const std::string& name : c.damaged) members.push_back({name, kDamaged});
    testing_support::TempDir folder;
    const std::string bytes = std::string(c.file).ends_with(".7z")
                                  ? testing_support::sevenZipBytes(members)
                                  : testing_support::zipBytes(members, {.utf8Names = true});
    RecordingMediaCallback client;
    VGM::Reader reader(&client, nullptr, nullptr);
    ASSERT_TRUE(reader.load(folder.write(c.file, bytes).c_str())) << reader.failure();
    const std::string notice = reader.notice();
    EXPECT_LE(notice.size(), kMost);
    EXPECT_EQ(zelvane::shownText(notice), notice) << "valid UTF-8";

    // Walks the items in order: each is either named whole, followed by ". ", or counted.
    size_t at = 0, named = 0, counted = 0;
    std::string firstLeftOut;
    for (size_t i = 0; i < c.damaged.size(); ++i) {
      const std::string expected = item(i + 2, members.size(), c.damaged[i]);
      if (notice.compare(at, expected.size(), expected) == 0 &&
          (at + expected.size() == notice.size() || notice.compare(at + expected.size(), 2, ". ") == 0)) {
        at = std::min(notice.size(), at + expected.size() + 2);
        ++named;
        continue;
      }
      if (counted++ == 0) firstLeftOut = expected;
    }
    if (c.named != 0) {
      EXPECT_EQ(named, c.named) << notice;
    } else {
      EXPECT_GT(named, 0u) << notice;
      EXPECT_GT(counted, 0u) << notice;
    }
    if (counted == 0) {
      EXPECT_EQ(at, notice.size()) << notice;
      continue;
    }
    EXPECT_EQ(notice.substr(at), more(counted)) << notice;
    // As many as fit: the first item left out had no room.
    if (firstLeftOut.size() + 2 + more(c.damaged.size()).size() <= kMost) {
      EXPECT_LT(kMost - notice.size(), firstLeftOut.size() + 2) << notice;
    }
  }
}

// A refusal is shown in a room of kMessageRoom bytes. One that names a member too long
// for it keeps its reason whole: the name gives way, wherever it is quoted, with a mark,
// and the text stays valid UTF-8 without a broken escape.
TEST(VGMReaderFiles, ARefusalNamingALongMemberKeepsItsReasonWhole) {
  using testing_support::kCutMark;
  std::string hostile;  // 602 bytes: a title escape, a cleared screen and "曲" in turn
  for (int i = 0; i < 46; ++i) hostile += "\x1b]0;t\x07\x1b[2J\xE6\x9B\xB2";
  hostile += ".vgm";
  const std::string damaged = "Vgm but nothing more";
  const std::string tooShort = ": The file is too short to be a VGM file";
  const struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    std::string start, end;
    size_t marks;  // one for each time the name is quoted
  } cases[] = {
      {"a damaged member", "pack.zip", testing_support::zipWithDamagedMember(hostile, psgSong(0x91)),
       "Damaged member \\x1b]0;t", ".vgm: 0 of " + std::to_string(psgSong(0x91).size()) + " bytes", 1},
      {"a member that is no song", "pack.7z", testing_support::sevenZipBytes({{hostile, damaged}}), "\\x1b]0;t",
       ".vgm" + tooShort, 1},
      {"none of two songs, the long name first", "two.7z",
       testing_support::sevenZipBytes({{hostile, damaged}, {"b.vgm", damaged}}),
       "None of the 2 songs can be played; the first: \\x1b]0;t", ".vgm" + tooShort, 1},
      {"none of two songs, the long name second", "two.zip",
       testing_support::zipBytes({{"a.vgm", damaged}, {hostile, damaged}}, {.utf8Names = true}),
       "None of the 2 songs can be played; the first: a.vgm" + tooShort, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir folder;
    RecordingMediaCallback client;
    VGM::Reader reader(&client, nullptr, nullptr);
    ASSERT_FALSE(reader.load(folder.write(c.file, c.bytes).c_str()));
    const std::string failure = reader.failure();
    EXPECT_LE(failure.size(), MediaReader::kMessageRoom - 1) << failure;
    EXPECT_TRUE(failure.starts_with(c.start)) << failure;
    EXPECT_TRUE(failure.ends_with(c.end)) << failure;
    EXPECT_EQ(zelvane::shownText(failure), failure) << "valid UTF-8, nothing raw";
    EXPECT_FALSE(testing_support::holdsABrokenEscape(failure)) << failure;
    size_t marks = 0;
    for (size_t at = failure.find(kCutMark); at != std::string::npos; at = failure.find(kCutMark, at + 1)) ++marks;
    EXPECT_EQ(marks, c.marks) << failure;
  }
}

namespace {

// A zip of two members, their names stored as UTF-8, whose second directory entry points
// at the first member's data.
std::string zipWhoseMembersOverlap(const std::string& first, const std::string& second, const std::string& data) {
  std::string bytes = testing_support::zipBytes({{first, data}, {second, data}}, {.utf8Names = true});
  const size_t secondRecord = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
  bytes.replace(secondRecord + 42, 4, std::string(4, '\0'));  // its local header at the start
  return bytes;
}

}  // namespace

// A refusal that names two members too long for the room together gives way in each
// name, where it stands, marked; the words between and after them stay whole.
TEST(VGMReaderFiles, ARefusalNamingTwoLongMembersShortensEach) {
  const std::string first = "\xE2\x80\xAE" + std::string(396, 'a') + ".vgm";  // a direction override first
  const std::string second = std::string(396, 'b') + ".vgm";
  testing_support::TempDir folder;
  RecordingMediaCallback client;
  VGM::Reader reader(&client, nullptr, nullptr);
  ASSERT_FALSE(reader.load(folder.write("pack.zip", zipWhoseMembersOverlap(first, second, psgSong(0x91))).c_str()));
  const std::string failure = reader.failure();
  EXPECT_LE(failure.size(), MediaReader::kMessageRoom - 1) << failure;
  const std::string head = "The archive cannot be opened: Damaged zip archive: the data of its members ";
  ASSERT_TRUE(failure.starts_with(head + "\\u202eaaa")) << failure;
  ASSERT_TRUE(failure.ends_with("bbb.vgm overlap")) << failure;
  const size_t between = failure.find(".vgm and bbb");
  ASSERT_NE(between, std::string::npos) << failure;
  const std::string shownFirst = failure.substr(head.size(), between + 4 - head.size());
  const std::string shownSecond = failure.substr(between + 9, failure.size() - between - 9 - 8);
  for (const std::string& shown : {shownFirst, shownSecond}) {
    const size_t mark = shown.find(testing_support::kCutMark);
    ASSERT_NE(mark, std::string::npos) << shown;
    EXPECT_EQ(shown.find(testing_support::kCutMark, mark + 1), std::string::npos) << shown;
  }
  // The room shared alike: neither name is much longer than the other.
  EXPECT_LE(shownFirst.size(), shownSecond.size() + 10) << failure;
  EXPECT_LE(shownSecond.size(), shownFirst.size() + 10) << failure;
  EXPECT_GT(failure.size() + 20, MediaReader::kMessageRoom - 1) << "the room used: " << failure;
  EXPECT_FALSE(testing_support::holdsABrokenEscape(failure)) << failure;
}

// A refusal that quotes the file's own path (an archive that is a FIFO) shows it escaped,
// and shortened when it is too long for the room.
TEST(VGMReaderFiles, ARefusalQuotingALongPathShowsItEscapedAndFitsTheRoom) {
  testing_support::TempDir folder;
  const std::string hostile = "x\x1b]0;t\x07\n" + std::string(200, 'f');
  const std::string deep = folder.file(hostile + "/" + std::string(200, 'g') + "/" + std::string(200, 'h'));
  std::filesystem::create_directories(deep);
  const std::string fifo = deep + "/pack.zip";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RecordingMediaCallback client;
  VGM::Reader reader(&client, nullptr, nullptr);
  ASSERT_FALSE(reader.load(fifo.c_str()));
  const std::string failure = reader.failure();
  EXPECT_TRUE(failure.starts_with("The archive cannot be opened: Cannot read the file " +
                                  zelvane::shownText(folder.file("x\x1b]0;t\x07\n")))) << failure;
  EXPECT_NE(failure.find(testing_support::kCutMark), std::string::npos) << failure;
  EXPECT_TRUE(failure.ends_with("/" + std::string(200, 'h') + "/pack.zip")) << failure;
  EXPECT_LE(failure.size(), MediaReader::kMessageRoom - 1);
}

// The title every front end shows and logs comes from the file's tags: a control
// character in them (a terminal's title, a cleared screen, a new line) is shown escaped.
TEST(VGMReaderFiles, TheTitleShowsTheTagsControlCharactersEscaped) {
  VGMBuilder song(0x171);
  song.set32(0x0C, 3579545).totalSamples(735).commands(vgmBytes({0x50, 0x9F, 0x62, 0x50, 0xBF, 0x66}));
  song.gd3(testing_support::gd3Texts({u"\x1b]0;owned\x07Title\n", u"", u"Game\x1b[2J"}));
  testing_support::TempDir folder;
  RecordingMediaCallback client;
  VGM::Reader reader(&client, nullptr, nullptr);
  ASSERT_TRUE(reader.load(folder.write("tagged.vgm", song.bytes()).c_str())) << reader.failure();
  ASSERT_TRUE(reader.selectSong(reader.firstSong()));
  EXPECT_STREQ(reader.title(), "Game\\x1b[2J - \\x1b]0;owned\\x07Title\\x0a");
}

// A song that fails to read changes nothing of the song that plays: its streamers keep
// their own song, so a speed change and more playing afterwards are safe.
TEST_F(PackFixture, AFailedSelectionLeavesThePlayingSongWhole) {
  load({{"a.vgm", psgSong(0x91)}, {"broken.vgm", "Vgm but nothing more"}});
  ASSERT_TRUE(reader.selectSong(0));
  EXPECT_FALSE(reader.selectSong(1));
  EXPECT_NE(std::string(reader.failure()).find("broken.vgm"), std::string::npos) << reader.failure();
  EXPECT_EQ(switchWhenReady(reader, 1), MediaReader::SongSwitch::kFailed);
  reader.setSpeed(2.0);
  EXPECT_EQ(firstWrite(), "W0 00=91/0");
  reader.setSpeed(0.5);
  EXPECT_EQ(firstWrite(2000), "W0 00=BF/0");  // 735 ticks later, at half speed
}

// The song switched to on the rendering thread tells its chips' clocks, each right
// before the chip's announcement (the console leaves a chip out by its clock), as a
// selection does.
TEST(VGMReaderSwitch, ASwitchedToSongAnnouncesEachChipWithItsClock) {
  struct ClockRecorder : RecordingMediaCallback {
    void chipPlayed(int32_t chip, const ChipPlay& play) override {
      calls.push_back("clock " + std::to_string(chip) + " " + std::to_string(play.clock));
    }
  };
  const auto psgAt = [](uint32_t clock) { return vgmSong({{0x0C, clock}}, {0x50, 0x91, 0x62, 0x66}); };
  testing_support::TempDir folder;
  ClockRecorder client;
  VGM::Reader reader(&client, nullptr, nullptr);
  ASSERT_TRUE(reader.load(folder.write("pack.zip", testing_support::zipBytes({{"a.vgm", psgAt(3579545)},
                                                                              {"b.vgm", psgAt(4000000)}}))
                              .c_str()));
  const auto clockBeforeAnnouncement = [&client]() -> std::string {
    const auto chip = std::find(client.calls.begin(), client.calls.end(), "chip 0/0 44100");
    return chip == client.calls.end() || chip == client.calls.begin() ? "none" : *(chip - 1);
  };
  ASSERT_TRUE(reader.selectSong(0));
  EXPECT_EQ(clockBeforeAnnouncement(), "clock 0 3579545");
  ASSERT_TRUE(testing_support::waitUntilPrepared(reader, 1));
  client.clear();
  ASSERT_EQ(reader.switchSong(1), MediaReader::SongSwitch::kDone);
  EXPECT_EQ(clockBeforeAnnouncement(), "clock 0 4000000");
}

// The song that plays starts again in place, needing nothing prepared, and plays as if
// it were new: every streamer from its first event, a DAC stream silent until its start
// comes again. A new reader that starts the song at the same sample hears the same.
TEST(VGMReaderSwitch, TheSongThatPlaysStartsAgainInPlaceAsIfNew) {
  constexpr uint64_t kRestartAt = 700;  // the stream sounds, writes are due later
  constexpr uint64_t kUntil = kRestartAt + 3000;
  static const auto document = [] {
    SongDocument song;
    song.chip(0, 3579545, "SN76489", "DCSG").write(0, 0, 0, 0x90).write(0, 441, 0, 0x91).write(0, 441, 0, 0x92);
    song.chip(84, 0, "DAC", "YM2612");
    VGMXDataBlock block;
    for (int i = 0; i < 300; ++i) block.samples.push_back(int16_t(i));
    song.song().dataBlocks.push_back(block);
    // Target the YM2612, 4410 samples a second, start the block after 100 ticks.
    song.write(84, 0, 0, 2).write(84, 0, 4, 0, 0).write(84, 0, 5, 0x11, 0x3A).write(84, 100, 13, 0);
    return song;
  };
  // A reader that starts the song at a sample.
  struct Player {
    explicit Player(uint64_t startAt) {
      timers.setRate(44100.0);
      timers.advance(startAt);
      SongDocument song = document();
      EXPECT_TRUE(reader.loadDocument(song.take()));
      EXPECT_TRUE(reader.selectSong(0));
      reader.play();
      reader.attach(&timers);
    }
    zelvane::QuantumManager timers{8};
    RecordingMediaCallback client{&timers};
    VGM::Reader reader{&client, nullptr, nullptr};
  };

  Player restarted(0);
  ASSERT_TRUE(runTimersUntil(restarted.timers, kRestartAt));
  restarted.reader.detach(&restarted.timers);
  ASSERT_FALSE(restarted.client.only("dac").empty()) << "the stream sounds when the song starts again";
  restarted.client.clear();
  ASSERT_EQ(restarted.reader.switchSong(0), MediaReader::SongSwitch::kDone);
  restarted.reader.attach(&restarted.timers);
  ASSERT_TRUE(runTimersUntil(restarted.timers, kUntil));

  Player fresh(kRestartAt);
  ASSERT_TRUE(runTimersUntil(fresh.timers, kUntil));
  EXPECT_EQ(restarted.client.calls, fresh.client.calls);
}

// The write budget is the reader's, not a song's: a song switched to after a burst
// takes what the burst left, so switching songs cannot multiply a render block's work.
TEST_F(PackFixture, ASwitchedToSongTakesWhatTheBudgetLeft) {
  const auto burst = [](int value) {
    std::string commands;
    for (int i = 0; i < 5000; ++i) commands += vgmBytes({0x50, value});
    commands += vgmBytes({0x62, 0x66});
    VGMBuilder builder(0x171);
    builder.set32(0x0C, 3579545).totalSamples(735);
    return builder.commands(commands).bytes();
  };
  load({{"a.vgm", burst(0x91)}, {"b.vgm", burst(0x92)}});
  ASSERT_TRUE(reader.selectSong(0));
  reader.attach(&timers);
  ASSERT_TRUE(testing_support::runTimersUntil(timers, 1));
  reader.detach(&timers);
  ASSERT_LT(reader.budget().left(), 1.0) << "the first song spent the burst";
  ASSERT_TRUE(testing_support::waitUntilPrepared(reader, 1));
  ASSERT_EQ(reader.switchSong(1), MediaReader::SongSwitch::kDone);
  client.clear();
  reader.attach(&timers);
  ASSERT_TRUE(testing_support::runTimersUntil(timers, 41));
  reader.detach(&timers);
  EXPECT_LE(double(client.writeTimes.size()), reader.budget().allowed(40.0, timers.rate()) - reader.budget().sizing().burst + 1.0);
  EXPECT_EQ(client.only("W0 00=92").size(), client.writeTimes.size()) << "the writes are the new song's";
}

TEST_F(PackFixture, AfterAnUnloadNothingSwitches) {
  load({{"a.vgm", psgSong(0x91)}, {"b.vgm", psgSong(0x92)}});
  ASSERT_TRUE(reader.selectSong(0));
  ASSERT_TRUE(testing_support::waitUntilPrepared(reader, 1));
  reader.unload();
  EXPECT_EQ(reader.switchSong(1), MediaReader::SongSwitch::kFailed);
  EXPECT_EQ(reader.songCount(), 0u);
  EXPECT_EQ(reader.title(), nullptr);
}

}  // namespace
