// Hosts call the engine from several threads at once: each instance of a track may be
// processed on a worker thread of its own, and while an instance processes on the audio
// thread the main thread reads its parameters, descriptors and state. Under
// ThreadSanitizer these tests show any state shared without a guard.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "EngineHost.h"
#include "EngineInstance.h"
#include "StateChunk.h"

using namespace zelvane;
using namespace cadenzo_test;

namespace {

constexpr int32_t kRate = 48000;
constexpr uint32_t kBlock = 256;
constexpr int32_t kA4 = 69;

class ConcurrentCallsTest : public EngineTest {};

}  // namespace

TEST_P(ConcurrentCallsTest, InstancesOnThreadsOfTheirOwnEachPlayTheirNote) {
  const struct {
    int32_t key;
    double frequency;
  } notes[] = {{kA4, 440.0}, {kA4 + 7, 659.255}, {kA4 - 12, 220.0}};
  std::vector<std::unique_ptr<EngineSession>> sessions;
  for (const auto& note : notes) {
    sessions.push_back(startSession(kRate, kBlock));
    sessions.back()->addEvent(ENGINE_EVENT_NOTE_ON, note.key, 0.8f, 0);
  }
  std::vector<std::thread> workers;
  for (auto& session : sessions) workers.emplace_back([&session] { session->render(0.5, kBlock); });
  for (std::thread& worker : workers) worker.join();
  for (size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE(notes[i].key);
    EXPECT_NEAR(zeroCrossingFrequency(sessions[i]->rendered(), kRate / 10, kRate / 2, kRate), notes[i].frequency, 1.0);
  }
}

TEST_P(ConcurrentCallsTest, TheMainThreadReadsWhileTheAudioThreadProcesses) {
  auto session = startSession(kRate, kBlock);
  session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  std::atomic<bool> rendering{true};
  std::thread audio([&] {
    session->render(0.5, kBlock);
    rendering = false;
  });
  int reads = 0;
  // At least a few rounds, however quickly the audio thread finishes.
  while (rendering.load() || reads < 3) {
    EXPECT_FLOAT_EQ(session->parameter(5), session->parameter(5));
    ParameterInfo* info = nullptr;
    EXPECT_EQ(session->call(ENGINE_OP_GET_PARAM_INFO, &info, nullptr, reads % 300), 0);
    EXPECT_NE(info, nullptr);
    const std::vector<uint8_t> chunk = session->chunk();
    cadenzo::EngineState state;
    EXPECT_TRUE(cadenzo::decodeState(chunk.data(), chunk.size(), cadenzo::kEngineParameterCount, state));
    ++reads;
  }
  audio.join();
  // A block that meets a control call holding the instrument is left silent, by design;
  // the note itself still sounds.
  float peak = 0.0f;
  for (float sample : session->rendered()) {
    ASSERT_TRUE(std::isfinite(sample));
    peak = std::max(peak, std::abs(sample));
  }
  EXPECT_GT(peak, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Instruments, ConcurrentCallsTest, testing::ValuesIn(instrumentLibraries()),
                         [](const auto& info) { return info.param.name; });
