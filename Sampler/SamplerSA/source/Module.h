#pragma once
// The contract between the processing graph and everything it runs: the context-aware
// base, the module with its set-up, UI, state and processing operations, and the 16-byte
// MIDI event that travels through the graph and on to the engine unchanged.
#include <cstdint>
#include <span>

namespace zelvane {

class Instance;
class DSPInfo;

// MIDI event of the graph, little-endian, exactly as the engine reads it.
struct EngineMIDIEvent {
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t zero = 0;
  int32_t frameOffset = 0;  // inside the current block
  int32_t reserved = 0;
  uint32_t noteTag = 0;  // pairs held notes in the MIDI file player; 0 elsewhere
};
static_assert(sizeof(EngineMIDIEvent) == 16);

// Anything that works inside a processing context.
class Contextual {
 public:
  virtual ~Contextual() = default;
  virtual Instance* getContext() { return context_; }
  virtual void setContext(Instance* context) { context_ = context; }

 protected:
  Instance* context_ = nullptr;  // not owned
};

// Base of every processing object. The base operations do nothing and answer false.
class Module : public Contextual {
 public:
  ~Module() override = default;

  // Stores the context and the settings, then runs initialize. Control thread.
  virtual bool init(Instance* instance, DSPInfo* dspInfo);
  virtual void initialize() {}
  // A replaced settings record, handed over while no block runs. Control thread.
  virtual void setDSPInfo(DSPInfo* dspInfo) { dspInfo_ = dspInfo; }
  virtual void start() {}  // Control thread.
  virtual void stop() {}   // Control thread.
  virtual bool showUI(void* /*parent*/) { return false; }
  virtual bool closeUI() { return false; }
  virtual bool isUIShown() { return false; }
  virtual bool saveChunk(void** /*data*/, uint32_t* /*size*/) { return false; }
  virtual bool saveChunkEnd() { return false; }
  virtual bool loadChunk(const void* /*data*/, uint32_t /*size*/) { return false; }
  // Audio thread.
  virtual void setTransport(const void* /*transport*/, double /*position*/) {}
  // Non-interleaved channels. Audio thread.
  virtual void processAudio(float** /*in*/, float** /*out*/, uint32_t /*frames*/, bool /*accumulate*/) {}
  // Renders a block of MIDI events into out. Audio thread.
  virtual void processInstrument(std::span<const EngineMIDIEvent> /*events*/, void* /*unused*/,
                                 float** /*out*/, uint32_t /*frames*/, int32_t /*unused*/) {}

  DSPInfo* getDSPInfo() const { return dspInfo_; }
  int32_t getInputCount() const { return inputs_; }
  int32_t getOutputCount() const { return outputs_; }

 protected:
  DSPInfo* dspInfo_ = nullptr;  // the Instance owns it
  int32_t inputs_ = 0;
  int32_t outputs_ = 0;
};

}  // namespace zelvane
