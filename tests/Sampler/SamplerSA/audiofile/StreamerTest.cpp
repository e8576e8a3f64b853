/*
 * Exercises the Streamer singleton, which writes 32-bit float WAV files from appended samples.
 * Each test makes a write file in a temporary directory, appends samples in real time or offline,
 * and closes the file either queued or at once. It then ends the streamer and reads the bytes back
 * to check the 44-byte header and the samples. ramp gives samples equal to their index, so any
 * reordering or loss shows. The fixture captures the log, and its TearDown ends any streamer a
 * test left running.
 */
#include "Streamer.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "RunTool.h"
#include "TempDir.h"

namespace {

using zelvane::AudioFileException;
using zelvane::IORequest;
using zelvane::StreamedAudioFileWrite;
using zelvane::Streamer;

// A path that cannot be opened yields an empty string, which the size assertions then catch.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies four bytes in host order; WAV fields are little-endian, so these checks read them
// correctly on a little-endian host.
uint32_t u32At(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Expects at least the 44 header bytes; everything after them is read as floats, and a trailing
// partial float is dropped.
std::vector<float> samplesOf(const std::string& bytes) {
  std::vector<float> samples((bytes.size() - 44) / 4);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 4);
  return samples;
}

// Samples first, first + 1, ...: every sample tells its place (exact below 2^24).
std::vector<float> ramp(size_t count, size_t first = 0) {
  std::vector<float> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(first + i);
  return samples;
}

class StreamerTest : public testing::Test {
 protected:
  void TearDown() override { endStreamer(); }
  // Tests call this before reading files back so that queued writes and closes are finished; die
  // reports 1 through finished once the streamer has stopped.
  void endStreamer() {
    if (Streamer* streamer = Streamer::peekInstance()) {
      int32_t finished = 0;
      streamer->die(&finished);
      Streamer::releaseInstance();
      EXPECT_EQ(finished, 1);
    }
  }
  static Streamer* streamer() { return Streamer::getInstance(); }
  StreamedAudioFileWrite* create(const std::string& name, int rate = 1000) {
    // The arguments are path, format 0, 0, rate, 32 bits and 2 channels, matching the order used
    // in the refused-formats test.
    return streamer()->createWriteFile(dir.file(name), 0, 0, rate, 32, 2);
  }
  // Appends `total` samples in calls of `step`.
  static void appendAll(StreamedAudioFileWrite* file, const std::vector<float>& samples, size_t step,
                        bool offline) {
    // The last call takes the remainder; for example, 10500 samples in steps of 250 make exactly
    // 42 calls.
    for (size_t at = 0; at < samples.size(); at += step)
      file->append(samples.data() + at, std::min(step, samples.size() - at), offline);
  }

  testing_support::LogCapture log;
  testing_support::TempDir dir;
};

TEST_F(StreamerTest, FinishedFileHasTheFloatHeaderAndEverySampleInOrder) {
  struct Case {
    const char* name;
    bool offline;
    bool closeNow;
  };
  const Case cases[] = {{"queued.wav", false, false}, {"now.wav", false, true}, {"offline.wav", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1000 Hz stereo: a request holds 4000 samples; 10500 samples span three requests.
    StreamedAudioFileWrite* file = create(c.name);
    // 4000 = 1000 Hz × 2 channels × 2 seconds, the same ratio as 192000 at 48000 Hz.
    EXPECT_EQ(file->getRequestCapacity(), 4000u);
    const std::vector<float> samples = ramp(10500);
    appendAll(file, samples, 250, c.offline);
    streamer()->closeFile(file, c.closeNow);
    endStreamer();
    const std::string bytes = readAll(dir.file(c.name));
    // 44 header bytes plus 4 bytes per float sample: 44 + 42000 = 42044.
    ASSERT_EQ(bytes.size(), 44 + 4 * samples.size());
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    EXPECT_EQ(u32At(bytes, 4), 36 + 4 * samples.size());
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(bytes, 16), 16u);
    EXPECT_EQ(u32At(bytes, 20), 3u | (2u << 16));  // IEEE float, two channels
    EXPECT_EQ(u32At(bytes, 24), 1000u);
    // Byte rate = 1000 frames/s × 2 channels × 4 bytes = 8000.
    EXPECT_EQ(u32At(bytes, 28), 8000u);
    // Low half is the block align (2 channels × 4 bytes = 8); high half is bits per sample.
    EXPECT_EQ(u32At(bytes, 32), 8u | (32u << 16));
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32At(bytes, 40), 4 * samples.size());
    EXPECT_EQ(samplesOf(bytes), samples);
  }
}

TEST_F(StreamerTest, SoxReadsTheRecordingBack) {
  StreamedAudioFileWrite* file = create("sox.wav", 48000);
  EXPECT_EQ(file->getRequestCapacity(), 192000u);  // 768000 bytes
  const std::vector<float> samples = ramp(2 * 48000 * 3);
  appendAll(file, samples, 1024, false);
  streamer()->closeFile(file, false);
  endStreamer();
  for (const auto& [option, expected] : std::vector<std::pair<std::string, std::string>>{
           {"-r", "48000"}, {"-c", "2"}, {"-s", "144000"}, {"-b", "32"}, {"-e", "Floating Point PCM"}}) {
    const testing_support::ToolResult result = testing_support::runTool({"soxi", option, dir.file("sox.wav")});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, expected + "\n") << option;
  }
}

TEST_F(StreamerTest, WhileRecordingTheHeaderIsAPlaceholder) {
  StreamedAudioFileWrite* file = create("open.wav");
  // More than the stream buffers, so that the start of the file is on disk.
  const std::vector<float> samples = ramp(4000);
  // 4000 samples fill one whole request, and the offline append puts it on disk while the file is
  // still open.
  file->append(samples.data(), samples.size(), true);
  const std::string bytes = readAll(dir.file("open.wav"));
  ASSERT_GE(bytes.size(), 44u);
  // Until the file is closed, the header is 0xFF, 35 zero bytes and an all-ones data size, not
  // "RIFF".
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
  EXPECT_EQ(bytes.substr(1, 35), std::string(35, '\0'));
  EXPECT_EQ(u32At(bytes, 40), 0xFFFFFFFFu);
  streamer()->closeFile(file, true);
  EXPECT_EQ(readAll(dir.file("open.wav")).substr(0, 4), "RIFF");
}

TEST_F(StreamerTest, RefusedFormatsAndPathsThrowTheirText) {
  struct Case {
    std::string path;
    int format, bits;
    std::string message;
  };
  const std::string missing = dir.file("no/such/folder/take.wav");
  // Format 1 and 16 bits are refused before any file is created; the two bad paths carry the
  // system's error text.
  const Case cases[] = {
      {dir.file("a.wav"), 1, 32, "Only supporting 32bit FLOAT WAVES thanks!"},
      {dir.file("b.wav"), 0, 16, "Only supporting 32bit FLOAT WAVES thanks!"},
      {missing, 0, 32, "Can not open file for writing : " + missing + " (No such file or directory)"},
      {dir.path().string(), 0, 32, "Can not open file for writing : " + dir.path().string() + " (Is a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      delete streamer()->createWriteFile(c.path, c.format, 0, 44100, c.bits, 2);
      ADD_FAILURE() << "no exception";
    } catch (const AudioFileException& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  // The refused formats must leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.wav")));
  const std::vector<std::string> entries = log.entries();
  // The open failure is also logged at error level, with the "E:" prefix.
  EXPECT_NE(std::find(entries.begin(), entries.end(),
                      "E:Can not open file for writing : " + missing + " (No such file or directory)"),
            entries.end());
}

// Samples still queued when the recording turns offline are written before the offline ones.
TEST_F(StreamerTest, SwitchToOfflineKeepsTheOrder) {
  StreamedAudioFileWrite* file = create("switch.wav");
  const std::vector<float> samples = ramp(20000);
  // The first 9000 samples are queued in real time; the rest go offline, and the file must still
  // hold 0..19999 in order.
  appendAll(file, std::vector<float>(samples.begin(), samples.begin() + 9000), 500, false);
  appendAll(file, std::vector<float>(samples.begin() + 9000, samples.end()), 500, true);
  streamer()->closeFile(file, true);
  EXPECT_EQ(samplesOf(readAll(dir.file("switch.wav"))), samples);
}

// The streamer thread closing a file must not wait for the lock it already holds.
TEST_F(StreamerTest, QueuedCloseOfManyFilesFinishesEveryFile) {
  std::vector<StreamedAudioFileWrite*> files;
  for (int i = 0; i < 5; ++i) files.push_back(create("many" + std::to_string(i) + ".wav"));
  // Each round gives every file one full request with values continuing from 4000 × round, so each
  // file ends as ramp(12000).
  for (int round = 0; round < 3; ++round)
    for (StreamedAudioFileWrite* file : files) appendAll(file, ramp(4000, 4000 * round), 4000, false);
  for (StreamedAudioFileWrite* file : files) streamer()->closeFile(file, false);
  endStreamer();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(samplesOf(readAll(dir.file("many" + std::to_string(i) + ".wav"))), ramp(12000));
}

// Real time, appending never waits for the disk and never allocates: while the streamer
// is held up, the file's ready requests take eight seconds of audio, and what follows is
// lost and counted. Offline, nothing is lost however long the disk takes.
TEST_F(StreamerTest, ABusyDiskLosesCountedSamplesInRealTimeOnly) {
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "real time");
    IORequest::emptyPools();
    const std::string name = offline ? "patient.wav" : "busy.wav";
    StreamedAudioFileWrite* file = create(name);  // 4000 samples a request
    // The number of samples the file's ready requests can hold; 6000 more are appended, so in real
    // time exactly those 6000 are lost.
    const uint64_t ready = 4000 * (zelvane::AudioFile::kQueuedSeconds / zelvane::AudioFile::kRequestSeconds + 1);
    const std::vector<float> samples = ramp(ready + 6000);
    std::atomic<bool> appended{false};
    // The streamer writes under the file's mutex: holding it holds the streamer up.
    ASSERT_TRUE(file->getMutex().lock());
    // In real time, appending finishes while the streamer is blocked. Offline, appending may wait
    // on the disk, so that thread is joined only after the unlock.
    std::thread processing([&] {
      appendAll(file, samples, 250, offline);
      appended = true;
    });
    if (!offline) {
      processing.join();
      EXPECT_EQ(file->lostSamples(), 6000u);
    }
    file->getMutex().unlock();
    if (offline) processing.join();
    EXPECT_TRUE(appended);
    // Read before closing, since the file object is handed to closeFile.
    const uint64_t lost = file->lostSamples();
    streamer()->closeFile(file, false);
    endStreamer();
    const std::vector<float> written = samplesOf(readAll(dir.file(name)));
    EXPECT_EQ(written.size() + lost, samples.size());
    EXPECT_EQ(written, std::vector<float>(samples.begin(), samples.begin() + static_cast<long>(written.size())))
        << "whole requests in order, the lost ones at the end";
    if (offline) {
      EXPECT_EQ(lost, 0u);
    }
  }
}

TEST_F(StreamerTest, EmptyRecordingIsAValidFile) {
  StreamedAudioFileWrite* file = create("empty.wav");
  streamer()->closeFile(file, false);
  endStreamer();
  const std::string bytes = readAll(dir.file("empty.wav"));
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(u32At(bytes, 4), 36u);
  EXPECT_EQ(u32At(bytes, 40), 0u);
}

TEST_F(StreamerTest, PoolKeepsAtMostTwentyOneRequests) {
  IORequest::emptyPools();
  StreamedAudioFileWrite* file = create("pool.wav");
  // Emptied again after create, so the pool count below reflects only this test's releases.
  IORequest::emptyPools();
  std::vector<IORequest*> taken;
  for (int i = 0; i < 22; ++i) taken.push_back(IORequest::getWriteRequest(file, 16));
  // The pool accepts 21 requests; the 22nd release is refused and returns false, leaving the
  // caller to delete it.
  for (int i = 0; i < 21; ++i) EXPECT_TRUE(IORequest::release(taken[i]));
  EXPECT_FALSE(IORequest::release(taken[21]));
  delete taken[21];
  EXPECT_EQ(IORequest::pooledWriteRequests(), 21u);
  // A pooled request keeps its buffer and grows it when asked for more.
  IORequest* again = IORequest::getWriteRequest(file, 64);
  // 64 floats need 256 bytes, more than the 64 bytes asked for earlier.
  EXPECT_GE(again->getCapacityBytes(), 256u);
  EXPECT_EQ(again->getSampleCount(), 64u);
  EXPECT_TRUE(IORequest::release(again));
  // A closing file is handed no more write requests.
  IORequest* close = IORequest::createCloseRequest(file);
  EXPECT_EQ(close->getIOOperation(), zelvane::IO_CLOSE);
  EXPECT_EQ(IORequest::getWriteRequest(file, 16), nullptr);
  EXPECT_TRUE(IORequest::release(close));
  // The close request was released rather than queued, so the file is closed directly here.
  streamer()->doCloseFile(file);
}

}  // namespace
