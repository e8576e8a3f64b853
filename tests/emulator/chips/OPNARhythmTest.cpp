/*
 * Tests the YM2608 rhythm unit end to end: readWaveData pulling mono 16-bit samples out of RIFF
 * files, loadRhythmSampleFiles choosing a preferred or fallback file for each of the six voices,
 * the one-time shared load, each OPNARhythmVoice's level scaling and run-out, and the register
 * writes at 0x10, 0x11 and 0x18 to 0x1D that key, dump, level and pan the voices of an OPNX_Emu.
 * The helpers le32, chunk, riff, fmtChunk and wav build WAV bytes in memory, which TempDir writes
 * to disk for the reader. The register tests point each voice's sample at a vector the fixture
 * owns, so those vectors must outlive the chip.
 */
#include "chips/OPNARhythm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FmTestSupport.h"
#include "TempDir.h"
#include "ZVK/wave_writer.h"
#include "chips/OPNX_Emu.h"

namespace {

using testing_support::TempDir;

// Little-endian bytes, low first: 100 becomes 0x64, 0, 0, 0, since each char cast keeps only the
// low byte of its shift.
std::string le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// The size counts the payload only, and no pad byte is added, so a caller that wants an odd chunk
// padded must add the byte itself.
std::string chunk(const std::string& id, const std::string& payload) {
  return id + le32(static_cast<uint32_t>(payload.size())) + payload;
}

// Low byte first: -2 (0xFFFE) becomes 0xFE, 0xFF.
std::string samples16(const std::vector<int16_t>& v) {
  std::string s;
  for (int16_t x : v) {
    s += static_cast<char>(x & 0xFF);
    s += static_cast<char>((x >> 8) & 0xFF);
  }
  return s;
}

// The RIFF length counts "WAVE" plus the body but not the eight-byte "RIFF" header, hence 4 +
// body.size().
std::string riff(const std::string& body) { return "RIFF" + le32(static_cast<uint32_t>(4 + body.size())) + "WAVE" + body; }

// A "fmt " chunk that claims stereo 44.1 kHz: the reader ignores it.
std::string fmtChunk() {
  // PCM, 2 channels, 44100 Hz, 176400 bytes per second (44100 times a 4-byte frame), block align
  // 4, 16 bits.
  return chunk("fmt ", std::string("\x01\x00\x02\x00", 4) + le32(44100) + le32(176400) +
                           std::string("\x04\x00\x10\x00", 4));
}

std::string wav(const std::vector<int16_t>& v) { return riff(fmtChunk() + chunk("data", samples16(v))); }

// ---- readWaveData ----

TEST(WaveData, ReadsTheDataChunkAfterOtherChunks) {
  // The 10-byte LIST chunk sits between fmt and data, so the reader has to skip chunks by their
  // sizes to reach data.
  TempDir dir;
  const std::string body = fmtChunk() + chunk("LIST", std::string(10, 'x')) +
                           chunk("data", samples16({1, -2, 32767, -32768}));
  std::vector<int16_t> buffer;
  ASSERT_TRUE(readWaveData(buffer, dir.write("a.wav", riff(body)).c_str()));
  EXPECT_EQ(buffer, (std::vector<int16_t>{1, -2, 32767, -32768}));
}

// RIFF pads every odd-sized chunk with one byte that its size does not count.
TEST(WaveData, PadByteAfterAnOddChunkIsSkipped) {
  TempDir dir;
  // "abc" is three bytes, so the zero pad byte is written here by hand; the expected samples show
  // the reader steps over it.
  const std::string body = fmtChunk() + chunk("junk", "abc") + std::string(1, '\0') +
                           chunk("data", samples16({5, -6}));
  std::vector<int16_t> buffer;
  ASSERT_TRUE(readWaveData(buffer, dir.write("padded.wav", riff(body)).c_str()));
  EXPECT_EQ(buffer, (std::vector<int16_t>{5, -6}));

  // The same from our own writer, which pads the chunks it is given.
  const std::string written = dir.file("written.wav");
  {
    // The block ends the writer's lifetime before the file is read back.
    zelvane::WaveFileWriter writer(written.c_str());
    ASSERT_TRUE(writer.hasFile());
    uint32_t id;
    std::memcpy(&id, "note", 4);
    // A five-byte chunk, odd, so the writer's pad byte lies between it and the data chunk.
    ASSERT_TRUE(writer.writeChunk(id, 5, "odd!!"));
    ASSERT_TRUE(writer.beginData(18500, 1, 16, false));
    const std::string data = samples16({1000, -1000, 7});
    ASSERT_TRUE(writer.writeData(data.data(), data.size()));
    ASSERT_TRUE(writer.writeHeader());
  }
  ASSERT_TRUE(readWaveData(buffer, written.c_str()));
  EXPECT_EQ(buffer, (std::vector<int16_t>{1000, -1000, 7}));
}

TEST(WaveData, OddDataLengthLosesTheLastByte) {
  TempDir dir;
  // 1001 bytes give 500 whole samples; each reads 0x01, 0x01 as 0x0101 (257), and the last byte is
  // dropped.
  const std::string body = chunk("data", std::string(1001, '\x01'));
  std::vector<int16_t> buffer;
  ASSERT_TRUE(readWaveData(buffer, dir.write("odd.wav", riff(body)).c_str()));
  EXPECT_EQ(buffer.size(), 500u);
  EXPECT_EQ(buffer[499], 0x0101);
}

// Every case overwrites the same file name. Cases that must fail also check the buffer is left as
// it was, so the reader replaces it only on success.
TEST(WaveData, MalformedFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    size_t samples;
  };
  const std::string good = samples16({10, 20, 30, 40});
  // A data header that claims 0xFFFFFFFF bytes, followed by whatever the case appends.
  const std::string dataHeaderHuge = "data" + le32(0xFFFFFFFF);
  // "data size one past" declares 10 bytes but only 8 follow, so 4 samples; the odd-rest case has
  // 9 bytes, also 4. A RIFF length of 2 is shorter than "WAVE" itself, and a length of 4 covers
  // only "WAVE" and no chunk, so both fail.
  const Case cases[] = {
      {"empty", "", false, 0},
      {"truncated header", "RIFF" + le32(100) + "WA", false, 0},
      {"wrong magic", "RIFX" + le32(100) + "WAVE" + chunk("data", good), false, 0},
      {"not wave", "RIFF" + le32(100) + "AVI " + chunk("data", good), false, 0},
      {"no data chunk", riff(fmtChunk()), false, 0},
      {"truncated chunk header", riff(fmtChunk() + "dat"), false, 0},
      {"riff length below its own id", "RIFF" + le32(2) + "WAVE" + chunk("data", good), false, 0},
      {"chunk size past the end", riff(chunk("fmt ", "") .substr(0, 4) + le32(0x7FFFFFF0) + chunk("data", good)), false, 0},
      // The data size is cut to what the file holds: no huge buffer, the samples that are there.
      {"data size beyond the file", riff(fmtChunk() + dataHeaderHuge + good), true, 4},
      {"data size beyond the file, odd rest", riff(dataHeaderHuge + good + "x"), true, 4},
      {"data size one past", riff("data" + le32(10) + good), true, 4},
      {"empty data", riff(chunk("data", "")), true, 0},
      {"riff length shorter than the file", "RIFF" + le32(4) + "WAVE" + chunk("data", good), false, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Preset to {7, 7} so that any change made by a failed read shows.
    std::vector<int16_t> buffer = {7, 7};
    const bool ok = readWaveData(buffer, dir.write("case.wav", c.bytes).c_str());
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok)
      EXPECT_EQ(buffer.size(), c.samples) << c.name;
    else
      EXPECT_EQ(buffer, (std::vector<int16_t>{7, 7})) << c.name << ": a failure leaves the buffer";
  }
  std::vector<int16_t> buffer;
  EXPECT_FALSE(readWaveData(buffer, dir.file("missing.wav").c_str()));
  // dir.path() names a folder, not a file.
  EXPECT_FALSE(readWaveData(buffer, dir.path().c_str()));  // a folder
  const std::string fifo = dir.file("fifo.wav");
  // A named pipe with no writer: opening it for reading would block, so a reader that did not
  // refuse it would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(readWaveData(buffer, fifo.c_str()));  // refused at once, never waited on
  EXPECT_FALSE(readWaveData(buffer, nullptr));
}

// A file written by sox, a real WAV writer, reads back as the samples sox itself decodes.
TEST(WaveData, ReadsAFileWrittenBySox) {
  // command -v exits nonzero when sox is absent, and the test is then skipped rather than failed.
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
  TempDir dir;
  const std::string wavPath = dir.file("sine.wav");
  const std::string rawPath = dir.file("sine.raw");
  // 0.02 s at 18500 Hz is 370 samples, the count checked below; the second sox call decodes the
  // same file to raw little-endian 16-bit as the reference.
  const std::string make = "sox -n -r 18500 -b 16 -c 1 -e signed-integer '" + wavPath +
                           "' synth 0.02 sine 440 vol 0.5 && sox '" + wavPath +
                           "' -t raw -e signed-integer -b 16 -L '" + rawPath + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<int16_t> buffer;
  ASSERT_TRUE(readWaveData(buffer, wavPath.c_str()));
  std::vector<int16_t> expected(std::filesystem::file_size(rawPath) / 2);
  FILE* f = std::fopen(rawPath.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(expected.data(), 2, expected.size(), f), expected.size());
  std::fclose(f);
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(buffer.size(), 370u);
}

// ---- Loading the six voices ----

TEST(RhythmFiles, PreferredNameThenFallbackPerVoice) {
  TempDir dir;
  // Per voice, the zv_opna_ name is tried first and opna_ is the fallback.
  dir.write("zv_opna_kick.wav", wav({1, 1}));
  dir.write("opna_kick.wav", wav({9, 9, 9}));  // not read: the first name loaded
  dir.write("opna_snare.wav", wav({2, 2, 2}));
  // A preferred file that fails to parse falls back to opna_ride.wav, so voice 2 gets its one
  // sample.
  dir.write("zv_opna_ride.wav", "broken");
  dir.write("opna_ride.wav", wav({3}));
  dir.write("zv_opna_rim.wav", wav({6, 6, 6, 6}));
  std::vector<int16_t> buffers[kRhythmVoices];
  // Only the folder of this path is used; bank.bin itself is never written.
  loadRhythmSampleFiles(buffers, dir.file("bank.bin").c_str());
  EXPECT_EQ(buffers[0].size(), 2u);
  EXPECT_EQ(buffers[1].size(), 3u);
  EXPECT_EQ(buffers[2].size(), 1u);
  EXPECT_TRUE(buffers[3].empty());  // neither hi-hat file exists
  EXPECT_TRUE(buffers[4].empty());
  EXPECT_EQ(buffers[5].size(), 4u);
}

TEST(RhythmFiles, PathWithoutAFolderReadsTheWorkingFolder) {
  TempDir dir;
  dir.write("zv_opna_tom.wav", wav({5, 5, 5, 5, 5}));
  // The working folder belongs to the whole process, so it is restored before any expectation can
  // end the test.
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::vector<int16_t> buffers[kRhythmVoices];
  // A bare name with no slash, so the files are looked up relative to the working folder.
  loadRhythmSampleFiles(buffers, "bank.bin");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(buffers[4].size(), 5u);
}

// Run in a fresh process, as the load happens once per process with the first data path:
// the first mismatch found, or null.
const char* loadedOncePerProcessMismatch() {
  // Each folder holds a different kick. Chip b, initialised with the second path, must still see
  // the first path's three-sample kick.
  TempDir first, second;
  first.write("zv_opna_kick.wav", wav({100, 200, 300}));
  second.write("zv_opna_kick.wav", wav({1}));
  OPNX_Emu a(kModelYM2608), b(kModelYM2608), ym2612(kModelYM2612);
  if (a.init(64, first.file("bank.bin").c_str(), 0) != 1) return "first init";
  if (b.init(64, second.file("bank.bin").c_str(), 0) != 1) return "second init";
  // Its result is not checked; only that a YM2612 gets no rhythm samples.
  ym2612.init(64, first.file("bank.bin").c_str(), 0);
  for (int i = 0; i < kRhythmVoices; ++i) {
    if (!a.rhythm[i].sample) return "a voice without samples";
    // Pointer equality: both chips must share the same six vectors.
    if (a.rhythm[i].sample != b.rhythm[i].sample) return "buffers not shared";
    if (ym2612.rhythm[i].sample) return "a YM2612 with rhythm samples";
  }
  if (*a.rhythm[0].sample != std::vector<int16_t>{100, 200, 300}) return "not the first path's kick";
  if (!a.rhythm[1].sample->empty()) return "a snare without its file";
  // 0x02 keys the snare, whose file is missing; an empty buffer must not start playing.
  b.writeRegister(0x10, 0x02, 0);
  if (b.rhythm[1].playing != 0) return "an empty voice plays";
  return nullptr;
}

// _Exit skips destructors and atexit handlers; exit code 0 means no mismatch, 1 a mismatch named
// on stderr.
[[noreturn]] void exitWithMismatch(const char* mismatch) {
  if (mismatch) std::fprintf(stderr, "%s\n", mismatch);
  std::_Exit(mismatch ? 1 : 0);
}

// The samples are loaded once per process, and other tests of this program initialise a
// YM2608 with a data path too: the check runs in a process of its own (a death test in
// the threadsafe style runs this test alone in a new process), whatever ran before it.
TEST(RhythmFiles, LoadedOncePerProcessAndShared) {
  // The threadsafe style re-runs the test binary for this test alone, so the one-time load starts
  // with no earlier state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWithMismatch(loadedOncePerProcessMismatch()), testing::ExitedWithCode(0), "");
}

// ---- Voices and their registers ----

TEST(RhythmVoice, LevelsScaleBySixDecibelsPerEightSteps) {
  struct Case {
    int level, totalLevel;
    int16_t sample;
    int32_t output;
  };
  // The cases fit an attenuation a = (63 - totalLevel) + (31 - level): each 8 steps shift right by
  // one, and the rest r scales by (15 - r)/16. For 0/0, a = 94 = 11*8 + 6, giving 9/16 and a shift
  // of 11, so 32767 becomes 8.
  const Case cases[] = {
      {31, 63, 1000, 937},  // a = 0: 15/16
      {31, 55, 1000, 468},  // a = 8: half, then 15/16
      {31, 62, 1000, 875},  // a = 1: 14/16
      {0, 0, 1000, 0},      // a = 94: 9/16 after a shift of 11
      {0, 0, 32767, 8},
      {31, 63, -1000, -938},  // arithmetic shifts round down
  };
  for (const Case& c : cases) {
    // The trailing 0 is needed because a voice never plays its last sample.
    const std::vector<int16_t> buffer = {c.sample, 0};
    OPNARhythmVoice v;
    v.sample = &buffer;
    v.level = c.level;
    v.totalLevel = c.totalLevel;
    v.keyOn();
    EXPECT_EQ(v.step(), c.output) << c.level << "/" << c.totalLevel << " " << c.sample;
  }
}

// 100 and 200 at 15/16 give 93 and 187. Reaching the third sample ends the voice, and further
// steps stay 0.
TEST(RhythmVoice, PlaysEverySampleButTheLast) {
  const std::vector<int16_t> buffer = {100, 200, 300};
  OPNARhythmVoice v;
  v.sample = &buffer;
  v.level = 31;
  v.totalLevel = 63;
  v.keyOn();
  EXPECT_EQ(v.step(), 93);
  EXPECT_EQ(v.step(), 187);
  EXPECT_EQ(v.step(), 0);
  EXPECT_EQ(v.playing, 0);
  EXPECT_EQ(v.step(), 0);
}

class RhythmRegisters : public ::testing::Test {
 protected:
  // Pointers address the vector objects, so assigning contents afterwards is seen by the voices;
  // voices without data point at empty vectors.
  RhythmRegisters() {
    chip.reset();
    for (int i = 0; i < kRhythmVoices; ++i) chip.rhythm[i].sample = &buffers[i];
    buffers[0] = {10, 20, 30, 40};
    buffers[2] = {5, 5};
  }
  std::vector<int16_t> buffers[kRhythmVoices];
  OPNX_Emu chip{kModelYM2608};
};

TEST_F(RhythmRegisters, KeyDumpAndRestart) {
  chip.writeRegister(0x10, 0x01, 0);
  EXPECT_EQ(chip.rhythm[0].playing, 1);
  chip.rhythm[0].step();
  chip.rhythm[0].step();
  chip.writeRegister(0x10, 0x01, 0);  // restarts from the first sample
  // Keying again while playing moves the cursor back to the buffer's start.
  EXPECT_EQ(chip.rhythm[0].cursor, buffers[0].data());
  // The dump bit acts only on the voices whose bits are set: 0x81 stops the kick alone.
  chip.writeRegister(0x10, 0x80, 0);  // dump with no voice bits: nothing stops
  EXPECT_EQ(chip.rhythm[0].playing, 1);
  chip.writeRegister(0x10, 0x00, 0);
  EXPECT_EQ(chip.rhythm[0].playing, 1);
  chip.writeRegister(0x10, 0x81, 0);
  EXPECT_EQ(chip.rhythm[0].playing, 0);
  // 0x06 keys voices 1 and 2; voice 1's buffer is empty, so it stays off.
  chip.writeRegister(0x10, 0x06, 0);  // snare (empty) and top cymbal
  EXPECT_EQ(chip.rhythm[1].playing, 0);
  EXPECT_EQ(chip.rhythm[2].playing, 1);
}

TEST_F(RhythmRegisters, LevelsAndPan) {
  // 0xFF sets a total level of 63 on every voice. 0x9F sets voice 3 to level 31 (bits 4 to 0) and
  // pan 2 (bits 7 and 6).
  chip.writeRegister(0x11, 0xFF, 0);
  chip.writeRegister(0x1B, 0x9F, 0);
  for (const OPNARhythmVoice& v : chip.rhythm) EXPECT_EQ(v.totalLevel, 63);
  EXPECT_EQ(chip.rhythm[3].level, 31);
  EXPECT_EQ(chip.rhythm[3].pan, 2);
}

TEST_F(RhythmRegisters, MixStepsEveryThirdSampleAndHoldsBetween) {
  chip.writeRegister(0x11, 0x3F, 0);
  chip.writeRegister(0x18, 0xDF, 0);  // kick: both sides, full level
  chip.writeRegister(0x1A, 0x5F, 0);  // top cymbal: right only
  chip.writeRegister(0x10, 0x05, 0);
  // Voices advance every third output sample and hold between steps: 10, 20, 30 at 15/16 give 9,
  // 18, 28. The cymbal's {5, 5} plays only its first sample, 4, on the right only (0x5F).
  const fm_test::Stereo out = fm_test::renderChip(chip, 9);
  const int32_t kick[3] = {9, 18, 28};  // 15/16 of 10, 20, 30
  for (int i = 0; i < 9; ++i) {
    const int32_t k = kick[i / 3];
    const int32_t cymbal = i < 3 ? 4 : 0;  // its last sample is not played
    EXPECT_EQ(out.left[i], k) << i;
    EXPECT_EQ(out.right[i], k + cymbal) << i;
  }
}

TEST_F(RhythmRegisters, SilentBeforeItsLevelsAreWritten) {
  // Level and total level 0 give the full attenuation, and pan 0 sends nothing to either side, yet
  // the voice runs.
  chip.writeRegister(0x10, 0x01, 0);  // level, total level and pan still 0
  const fm_test::Stereo out = fm_test::renderChip(chip, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out.left[i] | out.right[i], 0);
  EXPECT_EQ(chip.rhythm[0].playing, 1);
}

// The mix pinned by a hash: voices keyed, restarted, dumped while they play and left to
// run out, at changing levels, total levels and pans, rendered in calls of several sizes
// (cut where the writes land), sound exactly as stored.
TEST_F(RhythmRegisters, ALongStreamSoundsAsStored) {
  for (int i = 0; i < kRhythmVoices; ++i) {
    // Voice i holds 150 + 900i samples, so runs last from 150 to 4650 samples, with values from
    // -30000 to 29999.
    buffers[i].resize(150 + 900 * size_t(i));
    for (size_t k = 0; k < buffers[i].size(); ++k)
      buffers[i][k] = static_cast<int16_t>(int(k * (2 * i + 3) * 1103 % 60000) - 30000);
  }
  struct Write {
    uint64_t at;
    uint32_t reg;
    uint32_t value;
  };
  std::vector<Write> writes;
  // Same multiplier and increment as the generator of the render test, with a seed of its own.
  uint64_t state = 0x72687974ull;
  auto next = [&state](uint32_t below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33) % below;
  };
  constexpr uint64_t kSamples = 120000;
  // Writes land 20 to 1519 samples apart.
  for (uint64_t at = 0; at < kSamples; at += 20 + next(1500)) {
    switch (next(4)) {
      case 0: writes.push_back({at, 0x10, next(64)}); break;          // key on
      case 1: writes.push_back({at, 0x10, 0x80 | next(64)}); break;   // dump
      // Masking with 0xDF clears bit 5 and keeps the pan bits 7 to 6 and the level bits 4 to 0.
      case 2: writes.push_back({at, 0x18 + next(6), next(256) & 0xDF}); break;  // pan, level
      default: writes.push_back({at, 0x11, next(64)}); break;         // total level
    }
  }
  // Block 1 renders sample by sample. Every size must give the same hash, so the held value and
  // the every-third-sample phase must survive cuts between calls.
  for (uint64_t block : {1u, 64u, 1000u, 4096u}) {
    OPNX_Emu voices{kModelYM2608};
    voices.reset();
    for (int i = 0; i < kRhythmVoices; ++i) voices.rhythm[i].sample = &buffers[i];
    std::vector<int32_t> left(block), right(block);
    int32_t* outputs[2] = {left.data(), right.data()};
    uint64_t hash = fm_test::kHashStart;
    size_t w = 0;
    for (uint64_t pos = 0; pos < kSamples;) {
      for (; w < writes.size() && writes[w].at <= pos; ++w) voices.writeRegister(writes[w].reg, writes[w].value, 0);
      uint64_t end = std::min(kSamples, pos + block);
      if (w < writes.size()) end = std::min(end, writes[w].at);
      // Both outputs are cleared before each call, so nothing from the previous call is left in
      // them.
      std::fill(left.begin(), left.end(), 0);
      std::fill(right.begin(), right.end(), 0);
      voices.render(outputs, end - pos);
      fm_test::hashPairs(hash, left.data(), right.data(), end - pos);
      pos = end;
    }
    EXPECT_EQ(hash, 0x85b43c7df06bafeeull) << "block " << block << std::hex << " hash 0x" << hash;
  }
}

// Six voices at (15 * 32000) >> 4 = 30000 sum to 180000, past 16 bits; wrapped, that is 180000 -
// 196608 = -16608, hence negative.
TEST_F(RhythmRegisters, HeldSumWrapsToSixteenBits) {
  for (int i = 0; i < kRhythmVoices; ++i) {
    buffers[i] = {32000, 32000, 0};
    // 0xDF puts each voice on both sides at full level.
    chip.writeRegister(0x18 + i, 0xDF, 0);
  }
  chip.writeRegister(0x11, 0x3F, 0);
  chip.writeRegister(0x10, 0x3F, 0);
  const fm_test::Stereo out = fm_test::renderChip(chip, 1);
  const int32_t voice = (15 * 32000) >> 4;
  EXPECT_EQ(out.left[0], static_cast<int16_t>(6 * voice));
  EXPECT_LT(out.left[0], 0);
}

}  // namespace
