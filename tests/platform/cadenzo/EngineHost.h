/*
 * Loads the engine with dlopen and makes every call through its single opcode entry, wraps one
 * engine instance with an event buffer and stereo outputs, and gives parameterized tests a fixture
 * that points the engine at each instrument library. EngineLibrary owns the loaded handle;
 * EngineSession keeps a reference to it and must not outlive it. Events added to a session go out
 * with the next processBlock and are then cleared, and start sets rate and block before it starts
 * processing.
 */
#pragma once
// Drives the Cadenzo engine library the way a host does: loaded with dlopen, every call
// through cadenzoOpcode. The instrument library it loads is a test parameter, so the
// same tests run against any instrument library.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CadenzoProtocol.h"
#include "ZVK/ParameterInfo.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestHooks.h"
#include "ZeroCrossings.h"

namespace cadenzo_test {

// name becomes the test-name suffix and path the value of CADENZO_INSTRUMENT_LIBRARY.
struct InstrumentLibrary {
  std::string name;
  std::string path;
};

// Every instrument library the engine is tested with.
inline std::vector<InstrumentLibrary> instrumentLibraries() {
  return {{"Fake", KORVIX_FAKE_INSTRUMENT}, {"Console", KORVIX_INSTRUMENT_LIBRARY}};
}

class EngineLibrary {
 public:
  // The test build of the engine unless told otherwise.
  explicit EngineLibrary(const char* path = KORVIX_CADENZO_ENGINE) : library_(dlopen(path, RTLD_NOW)) {
    // entry_ stays null if dlopen or dlsym fails, so loaded() reports either failure.
    if (library_) entry_ = reinterpret_cast<zelvane::CadenzoOpcodeFn>(dlsym(library_, zelvane::kCadenzoEntryName));
  }
  ~EngineLibrary() {
    if (library_) dlclose(library_);
  }
  bool loaded() const { return entry_ != nullptr; }
  // Forwards all nine entry arguments; those not given are null or zero.
  int32_t operator()(void* handle, int32_t opcode, void* p1 = nullptr, void* p2 = nullptr, void* p3 = nullptr,
                     int32_t i1 = 0, float f = 0.0f, int64_t s1 = 0, int64_t s2 = 0) const {
    return entry_(handle, opcode, p1, p2, p3, i1, f, s1, s2);
  }
  // Reads the engine's test call log as a pointer and a length and copies exactly that many bytes;
  // i1 = 1 clears the log, and a nonzero status gives an empty string.
  std::string callLog(bool clear = false) const {
    const char* text = nullptr;
    uint32_t size = 0;
    if ((*this)(nullptr, cadenzo::CADENZO_TEST_CALL_LOG, &text, &size, nullptr, clear ? 1 : 0) != 0) return {};
    return std::string(text, size);
  }

 private:
  void* library_;
  zelvane::CadenzoOpcodeFn entry_ = nullptr;
};

// One engine instance with a block loop, stereo output kept per block.
class EngineSession {
 public:
  EngineSession(const EngineLibrary& engine, const std::string& dataFolder,
                int32_t hostKind = zelvane::HOST_KIND_VST3)
      : engine_(engine), folder_(dataFolder) {
    info_.hostKind = hostKind;
    // info_ points into folder_, a member copy, so the string stays valid for the instance's life.
    info_.dataFolder = folder_.c_str();
    status_ = engine_(nullptr, zelvane::ENGINE_OP_CREATE, &info_, &instance_);
    events_ = std::make_unique<zelvane::EngineEventBuffer>();
  }
  ~EngineSession() {
    // Destroyed only when create produced a handle.
    if (instance_) engine_(instance_, zelvane::ENGINE_OP_DESTROY);
  }
  int32_t createStatus() const { return status_; }
  void* handle() const { return instance_; }

  int32_t call(int32_t opcode, void* p1 = nullptr, void* p2 = nullptr, int32_t i1 = 0, float f = 0.0f,
               int64_t s1 = 0) {
    return engine_(instance_, opcode, p1, p2, nullptr, i1, f, s1);
  }
  // rate_ is kept for render; processing starts only if rate and block were accepted, and the
  // first nonzero status is returned.
  int32_t start(int32_t rate, int64_t block) {
    rate_ = rate;
    if (const int32_t status = call(zelvane::ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, rate, 0.0f, block))
      return status;
    return call(zelvane::ENGINE_OP_START_PROCESSING);
  }
  void addEvent(uint32_t kind, int32_t key, float value, uint32_t offset) {
    // Appends at the buffer's count; the entry is zeroed first so fields not set here are zero.
    zelvane::EngineEvent& event = events_->events[events_->count++];
    event = zelvane::EngineEvent{};
    event.kind = kind;
    event.key = key;
    event.value = value;
    event.sampleOffset = offset;
  }
  void addMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offset) {
    zelvane::EngineEvent& event = events_->events[events_->count++];
    event = zelvane::EngineEvent{};
    event.kind = zelvane::ENGINE_EVENT_MIDI;
    event.midiStatus = status;
    event.midiData1 = data1;
    event.midiData2 = data2;
    event.flags = 1;
    event.sampleOffset = offset;
  }
  // One block of `frames`; the events added since the last block go with it.
  int32_t processBlock(uint32_t frames) {
    // Outputs are prefilled with 1.0, so any sample the engine leaves unwritten shows as 1.0 in
    // rendered().
    left_.assign(frames, 1.0f);
    right_.assign(frames, 1.0f);
    float* outputs[2] = {left_.data(), right_.data()};
    zelvane::ProcessBlockRecord block;
    block.events = events_.get();
    // A zero-frame block passes no outputs but still carries its events.
    block.outputs = frames ? outputs : nullptr;
    block.frames = frames;
    const int32_t status = call(zelvane::ENGINE_OP_PROCESS, &block);
    // Events are cleared whatever the status, and only the left channel is appended to rendered_.
    events_->count = 0;
    rendered_.insert(rendered_.end(), left_.begin(), left_.end());
    return status;
  }
  // Renders `seconds` in blocks of `block` frames.
  void render(double seconds, uint32_t block) {
    // At 48000 Hz, 1.0 s in blocks of 256 is 187 full blocks (47872 frames) and a last block of
    // 128.
    for (auto left = static_cast<int64_t>(seconds * rate_); left > 0; left -= block)
      processBlock(static_cast<uint32_t>(std::min<int64_t>(left, block)));
  }
  std::vector<float>& rendered() { return rendered_; }
  const std::vector<float>& left() const { return left_; }
  const std::vector<float>& right() const { return right_; }
  int32_t rate() const { return rate_; }

  // Returns -1 when the read fails, besides the expectation failure.
  float parameter(int32_t index) {
    float value = -1.0f;
    EXPECT_EQ(call(zelvane::ENGINE_OP_GET_PARAM_VALUE, &value, nullptr, index), 0);
    return value;
  }
  // The bytes are copied out of the engine's buffer, so the result does not depend on that buffer
  // afterwards.
  std::vector<uint8_t> chunk() {
    void* bytes = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(call(zelvane::ENGINE_OP_GET_CHUNK, &bytes, &size), 0);
    const auto* begin = static_cast<const uint8_t*>(bytes);
    return std::vector<uint8_t>(begin, begin + size);
  }
  int32_t setChunk(std::vector<uint8_t> bytes) {
    // The chunk's size travels in i1.
    return call(zelvane::ENGINE_OP_SET_CHUNK, bytes.data(), nullptr, static_cast<int32_t>(bytes.size()));
  }

 private:
  const EngineLibrary& engine_;
  std::string folder_;
  zelvane::EngineCreateInfo info_;
  void* instance_ = nullptr;
  int32_t status_ = -1;
  // Used by render until start sets it.
  int32_t rate_ = 48000;
  std::unique_ptr<zelvane::EngineEventBuffer> events_;
  std::vector<float> left_, right_, rendered_;
};

using testing_support::zeroCrossingFrequency;

// A test against one instrument library: the engine loads it through the variable.
class EngineTest : public testing::TestWithParam<InstrumentLibrary> {
 protected:
  testing_support::TempDir dir_;
  // Declared before engine_, so the variable is set before the engine loads and restored after it
  // is closed.
  testing_support::ScopedEnv library_{"CADENZO_INSTRUMENT_LIBRARY", GetParam().path.c_str()};
  EngineLibrary engine_;

  // A new instance, processing at rate in blocks of block frames.
  std::unique_ptr<EngineSession> startSession(int32_t rate, int64_t block) {
    auto session = std::make_unique<EngineSession>(engine_, dir_.path().string());
    // Expectations rather than assertions: the session is returned even when creating or starting
    // failed.
    EXPECT_EQ(session->createStatus(), 0);
    EXPECT_EQ(session->start(rate, block), 0);
    return session;
  }
};

}  // namespace cadenzo_test
