/*
 * Checks a stereo recorder that writes processed blocks to a 32-bit float WAV file through the
 * shared streamer, in offline and in real-time mode. Each test builds the recorder from a DSPInfo
 * with make, opens a file with record, and feeds blocks through process. Files are mostly read
 * back only after endStreamer, when the tests expect what was written to be on disk. A file is
 * read as a 44-byte header followed by interleaved left and right floats, so each frame takes 8
 * bytes.
 */
#include "StereoFileOutputModule.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DSPInfo.h"
#include "SamplerSandbox.h"
#include "IORequest.h"
#include "Streamer.h"
#include "ZVK/Dialogs.h"

namespace {

using zelvane::DSPInfo;
using zelvane::StereoFileOutputModule;

// channels points into left and right, giving processAudio the array of channel pointers it takes.
struct StereoBlock {
  std::vector<float> left, right;
  float* channels[2];
  StereoBlock(size_t frames, float l, float r) : left(frames, l), right(frames, r) {
    channels[0] = left.data();
    channels[1] = right.data();
  }
};

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies 4 bytes in host byte order; the tests read offset 40, the data size field of the 44-byte
// header.
uint32_t u32At(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Everything past the 44-byte header, as floats; a file of 44 bytes or less gives an empty vector,
// and a trailing part shorter than 4 bytes is dropped.
std::vector<float> samplesOf(const std::string& bytes) {
  std::vector<float> samples(bytes.size() > 44 ? (bytes.size() - 44) / 4 : 0);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 4);
  return samples;
}

class StereoFileOutputModuleTest : public testing::Test {
 protected:
  // The recorder is destroyed while the streamer still exists, and only then is the streamer
  // ended.
  void TearDown() override {
    recorder.reset();
    endStreamer();
  }
  void endStreamer() {
    // Only an existing streamer is ended and released, so a test that never recorded ends nothing
    // here.
    if (zelvane::Streamer* streamer = zelvane::Streamer::peekInstance()) {
      int32_t finished = 0;
      streamer->die(&finished);
      zelvane::Streamer::releaseInstance();
    }
  }
  void make(int rate, int block, bool offline) {
    // The old recorder goes before the DSPInfo it was given at init is replaced.
    recorder.reset();
    info = std::make_unique<DSPInfo>(rate, block);
    info->offline = offline ? 1 : 0;
    recorder = std::make_unique<StereoFileOutputModule>();
    recorder->init(nullptr, info.get());
  }
  std::string record(const std::string& name) {
    const std::string path = sandbox.file(name);
    // Format 0 with 32 bits is the combination accepted; format 1 or 24 bits are refused in a
    // later test.
    EXPECT_TRUE(recorder->setFile(path, 0, 0, 32));
    EXPECT_TRUE(recorder->startRecording());
    return path;
  }
  // No output buffer and no accumulation; the frame count comes from the left channel.
  void process(StereoBlock& block) {
    recorder->processAudio(block.channels, nullptr, static_cast<uint32_t>(block.left.size()), false);
  }

  sampler_test::SamplerSandbox sandbox;
  std::unique_ptr<DSPInfo> info;
  std::unique_ptr<StereoFileOutputModule> recorder;
};

// One four-frame block: values past the range -1 to 1 are clamped, so left 1.5 becomes 1.0 and
// right -1.25 becomes -1.0, and frames are written left, right, left, right.
TEST_F(StereoFileOutputModuleTest, SamplesAreInterleavedAndClamped) {
  for (const bool offline : {true, false}) {
    SCOPED_TRACE(offline);
    make(44100, 4, offline);
    const std::string path = record(offline ? "offline.wav" : "realtime.wav");
    StereoBlock block(4, 0.0f, 0.0f);
    block.left = {1.5f, -2.0f, 0.25f, 1.0f};
    block.right = {-1.0f, 0.5f, -1.25f, 0.0f};
    process(block);
    EXPECT_TRUE(recorder->stopRecording());
    EXPECT_FALSE(recorder->isRecording());
    endStreamer();
    EXPECT_EQ(samplesOf(readAll(path)), (std::vector<float>{1.0f, -1.0f, -1.0f, 0.5f, 0.25f, -1.0f, 1.0f, 0.0f}));
  }
}

TEST_F(StereoFileOutputModuleTest, StartAndStopFollowTheFileAndTheFlag) {
  make(44100, 512, true);
  // Starting needs a file; while recording, a second setFile is refused without creating its file,
  // and a stopped recording needs setFile again. With no audio, the first file is only its 44-byte
  // header.
  EXPECT_FALSE(recorder->startRecording()) << "no file set";
  EXPECT_FALSE(recorder->stopRecording());
  const std::string first = record("first.wav");
  EXPECT_FALSE(recorder->setFile(sandbox.file("second.wav"), 0, 0, 32));
  EXPECT_FALSE(recorder->startRecording());
  EXPECT_FALSE(std::filesystem::exists(sandbox.file("second.wav")));
  EXPECT_TRUE(recorder->stopRecording());
  EXPECT_FALSE(recorder->startRecording()) << "a stopped recording needs a new file";
  EXPECT_EQ(readAll(first).size(), 44u);
}

TEST_F(StereoFileOutputModuleTest, FileThatCannotBeMadeShowsItsReason) {
  struct Case {
    std::string path;
    int format, bits;
    std::string text;
  };
  // The first two cases are refused for their format and bit depth; the third fails to open
  // because its folder does not exist, and the text carries the system's reason.
  const std::string missing = sandbox.file("missing/take.wav");
  const Case cases[] = {
      {sandbox.file("a.wav"), 1, 32, "Only supporting 32bit FLOAT WAVES thanks!"},
      {sandbox.file("b.wav"), 0, 24, "Only supporting 32bit FLOAT WAVES thanks!"},
      {missing, 0, 32, "Can not open file for writing : " + missing + " (No such file or directory)"},
  };
  make(44100, 512, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(recorder->setFile(c.path, c.format, 0, c.bits));
    ASSERT_TRUE(zelvane::g_messageBoxProcess);
    EXPECT_EQ(zelvane::g_messageBoxProcess->title, "File Recording");
    EXPECT_EQ(zelvane::g_messageBoxProcess->text, c.text);
    EXPECT_FALSE(zelvane::g_messageBoxProcess->timeout) << "it stays until it is closed";
    EXPECT_FALSE(recorder->startRecording());
  }
}

// 48000 Hz and 512 frames: 93 silent blocks in a row end an armed offline recording.
TEST_F(StereoFileOutputModuleTest, SilenceEndsAnArmedOfflineRecording) {
  make(48000, 512, true);
  // 48000 / 512 is 93.75 blocks per second, giving 93: the stop count is one second of blocks
  // rounded down.
  EXPECT_EQ(recorder->getBlocksToStop(), 93);
  const std::string path = record("tail.wav");
  // Blocks at 0.09 and -0.09 count as silent; a block at 0.5 does not.
  StereoBlock loud(512, 0.5f, 0.0f), quiet(512, 0.09f, -0.09f);
  process(loud);
  recorder->armAutoStop(true);
  for (int i = 0; i < 92; ++i) process(quiet);
  process(loud);  // starts the count again
  for (int i = 0; i < 92; ++i) process(quiet);
  EXPECT_TRUE(recorder->isRecording());
  // The 93rd silent block in a row ends the recording and disarms the stop, and that block is not
  // written: the file holds 186 blocks of 512 frames at 8 bytes each.
  process(quiet);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(recorder->isAutoStopArmed());
  const size_t blocks = 1 + 92 + 1 + 92;
  EXPECT_EQ(readAll(path).size(), 44 + blocks * 512 * 2 * 4);
  // Real time: the same silence does not stop it.
  make(48000, 512, false);
  record("live.wav");
  recorder->armAutoStop(true);
  for (int i = 0; i < 100; ++i) process(quiet);
  EXPECT_TRUE(recorder->isRecording());
}

// Offline the limit ends a recording whose tail never falls silent, at the first block
// that starts at or past it; in real time it has no effect.
TEST_F(StereoFileOutputModuleTest, TheLimitEndsALoudOfflineRecording) {
  // With 100-frame blocks and a 250-frame limit, the blocks starting at frames 0, 100 and 200 are
  // written; the block starting at 300 is past the limit, so it ends the recording unwritten and
  // the file holds 300 frames.
  StereoBlock loud(100, 0.5f, -0.5f);
  make(44100, 100, true);
  std::string path = sandbox.file("limited.wav");
  ASSERT_TRUE(recorder->setFile(path, 0, 0, 32));
  ASSERT_TRUE(recorder->startRecording(250));
  recorder->armAutoStop(true);
  for (int i = 0; i < 3; ++i) process(loud);
  EXPECT_TRUE(recorder->isRecording());
  process(loud);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(readAll(path).size(), 44u + 300u * 8u);

  // Counted from the moment a running recording is limited.
  path = sandbox.file("switched.wav");
  ASSERT_TRUE(recorder->setFile(path, 0, 0, 32));
  ASSERT_TRUE(recorder->startRecording());
  for (int i = 0; i < 5; ++i) process(loud);
  // Set after 500 frames, the limit counts from there: the next block starts at 0 after it and is
  // written, the one after starts at 100 and ends the recording, so the file holds 600 frames.
  recorder->limitOfflineRecording(100);
  process(loud);
  EXPECT_TRUE(recorder->isRecording());
  process(loud);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(readAll(path).size(), 44u + 600u * 8u);

  make(44100, 100, false);
  record("live.wav");
  recorder->limitOfflineRecording(100);
  for (int i = 0; i < 5; ++i) process(loud);
  EXPECT_TRUE(recorder->isRecording());
}

TEST_F(StereoFileOutputModuleTest, NewSettingsResizeTheBlockAndTheStopCount) {
  make(44100, 512, true);
  // 44100 / 512 gives 86; after setDSPInfo, 22050 / 4096 gives 5, and a 4096-frame block is
  // written whole.
  EXPECT_EQ(recorder->getBlocksToStop(), 86);
  DSPInfo larger(22050, 4096);
  larger.offline = 1;
  recorder->setDSPInfo(&larger);
  EXPECT_EQ(recorder->getBlocksToStop(), 5);
  const std::string path = record("large.wav");
  StereoBlock block(4096, 0.5f, -0.5f);
  recorder->processAudio(block.channels, nullptr, 4096, false);
  recorder->stopRecording();
  EXPECT_EQ(readAll(path).size(), 44u + 4096u * 8u);
  recorder.reset();
}

TEST_F(StereoFileOutputModuleTest, ShutDownWhileRecordingLeavesAValidFile) {
  make(44100, 512, false);
  const std::string path = record("unfinished.wav");
  StereoBlock block(512, 0.25f, -0.25f);
  for (int i = 0; i < 10; ++i) process(block);
  // Destroying the recorder mid-recording still completes the header: offset 40 holds 10 × 512 × 8
  // = 40960 bytes of data.
  recorder.reset();
  endStreamer();
  const std::string bytes = readAll(path);
  ASSERT_EQ(bytes.size(), 44u + 10u * 512u * 8u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(u32At(bytes, 40), 10u * 512u * 8u);
}

// Real time, audio that cannot reach the disk in time is not lost silently: the stop
// answers false and tells the user how much is missing.
TEST_F(StereoFileOutputModuleTest, AudioLostToABusyDiskIsSaidWhenRecordingStops) {
  // Emptied request pools keep what the recording can hold the same whatever ran before.
  zelvane::IORequest::emptyPools();
  make(22050, 2205, false);  // blocks of 0.1 s
  const std::string path = record("busy.wav");
  // The streamer thread writes another file first, whose mutex the test holds.
  zelvane::Streamer* streamer = zelvane::Streamer::getInstance();
  zelvane::StreamedAudioFileWrite* held = streamer->createWriteFile(sandbox.file("held.wav"), 0, 0, 22050, 32, 2);
  // While the test holds this lock, the streamer thread stays on the held file and the recording's
  // filled requests wait.
  ASSERT_TRUE(held->getMutex().lock());
  const std::vector<float> silence(held->getRequestCapacity());
  held->append(silence.data(), silence.size(), false);
  held->append(silence.data(), 2, false);  // hands its first request over
  // Eight seconds are kept ready for each open file: the one being filled and seven
  // idle requests of two seconds are what the recording can hold while the disk is busy.
  StereoBlock block(2205, 0.5f, -0.5f);
  for (int i = 0; i < 200; ++i) process(block);  // twenty seconds
  held->getMutex().unlock();
  // 200 blocks of 0.1 s make 20 s; the file ends with 16 s, so 4 s are missing, 4 × 22050 = 88200
  // frames, the number the log line reports.
  EXPECT_FALSE(recorder->stopRecording());
  EXPECT_FALSE(recorder->isRecording());
  ASSERT_TRUE(zelvane::g_messageBoxProcess);
  EXPECT_EQ(zelvane::g_messageBoxProcess->title, "File Recording");
  EXPECT_EQ(zelvane::g_messageBoxProcess->text,
            "The recording is missing 4.0 seconds of audio: the disk could not keep up with it.");
  EXPECT_FALSE(zelvane::g_messageBoxProcess->timeout) << "it stays until it is closed";
  // The held file is closed before the streamer is ended, and only then is the recording's file
  // read.
  streamer->closeFile(held, false);
  endStreamer();
  EXPECT_EQ(readAll(path).size(), 44u + 16u * 22050u * 8u) << "sixteen whole seconds";
  const std::vector<std::string> lines = sandbox.log();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "E:StereoFileOutputModule::stopRecording lost 88200 frames"),
            lines.end());
}

// A stop from the GUI thread never closes the file under a block being appended: every
// recording holds whole blocks only, and nothing is touched after its file is gone.
TEST_F(StereoFileOutputModuleTest, StopFromAnotherThreadWaitsForTheBlockInProgress) {
  // In each mode, ten rounds stop a recording from this thread while another thread keeps
  // processing; each round waits for one more block before stopping.
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline);
    make(44100, 64, offline);
    for (int round = 0; round < 10; ++round) {
      const std::string path = record("race" + std::to_string(round) + (offline ? "o" : "r") + ".wav");
      std::atomic<bool> running{true};
      std::atomic<int> blocks{0};
      std::thread processing([&] {
        StereoBlock block(64, 0.5f, -0.5f);
        while (running.load()) {
          recorder->processAudio(block.channels, nullptr, 64, false);
          blocks.fetch_add(1);
          // Real-time blocks come at about the device's pace (64 frames: 1.5 ms); many
          // seconds ahead of the disk, real time would lose audio.
          if (!offline) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
      });
      while (blocks.load() < 5 + round) std::this_thread::yield();
      // The processing thread keeps calling processAudio after this returns, until running is
      // cleared and the thread is joined.
      EXPECT_TRUE(recorder->stopRecording());
      running = false;
      processing.join();
      endStreamer();
      const std::string bytes = readAll(path);
      ASSERT_GE(bytes.size(), 44u);
      // The header's data size matches the bytes written, the data is whole 64-frame blocks of 512
      // bytes, and every block counted before the stop is in it.
      EXPECT_EQ(u32At(bytes, 40), bytes.size() - 44);
      EXPECT_EQ((bytes.size() - 44) % (64 * 8), 0u);
      EXPECT_GE(bytes.size() - 44, static_cast<size_t>(5 + round) * 64 * 8);
    }
  }
}

}  // namespace
