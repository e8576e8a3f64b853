#pragma once
// The numbers and records of the test build's own opcodes (TestHooks.h), for the tests
// that drive that build.
#include <cstdint>

namespace cadenzo {

// Instance opcode: calls the instance's host callback with id i1, p1, p2 and f; p3 points
// at a CallbackArguments record (its i1 to i3 go to the callback, the answer comes back).
// Status 0 when a callback is registered, else 1.
inline constexpr int32_t CADENZO_TEST_FIRE_CALLBACK = 100;
// Library opcode (handle 0): the next s1 calls of opcode i1 return status s2 and do nothing.
inline constexpr int32_t CADENZO_TEST_FAIL_NEXT = 101;
// Library opcode (handle 0): p1 (const char**) receives the call log, one line per call,
// engine memory valid until the next read; p2 (uint32_t*) its length; i1 = 1 also clears it.
inline constexpr int32_t CADENZO_TEST_CALL_LOG = 102;
// View opcode: the view's next timer tick (opcode 44) resizes it to i1 x s1 pixels and
// asks the host for that size (HOSTOP_RESIZE). Sides of 1 to 4096.
inline constexpr int32_t CADENZO_TEST_REQUEST_RESIZE = 103;

struct CallbackArguments {
  int32_t i1 = 0;
  int32_t i2 = 0;
  int32_t i3 = 0;
  int32_t answer = 0;
};

}  // namespace cadenzo
