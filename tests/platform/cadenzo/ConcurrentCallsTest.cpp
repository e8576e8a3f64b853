// Hosts call the engine from several threads at once: each instance of a track may be
// processed on a worker thread of its own, and while an instance processes on the audio
// thread the main thread reads and writes its parameters, descriptors and state, or has
// it open a file. No control call may cost the audio thread a block, and a restored state
// wins over every value set before it. Under ThreadSanitizer these tests also show any
// state shared without a guard.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "EngineHost.h"
#include "EngineInstance.h"
#include "StateChunk.h"
#include "VGMBytes.h"

using namespace zelvane;
using namespace cadenzo_test;

namespace {

constexpr int32_t kRate = 48000;
constexpr uint32_t kBlock = 256;
constexpr int32_t kA4 = 69;
constexpr double kA4Frequency = 440.0;
// An instrument's attack, skipped before the blocks of a new note are judged.
constexpr size_t kAttackBlocks = 8;

class ConcurrentCallsTest : public EngineTest {};

// The blocks from `firstBlock` on that do not sound at A4 (silent ones measure 0 Hz).
std::vector<std::string> blocksOffA4(const std::vector<float>& rendered, size_t firstBlock) {
  std::vector<std::string> off;
  for (size_t first = firstBlock * kBlock; first + kBlock <= rendered.size(); first += kBlock) {
    const double frequency = zeroCrossingFrequency(rendered, first, first + kBlock, kRate);
    if (std::abs(frequency - kA4Frequency) > 5.0)
      off.push_back(std::to_string(first / kBlock) + ": " + std::to_string(frequency) + " Hz");
  }
  return off;
}

// Renders blocks on a thread of its own until told to stop, counting them.
class AudioThread {
 public:
  explicit AudioThread(EngineSession& session)
      : thread_([this, &session] {
          while (running_.load()) {
            session.processBlock(kBlock);
            blocks_.fetch_add(1);
          }
        }) {}
  ~AudioThread() { stop(); }
  void stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
  }
  // Returns once `count` more blocks were rendered.
  void waitForBlocks(uint64_t count) const {
    const uint64_t target = blocks_.load() + count;
    while (blocks_.load() < target) std::this_thread::yield();
  }

 private:
  std::atomic<bool> running_{true};
  std::atomic<uint64_t> blocks_{0};
  std::thread thread_;
};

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

// The calls a host's main thread makes while its audio thread plays: parameter values
// and descriptors read, values written, the state saved, states whose matrices differ
// restored, so that every restore hands the instrument a matrix to bind, and a music file
// that loads opened. Every block of the held note sounds at its pitch.
TEST_P(ConcurrentCallsTest, ControlCallsLeaveEveryBlockOfAHeldNoteSounding) {
  constexpr int32_t kFirstUnused = 295;  // kept by the engine, reaching nothing
  constexpr int kRounds = 60;
  auto session = startSession(kRate, kBlock);
  // A PSG song that keeps its tones silent: it plays beside the note without touching it.
  const std::string song =
      dir_.write("song.vgm", testing_support::vgmSong({{0x0C, 3579545}}, {0x50, 0x9F, 0x62, 0x66}));
  cadenzo::EngineState state;
  const std::vector<uint8_t> own = session->chunk();
  ASSERT_TRUE(cadenzo::decodeState(own.data(), own.size(), cadenzo::kEngineParameterCount, state));
  std::vector<uint8_t> states[2];
  for (int s = 0; s < 2; ++s) {
    // Sources that never move while the note plays: the pitch stays.
    state.matrixText = "SOURCE=CC20;DESTINATION=L01 DETUNE;AMOUNT=0." + std::to_string(s + 1) +
                       "\nSOURCE=POLYVEL;DESTINATION=L02 AMP\nSOURCE=CC21;DESTINATION=A:OP4 LEVEL;MATH=ACCUM";
    states[s] = cadenzo::encodeState(state);
  }
  session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  {
    AudioThread audio(*session);
    // Processing is on from the first block: the restores meet blocks that play.
    audio.waitForBlocks(1);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
      const int32_t index = round % 300;
      EXPECT_TRUE(std::isfinite(session->parameter(index)));
      ParameterInfo* info = nullptr;
      EXPECT_EQ(session->call(ENGINE_OP_GET_PARAM_INFO, &info, nullptr, index), 0);
      EXPECT_NE(info, nullptr);
      EXPECT_EQ(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, kFirstUnused + round % 5,
                              static_cast<float>(round)),
                0);
      const std::vector<uint8_t> chunk = session->chunk();
      cadenzo::EngineState saved;
      EXPECT_TRUE(cadenzo::decodeState(chunk.data(), chunk.size(), cadenzo::kEngineParameterCount, saved));
      EXPECT_EQ(session->setChunk(states[round % 2]), 0);
      EXPECT_EQ(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(song.c_str())), 0);
      audio.waitForBlocks(1);
    }
  }
  for (float sample : session->rendered()) ASSERT_TRUE(std::isfinite(sample));
  EXPECT_EQ(blocksOffA4(session->rendered(), kAttackBlocks), std::vector<std::string>{});
}

// A host that changes its rate while a note is held: the instrument retunes its chain
// while the audio thread plays on, every sample stays a number, and once the rate stays
// the note sounds at its pitch again. Under ThreadSanitizer this shows anything of the
// chain that a rate change alters while a block uses it.
TEST_P(ConcurrentCallsTest, RateChangesWhileANoteIsHeldLeaveTheChainWhole) {
  constexpr int kChanges = 200;
  auto session = startSession(kRate, kBlock);
  session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  {
    AudioThread audio(*session);
    for (int change = 1; change <= kChanges && !HasFailure(); ++change) {
      const int32_t rate = change % 2 ? 44100 : kRate;
      EXPECT_EQ(session->call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, rate, 0.0f, kBlock), 0) << rate;
      audio.waitForBlocks(1);
    }
  }
  for (float sample : session->rendered()) ASSERT_TRUE(std::isfinite(sample));
  session->rendered().clear();
  session->render(0.5, kBlock);
  EXPECT_EQ(blocksOffA4(session->rendered(), kAttackBlocks), std::vector<std::string>{});
}

// The validator's sequence, with the audio thread playing throughout: values set, the
// state saved, other values set, the state restored. Every value is the saved one again,
// whatever the instrument echoed of the values in between.
TEST_P(ConcurrentCallsTest, ARestoredStateWinsOverValuesSetBeforeIt) {
  auto session = startSession(kRate, kBlock);
  uint32_t seed = 12345;
  auto setRandomValues = [&] {
    for (int32_t index = 0; index < static_cast<int32_t>(cadenzo::kEngineParameterCount); ++index) {
      ParameterInfo* info = nullptr;
      ASSERT_EQ(session->call(ENGINE_OP_GET_PARAM_INFO, &info, nullptr, index), 0);
      seed = seed * 1664525u + 1013904223u;
      float value = static_cast<float>(seed >> 8) / 16777216.0f;
      info->unpack01(value);
      ASSERT_EQ(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, index, value), 0);
    }
  };
  AudioThread audio(*session);
  for (int round = 0; round < 100 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    setRandomValues();
    audio.waitForBlocks(2);
    std::vector<float> saved(cadenzo::kEngineParameterCount);
    for (size_t index = 0; index < saved.size(); ++index)
      saved[index] = session->parameter(static_cast<int32_t>(index));
    const std::vector<uint8_t> chunk = session->chunk();
    setRandomValues();
    ASSERT_EQ(session->setChunk(chunk), 0);
    audio.waitForBlocks(2);
    for (size_t index = 0; index < saved.size(); ++index)
      EXPECT_EQ(session->parameter(static_cast<int32_t>(index)), saved[index]) << "parameter " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Instruments, ConcurrentCallsTest, testing::ValuesIn(instrumentLibraries()),
                         [](const auto& info) { return info.param.name; });

namespace {

class ConsoleControlCallsTest : public EngineTest {};

// A TFI patch that plays its note's pitch: algorithm 7, every operator at multiple 1.
std::string sinePatch() {
  std::string bytes(42, '\0');
  bytes[0] = 7;
  for (int op = 0; op < 4; ++op) {
    char* b = bytes.data() + 2 + op * 10;
    b[0] = 1;   // multiple
    b[1] = 3;   // no detune
    b[2] = 20;  // total level
    b[4] = 31;  // attack rate
    b[7] = 15;  // release rate
  }
  return bytes;
}

}  // namespace

// What a live set's program change asks of the instrument while a note is held: states
// whose matrices differ restored, a music file, a refused music file and a patch file
// opened through the engine. Every call answers as it should, every sample is a number
// and no block of the note falls silent or leaves its pitch; afterwards the last state's
// matrix and the patch opened after it are what the instrument plays. The states held
// during the note hold the sine patch too, so that the note sounds alike whichever of a
// restore and a patch open the blocks meet first. Under ThreadSanitizer this also shows
// anything these calls share with a block unguarded.
TEST_P(ConsoleControlCallsTest, RestoresAndFileOpensRunWhileBlocksPlay) {
  constexpr int kRounds = 20;
  constexpr int32_t kAlgorithm = 64;  // engine parameter of instrument A's algorithm
  auto session = startSession(kRate, kBlock);
  const std::string song =
      dir_.write("song.vgm", testing_support::vgmSong({{0x0C, 3579545}}, {0x50, 0x9F, 0x62, 0x66}));
  const std::string patch = dir_.write("sine.tfi", sinePatch());
  const std::string broken = dir_.write("broken.vgm", "not a song at all");
  // A state of the instrument's own patch, whose algorithm is not the sine patch's.
  cadenzo::EngineState state;
  const std::vector<uint8_t> own = session->chunk();
  ASSERT_TRUE(cadenzo::decodeState(own.data(), own.size(), cadenzo::kEngineParameterCount, state));
  ASSERT_NE(session->parameter(kAlgorithm), 7.0f);
  const auto matrix = [](int variant) {
    return "SOURCE=CC20;DESTINATION=L01 DETUNE;AMOUNT=0." + std::to_string(variant) +
           "\nSOURCE=CC21;DESTINATION=A:OP4 LEVEL;MATH=ACCUM";
  };
  state.matrixText = matrix(3);
  const std::vector<uint8_t> lastChunk = cadenzo::encodeState(state);
  ASSERT_EQ(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(patch.c_str())), 0);
  session->processBlock(kBlock);
  ASSERT_EQ(session->parameter(kAlgorithm), 7.0f);
  cadenzo::EngineState sineState;
  const std::vector<uint8_t> sine = session->chunk();
  ASSERT_TRUE(cadenzo::decodeState(sine.data(), sine.size(), cadenzo::kEngineParameterCount, sineState));
  std::vector<uint8_t> chunks[2];
  for (int c = 0; c < 2; ++c) {
    sineState.matrixText = matrix(c + 1);
    chunks[c] = cadenzo::encodeState(sineState);
  }
  session->rendered().clear();
  session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  {
    AudioThread audio(*session);
    audio.waitForBlocks(1);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
      EXPECT_EQ(session->setChunk(chunks[round % 2]), 0);
      EXPECT_EQ(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(song.c_str())), 0);
      EXPECT_NE(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(broken.c_str())), 0);
      EXPECT_EQ(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(patch.c_str())), 0);
      audio.waitForBlocks(1);
    }
  }
  for (float sample : session->rendered()) ASSERT_TRUE(std::isfinite(sample));
  EXPECT_EQ(blocksOffA4(session->rendered(), kAttackBlocks), std::vector<std::string>{});
  // The restored values reach the instrument with the next block; a patch opened after
  // it is the instrument's from the block after.
  ASSERT_EQ(session->setChunk(lastChunk), 0);
  session->processBlock(kBlock);
  EXPECT_NE(session->parameter(kAlgorithm), 7.0f) << "the state's own patch is restored";
  ASSERT_EQ(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(patch.c_str())), 0);
  session->rendered().clear();
  session->render(0.5, kBlock);
  EXPECT_EQ(blocksOffA4(session->rendered(), kAttackBlocks), std::vector<std::string>{});
  EXPECT_EQ(session->parameter(kAlgorithm), 7.0f);
  const std::vector<uint8_t> last = session->chunk();
  cadenzo::EngineState read;
  ASSERT_TRUE(cadenzo::decodeState(last.data(), last.size(), cadenzo::kEngineParameterCount, read));
  EXPECT_EQ(read.matrixText, matrix(3));
}

INSTANTIATE_TEST_SUITE_P(Instruments, ConsoleControlCallsTest,
                         testing::Values(InstrumentLibrary{"Console", KORVIX_INSTRUMENT_LIBRARY}),
                         [](const auto& info) { return info.param.name; });

namespace {

// The fake instrument, which can hold a data-block message inside itself for as long
// as a test wants, as a long file load or matrix parse takes.
class HeldMessagesTest : public testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<EngineSession>(engine_, dir_.path().string());
    ASSERT_EQ(session_->createStatus(), 0);
    ASSERT_EQ(session_->start(kRate, kBlock), 0);
    fake_ = dlopen(KORVIX_FAKE_INSTRUMENT, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(fake_, nullptr);
    hold_ = reinterpret_cast<void (*)(int32_t)>(dlsym(fake_, "fakeHoldMessages"));
    held_ = reinterpret_cast<int32_t (*)()>(dlsym(fake_, "fakeMessageHeld"));
    ASSERT_TRUE(hold_ && held_);
  }
  void TearDown() override {
    if (hold_) hold_(0);
    session_.reset();
    if (fake_) dlclose(fake_);
  }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv library_{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_FAKE_INSTRUMENT};
  EngineLibrary engine_;
  std::unique_ptr<EngineSession> session_;
  void* fake_ = nullptr;
  void (*hold_)(int32_t) = nullptr;
  int32_t (*held_)() = nullptr;
};

}  // namespace

// While the instrument takes its time over a file or a state's matrix, the engine's
// blocks play on: the audio thread never waits for the control call.
TEST_F(HeldMessagesTest, BlocksPlayWhileTheInstrumentTakesAFileOrAStateInTurn) {
  testing_support::VGMBuilder song(0x171);
  song.set32(0x0C, 3579545).totalSamples(735);
  song.commands(testing_support::vgmBytes({0x50, 0x9F, 0x62, 0x66}));
  const std::string path = dir_.write("song.vgm", song.bytes());
  cadenzo::EngineState state;
  state.values.assign(cadenzo::kEngineParameterCount, 0.0f);
  state.matrixText = "LFO1 > L01 AMP 50";
  const std::vector<uint8_t> chunk = cadenzo::encodeState(state);
  const struct {
    const char* name;
    std::function<int32_t()> call;
  } calls[] = {
      {"file", [&] { return session_->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(path.c_str())); }},
      {"state", [&] { return session_->setChunk(chunk); }},
  };
  session_->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  session_->render(0.1, kBlock);
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    session_->rendered().clear();
    hold_(1);
    int32_t status = -1;
    std::thread control([&] { status = c.call(); });
    while (!held_()) std::this_thread::yield();
    session_->render(0.1, kBlock);
    hold_(0);
    control.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(blocksOffA4(session_->rendered(), 0), std::vector<std::string>{});
  }
}

// A stopped engine runs the instrument for a block without frames to take what a
// control call made it report. Should processing start again meanwhile, the block that
// comes stays silent and keeps its events: the note it brings plays from the next block.
TEST_F(HeldMessagesTest, ABlockThatMeetsTheEngineTakingTheReportsKeepsItsEvents) {
  session_->render(0.05, kBlock);
  ASSERT_EQ(session_->call(ENGINE_OP_STOP_PROCESSING), 0);
  hold_(1);
  std::thread control([&] { session_->chunk(); });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!held_() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  const bool held = held_() != 0;
  if (held) {
    EXPECT_EQ(session_->call(ENGINE_OP_START_PROCESSING), 0);
    session_->rendered().clear();
    session_->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 100);
    session_->processBlock(kBlock);
    EXPECT_EQ(*std::max_element(session_->rendered().begin(), session_->rendered().end()), 0.0f);
  }
  hold_(0);
  control.join();
  ASSERT_TRUE(held) << "the engine took the reports with a block without frames";
  session_->rendered().clear();
  session_->render(0.1, kBlock);
  EXPECT_EQ(blocksOffA4(session_->rendered(), 0), std::vector<std::string>{});
}
