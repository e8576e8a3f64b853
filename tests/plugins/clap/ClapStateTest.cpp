// The state extension: the engine's chunk through host streams that move a few bytes per
// call, with every failure answered false.
#include "ClapFixture.h"

using namespace clap_test;
using namespace zelvane;
using scripted_engine::Call;
using scripted_engine::script;

namespace {

// Largest state a load passes on, 524288 bytes; the OneByteOverTheCap case shows that 524289 bytes
// are refused before reaching the engine.
constexpr size_t kCap = 512 * 1024;

class State : public ClapFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plug.init());
    state = plug.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    ASSERT_NE(state, nullptr);
  }
  bool save(OutStream& out) { return state->save(plug.plugin(), out.stream()); }
  bool load(InStream& in) { return state->load(plug.plugin(), in.stream()); }
  // Lets the engine take any bytes, remembering how many arrived.
  void acceptAnyChunk() {
    // The call's i1 carries the chunk size; answering 0 accepts it, unlike the default answer that
    // EngineRefusalFailsTheLoad relies on.
    script().opcodeAnswers[ENGINE_OP_SET_CHUNK] = [this](const Call& call) {
      loadedSizes.push_back(static_cast<size_t>(call.i1));
      return 0;
    };
  }

  const clap_plugin_state_t* state = nullptr;
  std::vector<size_t> loadedSizes;
};

}  // namespace

TEST_F(State, RoundTripsThroughTrickleStreams) {
  std::vector<float>& values = engineInstance()->parameters;
  values[0] = 0.25f;
  values[299] = 7.0f;
  OutStream out(3);
  ASSERT_TRUE(save(out));
  EXPECT_EQ(out.bytes.size(), 8 + 4 * 300u);
  // 300 four-byte values plus eight bytes make 1208; at 3 bytes per write that takes at least 403
  // calls, so save must keep going after short writes.
  EXPECT_GT(out.writes, 100);

  values.assign(values.size(), 0.0f);
  InStream in(out.bytes, 5);
  ASSERT_TRUE(load(in));
  EXPECT_FLOAT_EQ(engineInstance()->parameters[0], 0.25f);
  EXPECT_FLOAT_EQ(engineInstance()->parameters[299], 7.0f);
  // Although the 5-byte reads deliver the 1208 bytes in 242 pieces, the engine receives them in a
  // single call.
  const auto sets = script().callsOf(ENGINE_OP_SET_CHUNK);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].i1, static_cast<int32_t>(out.bytes.size())) << "the whole state in one call";
}

TEST_F(State, StateUpToTheCapIsTakenWhole) {
  acceptAnyChunk();
  // 524288 bytes at 100000 per read arrive in six reads, the last one carrying 24288.
  InStream in(std::vector<uint8_t>(kCap, 0x5A), 100000);
  EXPECT_TRUE(load(in));
  EXPECT_EQ(loadedSizes, std::vector<size_t>{kCap});
}

struct LoadCase {
  const char* name;
  size_t size;
  int64_t failAt;
};

class StateLoadFailure : public State, public testing::WithParamInterface<LoadCase> {};

TEST_P(StateLoadFailure, AnswersFalseAndLeavesTheEngineAlone) {
  acceptAnyChunk();
  InStream in(std::vector<uint8_t>(GetParam().size, 1), 4096);
  in.failAt = GetParam().failAt;
  EXPECT_FALSE(load(in));
  EXPECT_TRUE(loadedSizes.empty());
}

// Empty gives the load nothing; ReadErrorAtOnce fails on the first read; ReadErrorMidway takes two
// 4096-byte reads, then the read starting at 8192 answers -1.
INSTANTIATE_TEST_SUITE_P(Table, StateLoadFailure,
                         testing::Values(LoadCase{"Empty", 0, -1}, LoadCase{"ReadErrorAtOnce", 100, 0},
                                         LoadCase{"ReadErrorMidway", 100000, 8192},
                                         LoadCase{"OneByteOverTheCap", kCap + 1, -1},
                                         LoadCase{"FarOverTheCap", 3 * kCap, -1}),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Without acceptAnyChunk the script's default answer refuses, and the load reports that refusal
// after a single call.
TEST_F(State, EngineRefusalFailsTheLoad) {
  InStream in(std::vector<uint8_t>(64, 0xEE));
  EXPECT_FALSE(load(in));
  EXPECT_EQ(script().callsOf(ENGINE_OP_SET_CHUNK).size(), 1u);
}

TEST_F(State, SaveFailsWithoutAChunkOrAWorkingStream) {
  OutStream failing(7);
  // With 7-byte steps the writes at offsets 0 and 7 succeed, and the third, starting at 14,
  // answers -1.
  failing.failAt = 14;
  EXPECT_FALSE(save(failing));
  OutStream stalling(7);
  // 100 writes of 7 bytes reach offset 700, where the 101st write answers 0 and moves nothing.
  stalling.stallAt = 700;
  EXPECT_FALSE(save(stalling));
  EXPECT_EQ(stalling.writes, 101) << "a stream that stops moving is not asked forever";

  // With the chunk request failing, save answers false before any byte reaches the stream.
  script().fail(ENGINE_OP_GET_CHUNK, 3);
  OutStream out;
  EXPECT_FALSE(save(out));
  EXPECT_TRUE(out.bytes.empty());
}

TEST_F(State, NullStreamsAreRefused) {
  EXPECT_FALSE(state->save(plug.plugin(), nullptr));
  EXPECT_FALSE(state->load(plug.plugin(), nullptr));
}

// Built on ClapFixture rather than State, whose SetUp asserts a successful init; here init fails,
// and both directions of the state extension must still answer false.
TEST_F(ClapFixture, StateWithoutAnEngineIsRefused) {
  sandbox.removeConfiguration(gateway_test::kEngineConfiguration);
  gateway_test::BoxCapture boxes;
  EXPECT_FALSE(plug.init());
  const auto* state = plug.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  OutStream out;
  EXPECT_FALSE(state->save(plug.plugin(), out.stream()));
  InStream in(std::vector<uint8_t>(16, 0));
  EXPECT_FALSE(state->load(plug.plugin(), in.stream()));
}
