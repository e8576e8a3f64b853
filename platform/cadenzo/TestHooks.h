#pragma once
// Opcodes that no host sends, for the tests of the hosts and of the engine itself:
// firing a host callback, making the next calls of an opcode fail, reading the log of
// the calls the engine received, and making the view ask for a new size.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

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

// Failure injection: lock-free, so that the audio-thread opcodes may consult it.
class FailureTable {
 public:
  static constexpr int32_t kOpcodes = 128;
  void failNext(int32_t opcode, int64_t count, int32_t status);
  // True, with the status, when this call of `opcode` is to fail. Any thread.
  bool takeFailure(int32_t opcode, int32_t& status);

 private:
  std::array<std::atomic<int64_t>, kOpcodes> remaining_{};
  std::array<std::atomic<int32_t>, kOpcodes> status_{};
};

// The last calls the engine received, in a fixed ring so that recording allocates
// nothing. Lines read: "op 17 i1=5 f=0.25 -> 0"; parameter changes handed to the
// instrument read "instrument parameter 773 = 0.25".
class CallLog {
 public:
  static constexpr size_t kEntries = 4096;
  // Any thread.
  void recordCall(int32_t opcode, int32_t i1, float f, int32_t status);
  void recordInstrumentParameter(int32_t hostIndex, float value);
  // Control thread.
  std::string text() const;
  void clear();

 private:
  struct Entry {
    bool instrument;
    int32_t opcode;
    int32_t i1;
    float f;
    int32_t status;
  };
  void push(const Entry& entry);
  std::array<Entry, kEntries> entries_{};
  std::atomic<uint64_t> next_{0};
  std::atomic<uint64_t> first_{0};
};

}  // namespace cadenzo
