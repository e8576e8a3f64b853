#pragma once
// A Cadenzo engine for tests whose behaviour the test scripts. The engine module (a shared
// library exporting cadenzoOpcode) forwards every call here; this library, linked by the
// test program, outlives the module's loading and unloading. It records every call with
// a copy of the record it was handed, answers like a small engine (300 parameters, a
// state chunk, one view size, version and product texts), returns injected failures,
// calls the registered host callback on request and counts calls made with a handle it
// never handed out.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CadenzoProtocol.h"
#include "ZVK/ParameterInfo.h"

namespace scripted_engine {

struct Call {
  void* handle = nullptr;
  int32_t opcode = 0;
  void* p1 = nullptr;
  void* p2 = nullptr;
  void* p3 = nullptr;
  int32_t i1 = 0;
  float f = 0.0f;
  int64_t s1 = 0;
  int64_t s2 = 0;
  std::vector<uint8_t> record;  // the bytes p1 pointed at when the call came in
  std::string text;             // the p1 text of opcodes 23 and 40

  // The record read as T (zero-filled where the record was shorter).
  template <class T>
  T recordAs() const {
    T value{};
    std::memcpy(&value, record.data(), std::min(sizeof(T), record.size()));
    return value;
  }
};

struct Instance {
  std::vector<uint8_t> createRecord;  // as many bytes as the host kind sends
  std::string dataFolder;
  std::string secondDataPath;
  zelvane::HostCallbackFn callback = nullptr;
  void* user = nullptr;
  int32_t capabilities = 0;
  int32_t hostOpcodeValue = 0;
  int32_t sampleRate = 0;
  int64_t blockSize = 0;
  bool processing = false;
  std::vector<float> parameters;
  std::vector<uint8_t> chunk;
};

struct View {
  void* instance = nullptr;
  std::string description;
  uint64_t parentWindow = 0;
  bool open = false;
  bool attached = false;
};

inline constexpr int64_t kAnySelector = INT64_MIN;
inline constexpr int32_t kBadHandleStatus = 99;

// Answers an opcode or property in place of the built-in behaviour: gets the call (with
// the live pointers) and returns the status.
using Answer = std::function<int32_t(const Call&)>;

struct Script {
  // Behaviour.
  std::string details = "scripted engine 1.0";
  uint32_t parameterCount = 300;
  int32_t viewWidth = 640;
  int32_t viewHeight = 480;
  uint32_t latency = 64;
  uint32_t versionNumber = 100;
  std::map<int32_t, Answer> opcodeAnswers;    // by opcode (not 30)
  std::map<int32_t, Answer> propertyAnswers;  // by property id

  // Injected failures: (opcode, selector) -> status. The selector is the property id of
  // opcode 30 and the parameter index of opcodes 16, 17 and 37; kAnySelector matches all.
  std::map<std::pair<int32_t, int64_t>, int32_t> failures;
  void fail(int32_t opcode, int32_t status, int64_t selector = kAnySelector) {
    failures[{opcode, selector}] = status;
  }

  // Observations.
  std::vector<Call> calls;
  std::vector<std::unique_ptr<Instance>> instances;  // live instances
  std::vector<std::unique_ptr<View>> views;          // live views
  int badHandles = 0;
  int loads = 0;
  int unloads = 0;
  bool loaded = false;

  std::vector<int32_t> opcodes() const;
  // (opcode, property id) pairs of the calls, property id 0 for other opcodes.
  std::vector<std::pair<int32_t, int32_t>> sequence() const;
  std::vector<Call> callsOf(int32_t opcode) const;
  Instance* instance(void* handle);
  View* view(void* handle);
  // Calls the host callback of the newest live instance; -1 when there is none.
  int32_t callHost(int32_t id, void* p1 = nullptr, void* p2 = nullptr, int32_t i1 = 0,
                   int32_t i2 = 0, int32_t i3 = 0, float f = 0.0f);
};

// The one script of the process; reset() forgets everything but the load state.
Script& script();
void reset();

// The engine's parameter descriptors: index 0 continuous 0..10, 1 boolean (off 0, on 1),
// 2 a list of four items, every other one continuous 0..1.
zelvane::ParameterInfo* parameterInfo(uint32_t index);

// The engine module's entry point forwards here; its constructor and destructor report.
int32_t dispatch(void* handle, int32_t opcode, void* p1, void* p2, void* p3, int32_t i1, float f,
                 int64_t s1, int64_t s2);
void noteLoaded();
void noteUnloaded();

}  // namespace scripted_engine
