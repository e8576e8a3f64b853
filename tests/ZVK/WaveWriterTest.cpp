#include "ZVK/wave_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "RunTool.h"
#include "TempDir.h"

using namespace zelvane;
using testing_support::runTool;
using testing_support::TempDir;

namespace {

using Bytes = std::string;

// Reads the whole file in binary mode into a string, so tests can index header fields by byte
// offset.
Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Copies four bytes at the offset into a host integer; the offset is not bounds-checked, so at + 4
// must lie within b.
uint32_t u32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t u16(const Bytes& b, size_t at) {
  uint16_t v = 0;
  memcpy(&v, b.data() + at, 2);
  return v;
}
std::string tag(const Bytes& b, size_t at) { return b.substr(at, 4); }

// Where a chunk with this id starts at the top level after "WAVE", or npos.
size_t findChunk(const Bytes& b, const std::string& id) {
  // Scanning starts at 12, just past "RIFF", the RIFF size and "WAVE".
  size_t at = 12;
  while (at + 8 <= b.size()) {
    if (tag(b, at) == id) return at;
    const uint32_t size = u32(b, at + 4);
    // Each step skips the 8-byte chunk header, the body, and one pad byte when the body size is
    // odd. For example, the 5-byte "test" chunk puts the next chunk at +8+5+1 = 14, which is why
    // the test expects "data" at test + 14.
    at += 8 + size + (size & 1);
  }
  return std::string::npos;
}

// One soxi answer ("-r", "-c", ...) for a file; skips the test when sox is not installed.
std::string soxi(const std::string& option, const std::string& path) {
  // A non-zero status fails the calling test and shows soxi's error text; the trailing newline and
  // spaces are trimmed so the answer compares equal to bare strings such as "44100".
  const auto result = runTool({"soxi", option, path});
  EXPECT_EQ(result.status, 0) << result.errors;
  std::string answer = result.output;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) answer.pop_back();
  return answer;
}

class WaveWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::toolAvailable("soxi")) GTEST_SKIP() << "soxi (sox) is not installed";
  }
  // Checks five soxi answers for one file; SCOPED_TRACE tags any failure with the path.
  void expectSoxReads(const std::string& path, const char* rate, const char* channels,
                      const char* samples, const char* bits, const char* encoding) {
    SCOPED_TRACE(path);
    EXPECT_EQ(soxi("-r", path), rate);
    EXPECT_EQ(soxi("-c", path), channels);
    EXPECT_EQ(soxi("-s", path), samples);
    EXPECT_EQ(soxi("-b", path), bits);
    EXPECT_EQ(soxi("-e", path), encoding);
  }
  // A fresh temporary directory for each test; file() gives a path inside it.
  TempDir dir_;
};

TEST_F(WaveWriter, FormatsAsSoxReadsThem) {
  // tag 3 marks float data and tag 1 integer data; blockAlign = channels × bits / 8 and byteRate =
  // rate × blockAlign. For example, 24-bit stereo at 96000 Hz gives 6 and 576000.
  const struct {
    const char* name;
    uint32_t rate;
    uint16_t channels, bits;
    bool isFloat;
    uint16_t tag, blockAlign;
    uint32_t byteRate;
    const char* encoding;
  } cases[] = {
      {"float.wav", 48000, 2, 32, true, 3, 8, 384000, "Floating Point PCM"},
      {"int32.wav", 48000, 2, 32, false, 1, 8, 384000, "Signed Integer PCM"},
      {"int16.wav", 44100, 1, 16, false, 1, 2, 88200, "Signed Integer PCM"},
      {"int24.wav", 96000, 2, 24, false, 1, 6, 576000, "Signed Integer PCM"},
      {"uint8.wav", 8000, 1, 8, false, 1, 1, 8000, "Unsigned Integer PCM"},
      {"double.wav", 44100, 1, 64, true, 3, 8, 352800, "Floating Point PCM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(c.name);
    constexpr uint32_t kFrames = 480;
    // 480 frames × blockAlign: 3840 bytes for the 32-bit stereo cases, 480 bytes for uint8.
    const uint32_t dataBytes = kFrames * c.blockAlign;
    {
      WaveFileWriter writer(path.c_str());
      ASSERT_TRUE(writer.hasFile());
      ASSERT_TRUE(writer.beginData(c.rate, c.channels, c.bits, c.isFloat));
      // The data goes in as two writes, half and then the remainder, so the data size in the
      // header must be the sum of both calls.
      const std::vector<uint8_t> silence(dataBytes / 2, 0);
      ASSERT_TRUE(writer.writeData(silence.data(), silence.size()));
      ASSERT_TRUE(writer.writeData(silence.data(), dataBytes - silence.size()));
      // The block ends here, so the writer is destroyed before the file is read back.
      ASSERT_TRUE(writer.writeHeader());
    }
    const Bytes b = readAll(path);
    // A canonical 44-byte header: 12 bytes of RIFF/WAVE, 24 of fmt, 8 of the data chunk header;
    // the RIFF size is the file length minus 8, so 36 + dataBytes.
    ASSERT_EQ(b.size(), 44u + dataBytes);
    EXPECT_EQ(tag(b, 0), "RIFF");
    EXPECT_EQ(u32(b, 4), 36u + dataBytes);
    EXPECT_EQ(tag(b, 8), "WAVE");
    EXPECT_EQ(tag(b, 12), "fmt ");
    // The fmt body stays at 16 bytes, with no extension, even for float and 24-bit data.
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), c.tag);
    EXPECT_EQ(u16(b, 22), c.channels);
    EXPECT_EQ(u32(b, 24), c.rate);
    EXPECT_EQ(u32(b, 28), c.byteRate);
    EXPECT_EQ(u16(b, 32), c.blockAlign);
    EXPECT_EQ(u16(b, 34), c.bits);
    EXPECT_EQ(tag(b, 36), "data");
    EXPECT_EQ(u32(b, 40), dataBytes);
    expectSoxReads(path, std::to_string(c.rate).c_str(), std::to_string(c.channels).c_str(),
                   std::to_string(kFrames).c_str(), std::to_string(c.bits).c_str(), c.encoding);
  }
}

TEST_F(WaveWriter, InterleavesStereoSamples) {
  const std::string path = dir_.file("stereo.wav");
  const int16_t left[3] = {1, 2, 3};
  const int16_t right[3] = {-1, -2, -3};
  {
    WaveFileWriter writer(std::string{path});
    writer.beginData(22050, 2, 16, false);
    // Takes separate left and right arrays plus a frame count; 3 frames of 16-bit stereo make 12
    // bytes.
    ASSERT_TRUE(writer.writeInterleavedStereo(left, right, 3));
  }  // the destructor writes the header
  const Bytes b = readAll(path);
  ASSERT_EQ(b.size(), 44u + 12u);
  const int16_t expected[6] = {1, -1, 2, -2, 3, -3};
  EXPECT_EQ(memcmp(b.data() + 44, expected, sizeof expected), 0);
  expectSoxReads(path, "22050", "2", "3", "16", "Signed Integer PCM");
}

TEST_F(WaveWriter, ExtraChunksSitBeforeTheDataAndSoxStillReadsTheFile) {
  const std::string path = dir_.file("chunks.wav");
  {
    WaveFileWriter writer(path.c_str());
    // The smpl body is 60 bytes: a 36-byte sampler header followed by one 24-byte loop record, the
    // same split that SamplerChunkFromRecords checks.
    ASSERT_TRUE(writer.writeSampler(60, 100, 200));
    ASSERT_TRUE(writer.set_string(WAVE_STRING_COPYRIGHT, "(c) us"));
    // Cue points are numbered from 1 in list order; the second entry's first value, 100, shows up
    // as both its position and its sample offset.
    ASSERT_TRUE(writer.writeCues({{0, 100, "intro"}, {100, 0, "ab"}}));
    const char odd[5] = {'a', 'b', 'c', 'd', 'e'};
    // An odd 5-byte body: the writer follows it with a zero pad byte.
    ASSERT_TRUE(writer.writeChunk(0x74736574 /* "test" */, 5, odd));
    writer.beginData(44100, 1, 16, false);
    const std::vector<int16_t> samples(1000, 100);
    ASSERT_TRUE(writer.writeData(samples.data(), samples.size() * 2));
    ASSERT_TRUE(writer.writeHeader());
  }
  const Bytes b = readAll(path);
  // Even with the extra chunks present, the RIFF size is still the file length minus 8.
  EXPECT_EQ(u32(b, 4), b.size() - 8);
  const size_t data = findChunk(b, "data");
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(u32(b, data + 4), 2000u);
  // The data chunk is the last one in the file, and its body runs to the end.
  EXPECT_EQ(data + 8 + 2000, b.size());

  const size_t smpl = findChunk(b, "smpl");
  ASSERT_NE(smpl, std::string::npos);
  EXPECT_EQ(u32(b, smpl + 4), 60u);
  EXPECT_EQ(u32(b, smpl + 8 + 12), 60u);   // unity note
  EXPECT_EQ(u32(b, smpl + 8 + 28), 1u);    // one loop
  EXPECT_EQ(u32(b, smpl + 8 + 44), 100u);  // loop start
  EXPECT_EQ(u32(b, smpl + 8 + 48), 200u);  // loop end

  const size_t cue = findChunk(b, "cue ");
  ASSERT_NE(cue, std::string::npos);
  // The cue body is a 4-byte count followed by 24 bytes for each cue point.
  EXPECT_EQ(u32(b, cue + 4), 4u + 2 * 24);
  EXPECT_EQ(u32(b, cue + 8), 2u);
  // The second cue point starts at cue + 12 + 24; within it, the id is at +0, the position at +4,
  // the chunk id at +8 and the sample offset at +20.
  EXPECT_EQ(u32(b, cue + 12 + 24 + 0), 2u);    // second id
  EXPECT_EQ(u32(b, cue + 12 + 24 + 4), 100u);  // its position
  EXPECT_EQ(tag(b, cue + 12 + 24 + 8), "data");
  EXPECT_EQ(u32(b, cue + 12 + 24 + 20), 100u);  // its sample offset

  const size_t test = findChunk(b, "test");
  ASSERT_NE(test, std::string::npos);
  EXPECT_EQ(u32(b, test + 4), 5u);  // the pad byte is not counted
  EXPECT_EQ(b.substr(test + 8, 6), std::string("abcde\0", 6));
  EXPECT_EQ(tag(b, test + 14), "data");

  expectSoxReads(path, "44100", "1", "1000", "16", "Signed Integer PCM");
}

TEST_F(WaveWriter, CopyrightTextEndsWithItsZero) {
  // bodySize is strlen + 1 for the terminating zero. An odd body gets one pad byte, and listSize =
  // 4 ("INFO") + 8 + body + pad. So "abcd" gives 5 + 1 pad → 18, "abcde" gives 6 → 18, and ""
  // gives 1 + 1 pad → 14.
  const struct {
    const char* text;
    uint32_t bodySize, listSize;
    size_t zeros;
  } cases[] = {{"abcd", 5, 18, 2}, {"abcde", 6, 18, 1}, {"", 1, 14, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir_.file("icop.wav");
    {
      WaveFileWriter writer(path.c_str());
      ASSERT_TRUE(writer.set_string(WAVE_STRING_COPYRIGHT, c.text));
      EXPECT_FALSE(writer.set_string(static_cast<WAVE_STRING>(1), c.text));
    }
    const Bytes b = readAll(path);
    // Offset 36 is where the first extra chunk goes, right after the RIFF, WAVE and fmt
    // placeholder.
    EXPECT_EQ(tag(b, 36), "LIST");
    EXPECT_EQ(u32(b, 40), c.listSize);
    EXPECT_EQ(tag(b, 44), "INFO");
    EXPECT_EQ(tag(b, 48), "ICOP");
    EXPECT_EQ(u32(b, 52), c.bodySize);
    const size_t length = strlen(c.text);
    EXPECT_EQ(b.substr(56, length), c.text);
    EXPECT_EQ(b.substr(56 + length, c.zeros), std::string(c.zeros, '\0'));
    EXPECT_EQ(tag(b, 56 + length + c.zeros), "data");
    // No data was ever begun, yet destruction leaves a file that soxi reads as zero samples.
    EXPECT_EQ(soxi("-s", path), "0");
  }
}

TEST_F(WaveWriter, CueLabelsAlwaysEndWithTheirZero) {
  const std::string path = dir_.file("cues.wav");
  {
    WaveFileWriter writer(path.c_str());
    ASSERT_TRUE(writer.writeCues({{10, 5, "ab"}, {20, 0, "abc"}}));
  }
  const Bytes b = readAll(path);
  const size_t list = findChunk(b, "LIST");
  ASSERT_NE(list, std::string::npos);
  EXPECT_EQ(tag(b, list + 8), "adtl");
  // The LIST size counts everything after its 8-byte header; the data chunk must start exactly
  // where that count ends.
  const size_t listEnd = list + 8 + u32(b, list + 4);
  EXPECT_EQ(tag(b, listEnd), "data");

  size_t at = list + 12;
  // One ltxt record comes first for each cue, 28 bytes apiece (an 8-byte header plus a 20-byte
  // body). Its length field carries the cue's second value (5, then 0), its purpose is "rgn ", and
  // its last 8 bytes are zero.
  for (uint32_t id = 1; id <= 2; ++id, at += 28) {
    EXPECT_EQ(tag(b, at), "ltxt");
    EXPECT_EQ(u32(b, at + 4), 20u);
    EXPECT_EQ(u32(b, at + 8), id);
    EXPECT_EQ(u32(b, at + 12), id == 1 ? 5u : 0u);
    EXPECT_EQ(tag(b, at + 16), "rgn ");
    EXPECT_EQ(b.substr(at + 20, 8), std::string(8, '\0'));
  }
  // "ab": size 4 + 3, the zero, one pad byte; "abc": size 4 + 4, the zero, no pad.
  EXPECT_EQ(tag(b, at), "labl");
  EXPECT_EQ(u32(b, at + 4), 7u);
  EXPECT_EQ(u32(b, at + 8), 1u);
  EXPECT_EQ(b.substr(at + 12, 4), std::string("ab\0\0", 4));
  at += 16;
  EXPECT_EQ(tag(b, at), "labl");
  EXPECT_EQ(u32(b, at + 4), 8u);
  EXPECT_EQ(u32(b, at + 8), 2u);
  EXPECT_EQ(b.substr(at + 12, 4), std::string("abc\0", 4));
  // The labels fill the LIST exactly, with nothing after the second one.
  EXPECT_EQ(at + 16, listEnd);
  EXPECT_EQ(soxi("-s", path), "0");
}

// Even an empty cue list produces a "cue " chunk with a count of 0 and an "adtl" LIST whose size,
// 4, covers only its type tag.
TEST_F(WaveWriter, EmptyCueList) {
  const std::string path = dir_.file("nocues.wav");
  {
    WaveFileWriter writer(path.c_str());
    ASSERT_TRUE(writer.writeCues({}));
  }
  const Bytes b = readAll(path);
  EXPECT_EQ(tag(b, 36), "cue ");
  EXPECT_EQ(u32(b, 40), 4u);
  EXPECT_EQ(u32(b, 44), 0u);
  EXPECT_EQ(tag(b, 48), "LIST");
  EXPECT_EQ(u32(b, 52), 4u);
  EXPECT_EQ(tag(b, 56), "adtl");
  EXPECT_EQ(tag(b, 60), "data");
}

TEST_F(WaveWriter, ChunksAreRefusedOnceDataHasStarted) {
  const std::string path = dir_.file("late.wav");
  WaveFileWriter writer(path.c_str());
  writer.beginData(48000, 2, 32, true);
  // fflush(nullptr) flushes every output stream, so readAll sees the writer's buffered bytes;
  // comparing before and after shows the refused calls added nothing.
  fflush(nullptr);
  const Bytes before = readAll(path);
  const char body[4] = {1, 2, 3, 4};
  // Zeroed records: here the refusal comes from the call order, not from the content.
  const WaveSamplerHeader header{};
  const WaveSampleLoop loop{};
  EXPECT_FALSE(writer.writeChunk(0x74736574, 4, body));
  EXPECT_FALSE(writer.writeSampler(&header, &loop));
  EXPECT_FALSE(writer.writeSampler(60, 0, 1));
  EXPECT_FALSE(writer.set_string(WAVE_STRING_COPYRIGHT, "x"));
  EXPECT_FALSE(writer.writeCues({{0, 0, "x"}}));
  fflush(nullptr);
  EXPECT_EQ(readAll(path), before);
}

TEST_F(WaveWriter, SamplerChunkFromRecords) {
  const std::string path = dir_.file("smpl.wav");
  WaveSamplerHeader header{};
  header.manufacturer = 7;
  header.sampleLoops = 1;
  WaveSampleLoop loop{};
  loop.type = 1;
  loop.end = 99;
  {
    WaveFileWriter writer(path.c_str());
    // A null header or a null loop is refused before anything is written.
    EXPECT_FALSE(writer.writeSampler(nullptr, &loop));
    EXPECT_FALSE(writer.writeSampler(&header, nullptr));
    ASSERT_TRUE(writer.writeSampler(&header, &loop));
  }
  const Bytes b = readAll(path);
  EXPECT_EQ(tag(b, 36), "smpl");
  EXPECT_EQ(u32(b, 40), 60u);
  // The 36-byte header and the 24-byte loop are compared to the structs' in-memory bytes, so the
  // records go into the file exactly as laid out in memory.
  EXPECT_EQ(memcmp(b.data() + 44, &header, 36), 0);
  EXPECT_EQ(memcmp(b.data() + 80, &loop, 24), 0);
  EXPECT_EQ(tag(b, 104), "data");
}

// Without beginData, the destructor still writes a 44-byte header, with the defaults 44100 Hz,
// mono, 16-bit integer and a data size of 0.
TEST_F(WaveWriter, WriterWithoutDataStillLeavesAValidFile) {
  const std::string path = dir_.file("empty.wav");
  { WaveFileWriter writer(path.c_str()); }
  const Bytes b = readAll(path);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(u32(b, 4), 36u);
  EXPECT_EQ(u32(b, 40), 0u);
  expectSoxReads(path, "44100", "1", "0", "16", "Signed Integer PCM");
}

TEST_F(WaveWriter, HeaderIsWrittenOnceAndNothingAfterIt) {
  const std::string path = dir_.file("once.wav");
  {
    WaveFileWriter writer(path.c_str());
    writer.beginData(8000, 1, 16, false);
    const int16_t samples[4] = {1, 2, 3, 4};
    ASSERT_TRUE(writer.writeData(samples, sizeof samples));
    ASSERT_TRUE(writer.writeHeader());
    EXPECT_FALSE(writer.writeData(samples, sizeof samples));  // would overwrite the header
    EXPECT_FALSE(writer.writeInterleavedStereo(samples, samples, 1));
  }
  const Bytes b = readAll(path);
  // Only the first 8 bytes of data remain: 44 + 8 = 52, and the data writes after writeHeader are
  // refused.
  EXPECT_EQ(b.size(), 52u);
  EXPECT_EQ(u32(b, 40), 8u);
  expectSoxReads(path, "8000", "1", "4", "16", "Signed Integer PCM");
}

// A writer built on a caller's FILE* finishes the header at destruction but leaves the stream
// open.
TEST_F(WaveWriter, CallersStreamIsNotClosed) {
  const std::string path = dir_.file("stream.wav");
  FILE* stream = fopen(path.c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  {
    WaveFileWriter writer(stream);
    writer.beginData(8000, 1, 8, false);
    const uint8_t samples[3] = {128, 129, 130};
    ASSERT_TRUE(writer.writeData(samples, 3));
  }
  EXPECT_EQ(fseek(stream, 0, SEEK_END), 0);  // still open
  // 44 header bytes + 3 one-byte samples = 47.
  EXPECT_EQ(ftell(stream), 47);
  fclose(stream);
  expectSoxReads(path, "8000", "1", "3", "8", "Unsigned Integer PCM");
}

TEST_F(WaveWriter, FailuresAreReported) {
  // No file: nothing works, nothing crashes.
  WaveFileWriter none(dir_.file("missing/x.wav").c_str());
  EXPECT_FALSE(none.hasFile());
  const char byte = 0;
  EXPECT_FALSE(none.writeChunk(0x74736574, 1, &byte));
  EXPECT_FALSE(none.set_string(WAVE_STRING_COPYRIGHT, "x"));
  EXPECT_FALSE(none.beginData(8000, 1, 8, false));
  EXPECT_FALSE(none.writeData(&byte, 1));
  EXPECT_FALSE(none.writeHeader());
  // A null path and an empty path both leave the writer without a file.
  EXPECT_FALSE(WaveFileWriter(static_cast<const char*>(nullptr)).hasFile());
  EXPECT_FALSE(WaveFileWriter(std::string()).hasFile());

  // Data written before beginData would land among the chunks.
  WaveFileWriter early(dir_.file("early.wav").c_str());
  EXPECT_FALSE(early.writeData(&byte, 1));

  // A stream that cannot seek: the header cannot be patched.
  int ends[2];
  // A pipe cannot seek or report its position, so beginData cannot record where the data starts.
  ASSERT_EQ(pipe(ends), 0);
  FILE* pipeStream = fdopen(ends[1], "wb");
  {
    WaveFileWriter writer(pipeStream);
    EXPECT_FALSE(writer.beginData(8000, 1, 8, false));  // its place cannot be told
    EXPECT_FALSE(writer.writeHeader());
  }
  fclose(pipeStream);
  // Both pipe ends are closed: the write end through its FILE*, the read end directly.
  close(ends[0]);

  // A full device: the data write falls short.
  FILE* full = fopen("/dev/full", "wb");
  if (full) {
    // Unbuffered, so the failure appears in writeData itself rather than at a later flush.
    setvbuf(full, nullptr, _IONBF, 0);
    WaveFileWriter writer(full);
    writer.beginData(8000, 1, 8, false);
    const uint8_t samples[64] = {};
    EXPECT_FALSE(writer.writeData(samples, sizeof samples));
    // After a failed data write, writeHeader reports failure too.
    EXPECT_FALSE(writer.writeHeader());
    fclose(full);
  }
}

// Formats the writer cannot describe, a second data chunk and data after the header are
// refused and leave the file as it was.
TEST(WaveWriterData, BeginDataRefusesWhatItCannotWrite) {
  TempDir dir;
  const std::string path = dir.file("refused.wav");
  WaveFileWriter writer(path.c_str());
  ASSERT_TRUE(writer.hasFile());
  // Each refused format is tried together with a stereo write and a data write. None of them may
  // touch the file, since a refused beginData leaves no data chunk open.
  const struct {
    uint16_t channels, bits;
    bool isFloat;
  } refused[] = {
      {2, 16392, false},  // a depth this large once made the stereo writer loop forever
      {1, 4, false},     {1, 12, false}, {1, 0, false},  {1, 16, true},
      {1, 24, true},     {1, 8, true},   {0, 16, false}, {65535, 32, false},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::to_string(r.channels) + " x " + std::to_string(r.bits) +
                 (r.isFloat ? " float" : ""));
    EXPECT_FALSE(writer.beginData(8000, r.channels, r.bits, r.isFloat));
    const int16_t sample = 1;
    EXPECT_FALSE(writer.writeInterleavedStereo(&sample, &sample, 1));
    EXPECT_FALSE(writer.writeData(&sample, 2));
  }
  fflush(nullptr);
  // 36 bytes: RIFF, WAVE and the fmt placeholder, with no data chunk header yet.
  EXPECT_EQ(readAll(path).size(), 36u);  // the placeholder alone

  ASSERT_TRUE(writer.beginData(8000, 2, 16, false));
  const int16_t left[2] = {1, 2}, right[2] = {-1, -2};
  ASSERT_TRUE(writer.writeInterleavedStereo(left, right, 2));
  // A second data chunk is refused whether or not its format matches the first.
  EXPECT_FALSE(writer.beginData(8000, 2, 16, false));  // a second data chunk
  EXPECT_FALSE(writer.beginData(44100, 1, 8, false));
  ASSERT_TRUE(writer.writeHeader());
  EXPECT_FALSE(writer.beginData(8000, 2, 16, false));  // after the header
  fflush(nullptr);
  const Bytes b = readAll(path);
  // 44 + 2 frames × 4 bytes = 52, and the RIFF size is 52 − 8 = 44.
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(u32(b, 4), 44u);
  EXPECT_EQ(u16(b, 22), 2u);
  EXPECT_EQ(u32(b, 24), 8000u);
  EXPECT_EQ(u32(b, 40), 8u);  // the data size, never the placeholder 0xFFFFFFFF
}

// Runs `write` in a child process whose files may not grow past `limit` bytes, as on a
// disk that fills there; the child's exit status.
int withFileSizeLimit(rlim_t limit, const std::function<int()>& write) {
  // The child ignores SIGXFSZ, sets both the soft and hard RLIMIT_FSIZE, and runs write. It ends
  // with _exit, returning write's result, or 126 if setrlimit fails.
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the child
    const rlimit fileSize{limit, limit};
    _exit(setrlimit(RLIMIT_FSIZE, &fileSize) == 0 ? write() : 126);
  }
  int status = 0;
  // Returns -1 when the fork or wait fails or the child ends by a signal.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A write that falls short counts bytes the stream took but never wrote: the header is
// finished for the whole frames on disk, the file ends there, and the failure is told.
TEST_F(WaveWriter, AFullDiskLeavesTheFramesThatAreThere) {
  // 44 + 958 bytes fit: 239 frames of 16-bit stereo and half of one more.
  constexpr rlim_t kLimit = 1002;
  // 1002 − 44 = 958 bytes of data room, which holds 239 four-byte frames (956 bytes) plus 2 bytes
  // of a 240th. The first case writes 4000 bytes in one call; the second writes 1000.
  const struct Case {
    const char* what;
    uint64_t frames;  // written in one call
  } cases[] = {
      {"the data write falls short", 1000},
      {"the writes are taken, and the flush of the header falls short", 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.file("full.wav");
    const int status = withFileSizeLimit(kLimit, [&] {
      WaveFileWriter writer(path.c_str());
      const std::vector<int16_t> left(c.frames, 1000), right(c.frames, -1000);
      if (!writer.beginData(8000, 2, 16, false)) return 10;
      writer.writeInterleavedStereo(left.data(), right.data(), c.frames);
      // Each distinct return code names the check that failed, so a non-zero status in the parent
      // shows which one it was.
      if (writer.writeHeader()) return 11;  // data was lost: that is no success
      if (errno != EFBIG) return 12;        // the reason is the failed write's
      if (!writer.headerInFile()) return 14;
      // The data size is cut back to whole frames: 239 × 4 = 956.
      return writer.dataBytes() == 239 * 4 ? 0 : 13;
    });
    EXPECT_EQ(status, 0);
    const Bytes b = readAll(path);
    // The file is 1000 bytes, below the 1002-byte limit: the 2 bytes of the partial frame are not
    // left behind.
    EXPECT_EQ(b.size(), 44u + 239 * 4);
    EXPECT_EQ(tag(b, 0), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(u32(b, 40), b.size() - 44);
    EXPECT_EQ(u16(b, 22), 2u);
    EXPECT_EQ(soxi("-s", path), "239");
  }
}

// A disk that fills before the header's bytes are all on it: the file cannot be made a WAV
// file, and is not grown to look like one; the writer says so, and why.
TEST_F(WaveWriter, NoRoomForTheHeaderIsToldAndTheFileIsNotGrown) {
  // Each limit is below the 44 header bytes, so no complete header can reach the file.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{20}, rlim_t{43}}) {
    SCOPED_TRACE(limit);
    const std::string path = dir_.file("short.wav");
    const int status = withFileSizeLimit(limit, [&] {
      WaveFileWriter writer(path.c_str());
      const std::vector<int16_t> left(2000, 1000), right(2000, -1000);
      if (!writer.beginData(8000, 2, 16, false)) return 10;
      writer.writeInterleavedStereo(left.data(), right.data(), left.size());
      if (writer.writeHeader()) return 11;
      if (errno != EFBIG) return 12;
      return writer.headerInFile() ? 13 : 0;
    });
    EXPECT_EQ(status, 0);
    // The file stays exactly as long as the limit allowed, neither grown nor extended by the
    // writer.
    EXPECT_EQ(readAll(path).size(), limit);
  }
}

TEST_F(WaveWriter, DataBeyondFourGibibytesIsRefused) {
  const std::string path = dir_.file("big.wav");
  WaveFileWriter writer(path.c_str());
  ASSERT_TRUE(writer.beginData(48000, 2, 32, true));
  // The RIFF size (file length - 8) must fit in 32 bits: 44 + N - 8 <= 0xFFFFFFFF.
  const uint64_t tooMuch = 0xFFFFFFFFull - 36 + 1;
  const char byte = 0;
  EXPECT_FALSE(writer.writeData(&byte, tooMuch));  // refused before reading a byte
  EXPECT_FALSE(writer.writeData(&byte, 1ull << 40));
  // 2^31 stereo frames of 32-bit float make 2^34 bytes.
  EXPECT_FALSE(writer.writeInterleavedStereo(&byte, &byte, 1ull << 31));
  EXPECT_TRUE(writer.writeData(&byte, 1));
  EXPECT_TRUE(writer.writeHeader());
  // 44 + 1 byte: the odd data length is left without a pad byte.
  EXPECT_EQ(readAll(path).size(), 45u);
}

}  // namespace
