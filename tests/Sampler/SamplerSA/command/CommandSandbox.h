#pragma once
// The command interface under test: a temporary home (the program log lands in its data
// folder), the scripted engine, a scripted or real PortAudio, a scripted PortMidi, a signal instrument whose
// output is known sample by sample, and helpers to issue commands and read the log.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceSandbox.h"
#include "EngineCommand.h"
#include "EngineManager.h"
#include "FakePortMidi.h"
#include "GraphManager.h"
#include "LogCapture.h"
#include "SamplerSandbox.h"

namespace command_test {

// Left channel of global frame n; the right channel is its negation. Exact in float.
inline float signalAt(uint64_t n) { return static_cast<float>(n % 4096) / 8192.0f; }

// Renders the known signal, counting the frames it produced.
class SignalInstrument : public zelvane::SMPLModule {
 public:
  explicit SignalInstrument(std::atomic<uint64_t>& frames) : frames_(frames) {}
  void processInstrument(std::span<const zelvane::EngineMIDIEvent>, void*, float** out, uint32_t count,
                         int32_t) override {
    const uint64_t first = frames_.load();
    for (uint32_t i = 0; i < count; ++i) {
      out[0][i] = signalAt(first + i);
      out[1][i] = -signalAt(first + i);
    }
    frames_.store(first + count);
  }

 private:
  std::atomic<uint64_t>& frames_;
};

inline int32_t command(int32_t number, void* p = nullptr, uint32_t* out = nullptr, int32_t a = 0, int32_t b = 0,
                       int32_t c = 0, float x = 0.0f) {
  return engineCommand(number, p, out, a, b, c, x);
}

class CommandSandbox : public testing::Test {
 protected:
  CommandSandbox() { zelvane::setPortMidiApi(&midi); }
  void TearDown() override {
    if (zelvane::EngineManager::peekInstance()) command(KX_ENGINE_SHUTDOWN);
    zelvane::setPortAudioApi(nullptr);
    zelvane::setPortMidiApi(nullptr);
  }
  // A scripted PortAudio for the next KX_ENGINE_INITIALIZE; it outlives the shut-down.
  devices_test::FakePortAudio& fake(std::vector<devices_test::FakeDevice> table) {
    fakes_.push_back(std::make_unique<devices_test::FakePortAudio>(std::move(table)));
    zelvane::setPortAudioApi(fakes_.back().get());
    return *fakes_.back();
  }
  void initialize() {
    testing_support::JackClientTurn turn;  // PortAudio opens its JACK clients here
    ASSERT_EQ(command(KX_ENGINE_INITIALIZE), KX_ENGINE_RESULT_OK);
  }
  void addSignalInstrument() {
    ASSERT_TRUE(zelvane::GraphManager::getInstance()->addInstrument(0, new SignalInstrument(renderedFrames)));
  }
  zelvane::Instance* context() const { return zelvane::EngineManager::getInstance()->getContext(); }

  std::string logPath() const { return sandbox.userDataFolder() + "/korvix MD Standalone.log"; }
  // "L:text" of every line of the program log, header lines included.
  std::vector<std::string> log() const { return testing_support::readLogEntries(logPath(), 0); }
  // Index of the first line at or after `from` that contains `text`, or -1.
  int find(const std::string& text, int from = 0) const {
    const std::vector<std::string> lines = log();
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
      if (lines[i].find(text) != std::string::npos) return i;
    return -1;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : log()) n += line.find(text) != std::string::npos;
    return n;
  }

  // MIDI ports as the test sets them; none unless it says so.
  devices_test::FakePortMidi midi;
  // Outlives the manager: PortAudio's JACK side must say goodbye to a live server.
  std::optional<devices_test::JackServer> jack;
  sampler_test::SamplerSandbox sandbox;
  std::atomic<uint64_t> renderedFrames{0};

 private:
  std::vector<std::unique_ptr<devices_test::FakePortAudio>> fakes_;
};

}  // namespace command_test
