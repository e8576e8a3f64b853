#pragma once
// The plug-in base classes of the engine interface: the entry record the engine drives,
// the dispatcher that turns numbered opcodes into virtual calls, and the default bodies.
// A subclass tells the dispatcher which operations it overrides through capability
// flags; an operation whose flag is clear behaves as its default body (usually nothing).
#include <atomic>
#include <cstdint>
#include <exception>

#include "ZVK/ParameterInfo.h"
#include "plugin/OvkaRecords.h"
#include "synth/NoteTuningSource.h"

namespace zelvane::EnginePluginSDK {

// Logs that a call of the engine failed, and why. Never throws. Control thread.
void logFailedCall(const char* what, const std::exception_ptr& error) noexcept;

// Runs a call that the engine, C code in another library, made: nothing may unwind into
// it. An exception is logged as a failure to do what, and the call answers failed.
// Control thread.
template <typename Result, typename Call>
Result guardedCall(const char* what, Result failed, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    logFailedCall(what, std::current_exception());
  }
  return failed;
}

#pragma pack(push, 1)
// The packed base part of every instance, after the host pointer and entry record.
struct PluginAnswers {
  int32_t opcode7 = 0;
  int32_t inputChannels = 0;   // opcode 3
  int32_t outputChannels = 0;  // opcode 4
  int32_t opcode5 = 0;
  int32_t opcode6 = 0;
  int32_t ioReserved[2] = {0, 0};  // opcode 18
};
struct PluginFields {
  OvkaHost* host = nullptr;
  OvkaEntry entry{};
  OvkaAudioConfig audio{};
  PluginAnswers answers{};
};
#pragma pack(pop)
static_assert(sizeof(PluginAnswers) == 28);
static_assert(offsetof(PluginFields, entry) == 8);
static_assert(offsetof(PluginFields, audio) == 44);
static_assert(offsetof(PluginFields, answers) == 89);

class Plugin {
 public:
  explicit Plugin(OvkaHost* host);
  virtual ~Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  virtual uint32_t activate(const char* dataPath, uint64_t value, uint32_t version) = 0;

  OvkaEntry* entry() { return &fields_.entry; }
  OvkaHost* host() const { return fields_.host; }
  // The engine's interface version, or ours when there is no host. Control thread.
  int32_t hostVersion();
  // The plug-in behind an entry record, or null. Any thread.
  static Plugin* fromEntry(OvkaEntry* entry);

  // The engine's entries. A call that throws gives the opcode's refusal; a block that
  // throws is silent, and the next dispatcher call that only a control thread makes (any
  // but a suspend) logs how many did.
  static void dispatchEntry(OvkaEntry* entry, uint32_t opcode, void* data, int32_t* value);
  static void processEntry(OvkaEntry* entry, float** outputs, int32_t frames, const OvkaEventList* input,
                           OvkaEventList* output, const OvkaTransport* transport);
  // Blocks that threw since the instance was made. Any thread.
  uint64_t failedBlocks() const { return failedBlocks_.load(std::memory_order_relaxed); }
  // Events dropped since the instance was made. Any thread.
  uint64_t droppedEvents() const { return droppedEvents_.load(std::memory_order_relaxed); }

 protected:
  virtual void dispatch(uint32_t opcode, void* data, int32_t* value) = 0;
  virtual void processBlock(float** outputs, int32_t frames, const OvkaEventList* input, OvkaEventList* output,
                            const OvkaTransport* transport) = 0;

  // Counts events a block could not keep; the next control-thread dispatcher call logs
  // them. Audio thread.
  void countDroppedEvents(uint64_t count);

  PluginFields fields_;

 private:
  // Zeroes the output channels of a block. Audio thread.
  void silence(float** outputs, int32_t frames) const;
  // Logs the blocks that threw and the events dropped since the last call. Control thread.
  void reportAudioTrouble();

  // Counted on the audio thread, said from a control call.
  std::atomic<uint64_t> failedBlocks_{0};
  std::atomic<uint64_t> unreportedBlocks_{0};
  std::atomic<uint64_t> droppedEvents_{0};
  std::atomic<uint64_t> unreportedEvents_{0};
};

class EffectPlugin : public Plugin {
 public:
  // The operations a subclass overrides; the dispatcher skips the others.
  enum Override : uint32_t {
    kResume = 1u << 0,
    kSuspend = 1u << 1,
    kSetAudioConfig = 1u << 2,
    kParameterTable = 1u << 3,
    kCheckOutputConfig = 1u << 4,
    kHandleMessage = 1u << 5,
    kMidiMessage = 1u << 6,
    kOpcode27 = 1u << 7,
    kOpcode28 = 1u << 8,
    kSetName = 1u << 9,
    kOpenFile = 1u << 10,
    kExportFile = 1u << 11,
  };

  explicit EffectPlugin(OvkaHost* host);

  virtual void resume() {}
  virtual void suspend() {}
  // Copies the record into the instance. Control thread.
  virtual void setAudioConfig(const OvkaAudioConfig* config);
  virtual ParameterInfo* getParameterTable(uint64_t* count);
  virtual void checkOutputConfig(const OvkaIOConfig* config, int32_t* result);
  virtual void getIOConfig(OvkaIOConfig* config, int32_t* result);
  virtual void getParameterState(void* destination) = 0;
  // Audio thread.
  virtual void process(float** outputs, int32_t frames, const OvkaEventList* input, OvkaEventList* output,
                       const OvkaTransport* transport) = 0;
  virtual int32_t handleMessage(OvkaMessage* message, int32_t* result);
  virtual void midiMessage(const OvkaMidiMessage* message);
  virtual void handleOpcode27() {}
  virtual void handleOpcode28() {}
  virtual void setName(const char* name);
  virtual bool openFile(int32_t slot, const char* path);
  virtual bool exportFile(int32_t slot, const char* path);

  const OvkaAudioConfig& audioConfig() const { return fields_.audio; }
  const PluginAnswers& answers() const { return fields_.answers; }

 protected:
  void dispatch(uint32_t opcode, void* data, int32_t* value) override;
  void processBlock(float** outputs, int32_t frames, const OvkaEventList* input, OvkaEventList* output,
                    const OvkaTransport* transport) override {
    process(outputs, frames, input, output, transport);
  }
  bool overrides(Override which) const { return (overrides_ & which) != 0; }
  uint32_t overrides_ = 0;
};

class InstrumentPlugin : public EffectPlugin, public QNT::NoteTuningSource {
 public:
  explicit InstrumentPlugin(OvkaHost* host) : EffectPlugin(host) {}
  virtual void settingsEvent(const OvkaSettingsEvent* event) = 0;
  // The engine's frequency of a note (host operation 13). Control or audio thread.
  double noteFrequency(uint8_t note) override;
  // Further per-note queries of the engine (host operation 14); nothing calls them yet.
  double noteValue(uint8_t note);
  bool noteFlag(uint8_t note);

 protected:
  void dispatch(uint32_t opcode, void* data, int32_t* value) override;
};

}  // namespace zelvane::EnginePluginSDK
