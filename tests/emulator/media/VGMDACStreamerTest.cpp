#include <gtest/gtest.h>

#include <functional>

#include "RecordingMediaCallback.h"
#include "SongDocuments.h"
#include "media/VGMReader.h"

namespace {

using testing_support::RecordingMediaCallback;
using testing_support::runTimersUntil;
using testing_support::SongDocument;
using Times = std::vector<uint64_t>;
using Calls = std::vector<std::string>;

constexpr int32_t kStream = 84;
constexpr uint32_t kROMImage = 0x80;
constexpr uint8_t kYM2612 = 2;
// A sample chip, whose stream's samples the console holds at its output.
constexpr uint8_t kRF5C68 = 5;

// DAC stream commands as the stream chip's events: register = command, value and port
// = its two operands.
struct DACSong {
  DACSong() { document.chip(kStream, 0, "DAC", "YM2612"); }
  DACSong& command(uint32_t delta, uint8_t command, uint8_t b1 = 0, uint8_t b2 = 0) {
    document.write(kStream, delta, command, b1, b2);
    return *this;
  }
  // The sample frequency in Hz through commands 4 and 5.
  DACSong& frequency(uint32_t hz) {
    return command(0, 4, uint8_t(hz >> 24), uint8_t(hz >> 16))
        .command(0, 5, uint8_t(hz >> 8), uint8_t(hz));
  }
  DACSong& startOffset(uint32_t offset) {
    return command(0, 8, uint8_t(offset >> 24), uint8_t(offset >> 16))
        .command(0, 9, uint8_t(offset >> 8), uint8_t(offset));
  }
  DACSong& length(uint32_t length) {
    return command(0, 10, uint8_t(length >> 24), uint8_t(length >> 16))
        .command(0, 11, uint8_t(length >> 8), uint8_t(length));
  }
  // Command 13 with a 16-bit block index: a high byte that is not 0 goes ahead in
  // command 16, as the parser writes it.
  DACSong& startBlock(uint32_t delta, uint16_t index, uint8_t flags = 0) {
    if (index >> 8) return command(delta, 16, uint8_t(index >> 8)).command(0, 13, uint8_t(index), flags);
    return command(delta, 13, uint8_t(index), flags);
  }
  DACSong& block(std::vector<int16_t> samples, uint32_t start = 0, int16_t gain = 0, uint32_t type = 0) {
    VGMXDataBlock block;
    block.samples = std::move(samples);
    block.start = start;
    block.gain = gain;
    block.type = type;
    document.song().dataBlocks.push_back(std::move(block));
    return *this;
  }
  SongDocument document;
};

// The left value of a recorded DAC sample ("dac84>2 7,7 @3" gives 7).
int valueOf(const std::string& sample) {
  const size_t space = sample.find(' ');
  return std::stoi(sample.substr(space + 1, sample.find(',') - space - 1));
}

// Plays the song's stream at 44100 samples per second up to a sample.
struct Played {
  explicit Played(DACSong& song, uint64_t until = 2000) {
    list.setRate(44100.0);
    EXPECT_TRUE(reader.loadDocument(song.document.take()));
    EXPECT_TRUE(reader.selectSong(0));
    reader.attach(&list);
    EXPECT_TRUE(runTimersUntil(list, until));
  }
  Calls samples() const { return recorder.only("dac"); }

  zelvane::QuantumManager list{8};
  RecordingMediaCallback recorder{&list};
  VGM::Reader reader{&recorder, nullptr, nullptr};
};

TEST(VGMDACStreamer, WholeBlockWithoutVolumesTakesTheBlockGain) {
  DACSong song;
  song.block({100, 200, 300}, 0, 2).frequency(44100).command(0, 0, kRF5C68).command(0, 13, 0);
  song.command(1000, 1);
  Played played(song);
  EXPECT_EQ(played.samples(),
            (Calls{"dac84>5 200,200 @0", "dac84>5 400,400 @1", "dac84>5 600,600 @2"}));
}

TEST(VGMDACStreamer, SamplesFollowTheFrequency) {
  DACSong song;
  song.block({1, 2, 3, 4}).command(0, 6, 1).command(0, 7, 1).frequency(22050);
  // A frequency of 0 keeps the previous period.
  song.command(0, 4, 0, 0).command(0, 5, 0, 0).command(0, 13, 0).command(1000, 1);
  Played played(song);
  EXPECT_EQ(played.recorder.sampleTimes, (Times{0, 2, 4, 6}));
}

// A stream into a chip the console does not play (the SN76489) sends no samples: its
// commands only keep its time, and its end is told to nobody: the song ends where the
// chips that are heard end.
TEST(VGMDACStreamer, AStreamNobodyHearsSendsNoSamples) {
  for (uint8_t target : {uint8_t{0x00}, kYM2612}) {
    DACSong song;
    song.document.chip(0, 3579545, "SN76489", "DCSG").write(0, 0, 0, 0x90);
    song.block(std::vector<int16_t>(100, 5)).command(0, 0, target).command(0, 7, 1).frequency(44100);
    song.command(0, 13, 0).command(300, 1);
    Played played(song, 1000);
    EXPECT_EQ(played.samples().size(), target == kYM2612 ? 100u : 0u) << int(target);
    EXPECT_EQ(played.recorder.only("end 84").size(), target == kYM2612 ? 1u : 0u) << int(target);
  }
}

TEST(VGMDACStreamer, StopCommandSilencesUntilTheNextStart) {
  DACSong song;
  song.block(std::vector<int16_t>(1000, 5)).command(0, 6, 1).command(0, 7, 1).frequency(44100);
  song.command(0, 13, 0).command(5, 14).command(1000, 1).command(10, 13, 0).command(1000, 1);
  Played played(song, 1020);
  EXPECT_EQ(played.recorder.sampleTimes,
            (Times{0, 1, 2, 3, 4, 1015, 1016, 1017, 1018, 1019, 1020}));
}

TEST(VGMDACStreamer, BankStartShiftsTheVolumeByTen) {
  DACSong song;
  song.block({0}).block({9, 4096, 8192, -4096}).frequency(44100);
  song.command(0, 2, 1).command(0, 6, 255).command(0, 7, 128).startOffset(1).length(3);
  song.command(0, 15).command(1000, 1);
  Played played(song);
  EXPECT_EQ(played.samples(),
            (Calls{"dac84>0 1020,512 @0", "dac84>0 2040,1024 @1", "dac84>0 -1020,-512 @2"}));
}

TEST(VGMDACStreamer, StartAtOffsetFindsTheBlockAndStaysInsideIt) {
  struct Case {
    const char* name;
    uint32_t offset;
    uint8_t stepBase;
    uint32_t length;
    Calls samples;
  };
  const Case cases[] = {
      {"inside the second block", 101, 0, 2, {"dac84>0 21,21 @0", "dac84>0 22,22 @1"}},
      {"step base added", 100, 2, 1, {"dac84>0 22,22 @0"}},
      {"length clamped to the block",
       101,
       0,
       1000,
       {"dac84>0 21,21 @0", "dac84>0 22,22 @1", "dac84>0 23,23 @2"}},
      {"between the blocks", 50, 0, 2, {}},
      {"wraps to the second block in 32 bits", 0xFFFFFFF0, 0x75, 2, {}},
  };
  for (const Case& c : cases) {
    DACSong song;
    // A stream block at the bank's start and a ROM image at its own start.
    song.block({10, 11, 12}).block({20, 21, 22, 23}, 100, 0, kROMImage).frequency(44100);
    song.command(0, 6, 1).command(0, 7, 1).command(0, 3, 1, c.stepBase).startOffset(c.offset);
    song.length(c.length).command(0, 12, 1).command(1000, 1);
    Played played(song);
    EXPECT_EQ(played.samples(), c.samples) << c.name;
  }
}

TEST(VGMDACStreamer, BankRangesThatDoNotFitDoNothing) {
  struct Case {
    const char* name;
    uint8_t bank;
    uint32_t offset, length;
  };
  const Case cases[] = {
      {"past the block's samples", 0, 2, 3},
      {"wraps in 32 bits", 0, 0xFFFFFFF0, 0x20},
      {"no such bank", 5, 0, 1},
  };
  for (const Case& c : cases) {
    DACSong song;
    song.block({1, 2, 3, 4}).frequency(44100).command(0, 6, 255).command(0, 2, c.bank);
    song.startOffset(c.offset).length(c.length).command(0, 15).command(1000, 1);
    Played played(song);
    EXPECT_TRUE(played.samples().empty()) << c.name;
  }
}

// A song may be nothing but streams: a stream without loop tells its end where its last
// command comes, as a chip's stream does, falls silent, and half a second later starts
// its commands again.
TEST(VGMDACStreamer, AStreamWithoutLoopEndsWhereItsCommandsEnd) {
  const auto stream = [] {
    DACSong song;
    song.block({1, 2}).frequency(44100).command(0, 6, 1).command(0, 13, 0).command(10, 1);
    return song;
  };
  DACSong early = stream();
  Played beforeTheEnd(early, 9);
  EXPECT_TRUE(beforeTheEnd.recorder.only("end").empty());

  DACSong song = stream();
  Played played(song, 30000);
  EXPECT_EQ(played.recorder.only("end"), (Calls{"end 84", "end 84"}));
  EXPECT_EQ(played.recorder.only("pos"), (Calls{"pos 0", "pos 0"}));
  EXPECT_EQ(played.recorder.sampleTimes, (Times{0, 1, 10 + 22050, 10 + 22050 + 1}));
}

// The sample chips' channels end with their commands: they send 0, as a silent channel
// adds nothing, and nothing more until the commands start them again.
TEST(VGMDACStreamer, AChannelStillSoundingWhenTheCommandsEndFallsSilent) {
  DACSong song;
  song.block(std::vector<int16_t>(100, 8)).command(0, 0, VGM::VGMX::kSegaPCMStreamChip).frequency(44100);
  song.command(0, 6, 1).command(0, 7, 1).startOffset(0).length(100).command(0, 12, 1).command(3, 1);
  Played played(song, 100);
  EXPECT_EQ(played.samples(), (Calls{"dac84>192 1,1 @0", "dac84>192 1,1 @1", "dac84>192 1,1 @2",
                                     "dac84>192 0,0 @3"}));
}

TEST(VGMDACStreamer, LoopingStreamStartsItsCommandsAgain) {
  DACSong song;
  song.block({1}).frequency(44100).command(0, 6, 1).command(0, 13, 0).command(100, 1);
  song.document.loop(0, 100);
  Played played(song, 250);
  EXPECT_EQ(played.recorder.sampleTimes, (Times{0, 100, 200}));
  EXPECT_EQ(played.recorder.only("pos").size(), 2u);
  // Its loops count as the song's, so that a song of streams alone goes on after them.
  EXPECT_EQ(played.recorder.only("loop"), (Calls{"loop 84", "loop 84"}));
}

TEST(VGMDACStreamer, LoopingCommandsWithoutTimeStopInsteadOfSpinning) {
  DACSong song;
  song.block({1}).command(0, 6, 1).command(0, 14).command(0, 1);
  song.document.loop(0, 100);
  zelvane::QuantumManager list(8);
  list.setRate(44100.0);
  RecordingMediaCallback recorder(&list);
  VGM::Reader reader(&recorder, nullptr, nullptr);
  ASSERT_TRUE(reader.loadDocument(song.document.take()));
  ASSERT_TRUE(reader.selectSong(0));
  reader.attach(&list);
  EXPECT_TRUE(runTimersUntil(list, 44100, 10000));
}

// The VGM stream commands give a stream no volume: one that feeds the YM2612's DAC
// writes its data as it stands, as the file's own DAC writes would; one that feeds a
// sample chip plays at full volume, the chip's full scale an eighth (the console's), as
// SegaPCM and OKIM6295 channels do at theirs. A volume set, 0 included, is kept; the
// SegaPCM's own volume registers, unwritten, stand at 0.
TEST(VGMDACStreamer, AStreamWithoutVolumePlaysAtFullVolume) {
  struct Case {
    const char* name;
    uint8_t target;
    std::vector<std::pair<uint8_t, uint8_t>> volumes;  // commands 6 and 7 before the start
    Calls samples;
  };
  const Case cases[] = {
      {"YM2612 DAC", kYM2612, {}, {"dac84>2 128,128 @0", "dac84>2 255,255 @1", "dac84>2 0,0 @2"}},
      {"OKIM6258", 0x17, {}, {"dac84>23 16,16 @0", "dac84>23 31,31 @1", "dac84>23 0,0 @2"}},
      {"OKIM6258 at volume 0", 0x17, {{6, 0}, {7, 0}}, {"dac84>23 0,0 @0", "dac84>23 0,0 @1", "dac84>23 0,0 @2"}},
      {"OKIM6258 left only", 0x17, {{6, 2}}, {"dac84>23 256,0 @0", "dac84>23 510,0 @1", "dac84>23 0,0 @2"}},
      {"SegaPCM at volume 0",
       0xC0,
       {},
       {"dac84>192 0,0 @0", "dac84>192 0,0 @1", "dac84>192 0,0 @2", "dac84>192 0,0 @3"}},
  };
  for (const Case& c : cases) {
    DACSong song;
    // The OKIM6258 plays two samples per command: at half the frequency, one a sample.
    song.block({128, 255, 0}).command(0, 0, c.target).frequency((c.target & 0x7F) == 0x17 ? 22050 : 44100);
    for (const auto& [command, volume] : c.volumes) song.command(0, command, volume);
    song.command(0, 13, 0);
    song.command(1000, 1);
    Played played(song);
    EXPECT_EQ(played.samples(), c.samples) << c.name;
  }
}

// The OKIM6258 takes a byte of ADPCM data per command and plays both of its samples (its
// blocks hold them decoded, two per byte) at twice the stream's frequency: offsets and
// lengths count bytes, and a step skips whole bytes.
TEST(VGMDACStreamer, AnOKIM6258StreamPlaysBothSamplesOfEachByteAtTwiceItsFrequency) {
  struct Case {
    const char* name;
    std::function<void(DACSong&)> start;
    Calls samples;
  };
  const Case cases[] = {
      {"a count of bytes from an offset", [](DACSong& s) { s.startOffset(1).length(2).command(0, 12, 1); },
       {"dac84>23 12,12 @0", "dac84>23 13,13 @2", "dac84>23 14,14 @4", "dac84>23 15,15 @6"}},
      {"every other byte", [](DACSong& s) { s.command(0, 3, 2).startOffset(0).length(2).command(0, 12, 1); },
       {"dac84>23 10,10 @0", "dac84>23 11,11 @2", "dac84>23 14,14 @4", "dac84>23 15,15 @6"}},
      {"to the end of the data", [](DACSong& s) { s.startOffset(2).command(0, 12, 3); },
       {"dac84>23 14,14 @0", "dac84>23 15,15 @2", "dac84>23 16,16 @4", "dac84>23 17,17 @6"}},
      {"the whole block", [](DACSong& s) { s.command(0, 13, 0); },
       {"dac84>23 10,10 @0", "dac84>23 11,11 @2", "dac84>23 12,12 @4", "dac84>23 13,13 @6", "dac84>23 14,14 @8",
        "dac84>23 15,15 @10", "dac84>23 16,16 @12", "dac84>23 17,17 @14"}},
  };
  for (const Case& c : cases) {
    DACSong song;
    // Four bytes of data: eight samples.
    song.block({10, 11, 12, 13, 14, 15, 16, 17}).command(0, 0, 0x17).command(0, 6, 1).command(0, 7, 1);
    song.frequency(11025);
    c.start(song);
    song.command(1000, 1);
    Played played(song);
    EXPECT_EQ(played.samples(), c.samples) << c.name;
  }
}

// Stream data blocks of one type follow one another in their bank: offsets and block
// numbers count within the bank of the stream's data type, not the whole song.
TEST(VGMDACStreamer, BlocksOfOneTypeFormTheStreamsBank) {
  DACSong song;
  song.block({10, 11, 12}).block({90, 91}, 0, 0, 3).block({20, 21, 22, 23});
  song.command(0, 0, kYM2612).frequency(44100);
  song.startOffset(4).length(2).command(0, 12, 1);
  song.command(10, 13, 1);
  song.command(100, 1);
  Played played(song);
  EXPECT_EQ(played.samples(), (Calls{"dac84>2 21,21 @0", "dac84>2 22,22 @1", "dac84>2 20,20 @10",
                                     "dac84>2 21,21 @11", "dac84>2 22,22 @12", "dac84>2 23,23 @13"}));
}

// A length counts commands, and each command moves on by the step size: the sound's
// length does not shrink with a larger step, and the data it reads are every step-th.
TEST(VGMDACStreamer, LengthModesCountCommands) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint32_t length;
    uint8_t step;
    size_t samples;
    int16_t last;  // the value, and so the position, of the last sample sent
  };
  const Case cases[] = {
      {"samples", 1, 3, 1, 3, 2},
      {"samples at step 2", 1, 30, 2, 30, 58},
      {"samples beyond the data at step 3", 1, 80, 3, 34, 99},
      {"milliseconds at 1000 Hz", 2, 4, 1, 4, 3},
      {"milliseconds at step 2", 2, 20, 2, 20, 38},
      {"to the end of the block", 3, 1, 1, 100, 99},
      {"to the end at step 2", 3, 1, 2, 50, 98},
      {"samples, looping", 0x81, 3, 1, 150, 2},
      {"samples at step 2, looping", 0x81, 30, 2, 150, 58},
      {"to the end, looping", 0x83, 0, 1, 150, 49},
  };
  for (const Case& c : cases) {
    DACSong song;
    std::vector<int16_t> ramp(100);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i);
    song.block(ramp).command(0, 0, kYM2612).command(0, 3, c.step).frequency(1000);
    song.startOffset(0).length(c.length).command(0, 12, c.mode).command(150 * 1000, 1);
    Played played(song, 150 * 44100 / 1000 - 1);
    const Calls samples = played.samples();
    EXPECT_EQ(samples.size(), c.samples) << c.name;
    if (!samples.empty()) {
      EXPECT_EQ(valueOf(samples.back()), c.last) << c.name;
    }
  }
}

// Mode 0 starts the stream at the offset it gives with the length of the start before
// it (a count, a time or a whole block), whether or not a sound still plays; with no
// start before there is nothing to play.
TEST(VGMDACStreamer, KeepingTheLengthStartsWithTheLengthSetBefore) {
  struct Case {
    const char* name;
    std::function<void(DACSong&)> before;
    size_t samples;  // sent from the mode 0 start on, one per sample from sample 100
  };
  const Case cases[] = {
      {"after a count that ended", [](DACSong& s) { s.startOffset(4).length(3).command(0, 12, 1); }, 3},
      {"after a count, while it plays", [](DACSong& s) { s.startOffset(4).length(150).command(0, 12, 1); }, 150},
      {"after milliseconds", [](DACSong& s) { s.startOffset(4).length(2).command(0, 12, 2); }, 88},
      {"after a whole block", [](DACSong& s) { s.command(0, 13, 0); }, 4},
      {"with no start before", [](DACSong&) {}, 0},
  };
  for (const Case& c : cases) {
    DACSong song;
    std::vector<int16_t> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i);
    song.block({1000, 1001, 1002, 1003}).block(ramp).command(0, 0, kYM2612).frequency(44100);
    c.before(song);
    // Offset 4 + 500 is sample 500 of the ramp.
    song.startOffset(4 + 500).command(100, 12, 0).command(1000, 1);
    Played played(song, 400);
    const Calls samples = played.samples();
    Calls after;
    for (size_t i = 0; i < samples.size(); ++i)
      if (played.recorder.sampleTimes[i] >= 100) after.push_back(samples[i]);
    ASSERT_EQ(after.size(), c.samples) << c.name;
    for (size_t i = 0; i < after.size(); ++i)
      ASSERT_EQ(after[i], "dac84>2 " + std::to_string(500 + i) + "," + std::to_string(500 + i) + " @" +
                              std::to_string(100 + i))
          << c.name;
  }
}

// A SegaPCM channel's start carries its flags where a stream's start carries a length
// mode: looping or not, it plays the length its registers name.
TEST(VGMDACStreamer, SegaPCMStartsPlayTheLengthTheyName) {
  for (uint8_t flags : {0x00, 0x02}) {
    DACSong song;
    song.block(std::vector<int16_t>(100, 5)).frequency(2000).command(0, 6, 1).command(0, 7, 1);
    song.startOffset(0).length(7).command(0, 0, VGM::VGMX::kSegaPCMStreamChip).command(0, 12, flags);
    song.command(150 * 1000, 1);
    Played played(song, 150 * 44100 / 1000 - 1);
    // Seven samples, then the silence of the channel that stopped.
    ASSERT_EQ(played.samples().size(), 8u) << "flags " << int(flags);
    EXPECT_EQ(valueOf(played.samples().back()), 0) << "flags " << int(flags);
  }
}

// A SegaPCM channel sends sample x volume at an eighth, and an OKIM6295 voice at the
// 1024th of its bank start: both chips' own full scale (32768) stands at 4096 on the
// console. When their sound ends or is stopped, a channel of either chip sends 0, as a
// silent channel adds nothing; a stream into the YM2612's DAC leaves the DAC as it was.
TEST(VGMDACStreamer, SampleChipChannelsSendTheirOwnScaleAndFallSilent) {
  const struct Case {
    const char* name;
    uint8_t target;
    bool stop;  // stopped by command 14 rather than ended
    Calls samples;
  } cases[] = {
      {"SegaPCM", 0xC0, false, {"dac84>192 -2032,-2032 @0", "dac84>192 1984,1984 @1", "dac84>192 0,0 @2"}},
      {"SegaPCM stopped", 0xC0, true, {"dac84>192 -2032,-2032 @0", "dac84>192 0,0 @1"}},
      {"OKIM6295", 0xB8, false, {"dac84>184 -4096,-4096 @0", "dac84>184 4095,4095 @1", "dac84>184 0,0 @2"}},
      {"YM2612 DAC", kYM2612, false, {"dac84>2 -16256,-16256 @0", "dac84>2 15875,15875 @1"}},
      {"YM2612 DAC stopped", kYM2612, true, {"dac84>2 -16256,-16256 @0"}},
  };
  for (const Case& c : cases) {
    DACSong song;
    const bool oki = c.target == 0xB8;
    // Full-scale samples: the SegaPCM ROM's -128 and 127 at volume 127; the OKIM6295's
    // -32768 and 32760 at volume 128.
    song.block(oki ? std::vector<int16_t>{-32768, 32760} : std::vector<int16_t>{-128, 125});
    song.command(0, 0, c.target).frequency(44100).command(0, 6, oki ? 128 : 127).command(0, 7, oki ? 128 : 127);
    song.startOffset(0).length(2);
    if (oki)
      song.command(0, 15);
    else
      song.command(0, 12, 1);
    if (c.stop) song.command(1, 14);
    song.command(1000, 1);
    Played played(song, 10);
    EXPECT_EQ(played.samples(), c.samples) << c.name;
  }
}

// A whole-block start names any of 65536 blocks of the bank, not only the first 256.
TEST(VGMDACStreamer, WholeBlockStartsReachEveryBlockOfTheBank) {
  struct Case {
    uint16_t index;
    Calls samples;
  };
  const Case cases[] = {
      {0, {"dac84>2 0,0 @0"}},
      {255, {"dac84>2 255,255 @0"}},
      {256, {"dac84>2 256,256 @0"}},
      {257, {"dac84>2 257,257 @0"}},
      {258, {}},
  };
  for (const Case& c : cases) {
    DACSong song;
    for (int16_t i = 0; i < 258; ++i) song.block({i});
    song.command(0, 0, kYM2612).frequency(44100).startBlock(0, c.index).command(1000, 1);
    Played played(song);
    EXPECT_EQ(played.samples(), c.samples) << c.index;
  }
}

// However fast a file asks a stream to go, it sends at most one sample per chip sample
// (and none faster than the chips take), moving through its data at the asked pace.
TEST(VGMDACStreamer, FastStreamsSkipSamplesInsteadOfSpinning) {
  struct Case {
    const char* name;
    uint32_t frequency;
    uint8_t step;
    Calls samples;
  };
  const Case cases[] = {
      {"twice the chip rate", 88200, 1, {"dac84>2 0,0 @0", "dac84>2 2,2 @1", "dac84>2 4,4 @2"}},
      {"every bit set, step 0", 0xFFFFFFFF, 0, {"dac84>2 0,0 @0", "dac84>2 0,0 @1", "dac84>2 0,0 @2"}},
  };
  for (const Case& c : cases) {
    DACSong song;
    std::vector<int16_t> ramp(100000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i % 1000);
    song.block(ramp).command(0, 0, kYM2612).command(0, 3, c.step).frequency(c.frequency);
    song.command(0, 13, 0).command(44100, 1);
    Played played(song, 2);
    EXPECT_EQ(played.samples(), c.samples) << c.name;
    EXPECT_TRUE(runTimersUntil(played.list, 44100, 50000)) << c.name;
    EXPECT_LE(played.recorder.sampleTimes.size(), 44101u) << c.name;
  }
}

// After the loop the commands go on from the loop point, as the chips' events do, and
// the position is the loop start's time.
TEST(VGMDACStreamer, LoopingGoesOnFromTheLoopPoint) {
  DACSong song;
  song.block({5}).command(0, 0, kYM2612).frequency(44100).command(0, 13, 0);
  song.document.loopMarker(kStream, 441);
  song.command(0, 13, 0).command(441, 1);
  song.document.loop(441, 882);
  Played played(song, 2000);
  EXPECT_EQ(played.recorder.sampleTimes, (Times{0, 441, 882, 1323, 1764}));
  EXPECT_EQ(played.recorder.only("pos"), (Calls{"pos 0.01", "pos 0.01", "pos 0.01"}));
}

// A stream whose set-up and first start come in the middle of the song sounds at each
// of its starts, as one set up at the song's start does.
TEST(VGMDACStreamer, AStreamSetUpLateSoundsAtEachStart) {
  for (uint32_t setUp : {0u, 22050u, 154350u}) {
    DACSong song;
    song.block(std::vector<int16_t>(100, 5)).command(setUp, 0, kYM2612).frequency(44100);
    song.startOffset(0).length(3);
    for (uint32_t start = 0; start < 4; ++start) song.command(start == 0 ? 0 : 22050, 12, 1);
    song.command(22050, 1);
    Played played(song, setUp + 4 * 22050);
    Times expected;
    for (uint64_t start = 0; start < 4; ++start)
      for (uint64_t i = 0; i < 3; ++i) expected.push_back(setUp + start * 22050 + i);
    EXPECT_EQ(played.recorder.sampleTimes, expected) << "set up at " << setUp;
  }
}

// A file may hold any number of commands at one sample: those beyond the reader's
// budget wait for it instead of running inside one render block.
TEST(VGMDACStreamer, CommandsBeyondTheBudgetWait) {
  DACSong song;
  // At 1 Hz only the starts send samples within the first hundred.
  song.block({1, 2, 3}).command(0, 0, kYM2612).frequency(1);
  for (int i = 0; i < 10000; ++i) song.command(0, 13, 0);
  song.command(100000, 1);
  Played played(song, 100);
  const double allowed = played.reader.budget().allowed(100.0, played.list.rate());
  EXPECT_GT(double(played.samples().size()), played.reader.budget().sizing().burst);
  EXPECT_LE(double(played.samples().size()), allowed + 1.0);
  EXPECT_TRUE(runTimersUntil(played.list, 100000, 200000)) << "every start is heard in the end";
}

}  // namespace
