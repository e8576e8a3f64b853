#pragma once
// Surroundings of the device layer under test: the program log in a temporary folder, a
// processing context with a graph whose instrument counts the blocks it renders, a
// scripted PortAudio for failures the real back-ends do not show, a PortMidi whose ports
// the test sets (none unless it says so), and real back-ends
// without a sound card (JACK's dummy driver on a server of the test's own, ALSA's null
// device through a .asoundrc in a temporary home).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioDevice.h"
#include "DeviceFactories.h"
#include "DeviceManager.h"
#include "FakePortMidi.h"
#include "GraphManager.h"
#include "Instance.h"
#include "JackClientTurn.h"
#include "JackServer.h"
#include "LogCapture.h"
#include "MIDIPortRegistry.h"
#include "PortAudioApi.h"
#include "RunTool.h"
#include "SMPLModule.h"
#include "ScopedEnv.h"
#include "TempDir.h"

extern char** environ;

namespace devices_test {

// What the counting instrument saw: blocks rendered, the last block's frame count, and
// whether a block is running now. Block number holdAt lasts holdMs (a long block).
struct BlockCounter {
  std::atomic<int> blocks{0};
  std::atomic<uint32_t> lastFrames{0};
  std::atomic<bool> inBlock{false};
  int holdAt = -1;
  int holdMs = 0;
};

// Renders a constant into both channels and counts the blocks that reach the graph.
class CountingInstrument : public zelvane::SMPLModule {
 public:
  explicit CountingInstrument(BlockCounter& counter) : counter_(counter) {}
  void processInstrument(std::span<const zelvane::EngineMIDIEvent>, void*, float** out, uint32_t frames,
                         int32_t) override {
    counter_.inBlock = true;
    for (uint32_t i = 0; i < frames; ++i) out[0][i] = out[1][i] = 0.25f;
    counter_.lastFrames = frames;
    if (counter_.blocks.load() + 1 == counter_.holdAt)
      std::this_thread::sleep_for(std::chrono::milliseconds(counter_.holdMs));
    counter_.blocks.fetch_add(1);
    counter_.inBlock = false;
  }

 private:
  BlockCounter& counter_;
};

// Polls a condition for at most `ms` milliseconds.
template <class Predicate>
bool waitUntil(Predicate ready, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct FakeDevice {
  const char* name;
  int inputs;
  int outputs;
  PaHostApiTypeId hostApi = paALSA;
  bool missing = false;  // PortAudio has no information for this index
};

// A PortAudio whose devices, answers and stream are set by the test. A started stream
// calls back `callbacks` times from its own thread (-1: until closed; 0: never), each
// time with `statusFlags`. The stream can end on its own as a device does that is
// unplugged (PortAudio reports the end) or whose server dies (nothing is reported, and
// closing it would hang: a close of such a stream is counted as a hang).
class FakePortAudio : public zelvane::PortAudioApi {
 public:
  explicit FakePortAudio(std::vector<FakeDevice> table) { setTable(std::move(table)); }
  ~FakePortAudio() override { joinStream(); }

  // The devices PortAudio lists from its next start on.
  void setTable(std::vector<FakeDevice> table) {
    nextTable_ = std::move(table);
    if (!initialized) applyTable();
  }

  PaError initializeAnswer = paNoError;
  PaError openAnswer = paNoError;
  PaError startAnswer = paNoError;
  std::vector<int> refusedRates;
  int callbacks = -1;
  PaStreamCallbackFlags statusFlags = 0;
  int outputChannels = 2;
  int opens = 0;
  int closes = 0;
  int hungCloses = 0;      // closes of a stream whose server died
  int initializations = 0;
  int terminations = 0;
  int inputSidesSeen = 0;  // opens and format questions that named an input side
  bool jackGone = false;    // PortAudio's JACK client lost its server
  bool initialized = false;
  std::vector<std::vector<float>> lastOutput;

  // The stream stops calling back; PortAudio says so (unplugged) or not (server gone).
  void endStream(bool reported) {
    serverGone_ = !reported;
    active_ = false;
    joinStream();
    if (reported && finished_) finished_(user_);
  }

  const char* versionText() override { return "scripted PortAudio"; }
  PaError initialize() override {
    ++initializations;
    applyTable();
    initialized = initializeAnswer == paNoError;
    return initializeAnswer;
  }
  PaError terminate() override {
    ++terminations;
    if (serverGone_) ++hungCloses;  // PortAudio would close the open stream first
    initialized = false;
    return paNoError;
  }
  PaDeviceIndex deviceCount() override {
    return initialized ? static_cast<PaDeviceIndex>(table_.size()) : paNotInitialized;
  }
  const PaDeviceInfo* deviceInfo(PaDeviceIndex device) override {
    return table_[device].missing ? nullptr : &infos_[device];
  }
  const PaHostApiInfo* hostApiInfo(PaHostApiIndex hostApi) override {
    api_.type = static_cast<PaHostApiTypeId>(hostApi);
    api_.name = "scripted";
    return &api_;
  }
  PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters*, double rate) override {
    if (input) ++inputSidesSeen;
    for (int refused : refusedRates)
      if (refused == static_cast<int>(rate)) return paInvalidSampleRate;
    return paFormatIsSupported;
  }
  PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output, double,
                     unsigned long frames, PaStreamFlags, PaStreamCallback* callback, void* user) override {
    if (input) ++inputSidesSeen;
    if (openAnswer != paNoError) return openAnswer;
    ++opens;
    finished_ = nullptr;
    serverGone_ = false;
    *stream = this;
    frames_ = frames;
    callback_ = callback;
    user_ = user;
    outputChannels = output ? output->channelCount : 0;
    return paNoError;
  }
  PaError startStream(PaStream*) override {
    if (startAnswer != paNoError) return startAnswer;
    running_ = true;
    active_ = true;
    thread_ = std::thread([this] {
      lastOutput.assign(static_cast<size_t>(outputChannels), std::vector<float>(frames_, -1.0f));
      std::vector<float*> channels;
      for (auto& channel : lastOutput) channels.push_back(channel.data());
      for (int i = 0; running_ && (callbacks < 0 || i < callbacks); ++i) {
        callback_(nullptr, channels.data(), frames_, nullptr, statusFlags, user_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    return paNoError;
  }
  PaError closeStream(PaStream*) override {
    if (serverGone_) ++hungCloses;
    ++closes;
    active_ = false;
    joinStream();
    return paNoError;
  }
  const PaStreamInfo* streamInfo(PaStream*) override {
    info_.outputLatency = 0.0125;
    return &info_;
  }
  PaError setStreamFinishedCallback(PaStream*, PaStreamFinishedCallback* callback) override {
    finished_ = callback;
    return paNoError;
  }
  PaError isStreamActive(PaStream*) override { return active_ ? 1 : 0; }
  bool jackServerGone() override { return jackGone; }

 private:
  void joinStream() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  void applyTable() {
    table_ = nextTable_;
    infos_.clear();
    for (const FakeDevice& device : table_) {
      PaDeviceInfo info{};
      info.structVersion = 2;
      info.name = device.name;
      info.hostApi = static_cast<PaHostApiIndex>(device.hostApi);
      info.maxInputChannels = device.inputs;
      info.maxOutputChannels = device.outputs;
      info.defaultLowOutputLatency = 0.005;
      info.defaultSampleRate = 48000;
      infos_.push_back(info);
    }
  }
  std::vector<FakeDevice> nextTable_;
  std::vector<FakeDevice> table_;
  std::vector<PaDeviceInfo> infos_;
  PaHostApiInfo api_{};
  PaStreamInfo info_{};
  unsigned long frames_ = 0;
  PaStreamCallback* callback_ = nullptr;
  void* user_ = nullptr;
  PaStreamFinishedCallback* finished_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> active_{false};
  bool serverGone_ = false;
  std::thread thread_;
};

// The JACK dummy server of the shared test helpers, under the name these tests know.
using JackServer = testing_support::JackServer;

// The device manager, a registered context and its graph; PortAudio is the scripted one
// when given, else the real library.
class DeviceSandbox : public testing::Test {
 protected:
  void start(zelvane::PortAudioApi* api, int rate = 44100, int block = 512) {
    zelvane::setPortAudioApi(api);
    zelvane::setPortMidiApi(&midi);
    if (!instance.getDSPInfo()) instance.init();
    instance.resetStaticDSP(rate, block);
    {
      testing_support::JackClientTurn turn;  // PortAudio opens its JACK clients here
      manager()->init();
    }
    manager()->registerInstance(&instance);
    zelvane::GraphManager::getInstance()->init(&instance, instance.getDSPInfo());
  }
  void TearDown() override {
    zelvane::GraphManager::deleteInstance();
    zelvane::Factory::deleteInstance();
    zelvane::releaseMIDIPortRegistry();
    zelvane::DeviceManager::deleteInstance();
    zelvane::setPortAudioApi(nullptr);
    zelvane::setPortMidiApi(nullptr);
  }
  // A scripted PortAudio that lives until the manager is gone.
  FakePortAudio& fake(std::vector<FakeDevice> table) {
    fakes_.push_back(std::make_unique<FakePortAudio>(std::move(table)));
    return *fakes_.back();
  }
  static zelvane::DeviceManager* manager() { return zelvane::DeviceManager::getInstance(); }
  void addCountingInstrument() {
    ASSERT_TRUE(zelvane::GraphManager::getInstance()->addInstrument(0, new CountingInstrument(counter)));
  }
  // Index of the first device whose name and host API kind match, or -1.
  static int findDevice(const std::string& name, int kind) {
    for (int i = 0; i < manager()->getAudioDeviceCount(); ++i) {
      const zelvane::AudioDeviceInfo* info = manager()->getAudioDeviceInfo(i);
      if (info->usable && info->hostApiKind == kind && info->portAudioName == name) return i;
    }
    return -1;
  }
  // A device module for the index, made by the factory and set up as the program does.
  zelvane::AudioDevice* createDevice(int index) {
    zelvane::AudioDevice* device = zelvane::Factory::getInstance()->getAudioDeviceFactory()->createById(&instance, index);
    if (!device) return nullptr;
    device->init(&instance, instance.getDSPInfo());
    device->acquire();
    return device;
  }
  std::vector<std::string> lines(const std::string& prefix) const {
    std::vector<std::string> result;
    for (const std::string& line : log.entries())
      if (line.find(prefix) != std::string::npos) result.push_back(line);
    return result;
  }

  FakePortMidi midi;
  // Outlives the manager: PortAudio's JACK side must say goodbye to a live server.
  std::optional<testing_support::JackServer> jack;
  testing_support::LogCapture log;
  zelvane::Instance instance;
  BlockCounter counter;

 private:
  std::vector<std::unique_ptr<FakePortAudio>> fakes_;
};

}  // namespace devices_test
