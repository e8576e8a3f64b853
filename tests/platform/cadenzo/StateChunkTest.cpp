// The engine's state chunk format: round trip and a malformed-input table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "StateChunk.h"

using namespace cadenzo;

namespace {

EngineState sample() {
  EngineState state;
  state.values = {0.0f, 1.5f, -2.0f};
  state.matrixText = "LFO1 > PITCH 10";
  return state;
}

// Overwrites one 32-bit word at a byte offset in the machine's own byte order, so each case spoils
// a single header field or value.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

}  // namespace

TEST(StateChunk, RoundTrips) {
  const std::vector<uint8_t> bytes = encodeState(sample());
  // The header, then three 4-byte floats, then the 15 bytes of the text with no terminator
  // counted.
  ASSERT_EQ(bytes.size(), kStateHeaderSize + 12 + 15);
  EngineState read;
  // The 3 is the value count the caller expects; the "count unexpected" case shows that a chunk
  // holding another count is refused.
  ASSERT_TRUE(decodeState(bytes.data(), bytes.size(), 3, read));
  EXPECT_EQ(read.values, sample().values);
  EXPECT_EQ(read.matrixText, sample().matrixText);
}

TEST(StateChunk, MalformedChunksAreRefusedAndLeaveTheStateAlone) {
  const std::vector<uint8_t> good = encodeState(sample());
  const float nan = std::nanf("");
  uint32_t nanBits;
  std::memcpy(&nanBits, &nan, 4);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"wrong magic", 0, 0x12345678},  {"wrong version", 4, 2},          {"size word too large", 8, 1000},
      {"size word too small", 8, 20},  {"count too large", 12, 0x40000000}, {"count unexpected", 12, 2},
      {"text length too large", 16, 0xFFFFFFFF}, {"a value not finite", kStateHeaderSize + 4, nanBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    put32(bytes, c.at, c.value);
    EngineState state = sample();
    // A marker the decoder must not touch: a refused chunk leaves the target state as it was.
    state.matrixText = "kept";
    EXPECT_FALSE(decodeState(bytes.data(), bytes.size(), 3, state));
    EXPECT_EQ(state.matrixText, "kept");
  }
  // Every shorter prefix, down to zero bytes, is refused.
  for (size_t length = 0; length < good.size(); ++length) {
    EngineState state;
    EXPECT_FALSE(decodeState(good.data(), length, 3, state)) << length;
  }
  std::vector<uint8_t> withZero = good;
  // A zero as the text's last byte is refused too.
  withZero.back() = 0;
  EngineState state;
  EXPECT_FALSE(decodeState(withZero.data(), withZero.size(), 3, state));
  EXPECT_FALSE(decodeState(nullptr, good.size(), 3, state));
}

TEST(StateChunk, TooLongTextIsCutToTheBlocksCapacity) {
  EngineState state = sample();
  // 40000 characters are more than the block holds, so encoding keeps only kMaxMatrixText of them
  // and the chunk still decodes.
  state.matrixText.assign(40000, 'x');
  const std::vector<uint8_t> bytes = encodeState(state);
  EngineState read;
  ASSERT_TRUE(decodeState(bytes.data(), bytes.size(), 3, read));
  EXPECT_EQ(read.matrixText.size(), kMaxMatrixText);
}
