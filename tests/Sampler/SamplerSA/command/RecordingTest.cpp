// Recording through the commands, in real time (JACK's dummy driver, a scripted PortAudio)
// and offline, read back with soxi and compared with what the graph produced.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "CommandSandbox.h"
#include "RunTool.h"
#include "SMFBytes.h"

namespace command_test {
namespace {

struct Recording {
  uint64_t frames = 0;
  std::vector<float> samples;  // interleaved
};

Recording readRecording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  Recording recording;
  if (bytes.size() <= 44) return recording;
  recording.samples.resize((bytes.size() - 44) / 4);
  std::memcpy(recording.samples.data(), bytes.data() + 44, recording.samples.size() * 4);
  recording.frames = recording.samples.size() / 2;
  return recording;
}

std::string soxi(const std::string& option, const std::string& path) {
  const testing_support::ToolResult result = testing_support::runTool({"soxi", option, path});
  EXPECT_EQ(result.status, 0) << result.errors;
  return result.output.substr(0, result.output.find('\n'));
}

// The recording is one unbroken run of the signal instrument's output: left channel the
// signal, right its negation, starting wherever the recording began.
void expectSignalRun(const Recording& recording) {
  ASSERT_GT(recording.frames, 0u);
  const uint64_t first = static_cast<uint64_t>(recording.samples[0] * 8192.0f);
  for (uint64_t j = 0; j < recording.frames; ++j) {
    ASSERT_EQ(recording.samples[2 * j], signalAt(first + j)) << "frame " << j;
    ASSERT_EQ(recording.samples[2 * j + 1], -signalAt(first + j)) << "frame " << j;
  }
}

class RecordingTest : public CommandSandbox {
 protected:
  // Records until the instrument has rendered `frames` more frames.
  void recordFor(const std::string& path, uint64_t frames) {
    ASSERT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, const_cast<char*>(path.c_str()), nullptr, 0, 32),
              KX_ENGINE_RESULT_OK);
    ASSERT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_OK);
    EXPECT_TRUE(recording());
    // A block rendered when the stop comes is not recorded: wait one block of the largest
    // size longer, so that at least `frames` are recorded.
    const uint64_t until = renderedFrames.load() + frames + 4096;
    ASSERT_TRUE(devices_test::waitUntil([&] { return renderedFrames.load() >= until; }, 20000));
    ASSERT_EQ(command(KX_ENGINE_RECORDING_STOP), KX_ENGINE_RESULT_OK);
    EXPECT_FALSE(recording());
  }
  bool recording() {
    int32_t state = -1;
    EXPECT_EQ(command(KX_ENGINE_RECORDING_STATE_GET, &state), KX_ENGINE_RESULT_OK);
    return state == 1;
  }
  // Plays until the gains have settled, so that every recorded sample is the signal.
  void playAndSettle() {
    ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
    ASSERT_TRUE(devices_test::waitUntil([&] { return renderedFrames.load() >= 4 * 4096; }, 10000));
  }
  void expectFormat(const std::string& path, int rate, uint64_t frames) {
    EXPECT_EQ(soxi("-r", path), std::to_string(rate));
    EXPECT_EQ(soxi("-c", path), "2");
    EXPECT_EQ(soxi("-b", path), "32");
    EXPECT_EQ(soxi("-e", path), "Floating Point PCM");
    EXPECT_EQ(soxi("-s", path), std::to_string(frames));
  }
  std::string path(const std::string& name) const { return sandbox.file(name); }
  // Loads a song of that many seconds, silent but for its end, into the MIDI file player.
  void loadSong(int seconds) {
    using namespace testing_support;
    const std::string song = sandbox.write("song.mid", smfFormat0(96, smfEvent(2 * 96 * seconds, smfEndOfTrack())));
    ASSERT_EQ(command(KX_ENGINE_MIDI_LOAD, const_cast<char*>(song.c_str())), KX_ENGINE_RESULT_OK);
  }
  void expectRefusalBox() {
    ASSERT_TRUE(zelvane::g_messageBoxProcess);
    EXPECT_EQ(zelvane::g_messageBoxProcess->title, "File Recording");
    EXPECT_EQ(zelvane::g_messageBoxProcess->text,
              "An offline recording needs a song to end it, and no MIDI file is loaded. Load a MIDI file first.");
    zelvane::g_messageBoxProcess.reset();
  }
};

TEST_F(RecordingTest, RealTimeThroughJACKDummyDriver) {
  jack.emplace(48000, 256);
  if (!jack->installed()) GTEST_SKIP() << "jackd is not installed";
  ASSERT_TRUE(jack->ready()) << "jackd did not start its dummy driver";
  initialize();
  uint32_t count = 0;
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_LIST, nullptr, &count), KX_ENGINE_RESULT_OK);
  std::vector<AudioDeviceListEntry> devices(count);
  std::memset(devices.data(), 0, devices.size() * sizeof(AudioDeviceListEntry));
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_LIST, devices.data(), &count, static_cast<int32_t>(count)),
            KX_ENGINE_RESULT_OK);
  const auto jackDevice = std::find_if(devices.begin(), devices.end(), [](const AudioDeviceListEntry& entry) {
    return entry.hostApi == 22 && entry.outputChannels >= 2;
  });
  ASSERT_NE(jackDevice, devices.end()) << "PortAudio lists no JACK device";
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, jackDevice->id), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 48000, 256), KX_ENGINE_RESULT_OK);
  addSignalInstrument();
  playAndSettle();
  // Three seconds: one request handed over every two seconds, the rest at the close.
  recordFor(path("live.wav"), 3 * 48000);
  EXPECT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_SHUTDOWN), KX_ENGINE_RESULT_OK);
  const Recording recording = readRecording(path("live.wav"));
  EXPECT_GE(recording.frames, 3u * 48000u);
  EXPECT_EQ(recording.frames % 256, 0u);
  expectFormat(path("live.wav"), 48000, recording.frames);
  expectSignalRun(recording);
}

TEST_F(RecordingTest, OfflineWritesOnTheProcessingThread) {
  fake({});
  initialize();
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 96000, 1024), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_OK);
  addSignalInstrument();
  loadSong(60);
  playAndSettle();
  recordFor(path("offline.wav"), 5 * 96000);
  // Closed at once: the file is finished before the stop answers.
  const Recording recording = readRecording(path("offline.wav"));
  EXPECT_GE(recording.frames, 5u * 96000u);
  EXPECT_EQ(recording.frames % 1024, 0u);
  expectFormat(path("offline.wav"), 96000, recording.frames);
  expectSignalRun(recording);
  EXPECT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
}

// A recording begun in real time and carried on offline keeps its samples in order: what
// was still queued for the streamer is written before the first offline block.
TEST_F(RecordingTest, SwitchToOfflineWhileRecording) {
  fake({{"Out", 0, 2, paALSA}});
  initialize();
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, 0), KX_ENGINE_RESULT_OK);
  addSignalInstrument();
  playAndSettle();
  const std::string file = path("switch.wav");
  ASSERT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, const_cast<char*>(file.c_str()), nullptr, 0, 32),
            KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_OK);
  uint64_t until = renderedFrames.load() + 3 * 44100;
  ASSERT_TRUE(devices_test::waitUntil([&] { return renderedFrames.load() >= until; }, 20000));
  ASSERT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
  loadSong(60);
  ASSERT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  until = renderedFrames.load() + 3 * 44100 + 4096;  // the block in progress at the stop is not recorded
  ASSERT_TRUE(devices_test::waitUntil([&] { return renderedFrames.load() >= until; }, 20000));
  ASSERT_EQ(command(KX_ENGINE_RECORDING_STOP), KX_ENGINE_RESULT_OK);
  const uint64_t rendered = renderedFrames.load();
  ASSERT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
  const Recording recording = readRecording(file);
  EXPECT_GE(recording.frames, 6u * 44100u);
  EXPECT_LE(recording.frames, rendered);
  expectFormat(file, 44100, recording.frames);
  expectSignalRun(recording);
}

// Offline, blocks come as fast as they can be made: a recording without a song to end it
// is refused, whether it starts offline or goes on offline.
TEST_F(RecordingTest, AnOfflineRecordingNeedsASong) {
  fake({{"Out", 0, 2, paALSA}});
  initialize();
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, 0), KX_ENGINE_RESULT_OK);
  addSignalInstrument();
  const std::string missing = path("missing.mid");
  const std::string file = path("take.wav");
  ASSERT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, const_cast<char*>(file.c_str()), nullptr, 0, 32),
            KX_ENGINE_RESULT_OK);

  // Going offline while a recording runs.
  ASSERT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_FAILED);
  expectRefusalBox();
  EXPECT_EQ(context()->getDSPInfo()->offline, 0);
  EXPECT_TRUE(recording());
  ASSERT_EQ(command(KX_ENGINE_RECORDING_STOP), KX_ENGINE_RESULT_OK);

  // Starting offline, after the song failed to load.
  ASSERT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_OK) << "nothing records";
  EXPECT_EQ(command(KX_ENGINE_MIDI_LOAD, const_cast<char*>(missing.c_str())), KX_ENGINE_RESULT_FAILED);
  ASSERT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, const_cast<char*>(file.c_str()), nullptr, 0, 32),
            KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_FAILED);
  expectRefusalBox();
  EXPECT_FALSE(recording());
  loadSong(1);
  ASSERT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, const_cast<char*>(file.c_str()), nullptr, 0, 32),
            KX_ENGINE_RESULT_OK)
      << "the refusal took the file away";
  EXPECT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_OK);
  EXPECT_FALSE(zelvane::g_messageBoxProcess);
}

// A refused offline recording leaves no empty file behind, whether the file was set
// before or after going offline; the recorder is free for the next file.
TEST_F(RecordingTest, ARefusedOfflineRecordingLeavesNoFile) {
  for (const bool setBeforeOffline : {false, true}) {
    SCOPED_TRACE(setBeforeOffline ? "file set in real time" : "file set offline");
    fake({});
    initialize();
    const std::string file = path(setBeforeOffline ? "early.wav" : "late.wav");
    char* name = const_cast<char*>(file.c_str());
    const auto setFile = [&] { return command(KX_ENGINE_RECORDING_FILE_SET, name, nullptr, 0, 32); };
    if (setBeforeOffline) {
      ASSERT_EQ(setFile(), KX_ENGINE_RESULT_OK);
    }
    ASSERT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_OK);
    if (!setBeforeOffline) {
      ASSERT_EQ(setFile(), KX_ENGINE_RESULT_OK);
    }
    EXPECT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_FAILED);
    expectRefusalBox();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(setFile(), KX_ENGINE_RESULT_OK) << "no file is set";
    ASSERT_EQ(command(KX_ENGINE_SHUTDOWN), KX_ENGINE_RESULT_OK);
    std::filesystem::remove(file);
  }
}

// The signal instrument never falls silent, so the silence after the song never comes:
// the recording still ends, at the song's length and its tail.
TEST_F(RecordingTest, AnOfflineRecordingEndsByItsSongsLength) {
  fake({});
  initialize();
  ASSERT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_OK);
  addSignalInstrument();
  loadSong(1);
  const std::string file = path("bounded.wav");
  ASSERT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, const_cast<char*>(file.c_str()), nullptr, 0, 32),
            KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_MIDI_PLAY), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  const uint64_t limit = static_cast<uint64_t>((1 + zelvane::GraphManager::kOfflineTailSeconds) * 44100);
  // Waits for the end, or for ten seconds of audio more than the limit allows.
  devices_test::waitUntil([&] { return !recording() || renderedFrames.load() > limit + 441000; }, 60000);
  EXPECT_FALSE(recording());
  ASSERT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
  const Recording recording = readRecording(file);
  EXPECT_GE(recording.frames, limit);
  EXPECT_LT(recording.frames, limit + 512) << "the block that reaches the limit is the last";
  expectFormat(file, 44100, recording.frames);
  expectSignalRun(recording);
}

TEST_F(RecordingTest, ShutdownFinishesAnActiveRecording) {
  fake({{"Out", 0, 2, paALSA}});
  initialize();
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, 0), KX_ENGINE_RESULT_OK);
  addSignalInstrument();
  playAndSettle();
  const std::string file = path("cut.wav");
  ASSERT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, const_cast<char*>(file.c_str()), nullptr, 0, 32),
            KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_OK);
  const uint64_t until = renderedFrames.load() + 44100;
  ASSERT_TRUE(devices_test::waitUntil([&] { return renderedFrames.load() >= until; }, 20000));
  ASSERT_EQ(command(KX_ENGINE_SHUTDOWN), KX_ENGINE_RESULT_OK);
  const Recording recording = readRecording(file);
  EXPECT_GE(recording.frames, 44100u);
  expectFormat(file, 44100, recording.frames);
  expectSignalRun(recording);
}

TEST_F(RecordingTest, RefusedRecordingCommands) {
  fake({});
  initialize();
  const std::string file = path("take.wav");
  char* name = const_cast<char*>(file.c_str());
  EXPECT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_FAILED) << "no file";
  EXPECT_EQ(command(KX_ENGINE_RECORDING_STOP), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, name, nullptr, 1, 32), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, name, nullptr, 0, 16), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, name, nullptr, 0, 32), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_RECORDING_FILE_SET, name, nullptr, 0, 32), KX_ENGINE_RESULT_FAILED) << "a file is set";
  EXPECT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_RECORDING_START), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_RECORDING_STOP), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_RECORDING_STOP), KX_ENGINE_RESULT_FAILED);
  ASSERT_EQ(command(KX_ENGINE_SHUTDOWN), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(readRecording(file).frames, 0u);
  EXPECT_EQ(soxi("-s", file), "0");
}

}  // namespace
}  // namespace command_test
