#pragma once
// The engine's side of the instrument library: loads it, creates one instrument instance,
// answers the instance's host operations, activates it, hands it the data blocks it
// expects and calls its process function.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "plugin/OvkaRecords.h"

namespace cadenzo {

class InstrumentDriver {
 public:
  // Receives the instance's reports; the driver passes them on without interpreting them.
  struct Listener {
    virtual ~Listener() = default;
    // An instrument parameter range [first, end) of host indices changed. Any thread.
    virtual void parameterRangeChanged(int64_t first, int64_t end) = 0;
    // The instance re-posted a data block. Any thread.
    virtual void blockChanged(OvkaDataBlock* block, int64_t index) = 0;
  };

  explicit InstrumentDriver(Listener& listener);
  ~InstrumentDriver();
  InstrumentDriver(const InstrumentDriver&) = delete;
  InstrumentDriver& operator=(const InstrumentDriver&) = delete;

  // Opens the library, checks that it offers the instrument and creates its instance.
  // False with a reason on failure. Control thread.
  bool load(const std::string& libraryPath, const std::string& instrumentName, std::string& error);

  // The instance's output channel count (dispatcher opcode 4). Control thread.
  int32_t outputChannels();
  // Suspends the instance: its next block begins with every voice stopped and its chain
  // empty. Any thread.
  void suspend();
  // Sends the audio configuration. Control thread.
  void setAudioConfig(double sampleRate, int32_t blockSize);
  // Audio configuration, activation with the data path, parameter table and state; the
  // first activation also hands over the data blocks. Returns the activation result.
  // Control thread.
  uint64_t activate(double sampleRate, int32_t blockSize, const std::string& dataPath);
  bool activated() const { return activated_; }

  // The instance's parameter table and the values of its last state snapshot; null or 0
  // beyond the table. Any thread after activation.
  const zelvane::ParameterInfo* hostParameter(uint32_t hostIndex) const;
  float snapshotValue(uint32_t hostIndex) const;

  // The data blocks handed to the instance.
  OvkaDataBlock* block(uint32_t id, uint64_t key = 0) const;
  // Announces a block again (dispatcher opcode 20) and returns the instance's answer.
  // Control thread.
  int32_t sendBlock(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra = 0);

  // One block through the instance's process function. Audio thread.
  void process(float** outputs, int32_t frames, const OvkaEventList* input, OvkaEventList* output,
               const OvkaTransport* transport);

  const OvkaKeyMap& keyMap() const { return keyMap_; }

 private:
  struct HostRecord {
    OvkaHost host;  // first: the instance passes this record back
    InstrumentDriver* driver;
  };
  struct Block {
    uint32_t id;
    uint64_t key;
    std::unique_ptr<uint8_t[]> bytes;
    OvkaDataBlock* header() const { return reinterpret_cast<OvkaDataBlock*>(bytes.get()); }
  };

  static int64_t hostCallback(OvkaHost* host, int32_t operation, int64_t index, void* data);
  int64_t answerHost(int32_t operation, int64_t index, void* data);
  int32_t dispatch(uint32_t opcode, void* data, int32_t* value = nullptr);
  void createBlocks(const OvkaPluginInfo& info);

  Listener& listener_;
  void* library_ = nullptr;
  OvkaDeleteInstanceFn deleteInstance_ = nullptr;
  OvkaEntry* entry_ = nullptr;
  HostRecord host_{};
  bool activated_ = false;
  std::vector<zelvane::ParameterInfo> table_;
  std::unique_ptr<OvkaParameterState> state_;
  std::vector<Block> blocks_;
  OvkaKeyMap keyMap_{};
};

// Equal temperament around A4 = 440 Hz: the frequency the engine gives every note.
double noteFrequency(int64_t note);

}  // namespace cadenzo
