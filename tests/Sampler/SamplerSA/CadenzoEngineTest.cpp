// The host core against our own engine library and the console instrument it loads,
// rather than the scripted engine: start-up, and notes played through the graph.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GraphManager.h"
#include "Instance.h"
#include "SMFBytes.h"
#include "SMPLModule.h"
#include "SamplerSandbox.h"
#include "ScopedEnv.h"
#include "TestOpcodes.h"
#include "UnplayableSongs.h"
#include "ZeroCrossings.h"

using namespace sampler_test;
using namespace zelvane;

namespace {

constexpr uint32_t kFrames = 512;
constexpr uint8_t kA4 = 69;

// The engine's own record of the calls it answered, read through its test opcode. The
// library stays loaded while this lives, so the module finds it already in memory.
class EngineCallLog {
 public:
  EngineCallLog() : library_(dlopen(KORVIX_CADENZO_ENGINE, RTLD_NOW)) {
    if (library_) entry_ = reinterpret_cast<CadenzoOpcodeFn>(dlsym(library_, kCadenzoEntryName));
  }
  ~EngineCallLog() {
    if (library_) dlclose(library_);
  }
  bool loaded() const { return entry_ != nullptr; }
  // "op N -> status" of every library and instance call since the last read.
  std::vector<std::string> take() const {
    const char* text = nullptr;
    uint32_t size = 0;
    if (entry_(nullptr, cadenzo::CADENZO_TEST_CALL_LOG, &text, &size, nullptr, 1, 0.0f, 0, 0) != 0) return {};
    std::vector<std::string> calls;
    std::istringstream lines(std::string(text, size));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  }

 private:
  void* library_;
  CadenzoOpcodeFn entry_ = nullptr;
};

// A MIDI input that hands out the events queued for the next block.
struct QueuedPort : MIDIPortModule {
  int32_t getDirection() const override { return 0; }
  void fetchEvents(std::vector<EngineMIDIEvent>& events) override {
    events.insert(events.end(), pending.begin(), pending.end());
    pending.clear();
  }
  void start() override {}
  void stop() override {}
  void setDSPInfo(DSPInfo*) override {}
  std::vector<EngineMIDIEvent> pending;
};

class CadenzoEngineTest : public testing::Test {
 protected:
  CadenzoEngineTest() {
    sandbox.setEnginePath(KORVIX_CADENZO_ENGINE);
    instance.init();
  }

  SamplerSandbox sandbox;
  testing_support::ScopedEnv instrument{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_MD_INSTRUMENT};
  EngineCallLog engine;
  Instance instance;
};

TEST_F(CadenzoEngineTest, StartUpReadsTheVersionCreatesAnInstanceAndSetsRateAndBlock) {
  ASSERT_TRUE(engine.loaded());
  engine.take();
  auto module = std::make_unique<SMPLModule>();
  module->init(&instance, instance.getDSPInfo());
  ASSERT_NE(module->getEngineInstance(), nullptr);
  // The create record carries the data folder: the engine accepted it and made an instance.
  EXPECT_EQ(engine.take(), (std::vector<std::string>{"op 8 i1=0 f=0 -> 0", "op 9 i1=0 f=0 -> 0",
                                                     "op 11 i1=44100 f=0 -> 0"}));
  const std::vector<std::string> lines = sandbox.log();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "I:fetched Version:Cadenzo stand-in 1.0 (korvix MD)"),
            lines.end());
  module.reset();
  const std::vector<std::string> after = engine.take();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().rfind("op ", 0), 0u);
  EXPECT_EQ(after.back().substr(after.back().size() - 4), "-> 0") << "the instance is released cleanly";
}

TEST_F(CadenzoEngineTest, ANoteThroughTheGraphPlaysItsPitchInTheOutput) {
  GraphManager graph;
  graph.init(&instance, instance.getDSPInfo());
  auto* module = new SMPLModule();
  module->init(&instance, instance.getDSPInfo());
  ASSERT_TRUE(graph.addInstrument(0, module));
  auto* port = new QueuedPort();
  graph.addMIDIDevice(1, port, 0);
  graph.startModules();

  std::vector<float> left, right;
  std::vector<float> blockLeft(kFrames), blockRight(kFrames);
  float* channels[2] = {blockLeft.data(), blockRight.data()};
  const auto render = [&](double seconds) {
    const auto blocks = static_cast<size_t>(seconds * 44100 / kFrames);
    for (size_t i = 0; i < blocks; ++i) {
      graph.process(channels, kFrames);
      left.insert(left.end(), blockLeft.begin(), blockLeft.end());
      right.insert(right.end(), blockRight.begin(), blockRight.end());
    }
  };
  render(0.1);
  const size_t silentEnd = left.size();
  port->pending.push_back({0x90, kA4, 100, 0, 100, 0, 0});
  render(1.0);
  const size_t toneEnd = left.size();
  port->pending.push_back({0x80, kA4, 0, 0, 0, 0, 0});
  render(1.0);
  graph.stopModules();

  float before = 0.0f, during = 0.0f, tail = 0.0f;
  for (size_t i = 0; i < silentEnd; ++i) before = std::max(before, std::abs(left[i]));
  for (size_t i = silentEnd; i < toneEnd; ++i) during = std::max(during, std::abs(left[i]));
  for (size_t i = left.size() - 4410; i < left.size(); ++i) tail = std::max(tail, std::abs(left[i]));
  EXPECT_EQ(before, 0.0f) << "nothing sounds before the note";
  EXPECT_GT(during, 0.01f);
  EXPECT_LT(tail, 1e-3f) << "the note off reached the instrument";
  const size_t from = silentEnd + 4410;
  EXPECT_NEAR(testing_support::zeroCrossingFrequency(left, from, toneEnd, 44100), 440.0, 1.0);
  EXPECT_NEAR(testing_support::zeroCrossingFrequency(right, from, toneEnd, 44100), 440.0, 1.0);
}

// A MIDI file played offline through the graph into a WAV file: each note starts at its
// time in the file and sounds at its pitch.
TEST_F(CadenzoEngineTest, AMIDIFileRecordedOfflinePlaysEachNoteAtItsTimeAndPitch) {
  using namespace testing_support;
  constexpr int kDivision = 480;  // at the default 120 quarter notes a minute: 0.5 s each
  constexpr uint8_t kE5 = 76;
  const std::string song = smfFormat0(
      kDivision, smfEvent(0, smfTempo(500000)) + smfEvent(0, smfBytes({0x90, kA4, 100})) +
                     smfEvent(kDivision, smfBytes({0x80, kA4, 0})) +
                     smfEvent(2 * kDivision, smfBytes({0x90, kE5, 100})) +
                     smfEvent(kDivision, smfBytes({0x80, kE5, 0})) + smfEvent(kDivision, smfEndOfTrack()));
  // Offline, the recorder writes each block before the next one is made, however busy
  // the machine is, and the file is complete when the recording stops.
  instance.setOffline(true);
  GraphManager graph;
  graph.init(&instance, instance.getDSPInfo());
  auto* module = new SMPLModule();
  module->init(&instance, instance.getDSPInfo());
  ASSERT_TRUE(graph.addInstrument(0, module));
  ASSERT_TRUE(graph.loadMIDIFile(sandbox.write("song.mid", song)));
  const std::string wav = sandbox.file("song.wav");
  ASSERT_TRUE(graph.setRecordingFile(wav, 0, 0, 32));
  graph.startModules();
  ASSERT_TRUE(graph.startRecording());
  graph.playMIDIFile();
  std::vector<float> left(kFrames), right(kFrames);
  float* channels[2] = {left.data(), right.data()};
  constexpr size_t kBlocks = 3 * 44100 / kFrames;
  for (size_t i = 0; i < kBlocks; ++i) graph.process(channels, kFrames);
  ASSERT_TRUE(graph.stopRecording());
  graph.stopModules();

  // A 44-byte header, then interleaved 32-bit float stereo frames.
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44 + kBlocks * kFrames * 2 * sizeof(float));
  std::vector<float> recorded(kBlocks * kFrames);
  for (size_t i = 0; i < recorded.size(); ++i) std::memcpy(&recorded[i], bytes.data() + 44 + 8 * i, sizeof(float));

  // The first frame at or after `from` louder than a quiet floor.
  const auto onset = [&](size_t from) {
    while (from < recorded.size() && std::abs(recorded[from]) < 0.01f) ++from;
    return from;
  };
  const struct {
    double start;  // seconds
    double frequency;
  } notes[] = {{0.0, 440.0}, {1.5, 440.0 * std::pow(2.0, 7.0 / 12.0)}};
  for (const auto& note : notes) {
    const auto expected = static_cast<size_t>(note.start * 44100);
    const size_t heard = onset(expected == 0 ? 0 : expected - 4410);
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(expected), 441.0) << "note at " << note.start;
    EXPECT_NEAR(zeroCrossingFrequency(recorded, expected + 2205, expected + 19845, 44100), note.frequency, 1.0)
        << "note at " << note.start;
  }
  float afterEnd = 0.0f;
  for (size_t i = recorded.size() - 4410; i < recorded.size(); ++i) afterEnd = std::max(afterEnd, std::abs(recorded[i]));
  EXPECT_LT(afterEnd, 1e-3f) << "the last note was released";
}

// The frame of every note's onset: the first sample louder than a quiet floor after at
// least 2000 quiet ones.
std::vector<size_t> onsets(const std::vector<float>& samples) {
  std::vector<size_t> found;
  size_t quiet = 2000;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) < 0.01f) {
      ++quiet;
      continue;
    }
    if (quiet >= 2000) found.push_back(i);
    quiet = 0;
  }
  return found;
}

// A song with tempo changes inside the blocks, played offline at 64 and at 4096 frames:
// every note, the first one too, starts on the same sample.
TEST_F(CadenzoEngineTest, ASongSoundsOnTheSameSamplesAtEveryBlockSize) {
  using namespace testing_support;
  constexpr int kDivision = 480;
  // 120 quarter notes a minute, 100 from tick 277, 150 from tick 1201; short notes at
  // ticks 0, 720, 1680 and 2160.
  const std::string song = smfFormat0(
      kDivision, smfEvent(0, smfTempo(500000)) + smfEvent(0, smfBytes({0x90, kA4, 100})) +
                     smfEvent(120, smfBytes({0x80, kA4, 0})) + smfEvent(157, smfTempo(600000)) +
                     smfEvent(443, smfBytes({0x90, kA4, 100})) + smfEvent(120, smfBytes({0x80, kA4, 0})) +
                     smfEvent(361, smfTempo(400000)) + smfEvent(479, smfBytes({0x90, kA4, 100})) +
                     smfEvent(120, smfBytes({0x80, kA4, 0})) + smfEvent(360, smfBytes({0x90, kA4, 100})) +
                     smfEvent(120, smfBytes({0x80, kA4, 0})) + smfEvent(960, smfEndOfTrack()));
  const std::string path = sandbox.write("tempo.mid", song);
  const auto render = [&](uint32_t frames) {
    Instance context;
    context.init();
    context.resetStaticDSP(44100, frames);
    context.setOffline(true);
    GraphManager graph;
    graph.init(&context, context.getDSPInfo());
    auto* module = new SMPLModule();
    module->init(&context, context.getDSPInfo());
    EXPECT_TRUE(graph.addInstrument(0, module));
    EXPECT_TRUE(graph.loadMIDIFile(path));
    graph.startModules();
    graph.playMIDIFile();
    std::vector<float> left(frames), right(frames), recorded;
    float* channels[2] = {left.data(), right.data()};
    while (recorded.size() < 3 * 44100) {
      graph.process(channels, static_cast<int32_t>(frames));
      recorded.insert(recorded.end(), left.begin(), left.end());
    }
    graph.stopModules();
    return onsets(recorded);
  };
  const std::vector<size_t> small = render(64), large = render(4096);
  ASSERT_EQ(small.size(), 4u);
  EXPECT_EQ(large, small);
  // The notes' times through the tempo map: 0, 0.8423, 1.8427 and 2.2427 s; the
  // instrument's own attack adds about a millisecond.
  const double seconds[] = {0.0, 0.842292, 1.842708, 2.242708};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(static_cast<double>(small[i]), seconds[i] * 44100, 64.0) << i;
}

// A music file the instrument cannot play in full, named on the command line: the
// engine's answer reaches the user in a box titled with the file that stays until
// dismissed, and the program log.
TEST_F(CadenzoEngineTest, TheUserIsToldWhyAFileNamedOnTheCommandLineIsNotPlayed) {
  for (const testing_support::UnplayableSong& song : testing_support::unplayableSongs()) {
    SCOPED_TRACE(song.fileName);
    sandbox.host.haveArguments = true;
    sandbox.host.arguments = {"korvix", sandbox.write(song.fileName, song.bytes)};
    g_messageBoxProcess.reset();
    SMPLModule module;
    module.init(&instance, instance.getDSPInfo());
    module.showUI(nullptr);
    ASSERT_TRUE(g_messageBoxProcess);
    EXPECT_EQ(g_messageBoxProcess->title, song.title);
    EXPECT_EQ(g_messageBoxProcess->text, song.text);
    EXPECT_FALSE(g_messageBoxProcess->timeout);
    const std::vector<std::string> lines = sandbox.log();
    const std::vector<std::string> told = {song.kind == 2 ? "I:ENGINE ERROR: Title:" : "I:ENGINE WARNING: Title:",
                                           "I:" + song.title + " Content:" + song.text};
    EXPECT_NE(std::search(lines.begin(), lines.end(), told.begin(), told.end()), lines.end());
  }
}

}  // namespace
