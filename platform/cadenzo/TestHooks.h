#pragma once
// Opcodes that no host sends, for the tests of the hosts and of the engine itself:
// firing a host callback, making the next calls of an opcode fail, reading the log of
// the calls the engine received, and making the view ask for a new size. Only the test
// build of the engine (cadenzo_testing) has them.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "EngineInstance.h"
#include "TestOpcodes.h"

namespace cadenzo {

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
// instrument read "instrument parameter 773 = 0.25", its activations "instrument
// activated 48000 512" (rate and block size).
class CallLog final : public InstrumentObserver {
 public:
  static constexpr size_t kEntries = 4096;
  // Any thread.
  void recordCall(int32_t opcode, int32_t i1, float f, int32_t status);
  void instrumentParameter(int32_t hostIndex, float value) override;
  void instrumentActivated(double sampleRate, int32_t blockSize) override;
  // Control thread.
  std::string text() const;
  void clear();

 private:
  enum Kind : uint8_t { kCall, kParameter, kActivation };
  struct Entry {
    Kind kind;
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
