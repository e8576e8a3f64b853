// The command-line renderer, run as a user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "ArchiveBytes.h"
#include "ChunkBytes.h"
#include "DamagedArchives.h"
#include "FittedText.h"
#include "FloatWavChannel.h"
#include "LhaBytes.h"
#include "RunTool.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "ZeroCrossings.h"
#include "ZVK/ShownText.h"

using testing_support::gzipBytes;
using testing_support::readLeftChannel;
using testing_support::runTool;
using testing_support::sevenZipBytes;
using testing_support::zipBytes;

namespace {

// Amplitude of the component at `frequency` between the times `from` and `to` (seconds).
double componentLevel(const std::vector<float>& samples, double rate, double frequency, double from, double to) {
  const auto first = static_cast<size_t>(from * rate), end = std::min(samples.size(), static_cast<size_t>(to * rate));
  if (end <= first) return 0.0;
  std::complex<double> sum;
  for (size_t i = first; i < end; ++i)
    sum += static_cast<double>(samples[i]) * std::polar(1.0, -2.0 * M_PI * frequency * static_cast<double>(i) / rate);
  return 2.0 * std::abs(sum) / static_cast<double>(end - first);
}

// A VGMX song: a PSG tone held for `samples` at 44100 Hz, then silenced.
std::string vgmxTone(int samples) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<VGM version=\"0\">\n"
         "<Chip id=\"0\" type=\"SN76489\" clock=\"3579545\">\n"
         "<W hv=\"8E\" /><W hv=\"0F\" /><W hv=\"90\" /><W hv=\"9F\" dt=\"" +
         std::to_string(samples) + "\" /><E />\n</Chip>\n</VGM>\n";
}

// A VGMX song whose chip counts one tick a second, of `events` writes 4294967295 ticks
// apart: more frames at any rate than 64 bits count.
std::string vgmxOfEndlessTicks(int events) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<VGM version=\"0\">\n"
                     "<Chip id=\"0\" type=\"SN76489\" clock=\"3579545\" rate=\"1\">\n";
  for (int i = 0; i < events; ++i) text += "<W hv=\"9F\" dt=\"4294967295\" />\n";
  return text + "<E />\n</Chip>\n</VGM>\n";
}

double keyFrequency(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

class Renderer : public testing::Test {
 protected:
  testing_support::TempDir dir_;
  testing_support::ScopedEnv library_{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_FAKE_INSTRUMENT};
};

}  // namespace

TEST_F(Renderer, WritesTheScriptsToneToAWavFile) {
  const std::string script = dir_.write("a4.txt", "note 69 100 0 1.5\n");
  const std::string out = dir_.file("a4.wav");
  const auto result = runTool({KORVIX_CADENZO_RENDER, "--script", script, "--rate", "44100", "--out", out});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, out + "\n");
  EXPECT_EQ(result.errors, "") << "standard error is no terminal here: no progress line";
  uint32_t rate = 0;
  const std::vector<float> left = readLeftChannel(out, rate);
  ASSERT_EQ(rate, 44100u);
  EXPECT_EQ(left.size(), static_cast<size_t>(2.5 * 44100));  // the note and one second of tail
  EXPECT_NEAR(testing_support::zeroCrossingFrequency(left, 4410, 44100, rate), 440.0, 0.5);
  if (testing_support::toolAvailable("soxi")) {
    const auto soxi = runTool({"soxi", "-c", out});
    EXPECT_EQ(soxi.output, "2\n") << soxi.errors;
  }
}

// A script lasts until its last event, a note's end or a parameter change, and one
// second more; a comment may end a command's line.
TEST_F(Renderer, AScriptLastsUntilItsLastEventAndOneSecondMore) {
  const struct Case {
    const char* script;
    double seconds;
  } cases[] = {
      {"note 69 100 0 1.5\n", 2.5},
      {"note 69 100 1 0.5 # the later note first\nnote 60 100 0 0.25\n", 2.5},
      {"note 69 100 0 0.5\nparam 0 20 2  # after the last note\n", 3.0},
  };
  for (const Case& c : cases) {
    const std::string out = dir_.file("length.wav");
    const auto result =
        runTool({KORVIX_CADENZO_RENDER, "--script", dir_.write("s.txt", c.script), "--rate", "8000", "--out", out});
    ASSERT_EQ(result.status, 0) << c.script << result.errors;
    uint32_t rate = 0;
    EXPECT_EQ(readLeftChannel(out, rate).size(), static_cast<size_t>(c.seconds * 8000)) << c.script;
  }
}

TEST_F(Renderer, RefusesBadArgumentsScriptsAndAMissingInstrument) {
  const std::string out = dir_.file("x.wav");
  EXPECT_EQ(runTool({KORVIX_CADENZO_RENDER, "--out", out}).status, 2);
  EXPECT_EQ(runTool({KORVIX_CADENZO_RENDER, "--demo", "--script", "s", "--out", out}).status, 2);
  EXPECT_EQ(runTool({KORVIX_CADENZO_RENDER, "--demo", "--rate", "0", "--out", out}).status, 2);
  const std::string bad = dir_.write("bad.txt", "note 60\n");
  const auto malformed = runTool({KORVIX_CADENZO_RENDER, "--script", bad, "--out", out});
  EXPECT_EQ(malformed.status, 1);
  EXPECT_NE(malformed.errors.find("line 1"), std::string::npos) << malformed.errors;

  testing_support::ScopedEnv missing("CADENZO_INSTRUMENT_LIBRARY", dir_.file("none.so").c_str());
  const auto noInstrument = runTool({KORVIX_CADENZO_RENDER, "--demo", "--out", out});
  EXPECT_EQ(noInstrument.status, 1);
  EXPECT_NE(noInstrument.errors.find("instrument library"), std::string::npos) << noInstrument.errors;
}

// The demonstration through the console instrument: the C major chord for 1.5 s, then
// the scale from 1.75 s, 0.3 s a note.
TEST_F(Renderer, TheDemonstrationSoundsItsChordAndScale) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  const std::string out = dir_.file("demo.wav");
  const auto result = runTool({KORVIX_CADENZO_RENDER, "--demo", "--out", out});
  ASSERT_EQ(result.status, 0) << result.errors;
  uint32_t rate = 0;
  const std::vector<float> left = readLeftChannel(out, rate);
  ASSERT_GT(rate, 0u);
  for (int key : {60, 64, 67}) {
    SCOPED_TRACE(key);
    EXPECT_GT(componentLevel(left, rate, keyFrequency(key), 0.2, 1.2), 0.05);
  }
  const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(scale[i]);
    const double start = 1.75 + 0.3 * i + 0.03;
    EXPECT_NEAR(testing_support::zeroCrossingFrequency(left, static_cast<size_t>(start * rate),
                                                       static_cast<size_t>((start + 0.2) * rate), rate),
                keyFrequency(scale[i]), keyFrequency(scale[i]) * 0.01);
  }
}

namespace {

// A PSG VGM of whole 1/60 s frames: a tone, then the given frames; with loopFrames, the
// last that many frames form the loop.
std::string psgFrames(int frames, int loopFrames = 0, uint32_t otherClock = 0) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(static_cast<uint32_t>(frames) * 735);
  if (otherClock) builder.set32(0x30, otherClock);  // a YM2151 beside it
  builder.commands(testing_support::vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90}));
  if (otherClock) builder.commands(testing_support::vgmBytes({0x54, 0x08, 0x00, 0x54, 0x20, 0xC7}));
  for (int frame = 0; frame < frames; ++frame) {
    if (loopFrames && frame == frames - loopFrames) builder.loopHere(static_cast<uint32_t>(loopFrames) * 735);
    builder.commands(testing_support::vgmBytes({0x62}));
  }
  return builder.commands(testing_support::vgmBytes({0x66})).bytes();
}

// A YM2612 at a clock holding its DAC high for frames of 60 Hz, beside a PSG tone when
// asked.
std::string dacFrames(uint32_t clock, int frames, bool withPsg) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, clock).totalSamples(static_cast<uint32_t>(frames) * 735);
  if (withPsg) builder.set32(0x0C, 3579545).commands(testing_support::vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90}));
  builder.commands(testing_support::vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, 0xFF}));
  for (int frame = 0; frame < frames; ++frame) builder.commands(testing_support::vgmBytes({0x62}));
  return builder.commands(testing_support::vgmBytes({0x66})).bytes();
}

// An AY at a clock (its type and flags at 0x78 and 0x79) sounding a tone for frames of 60
// Hz, beside a PSG tone when asked.
std::string ayFrames(uint32_t clock, uint32_t typeAndFlags, int frames, bool withPsg) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x74, clock).set32(0x78, typeAndFlags).totalSamples(static_cast<uint32_t>(frames) * 735);
  if (withPsg) builder.set32(0x0C, 3579545).commands(testing_support::vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90}));
  builder.commands(testing_support::vgmBytes({0xA0, 0x01, 0x01, 0xA0, 0x07, 0x3E, 0xA0, 0x08, 0x0F}));
  for (int frame = 0; frame < frames; ++frame) builder.commands(testing_support::vgmBytes({0x62}));
  return builder.commands(testing_support::vgmBytes({0x66})).bytes();
}

// A second of nothing but a DAC stream into the SN76489, which the header clocks.
std::string psgStreamOnly() {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(44100);
  builder.commands(testing_support::vgmBytes({0x67, 0x66, 0x00}) + testing_support::le32(4) +
                   testing_support::vgmBytes({0x10, 0x90, 0x10, 0x90, 0x90, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x00,
                                              0x01, 0x00, 0x92, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x95, 0x00, 0x00, 0x00,
                                              0x00, 0x61, 0x44, 0xAC, 0x66}));
  return builder.bytes();
}

// The first bytes of a file, with a VGM header whose length field ends where they do.
std::string vgmEndingHere(const std::string& file, size_t size) {
  return file.substr(0, 4) + testing_support::le32(static_cast<uint32_t>(size - 4)) + file.substr(8, size - 8);
}

// A YM6 image of frames 50 Hz frames of a tone on channel A, looping from loopFrame.
std::string ym6Tone(uint32_t frames, uint32_t loopFrame) {
  auto be = [](uint32_t value, int bytes) {
    std::string text;
    for (int i = bytes - 1; i >= 0; --i) text.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return text;
  };
  std::string registers;
  const uint8_t frame[16] = {0x1C, 0x01, 0, 0, 0, 0, 0, 0x3E, 0x0F};
  for (int reg = 0; reg < 16; ++reg) registers += std::string(frames, static_cast<char>(frame[reg]));
  return "YM6!LeOnArD!" + be(frames, 4) + be(1, 4) + be(0, 2) + be(2000000, 4) + be(50, 2) + be(loopFrame, 4) +
         be(0, 2) + std::string("Tune\0Me\0\0", 10) + registers + "End!";
}

// Two SN76489s, marked by the dual-chip bit of the clock: half a second of a tone on each.
std::string dualPSG() {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545 | 0x40000000u).totalSamples(30 * 735);
  builder.commands(testing_support::vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90, 0x30, 0x8E, 0x30, 0x0F, 0x30, 0x90}));
  for (int frame = 0; frame < 30; ++frame) builder.commands(testing_support::vgmBytes({0x62}));
  return builder.commands(testing_support::vgmBytes({0x66})).bytes();
}

// A header that clocks only the RF5C164, with YM2612 PCM, DAC writes and key-ons of a
// YM2612 that has no clock: nothing of it is a chip this instrument plays.
std::string rf5c164Only() {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x6C, 12500000).totalSamples(44100);
  std::string commands = testing_support::vgmBytes({0x67, 0x66, 0x00}) + testing_support::le32(256) +
                         std::string(256, '\x90') + testing_support::vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x28, 0xF0});
  for (int i = 0; i < 60; ++i) commands += testing_support::vgmBytes({0x8F, 0x8F, 0xB1, 0x07, 0xC0, 0x61, 0xCB, 0x02});
  return builder.commands(commands + testing_support::vgmBytes({0x66})).bytes();
}

// A C140 song of a second, whole but for its end command, its header's total promising
// two: a song of a chip this instrument does not emulate.
std::string c140WithoutEnd() {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0xA8, 21390).totalSamples(88200);
  for (int frame = 0; frame < 60; ++frame)
    builder.commands(testing_support::vgmBytes({0xD4, 0x00, 0x01, frame & 1 ? 0x7F : 0x00, 0x62}));
  return builder.bytes();
}

// A music file plays for its own length unless --seconds says otherwise: once through,
// and one more pass of its loop, then 10 ms. What the engine refuses, or leaves silent, is
// said.
TEST_F(Renderer, MusicPlaysForItsOwnLengthAndSaysWhatItRefuses) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  const struct Case {
    const char* what;
    std::string name, bytes;
    std::vector<std::string> extra;
    int status;
    double seconds;  // of the WAV written, when the status is 0
    const char* said;
  } cases[] = {
      {"half a second, the last quarter looping", "loop.vgm", psgFrames(30, 15), {}, 0, 0.75, ""},
      {"told how long, a chip not emulated beside", "mixed.vgm", psgFrames(30, 0, 3579545), {"--seconds", "0.25"},
       0, 0.25, "Not played: YM2151 (not emulated)"},
      {"not a VGM file", "text.vgm", std::string(300, 't'), {}, 1, 0.0, "This is not a VGM file"},
      // Three seconds promised, one held, the length field agreeing: cut, played as held.
      {"cut after a second of three", "cut.vgm", vgmEndingHere(psgFrames(180), 0x100 + 6 + 60), {}, 0, 1.0,
       "The file is cut short: its data ends 1.0 seconds into the song; what it holds is played"},
      {"only its end command missing", "unended.vgm", vgmEndingHere(psgFrames(30, 15), 0x100 + 6 + 30), {}, 0,
       0.75, ""},
      // Its first write is there, but no time passes before the cut: none of its music is.
      {"cut after its first write, before any wait", "first-write.vgm", vgmEndingHere(psgFrames(30), 0x100 + 2), {},
       1, 0.0, "The file is cut short: its data ends before any of its music"},
      {"a C140 song without its end command", "c140.vgm", c140WithoutEnd(), {}, 1, 0.0,
       "Nothing to play: the file uses only C140, which this instrument does not emulate"},
      {"a YM file as published, packed with LHA", "tune.ym",
       testing_support::lhaBytes({{"tune.ym", ym6Tone(20, 10)}}), {}, 0, 0.6, ""},
      // Which names play, as --help lists them: the reader is chosen by the file's name,
      // and an archive of songs is searched for VGM songs by its members' names.
      {"a YM file zipped alone, named .ym", "zipped.ym", zipBytes({{"any.name", ym6Tone(20, 10)}}), {}, 0, 0.6, ""},
      {"a YM file gzipped, named .YM", "gzipped.YM", gzipBytes(ym6Tone(20, 10)), {}, 0, 0.6, ""},
      {"a YM file in a 7z archive, named .ym", "packed.ym", sevenZipBytes({{"tune.ym", ym6Tone(20, 10)}}), {}, 0,
       0.6, ""},
      {"a YM file in an archive named .zip", "tune.zip", zipBytes({{"tune.ym", ym6Tone(20, 10)}}), {}, 1, 0.0,
       "The archive holds no VGM song"},
      {"a YM file gzipped, named .ym.gz: a .gz is a VGM song", "tune.ym.gz", gzipBytes(ym6Tone(20, 10)), {}, 1,
       0.0, "This is not a VGM file"},
      {"a zip of songs: the first member named .vgm, .vgz or .gz in lower case", "songs.zip",
       zipBytes({{"LOUD.VGM", psgFrames(60)}, {"notes.txt", "hello"}, {"first.vgz", gzipBytes(psgFrames(15))},
                 {"second.vgm", psgFrames(45)}}),
       {}, 0, 0.25, ""},
      {"a zip whose first member cannot be played", "passed.zip",
       zipBytes({{"broken.vgm", "Vgm but nothing more"}, {"b.vgm", psgFrames(15)}}), {}, 0, 0.25,
       "note: passed.zip: Song 1 of 2 is passed over: broken.vgm: The file is too short to be a VGM file\n"},
      {"the same zip named .vgz: the archive it is", "passed.vgz",
       zipBytes({{"broken.vgm", "Vgm but nothing more"}, {"b.vgm", psgFrames(15)}}), {}, 0, 0.25,
       "note: passed.vgz: Song 1 of 2 is passed over: broken.vgm: The file is too short to be a VGM file\n"},
      {"a complete VGM whose writes are never followed by a wait", "no-time.vgm", psgFrames(0), {}, 1, 0.0,
       "The file holds no music: it ends before any time of the song has passed"},
      {"a 7z of songs", "songs.7z", sevenZipBytes({{"only.vgm.gz", gzipBytes(psgFrames(45))}}), {}, 0, 0.75, ""},
      {"a VGM file gzipped, named .vgm.gz", "song.vgm.gz", gzipBytes(psgFrames(15)), {}, 0, 0.25, ""},
      {"a VGMX song", "tone.vgmx", vgmxTone(22050), {}, 0, 0.5, ""},
      {"a VGMX song, named .VGX", "tone.VGX", vgmxTone(11025), {}, 0, 0.25, ""},
      {"two SN76489s", "dual.vgm", dualPSG(), {}, 0, 0.5, "Not played: second SN76489 (not emulated)"},
      // A chip at a clock the console cannot play is left out with its clock named.
      {"a YM2612 of 1 MHz alone", "slow.vgm", dacFrames(1000000, 15, false), {}, 1, 0.0,
       "Nothing to play: the file uses only YM2612 at 1,000,000 Hz, a clock this instrument does not play"},
      {"a PSG beside a YM2612 of 20 MHz", "fast.vgm", dacFrames(20000000, 15, true), {}, 0, 0.25,
       "Not played: YM2612 at 20,000,000 Hz (a clock this instrument does not play)"},
      // Every song of an archive that leaves something out says what, not only the first.
      {"a zip whose later songs leave something out", "parts.zip",
       zipBytes({{"a.vgm", psgFrames(15)}, {"b.vgm", dacFrames(1000000, 15, true)}, {"c.vgm", psgFrames(15, 0, 3579545)},
                 {"d.vgm", ayFrames(1789772, 0, 15, true)}}),
       {}, 0, 0.25,
       "note: parts.zip: Song 2 of 4: b.vgm: Not played: YM2612 at 1,000,000 Hz (a clock this instrument does not "
       "play). Song 3 of 4: c.vgm: Not played: YM2151 (not emulated). Song 4 of 4: d.vgm: Not played: SN76489 (one "
       "PSG at a time: the AY8910 plays)\n"},
      // A name too long for the note gives way in its middle; what is left out is said.
      {"a zip whose song of a 440-byte name plays in part", "long.zip",
       zipBytes({{"a.vgm", psgFrames(15)}, {std::string(436, 'n') + ".vgm", dacFrames(1000000, 15, true)}}), {}, 0,
       0.25,
       "n.vgm: Not played: YM2612 at 1,000,000 Hz (a clock this instrument does not play)\n"},
      {"an SN76489 beside an AY", "psg-ay.vgm", ayFrames(1789772, 0, 15, true), {}, 0, 0.25,
       "Not played: SN76489 (one PSG at a time: the AY8910 plays)"},
      // The YM2149's clock pin halves its clock: at 4 MHz it runs at 2.
      {"a YM2149 of 4 MHz, its clock halved", "ym2149.vgm", ayFrames(4000000, 0x1010, 15, false), {}, 0, 0.25, ""},
      {"nothing but a stream into the SN76489", "psg-stream.vgm", psgStreamOnly(), {}, 1, 0.0,
       "Nothing to play: the file uses only SN76489 DAC stream, which this instrument does not emulate"},
      {"an RF5C164 alone, with writes of a YM2612 it does not clock", "rf5c164.vgm", rf5c164Only(), {}, 1, 0.0,
       "Nothing to play: the file uses only RF5C164, which this instrument does not emulate"},
      // Patch files open through the same door: a console FM patch is taken, a VRC7
      // voice (the NES's YM2413 derivative) is refused.
      {"a console FM patch", "console.dmp", std::string("\x0B\x02\x01", 3) + std::string(48, '\0'),
       {"--seconds", "0.1"}, 0, 0.1, ""},
      {"a VRC7 voice", "vrc7.dmp", std::string("\x0B\x06\x01", 3) + std::string(48, '\0'), {"--seconds", "0.1"},
       1, 0.0, "This DMP file holds a YM2413 (OPLL) instrument"},
  };
  for (const Case& c : cases) {
    const std::string out = dir_.file(std::string(c.name) + ".wav");
    std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER, "--rate", "48000", "--music",
                                          dir_.write(c.name, c.bytes), "--out", out};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.errors;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << c.what << ": " << result.errors;
    if (!*c.said) {
      EXPECT_EQ(result.errors, "") << c.what;
    }
    if (c.status != 0) continue;
    uint32_t rate = 0;
    // A music file's own length runs 10 ms more, for its last sound.
    const bool ownLength = std::find(c.extra.begin(), c.extra.end(), "--seconds") == c.extra.end();
    EXPECT_EQ(readLeftChannel(out, rate).size(), static_cast<size_t>(c.seconds * 48000) + (ownLength ? 480 : 0))
        << c.what;
  }
  const auto device = runTool({KORVIX_CADENZO_RENDER, "--music", "/dev/zero", "--out", dir_.file("zero.wav")});
  EXPECT_EQ(device.status, 1);
  EXPECT_NE(device.errors.find("This is not a regular file"), std::string::npos) << device.errors;
  // A path longer than the engine takes is refused without the engine's own reason.
  const auto tooLong = runTool({KORVIX_CADENZO_RENDER, "--music", "/" + std::string(600, 'm') + ".vgm", "--out",
                                dir_.file("long.wav")});
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_NE(tooLong.errors.find("the engine cannot play"), std::string::npos) << tooLong.errors;
  EXPECT_EQ(runTool({KORVIX_CADENZO_RENDER, "--demo", "--seconds", "2", "--out", dir_.file("d.wav")}).status, 2)
      << "--seconds is for music files";
}

namespace {

// A PSG VGM of a tone held `samples` at 44100 Hz; with loopSamples, the last that many
// samples form the loop.
std::string psgSamples(uint16_t samples, uint16_t loopSamples = 0) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(samples);
  builder.commands(testing_support::vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90}));
  const auto wait = [&](uint16_t ticks) {
    builder.commands(testing_support::vgmBytes({0x61, ticks & 0xFF, ticks >> 8}));
  };
  wait(static_cast<uint16_t>(samples - loopSamples));
  if (loopSamples) {
    builder.loopHere(loopSamples);
    wait(loopSamples);
  }
  return builder.commands(testing_support::vgmBytes({0x66})).bytes();
}

}  // namespace

// A song's own length is counted in frames of the output rate: the whole song, its loop
// once more, and less than a frame beyond, rounded up wherever its last sample ends
// between two frames; then 10 ms for its last sound to come out of the chain. Through
// seconds, 1767 samples came out a frame short.
TEST_F(Renderer, ASongsOwnLengthRendersItsEveryFrame) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  const struct Case {
    uint16_t samples, loopSamples;
    const char* rate;
    size_t frames;  // the song's, before the 10 ms
    size_t tail;
  } cases[] = {
      {1767, 0, "44100", 1767, 441},
      {1767, 0, "88200", 3534, 882},
      {826, 0, "44100", 826, 441},
      {1767, 0, "48000", 1924, 480},    // 1923.27 frames
      {1767, 0, "22050", 884, 221},     // 883.5, and 220.5
      {1767, 0, "8000", 321, 80},       // 320.54
      {1767, 0, "384000", 15387, 3840},  // 15386.12
      {1000, 767, "44100", 1767, 441},
      {1000, 767, "88200", 3534, 882},
      {1000, 767, "48000", 1924, 480},
      {44100, 0, "48000", 48000, 480},  // a whole second: no frame more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples, " + std::to_string(c.loopSamples) + " looping, at " +
                 c.rate + " Hz");
    const std::string out = dir_.file("frames.wav");
    const auto result = runTool({KORVIX_CADENZO_RENDER, "--rate", c.rate, "--music",
                                 dir_.write("frames.vgm", psgSamples(c.samples, c.loopSamples)), "--out", out});
    ASSERT_EQ(result.status, 0) << result.errors;
    uint32_t rate = 0;
    EXPECT_EQ(readLeftChannel(out, rate).size(), c.frames + c.tail);
  }
}

// A song's last sound is in the file: the DAC held at its top for a song's last 20
// samples, after 20 ms of silence, is heard for as many frames, at every rate.
TEST_F(Renderer, ASongsLastSoundIsRendered) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, 7670453).totalSamples(902);
  const std::string song = builder
                               .commands(testing_support::vgmBytes({0x61, 0x72, 0x03, 0x52, 0x2B, 0x80, 0x52, 0x2A,
                                                                    0xFF, 0x61, 20, 0, 0x66}))
                               .bytes();
  for (const char* rate : {"8000", "44100", "192000"}) {
    SCOPED_TRACE(rate);
    const std::string out = dir_.file("last.wav");
    const auto result =
        runTool({KORVIX_CADENZO_RENDER, "--rate", rate, "--music", dir_.write("last.vgm", song), "--out", out});
    ASSERT_EQ(result.status, 0) << result.errors;
    uint32_t got = 0;
    const std::vector<float> left = readLeftChannel(out, got);
    ASSERT_FALSE(left.empty());
    const float peak = *std::max_element(left.begin(), left.end());
    ASSERT_GT(peak, 0.2f);
    const auto heard = std::count_if(left.begin(), left.end(), [peak](float v) { return v > 0.5f * peak; });
    // To a frame or two at each edge, or the chain's rise time at the highest rates.
    EXPECT_NEAR(double(heard), 20.0 * std::stod(rate) / 44100.0, std::max(2.0, 0.00005 * std::stod(rate)));
  }
}

// A length asked for in seconds is the frame nearest it: 0.35 s at 44.1 kHz is 15435
// frames, though the product of the two comes a hair short of it.
TEST_F(Renderer, AskedSecondsRenderTheNearestFrame) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  const std::string music = dir_.write("long.vgm", psgSamples(44100, 0));
  const struct Case {
    const char* seconds;
    const char* rate;
    size_t frames;
  } cases[] = {{"0.35", "44100", 15435}, {"0.29", "48000", 13920}, {"0.0001", "44100", 4}, {"1", "8000", 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seconds) + " s at " + c.rate + " Hz");
    const std::string out = dir_.file("seconds.wav");
    const auto result =
        runTool({KORVIX_CADENZO_RENDER, "--rate", c.rate, "--seconds", c.seconds, "--music", music, "--out", out});
    ASSERT_EQ(result.status, 0) << result.errors;
    uint32_t rate = 0;
    EXPECT_EQ(readLeftChannel(out, rate).size(), c.frames);
  }
}

// An archive goes on past a member it cannot play, which it names once; so does a zip
// named as a song.
TEST_F(Renderer, AnArchiveGoesOnPastAMemberItCannotPlay) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  for (const char* file : {"pack.zip", "pack.vgz"}) {
    SCOPED_TRACE(file);
    const std::string out = dir_.file("pack.wav");
    const auto result = runTool(
        {KORVIX_CADENZO_RENDER, "--rate", "48000", "--seconds", "0.75", "--music",
         dir_.write(file, zipBytes({{"a.vgm", psgFrames(15)}, {"broken.vgm", std::string(300, 'x')},
                                    {"c.vgm", psgFrames(15)}})),
         "--out", out});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "note: " + std::string(file) +
                                 ": Song 2 of 3 is passed over: broken.vgm: This is not a VGM file: it does not "
                                 "begin with \"Vgm \"\n");
    uint32_t rate = 0;
    const std::vector<float> left = readLeftChannel(out, rate);
    const double tone = 3579545.0 / 32.0 / 254.0;  // the PSG's tone of both songs
    EXPECT_GT(componentLevel(left, rate, tone, 0.05, 0.2), 0.01) << "the first song";
    EXPECT_GT(componentLevel(left, rate, tone, 0.3, 0.45), 0.01) << "the third song, right after the first";
  }
}

// A member's name is the archive's text: an escape sequence in it (a terminal's title,
// a cleared screen) and a newline (a forged line) reach standard error escaped, in the
// note of a song passed over and in the reason of a refusal. The note of an archive of
// many songs passed over stays one line that says how many it does not name.
TEST_F(Renderer, NamesFromAnArchiveAreShownEscapedAndTheNoteFitsItsRoom) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  const std::string hostile = "x\x1b]0;owned\x07\x1b[2J\nnote: forged.vgm";
  const std::string shown = "x\\x1b]0;owned\\x07\\x1b[2J\\x0anote: forged.vgm";
  const std::string damaged = "Vgm but nothing more";
  const std::string why = ": The file is too short to be a VGM file\n";
  std::vector<testing_support::ArchiveMember> many = {{"a.vgm", psgFrames(15)}};
  for (int i = 1; i <= 300; ++i) {
    std::string name;
    for (int k = 0; k < 40; ++k) name += "\xE6\x9B\xB2";  // "曲"
    many.push_back({name + std::to_string(i) + ".vgm", damaged});
  }
  const struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    int status;
    std::string said;  // the whole of standard error; empty: checked below
  } cases[] = {
      {"a song passed over", "pack.zip",
       zipBytes({{"a.vgm", psgFrames(15)}, {hostile, damaged}}, {.utf8Names = true}), 0,
       "note: pack.zip: Song 2 of 2 is passed over: " + shown + why},
      {"a refusal", "pack.7z", sevenZipBytes({{hostile, damaged}}), 1, "Cannot play pack.7z: " + shown + why},
      {"300 long Japanese names passed over", "many.zip", zipBytes(many, {.utf8Names = true}), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = runTool({KORVIX_CADENZO_RENDER, "--rate", "8000", "--seconds", "0.1", "--music",
                                 dir_.write(c.file, c.bytes), "--out", dir_.file("pack.wav")});
    EXPECT_EQ(result.status, c.status) << result.errors;
    EXPECT_EQ(result.errors.find('\x1b'), std::string::npos) << result.errors;
    if (!c.said.empty()) {
      EXPECT_EQ(result.errors, c.said);
      continue;
    }
    // One line: the engine's media message, of at most 511 bytes, after the file's name.
    const std::string head = "note: many.zip: ";
    ASSERT_EQ(result.errors.rfind(head + "Song 2 of 301 is passed over: ", 0), 0u) << result.errors;
    ASSERT_TRUE(result.errors.ends_with(" more songs are passed over\n")) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    const std::string notice = result.errors.substr(head.size(), result.errors.size() - head.size() - 1);
    EXPECT_LE(notice.size(), 511u) << notice;
    EXPECT_EQ(zelvane::shownText(notice), notice) << "valid UTF-8";
  }
}

// Every path the user gives is printed as text: an escape sequence in it (a terminal's
// title, a cleared screen) and a newline (a forged line) are shown escaped, so each
// message stays one line. The files themselves are read and written by their real names.
TEST_F(Renderer, PathsTheUserGivesArePrintedEscapedOnALineEach) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  const std::string hostile = "x\x1b]0;title\x07\x1b[2J\nforged";
  const std::string shown = "x\\x1b]0;title\\x07\\x1b[2J\\x0aforged";
  const std::string in = dir_.path().string() + "/";
  const std::string out = dir_.file("out.wav");
  const std::string song = dir_.write("song.vgm", psgFrames(6));
  const struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string errors, output;
  } cases[] = {
      {"a music file that is no song", {"--music", dir_.write(hostile + ".vgm", std::string(300, 't')), "--out", out},
       1, "Cannot play " + shown + ".vgm: This is not a VGM file: it does not begin with \"Vgm \"\n", ""},
      {"a missing music file", {"--music", dir_.file(hostile + "-gone.vgm"), "--out", out}, 1,
       "Cannot play " + shown + "-gone.vgm: The file does not exist\n", ""},
      {"an output so named", {"--music", song, "--out", dir_.file(hostile + ".wav")}, 0, "", in + shown + ".wav\n"},
      {"an output in a folder so named that is missing", {"--music", song, "--out", dir_.file(hostile + "/a.wav")}, 1,
       "cannot write " + in + shown + "/a.wav: No such file or directory\n", ""},
      {"a missing script", {"--script", dir_.file(hostile + ".txt"), "--out", out}, 1,
       "cannot read " + in + shown + ".txt: The file does not exist\n", ""},
      {"a missing data folder", {"--demo", "--data", dir_.file(hostile), "--out", out}, 1,
       "cannot use the data folder " + in + shown + ": there is no such folder\n", ""},
      {"a missing engine", {"--demo", "--engine", dir_.file(hostile + ".so"), "--out", out}, 1,
       "cannot load the engine: " + in + shown + ".so: The file does not exist\n", ""},
      // In the loader's own words, which quote the path.
      {"an engine that is no library", {"--demo", "--engine", dir_.write(hostile + "-text.so", "text"), "--out", out},
       1, "cannot load the engine: " + in + shown + "-text.so: file too short\n", ""},
      {"a script that is none", {"--script", dir_.write(hostile + "-tune.txt", "play\n"), "--out", out}, 1,
       in + shown + "-tune.txt: line 1: unknown command\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER, "--rate", "8000"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, c.status) << result.errors;
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.output, c.output);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.file(hostile + ".wav"))) << "written by its real name";
  const auto unknown = runTool({KORVIX_CADENZO_RENDER, "--demo", "--out", out, dir_.file(hostile)});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.errors.rfind("unknown option " + in + shown + "\nusage: ", 0), 0u) << unknown.errors;
}

// A refusal that names an archive member too long for the engine's message of 511 bytes
// says its reason whole: the name is shortened, marked, wherever it is quoted.
TEST_F(Renderer, ARefusalNamingALongMemberSaysItsReasonWhole) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  std::string name;  // 602 bytes: a title escape, a cleared screen and "曲" in turn
  for (int i = 0; i < 46; ++i) name += "\x1b]0;t\x07\x1b[2J\xE6\x9B\xB2";
  name += ".vgm";
  const std::string song = psgFrames(6);
  const std::string pack = testing_support::zipWithDamagedMember(name, song);
  const auto result = runTool(
      {KORVIX_CADENZO_RENDER, "--music", dir_.write("pack.zip", pack), "--out", dir_.file("pack.wav")});
  EXPECT_EQ(result.status, 1);
  const std::string head = "Cannot play pack.zip: ";
  ASSERT_EQ(result.errors.rfind(head + "Damaged member \\x1b]0;t\\x07\\x1b[2J\xE6\x9B\xB2", 0), 0u) << result.errors;
  EXPECT_TRUE(result.errors.ends_with(".vgm: 0 of " + std::to_string(song.size()) + " bytes\n")) << result.errors;
  // Named once, so shortened once.
  EXPECT_EQ(result.errors.find(testing_support::kCutMark), result.errors.rfind(testing_support::kCutMark))
      << result.errors;
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  const std::string refusal = result.errors.substr(head.size(), result.errors.size() - head.size() - 1);
  EXPECT_LE(refusal.size(), 511u);
  EXPECT_EQ(zelvane::shownText(refusal), refusal) << "valid UTF-8";
  EXPECT_FALSE(testing_support::holdsABrokenEscape(refusal)) << refusal;
}

namespace {

std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

// The output is a regular file and none of the files the render reads: a WAV file is
// finished by seeking back to its header, and opening an input for writing would empty
// it (a library the render has loaded then brings it down). Files are told apart by
// identity, so another spelling, a symbolic link or a hard link gets no further.
TEST_F(Renderer, NeverWritesOverAFileItReads) {
  // Copies of the engine and of an instrument library beside it, found as a user's
  // would be: a fault then harms these and not the build's own.
  const std::filesystem::path lib = dir_.path() / "lib";
  std::filesystem::create_directory(lib);
  const std::string engine = (lib / "libcadenzo.so").string();
  const std::string beside = (lib / "libZelvaneMDEmu.so").string();
  const std::string named = dir_.file("named.so");
  std::filesystem::copy_file(KORVIX_CADENZO_ENGINE, engine);
  std::filesystem::copy_file(KORVIX_FAKE_INSTRUMENT, beside);
  std::filesystem::copy_file(KORVIX_FAKE_INSTRUMENT, named);
  const std::string engineLink = dir_.file("engine-link.wav");
  const std::string besideHardLink = dir_.file("instrument.wav");
  std::filesystem::create_symlink(engine, engineLink);
  std::filesystem::create_hard_link(beside, besideHardLink);
  const std::string data = dir_.file("data");
  std::filesystem::create_directory(data);
  const std::string bank = dir_.write("data/MDProfiles.bank", "bank");
  const std::string music = dir_.write("song.vgm", psgFrames(30));
  const std::string script = dir_.write("tune.txt", "note 69 100 0 0.5\n");
  const std::string fifo = dir_.file("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> inputs = {engine, beside, named, bank, music, script};
  std::vector<std::string> before;
  for (const std::string& input : inputs) before.push_back(contents(input));

  const struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* instrument;  // CADENZO_INSTRUMENT_LIBRARY, or null for none
    std::string said;
  } cases[] = {
      {"the engine", {"--demo", "--out", engine}, nullptr, "it is the engine library"},
      {"the engine through a symbolic link", {"--demo", "--out", engineLink}, nullptr, "it is the engine library"},
      {"the engine by another spelling", {"--demo", "--out", lib.string() + "/../lib/./libcadenzo.so"}, nullptr,
       "it is the engine library"},
      {"the instrument library beside the engine", {"--demo", "--out", beside}, nullptr,
       "it is the instrument library"},
      {"that library through a hard link", {"--demo", "--out", besideHardLink}, nullptr,
       "it is the instrument library"},
      {"the instrument library the variable names", {"--demo", "--out", named}, named.c_str(),
       "it is the instrument library"},
      {"a file the instrument reads from its data folder", {"--demo", "--data", data, "--out", bank}, nullptr,
       "it is a file of the data folder"},
      {"the music file itself", {"--music", music, "--out", music}, KORVIX_INSTRUMENT_LIBRARY,
       "it is the music file " + music + ", which this render reads"},
      {"the music file by another path", {"--music", music, "--out", dir_.path().string() + "/./song.vgm"},
       KORVIX_INSTRUMENT_LIBRARY, "it is the music file"},
      {"the script itself", {"--script", script, "--out", script}, nullptr, "it is the note script"},
      {"the null device", {"--demo", "--out", "/dev/null"}, nullptr,
       "cannot write /dev/null: the output must be a regular file"},
      {"a FIFO", {"--demo", "--out", fifo}, nullptr, "the output must be a regular file"},
  };
  for (const Case& c : cases) {
    testing_support::ScopedEnv instrument("CADENZO_INSTRUMENT_LIBRARY", c.instrument);
    std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER, "--engine", engine};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, 2) << c.what << ": " << result.errors;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << c.what << ": " << result.errors;
  }
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_TRUE(contents(inputs[i]) == before[i]) << inputs[i] << " changed";
  // The same layout renders when the output is a file of its own.
  const auto result = runTool({KORVIX_CADENZO_RENDER, "--engine", engine, "--demo", "--out", dir_.file("demo.wav")});
  EXPECT_EQ(result.status, 0) << result.errors;
}

// A number is taken only when it reads whole and lies in its range; anything else is
// refused, naming the option and what it takes, rather than taken as not given or as its
// leading digits.
TEST_F(Renderer, RefusesNumbersSayingWhatTheyTake) {
  const std::string music = dir_.write("song.vgm", psgFrames(30));
  const std::string seconds = "it takes a number of seconds from one frame (1/48000 s at 48000 Hz) to 3600";
  const std::string rate = "it takes a whole number of Hz from 8000 to 384000, the rates the engine plays at";
  const std::string block = "it takes a whole number of frames from 1 to 8192";
  const struct Case {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"--music", music, "--seconds", "abc"}, "--seconds abc: not a number; " + seconds},
      {{"--music", music, "--seconds", "0"}, "--seconds 0: out of range; " + seconds},
      {{"--music", music, "--seconds", "3601"}, "--seconds 3601: out of range; " + seconds},
      {{"--music", music, "--seconds", "2s"}, "--seconds 2s: not a number; " + seconds},
      // Under one frame at the rate, which the command line may give after the length.
      {{"--music", music, "--seconds", "1e-9"}, "--seconds 1e-9: out of range; " + seconds},
      {{"--music", music, "--seconds", "0.0001", "--rate", "8000"},
       "--seconds 0.0001: out of range; it takes a number of seconds from one frame (1/8000 s at 8000 Hz) to 3600"},
      {{"--demo", "--rate", "44100x"}, "--rate 44100x: not a number; " + rate},
      {{"--demo", "--rate", ""}, "--rate : not a number; " + rate},
      {{"--demo", "--rate", "7999"}, "--rate 7999: out of range; " + rate},
      {{"--demo", "--rate", "384001"}, "--rate 384001: out of range; " + rate},
      {{"--demo", "--rate", "44100.5"}, "--rate 44100.5: not a whole number; " + rate},
      {{"--demo", "--block", "12.5"}, "--block 12.5: not a whole number; " + block},
      {{"--demo", "--block", "99999"}, "--block 99999: out of range; " + block},
      {{"--demo", "--block", "0"}, "--block 0: out of range; " + block},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER, "--out", dir_.file("x.wav")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, 2) << c.said;
    EXPECT_EQ(result.errors.rfind(c.said + "\nusage: ", 0), 0u) << result.errors;
  }
}

// Each refusal says what is wrong, in one line before the usage when the command line is
// at fault; --help is no error.
TEST_F(Renderer, SaysWhatIsWrong) {
  const std::string out = dir_.file("x.wav");
  const std::string script = dir_.write("tune.txt", "note 69 100 0 0.5\n");
  const std::string notALibrary = dir_.write("text.so", std::string(200, 't'));
  const std::string fifo = dir_.file("engine.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string instrumentFifo = dir_.file("instrument.fifo");
  ASSERT_EQ(mkfifo(instrumentFifo.c_str(), 0600), 0);
  const std::string folder = dir_.path().string();
  const struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* instrument;  // null: the fixture's
    int status;
    std::string said;
    bool usage;
  } cases[] = {
      {"an unknown option", {"--demo", "--out", out, "--loud"}, nullptr, 2, "unknown option --loud", true},
      {"a word that is no option", {"--demo", "--out", out, "tune.txt"}, nullptr, 2, "unknown option tune.txt", true},
      {"a value missing", {"--demo", "--out"}, nullptr, 2, "--out needs a value", true},
      {"two sources", {"--demo", "--script", script, "--out", out}, nullptr, 2,
       "give only one of --script, --demo and --music", true},
      {"no source", {"--out", out}, nullptr, 2, "nothing to render: give --script FILE, --demo or --music FILE", true},
      {"no output", {"--demo"}, nullptr, 2, "no --out: name the WAV file to write with --out FILE.wav", true},
      {"--seconds without music", {"--demo", "--seconds", "2", "--out", out}, nullptr, 2,
       "--seconds is for --music only", true},
      {"an output in no folder", {"--demo", "--out", dir_.file("none/x.wav")}, nullptr, 1,
       "cannot write " + dir_.file("none/x.wav") + ": No such file or directory", false},
      {"a missing instrument library", {"--demo", "--out", out}, "/nonexistent/instrument.so", 1,
       "cannot load the instrument library: /nonexistent/instrument.so: cannot open shared object file: No such "
       "file or directory",
       false},
      {"an instrument library that is no library", {"--demo", "--out", out}, notALibrary.c_str(), 1,
       "cannot load the instrument library: " + notALibrary + ": ", false},
      {"a data folder that does not exist", {"--demo", "--data", dir_.file("none"), "--out", out}, nullptr, 1,
       "cannot use the data folder " + dir_.file("none") + ": there is no such folder\n", false},
      {"a data folder that is a file", {"--demo", "--data", script, "--out", out}, nullptr, 1,
       "cannot use the data folder " + script + ": it is a file, not a folder\n", false},
      {"a data folder that is a device", {"--demo", "--data", "/dev/null", "--out", out}, nullptr, 1,
       "cannot use the data folder /dev/null: it is not a folder\n", false},
      // The loader would wait for a writer for ever.
      {"an engine that is a FIFO", {"--demo", "--engine", fifo, "--out", out}, nullptr, 1,
       "cannot load the engine: " + fifo + ": This is not a regular file\n", false},
      {"an engine that is a folder", {"--demo", "--engine", dir_.path().string(), "--out", out}, nullptr, 1,
       "cannot load the engine: " + dir_.path().string() + ": This is not a regular file\n", false},
      // The engine and the renderer load the instrument library as they load the engine.
      {"an instrument library that is a FIFO", {"--demo", "--out", out}, instrumentFifo.c_str(), 1,
       "cannot load the instrument library: " + instrumentFifo + ": This is not a regular file\n", false},
      {"an instrument library that is a folder", {"--demo", "--out", out}, folder.c_str(), 1,
       "cannot load the instrument library: " + folder + ": This is not a regular file\n", false},
      // The loader looks for a name without a slash in the system's folders alone.
      {"an engine named without a slash", {"--demo", "--engine", "libcadenzo-none.so", "--out", out}, nullptr, 1,
       "cannot load the engine: libcadenzo-none.so: cannot open shared object file: No such file or directory; a "
       "name without a slash is looked for only in the system's library folders: name a file in the working folder "
       "./libcadenzo-none.so\n",
       false},
      {"a library without the engine's entry point", {"--demo", "--engine", KORVIX_FAKE_INSTRUMENT, "--out", out},
       nullptr, 1,
       std::string("cannot load the engine: ") + KORVIX_FAKE_INSTRUMENT +
           ": it has no entry point cadenzoOpcode, so it is no Cadenzo engine\n",
       false},
  };
  for (const Case& c : cases) {
    std::optional<testing_support::ScopedEnv> instrument;
    if (c.instrument) instrument.emplace("CADENZO_INSTRUMENT_LIBRARY", c.instrument);
    // A render that would wait for ever (on a FIFO) is ended, and fails its case.
    std::vector<std::string> arguments = {"timeout", "60", KORVIX_CADENZO_RENDER};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.errors;
    EXPECT_EQ(result.errors.rfind(c.said, 0), 0u) << c.what << ": " << result.errors;
    EXPECT_EQ(result.errors.find("\nusage: ") != std::string::npos, c.usage) << c.what << ": " << result.errors;
    EXPECT_EQ(result.output, "") << c.what;
  }
  // A system library named as the loader finds it: the refusal names the file it found.
  const auto system = runTool({KORVIX_CADENZO_RENDER, "--demo", "--engine", "libc.so.6", "--out", out});
  EXPECT_EQ(system.status, 1);
  EXPECT_EQ(system.errors.rfind("cannot load the engine: /", 0), 0u) << system.errors;
  EXPECT_NE(system.errors.find("/libc.so.6: it has no entry point cadenzoOpcode"), std::string::npos) << system.errors;
  const auto help = runTool({KORVIX_CADENZO_RENDER, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind(std::string("usage: ") + KORVIX_CADENZO_RENDER, 0), 0u) << help.output;
  EXPECT_NE(help.output.find("--script FILE"), std::string::npos) << help.output;
  // The default length, as the README gives it.
  EXPECT_NE(help.output.find("rounded up to a whole frame, then 10 ms of its last sound ringing out,"),
            std::string::npos)
      << help.output;
  EXPECT_EQ(help.errors, "");
}

// A render longer than a WAV file holds (4 GiB: 23:18 at 384 kHz) is refused before it
// starts, naming the longest that fits; nothing is written.
TEST_F(Renderer, RefusesARenderAWavFileCannotHold) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  const std::string hour = dir_.write("hour.vgm", psgFrames(60 * 60 * 60));
  const std::string threeHours = dir_.write("three-hours.vgm", psgFrames(60 * 60 * 60 * 3 + 60 * 60 * 12));
  const std::string late = dir_.write("late.txt", "note 69 100 3000 1\n");
  const struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {"an hour of music at 384 kHz", {"--rate", "384000", "--music", hour},
       "cannot render 1:00:00 at 384000 Hz: a WAV file holds at most 4 GiB, which is 23:18 at that rate; ask for at "
       "most --seconds 1398, or a lower --rate"},
      {"a second more than fits", {"--rate", "384000", "--music", hour, "--seconds", "1399"},
       "cannot render 23:19 at 384000 Hz: a WAV file holds at most 4 GiB, which is 23:18 at that rate"},
      // What fits is longer than --seconds takes: the advice keeps to what it takes.
      {"a song of 3:12:00 at 48 kHz", {"--rate", "48000", "--music", threeHours},
       "cannot render 3:12:00 at 48000 Hz: a WAV file holds at most 4 GiB, which is 3:06:24 at that rate; ask for at "
       "most --seconds 3600, or a lower --rate"},
      // The song's frames saturate at the most 64 bits count: nothing added wraps them round.
      {"a song of more frames than 64 bits count at 384 kHz",
       {"--rate", "384000", "--music", dir_.write("endless.vgmx", vgmxOfEndlessTicks(12000))},
       "a WAV file holds at most 4 GiB, which is 23:18 at that rate; ask for at most --seconds 1398"},
      {"a song of more frames than 64 bits count at 44.1 kHz",
       {"--rate", "44100", "--music", dir_.write("longer.vgmx", vgmxOfEndlessTicks(100000))},
       "a WAV file holds at most 4 GiB, which is 3:22:53 at that rate; ask for at most --seconds 3600"},
      {"a script of 50 minutes at 200 kHz", {"--rate", "200000", "--script", late},
       "cannot render 50:02 at 200000 Hz: a WAV file holds at most 4 GiB, which is 44:44 at that rate; choose a "
       "lower --rate"},
  };
  for (const Case& c : cases) {
    const std::string out = dir_.file("long.wav");
    std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER, "--out", out};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, 2) << c.what << ": " << result.errors;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << c.what << ": " << result.errors;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
  }
}

namespace {

// A render running in a child process, its standard error going to a file; the signals
// `ignored` are ignored in it from the start, as nohup or a shell's background job does.
class RunningRender {
 public:
  RunningRender(const std::vector<std::string>& arguments, const std::string& errorsPath,
                const std::vector<int>& ignored = {}) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ != 0) return;
    // The child: only calls that are safe between fork and exec.
    const int output = open("/dev/null", O_WRONLY);
    const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || errors < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0) _exit(127);
    for (const int number : ignored) ::signal(number, SIG_IGN);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ~RunningRender() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // Whether the file grew past `size` bytes while the render still ran; false after a
  // minute at most, or once the render has ended.
  bool grows(const std::string& path, uintmax_t size) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (pid_ > 0 && std::chrono::steady_clock::now() < giveUp) {
      std::error_code error;
      if (std::filesystem::file_size(path, error) > size && !error) return true;
      if (waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;  // its status is kept for wait()
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
  }
  int wait() {
    if (pid_ > 0) waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

uint32_t le32At(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

}  // namespace

// Interrupted, a render stops at the next block, finishes the header for the frames it
// wrote, says so, and ends by the signal. The render is the longest a WAV file holds at
// 384 kHz, which is still taken.
TEST_F(Renderer, AnInterruptedRenderFinishesItsFile) {
  const std::string script = dir_.write("long.txt", "note 69 100 1396 1\n");  // 1398 s with the tail
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(stop);
    const std::string out = dir_.file("interrupted" + std::to_string(stop) + ".wav");
    const std::string errors = dir_.file("errors" + std::to_string(stop) + ".txt");
    RunningRender render({KORVIX_CADENZO_RENDER, "--rate", "384000", "--script", script, "--out", out}, errors);
    ASSERT_TRUE(render.started());
    ASSERT_TRUE(render.grows(out, 44)) << "the render never began: " << contents(errors);
    render.signal(stop);
    const int status = render.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << status;
    const std::string said = contents(errors);
    EXPECT_EQ(said.rfind("interrupted: " + out + " holds the first ", 0), 0u) << said;
    EXPECT_NE(said.find(" of 23:18\n"), std::string::npos) << said;
    EXPECT_EQ(said.find('\r'), std::string::npos) << "no progress off a terminal";

    const std::string bytes = contents(out);
    ASSERT_GT(bytes.size(), 44u);
    const uint64_t frames = (bytes.size() - 44) / 8;
    EXPECT_EQ((bytes.size() - 44) % 8, 0u) << "whole frames only";
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32At(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(le32At(bytes, 40), bytes.size() - 44);
    uint32_t rate = 0;
    EXPECT_EQ(readLeftChannel(out, rate).size(), frames);
    if (testing_support::toolAvailable("soxi")) {
      const auto samples = runTool({"soxi", "-s", out});
      EXPECT_EQ(samples.status, 0) << samples.errors;
      EXPECT_EQ(samples.output, std::to_string(frames) + "\n") << samples.errors;
      EXPECT_EQ(runTool({"soxi", "-r", out}).output, "384000\n");
    }
  }
}

// By default a song plays whole, however long, as far as a WAV file holds it: a song of
// an hour and a second is not cut at the hour. Its render is interrupted once begun, and
// says how long it was to be.
TEST_F(Renderer, ASongLongerThanAnHourPlaysWhole) {
  const std::string song = dir_.write("long.vgm", psgFrames(60 * 60 * 60 + 60));
  const std::string out = dir_.file("long.wav");
  const std::string errors = dir_.file("errors.txt");
  RunningRender render({KORVIX_CADENZO_RENDER, "--rate", "48000", "--music", song, "--out", out}, errors);
  ASSERT_TRUE(render.started());
  ASSERT_TRUE(render.grows(out, 44)) << "the render never began: " << contents(errors);
  render.signal(SIGINT);
  const int status = render.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  const std::string said = contents(errors);
  EXPECT_EQ(said.rfind("interrupted: " + out + " holds the first ", 0), 0u) << said;
  EXPECT_NE(said.find(" of 1:00:01\n"), std::string::npos) << said;
}

// A signal ignored when the render started (under nohup, or SIGINT in a script's
// background job) stays ignored: the render goes on past it, and the signals that were
// not ignored still stop it.
TEST_F(Renderer, ASignalIgnoredAtStartStaysIgnored) {
  const std::string script = dir_.write("long.txt", "note 69 100 1396 1\n");
  const struct Case {
    int ignored, stop;
  } cases[] = {{SIGHUP, SIGTERM}, {SIGINT, SIGHUP}, {SIGTERM, SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ignored);
    const std::string out = dir_.file("ignored" + std::to_string(c.ignored) + ".wav");
    const std::string errors = dir_.file("errors" + std::to_string(c.ignored) + ".txt");
    RunningRender render({KORVIX_CADENZO_RENDER, "--rate", "384000", "--script", script, "--out", out}, errors,
                         {c.ignored});
    ASSERT_TRUE(render.started());
    ASSERT_TRUE(render.grows(out, 44)) << "the render never began: " << contents(errors);
    render.signal(c.ignored);
    // A render that took the signal would stop within a block and a write buffer.
    const uintmax_t atSignal = std::filesystem::file_size(out);
    EXPECT_TRUE(render.grows(out, atSignal + (1u << 20))) << "the ignored signal stopped it: " << contents(errors);
    render.signal(c.stop);
    const int status = render.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.stop) << status;
    EXPECT_EQ(contents(errors).rfind("interrupted: " + out + " holds the first ", 0), 0u) << contents(errors);
  }
}

namespace {

// Runs the renderer with `arguments`, writing to "out.wav" on a tmpfs of `diskBytes`
// mounted on `disk` in a private mount namespace, and filled by another file first when
// `full`; what is left of "out.wav" is copied to `kept` before the tmpfs goes. Null when
// the system allows no such namespace.
std::optional<testing_support::ToolResult> renderOnSmallDisk(const std::string& disk, const char* diskBytes,
                                                              bool full, const std::string& kept,
                                                              const std::vector<std::string>& arguments) {
  const std::string mount = std::string("mount -t tmpfs -o size=") + diskBytes + " korvix-disk \"$1\"";
  const std::vector<std::string> inNamespace = {"unshare", geteuid() == 0 ? "-m" : "-rm", "sh", "-c"};
  std::vector<std::string> probe = inNamespace;
  probe.insert(probe.end(), {mount, "sh", disk});
  if (runTool(probe).status != 0) return std::nullopt;
  std::vector<std::string> command = inNamespace;
  command.insert(command.end(),
                 {mount + " || exit 125; disk=$1 kept=$2 full=$3; shift 3; "
                          "if [ \"$full\" = full ]; then cat /dev/zero > \"$disk/filler\" 2>/dev/null; fi; "
                          "\"$@\"; status=$?; "
                          "if [ -e \"$disk/out.wav\" ]; then cp \"$disk/out.wav\" \"$kept\" || exit 126; fi; "
                          "exit $status",
                  "sh", disk, kept, full ? "full" : "room"});
  command.push_back(KORVIX_CADENZO_RENDER);
  command.insert(command.end(), arguments.begin(), arguments.end());
  command.insert(command.end(), {"--out", disk + "/out.wav"});
  return runTool(command);
}

// A render in a child process whose files may not grow past `limit` bytes, with SIGXFSZ
// at its default action, as a shell's "ulimit -f" leaves it: its wait status, and what
// it said on standard error, through a pipe, which the limit does not hold back.
struct LimitedRender {
  int status = -1;
  std::string errors;
};

LimitedRender renderWithFileSizeLimit(rlim_t limit, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {KORVIX_CADENZO_RENDER};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  LimitedRender render;
  int ends[2];
  if (pipe(ends) != 0) return render;
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: only calls that are safe between fork and exec.
    const int output = open("/dev/null", O_WRONLY);
    if (output < 0 || dup2(output, 1) < 0 || dup2(ends[1], 2) < 0) _exit(127);
    close(ends[0]);
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit fileSize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return render;
  }
  testing_support::readUntilEnd(ends[0], render.errors);
  waitpid(pid, &render.status, 0);
  return render;
}

// Whether the bytes are a 32-bit float stereo WAV file of the given rate whose header
// counts exactly the whole frames that follow it.
void expectWholeWavFile(const std::string& path, uint32_t expectedRate, uint64_t frames) {
  SCOPED_TRACE(path);
  const std::string bytes = contents(path);
  ASSERT_EQ(bytes.size(), 44 + 8 * frames);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(le32At(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(le32At(bytes, 40), bytes.size() - 44);
  uint32_t rate = 0;
  EXPECT_EQ(readLeftChannel(path, rate).size(), frames);
  EXPECT_EQ(rate, expectedRate);
  if (testing_support::toolAvailable("soxi")) {
    const auto samples = runTool({"soxi", "-s", path});
    EXPECT_EQ(samples.status, 0) << samples.errors;
    EXPECT_EQ(samples.output, std::to_string(frames) + "\n") << samples.errors;
  }
}

}  // namespace

// A render onto a disk that fills says so, ends with status 1, and leaves a file whose
// header counts only the whole frames on disk. The disk is a tmpfs of 600 KiB in a
// private mount namespace where the system allows one; else the same size is a file-size
// limit, past which writes fail as on a full disk.
TEST_F(Renderer, ADiskThatFillsLeavesAFileThatSaysWhatItHolds) {
  constexpr const char* kDiskBytes = "614400";
  const std::string script = dir_.write("long.txt", "note 69 100 0 1200\n");
  const std::string disk = dir_.file("disk");
  std::filesystem::create_directory(disk);
  const std::string kept = dir_.file("kept.wav");
  const std::vector<std::string> arguments = {"--script", script, "--rate", "8000"};
  std::string out = disk + "/out.wav";
  std::optional<testing_support::ToolResult> result = renderOnSmallDisk(disk, kDiskBytes, false, kept, arguments);
  RecordProperty("disk", result ? "tmpfs" : "file-size limit");
  if (!result) {
    // The renderer itself lets the write fail rather than be ended by SIGXFSZ.
    std::vector<std::string> limited = {"prlimit", std::string("--fsize=") + kDiskBytes, KORVIX_CADENZO_RENDER};
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    limited.insert(limited.end(), {"--out", kept});
    result = runTool(limited);
    out = kept;
  }
  EXPECT_EQ(result->status, 1) << result->errors;
  EXPECT_EQ(result->errors.rfind("cannot write " + out + ": ", 0), 0u) << result->errors;
  // 600 KiB less the header is 9.59 s of stereo float at 8000 Hz, and part of a frame.
  EXPECT_NE(result->errors.find("; it holds the first 0:09.59\n"), std::string::npos) << result->errors;

  const std::string bytes = contents(kept);
  // All that reached the disk but the part of a frame at its end.
  EXPECT_GT(bytes.size(), (600u << 10) - 8);
  EXPECT_LE(bytes.size(), 600u << 10);
  EXPECT_EQ((bytes.size() - 44) % 8, 0u) << "whole frames only";
  expectWholeWavFile(kept, 8000, (bytes.size() - 44) / 8);
}

// A disk too full for even the WAV header leaves no file that claims to be one: the
// render removes the file it made, and says so.
TEST_F(Renderer, ADiskWithNoRoomForTheHeaderLeavesNoWavFile) {
  const std::string disk = dir_.file("disk");
  std::filesystem::create_directory(disk);
  const std::string kept = dir_.file("kept.wav");
  const auto result = renderOnSmallDisk(disk, "65536", true, kept, {"--demo", "--rate", "8000"});
  if (!result) GTEST_SKIP() << "no private mount namespace for a small disk";
  const std::string out = disk + "/out.wav";
  EXPECT_EQ(result->status, 1) << result->errors;
  EXPECT_EQ(result->errors, "cannot write " + out + ": No space left on device; not even the WAV header could be "
                            "written, so " + out + " was removed\n");
  EXPECT_FALSE(std::filesystem::exists(kept)) << contents(kept).size() << " bytes left";
}

// A file-size limit (a shell's "ulimit -f") makes a write fail as a full disk does, with
// SIGXFSZ at its default action too: the render ends with status 1 and says what the file
// holds, however little (never "0:00" for a file with frames); with no room for the
// header the file is removed.
TEST_F(Renderer, AFileSizeLimitFailsTheWriteAsAFullDiskDoes) {
  const std::string tooLarge = ": File too large";
  const std::string removed = "; not even the WAV header could be written, so ";
  const struct Case {
    const char* what;
    rlim_t limit;
    const char* rate;
    std::string said;  // after "cannot write OUT"
    int64_t frames;    // of the file left; -1: no file
  } cases[] = {
      {"a quarter second and more", 102400, "44100", tooLarge + "; it holds the first 0:00.29\n", 12794},
      {"three frames", 44 + 3 * 8 + 5, "8000", tooLarge + "; it holds the first 3 frames\n", 3},
      {"the header alone", 44, "8000", tooLarge + "\n", 0},
      {"part of the header", 20, "8000", tooLarge + removed, -1},
      {"nothing", 0, "8000", tooLarge + removed, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir_.file("limited.wav");
    const LimitedRender render = renderWithFileSizeLimit(c.limit, {"--demo", "--rate", c.rate, "--out", out});
    ASSERT_TRUE(WIFEXITED(render.status)) << "ended by signal " << WTERMSIG(render.status) << ": " << render.errors;
    EXPECT_EQ(WEXITSTATUS(render.status), 1) << render.errors;
    EXPECT_EQ(render.errors.rfind("cannot write " + out + c.said, 0), 0u) << render.errors;
    if (c.frames < 0) {
      EXPECT_EQ(render.errors, "cannot write " + out + c.said + out + " was removed\n");
      EXPECT_FALSE(std::filesystem::exists(out)) << contents(out).size() << " bytes left";
    } else {
      expectWholeWavFile(out, static_cast<uint32_t>(std::stoul(c.rate)), static_cast<uint64_t>(c.frames));
    }
    std::filesystem::remove(out);
  }
}

// On a terminal the render shows how far it got on one line, and leaves the line empty
// for what follows.
TEST_F(Renderer, ShowsProgressOnATerminal) {
  const std::string script = dir_.write("tune.txt", "note 69 100 0 1\n");
  const std::string out = dir_.file("tune.wav");
  const std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER, "--script", script, "--out", out};
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string shown;
  testing_support::readUntilEnd(terminal, shown);  // ends when the render has closed the terminal
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("\rrendering 0:00 of 0:02 (0%)"), std::string::npos) << shown;
  // What the terminal's line holds once every carriage return has had its effect.
  std::string line;
  size_t column = 0;
  for (char c : shown.substr(0, shown.find('\n'))) {
    if (c == '\r') {
      column = 0;
      continue;
    }
    if (column < line.size()) line[column] = c;
    else line += c;
    ++column;
  }
  EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), out) << shown;
}

// Run from the build folder without the variable, the renderer plays the build's own
// instrument library: the engine has none beside it there.
TEST_F(Renderer, FindsTheBuildsInstrumentLibraryWithoutTheVariable) {
  testing_support::ScopedEnv unset("CADENZO_INSTRUMENT_LIBRARY", nullptr);
  const std::string out = dir_.file("demo.wav");
  const auto result = runTool({KORVIX_CADENZO_RENDER, "--demo", "--out", out});
  ASSERT_EQ(result.status, 0) << result.errors;
  uint32_t rate = 0;
  EXPECT_GT(readLeftChannel(out, rate).size(), 0u);
}

// A file that exists but may not be read is said to be so, not to be something else.
TEST_F(Renderer, SaysWhenAFileMayNotBeRead) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  // Root reads any file; without the capabilities that allow it, it reads as a user does.
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    if (!testing_support::toolAvailable("setpriv")) GTEST_SKIP() << "root reads any file, and setpriv is missing";
    prefix = {"setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  }
  const std::string music = dir_.write("locked.vgm", psgFrames(30));
  const std::string script = dir_.write("locked.txt", "note 69 100 0 0.5\n");
  const std::string data = dir_.file("locked");
  std::filesystem::create_directory(data);
  const struct Case {
    std::vector<std::string> arguments;
    std::string path, said;
  } cases[] = {
      {{"--music", music}, music, "The file cannot be read: permission denied"},
      {{"--script", script}, script, "The file cannot be read: permission denied"},
      {{"--demo", "--data", data}, data,
       "cannot use the data folder " + data + ": the folder cannot be read: permission denied"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(c.path.c_str(), 0), 0);
    std::vector<std::string> arguments = prefix;
    arguments.push_back(KORVIX_CADENZO_RENDER);
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.insert(arguments.end(), {"--out", dir_.file("locked.wav")});
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, 1) << c.path;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << c.path << ": " << result.errors;
  }
  ASSERT_EQ(chmod(data.c_str(), 0700), 0);  // so that the folder can be removed
}

// A data folder may lack the bank, but a bank the instrument cannot read is passed over
// for the default chip profile: the render goes on, and says so on a line.
TEST_F(Renderer, SaysWhenTheDataFoldersBankIsPassedOver) {
  using testing_support::chunk;
  using testing_support::group;
  const struct Case {
    const char* what;
    std::optional<std::string> bank;  // none: no bank file; "fifo": a FIFO
    const char* said;                 // after "note: FOLDER/MDProfiles.bank: "; null: nothing said
  } cases[] = {
      {"no bank", std::nullopt, nullptr},
      {"a bank of one profile", group("FORM", "BANK", group("FORM", "PROF", chunk("Name", std::string("x\0", 2)))),
       nullptr},
      {"an empty bank", std::string(), "The file is empty"},
      {"text", std::string("a bank of profiles\n"), "The file is not a chip-profile bank"},
      {"a bank without profiles", group("FORM", "BANK", ""), "The file is not a chip-profile bank"},
      {"a FIFO", std::string("fifo"), "This is not a regular file"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = dir_.file("data" + std::to_string(++number));
    std::filesystem::create_directory(data);
    const std::string bank = data + "/MDProfiles.bank";
    if (c.bank == "fifo") ASSERT_EQ(mkfifo(bank.c_str(), 0600), 0);
    else if (c.bank) dir_.write("data" + std::to_string(number) + "/MDProfiles.bank", *c.bank);
    const std::string out = dir_.file("bank.wav");
    const auto result = runTool({"timeout", "60", KORVIX_CADENZO_RENDER, "--demo", "--data", data, "--out", out});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, out + "\n");
    EXPECT_EQ(result.errors,
              c.said ? "note: " + bank + ": " + c.said + "; the default chip profile applies\n" : std::string());
  }
}

// A note script is read only from a regular file of a script's size: a device, a FIFO
// or a huge file is refused at once instead of blocking or filling memory.
TEST_F(Renderer, ScriptsComeOnlyFromRegularFilesOfAScriptsSize) {
  const std::string fifo = dir_.file("script.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir_.write("huge.txt", "");
  std::filesystem::resize_file(huge, std::size_t{2} << 20);
  const struct Case {
    const char* what;
    std::string path;
    const char* said;
  } cases[] = {
      {"device", "/dev/zero", "This is not a regular file"},
      {"FIFO", fifo, "This is not a regular file"},
      {"2 MB", huge, "The file is too large"},
      {"missing", dir_.file("none.txt"), "The file does not exist"},
  };
  for (const Case& c : cases) {
    const auto result = runTool({KORVIX_CADENZO_RENDER, "--script", c.path, "--out", dir_.file("s.wav")});
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << c.what << ": " << result.errors;
  }
}

}  // namespace
