// The command-line renderer, run as a user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "RunTool.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "LhaBytes.h"
#include "VGMBytes.h"
#include "ZeroCrossings.h"

using testing_support::runTool;

namespace {

// The left channel of a 32-bit float stereo WAV file, and its rate.
std::vector<float> readLeftChannel(const std::string& path, uint32_t& rate) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<float> left;
  if (bytes.size() < 12) return left;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    const std::string id = bytes.substr(at, 4);
    if (id == "fmt ") std::memcpy(&rate, bytes.data() + at + 12, 4);
    if (id == "data") {
      for (size_t i = at + 8; i + 8 <= at + 8 + size && i + 8 <= bytes.size(); i += 8) {
        float sample;
        std::memcpy(&sample, bytes.data() + i, 4);
        left.push_back(sample);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return left;
}

// Amplitude of the component at `frequency` between the times `from` and `to` (seconds).
double componentLevel(const std::vector<float>& samples, double rate, double frequency, double from, double to) {
  const auto first = static_cast<size_t>(from * rate), end = std::min(samples.size(), static_cast<size_t>(to * rate));
  if (end <= first) return 0.0;
  std::complex<double> sum;
  for (size_t i = first; i < end; ++i)
    sum += static_cast<double>(samples[i]) * std::polar(1.0, -2.0 * M_PI * frequency * static_cast<double>(i) / rate);
  return 2.0 * std::abs(sum) / static_cast<double>(end - first);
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

// A music file plays for its own length unless --seconds says otherwise: once through,
// and one more pass of its loop. What the engine refuses, or leaves silent, is said.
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
      {"a YM file as published, packed with LHA", "tune.ym",
       testing_support::lhaBytes({{"tune.ym", ym6Tone(20, 10)}}), {}, 0, 0.6, ""},
      {"two SN76489s", "dual.vgm", dualPSG(), {}, 0, 0.5, "Not played: second SN76489 (not emulated)"},
      {"an RF5C164 alone, with writes of a YM2612 it does not clock", "rf5c164.vgm", rf5c164Only(), {}, 1, 0.0,
       "Nothing to play: the file uses only RF5C164, which this instrument does not emulate"},
  };
  for (const Case& c : cases) {
    const std::string out = dir_.file(std::string(c.name) + ".wav");
    std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER, "--rate", "48000", "--music",
                                          dir_.write(c.name, c.bytes), "--out", out};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.errors;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << c.what << ": " << result.errors;
    if (c.status != 0) continue;
    uint32_t rate = 0;
    EXPECT_EQ(readLeftChannel(out, rate).size(), static_cast<size_t>(c.seconds * 48000)) << c.what;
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

// The output is a regular file that is not an input: a WAV file is finished by seeking
// back to its header, and writing over the input would lose it.
TEST_F(Renderer, RefusesOutputsItCannotOrMustNotWrite) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  const std::string song = psgFrames(30);
  const std::string music = dir_.write("song.vgm", song);
  const std::string script = dir_.write("tune.txt", "note 69 100 0 0.5\n");
  const std::string fifo = dir_.file("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* said;
  } cases[] = {
      {"the music file itself", {"--music", music, "--out", music}, "it is the input"},
      {"the music file by another path", {"--music", music, "--out", dir_.path().string() + "/./song.vgm"},
       "it is the input"},
      {"the script itself", {"--script", script, "--out", script}, "it is the input"},
      {"the null device", {"--demo", "--out", "/dev/null"}, "cannot write /dev/null: the output must be a regular file"},
      {"a FIFO", {"--music", music, "--out", fifo}, "the output must be a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, 2) << c.what << ": " << result.errors;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << c.what << ": " << result.errors;
  }
  auto contents = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  EXPECT_TRUE(contents(music) == song) << "the music file was written over";
  EXPECT_TRUE(contents(script) == "note 69 100 0 0.5\n") << "the script was written over";
}

// A number is taken only when it reads whole and lies in its range; anything else is
// refused, naming the option, rather than taken as not given or as its leading digits.
TEST_F(Renderer, RefusesNumbersThatDoNotReadWhole) {
  const std::string music = dir_.write("song.vgm", psgFrames(30));
  const struct Case {
    std::vector<std::string> arguments;
    const char* said;
  } cases[] = {
      {{"--music", music, "--seconds", "abc"}, "--seconds abc: not a number it takes"},
      {{"--music", music, "--seconds", "0"}, "--seconds 0: not a number it takes"},
      {{"--music", music, "--seconds", "2s"}, "--seconds 2s: not a number it takes"},
      {{"--demo", "--rate", "44100x"}, "--rate 44100x: not a number it takes"},
      {{"--demo", "--rate", ""}, "--rate : not a number it takes"},
      {{"--demo", "--block", "12.5"}, "--block 12.5: not a number it takes"},
      {{"--demo", "--block", "99999"}, "--block 99999: not a number it takes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {KORVIX_CADENZO_RENDER, "--out", dir_.file("x.wav")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, 2) << c.said;
    EXPECT_NE(result.errors.find(c.said), std::string::npos) << result.errors;
  }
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
  ASSERT_EQ(chmod(music.c_str(), 0), 0);
  ASSERT_EQ(chmod(script.c_str(), 0), 0);
  for (const std::string option : {"--music", "--script"}) {
    std::vector<std::string> arguments = prefix;
    arguments.insert(arguments.end(), {KORVIX_CADENZO_RENDER, option, option == "--music" ? music : script, "--out",
                                       dir_.file("locked.wav")});
    const auto result = runTool(arguments);
    EXPECT_EQ(result.status, 1) << option;
    EXPECT_NE(result.errors.find("The file cannot be read: permission denied"), std::string::npos)
        << option << ": " << result.errors;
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
