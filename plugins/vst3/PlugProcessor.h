#pragma once
// The audio half of the VST 3 plug-in: owns the engine gateway of one plug-in instance,
// declares the buses once the engine has started and turns every host block into one
// engine processing call. Its saved state is the bypass flag and the engine's chunk.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "EngineProtocol.h"
#include "OVKAWrapperHolder.h"
#include "vst3/AudioEffect.h"

namespace zelvane {

class PlugProcessor : public Steinberg::Vst::AudioEffect, public OVKAWrapperHolder {
 public:
  // Host parameter ids that the processor routes itself; every other id up to 0xFFFF
  // names an engine parameter.
  static constexpr uint32_t kBypassId = 9000;
  static constexpr uint32_t kPressureId = 9001;
  static constexpr uint32_t kPitchBendId = 9002;
  static constexpr uint32_t kFirstControllerId = 10000;   // 16 channels x 128 controllers
  static constexpr uint32_t kFirstPressureId = 12048;     // 16 channels
  static constexpr uint32_t kFirstPitchBendId = 12064;    // 16 channels
  static constexpr uint32_t kFirstProgramId = 12080;      // 16 channels
  static constexpr uint32_t kEndOfMidiIds = 12096;
  // The largest state chunk a load accepts; a bigger length is a broken stream.
  static constexpr uint32_t kMaxChunkSize = 512 * 1024;

  PlugProcessor();
  // Deletes the pending events, then the transport, then the wrapper (and the engine).
  ~PlugProcessor() override;

  static Steinberg::FUnknown* createInstance(void* context);

  // Every entry answers a failure rather than let an exception reach the host.

  // Control thread.
  Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult terminate() override;
  Steinberg::tresult setActive(Steinberg::TBool state) override;
  Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                        Steinberg::int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs,
                                        Steinberg::int32 numOuts) override;
  // Refuses a sample rate the engine does not play at (kEngineMinSampleRate to
  // kEngineMaxSampleRate) and a block size below 1.
  Steinberg::tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  // Any thread (hosts call it on the audio thread too): counted, not logged.
  Steinberg::tresult setProcessing(Steinberg::TBool state) override;
  Steinberg::uint32 getLatencySamples() override;
  Steinberg::tresult connect(Steinberg::Vst::IConnectionPoint* other) override;
  Steinberg::tresult receiveText(const char* text) override;
  Steinberg::tresult getState(Steinberg::IBStream* state) override;
  Steinberg::tresult setState(Steinberg::IBStream* state) override;
  // Audio thread. Always kResultOk.
  Steinberg::tresult process(Steinberg::Vst::ProcessData& data) override;

  // Control thread. Sends this holder's address to the peer in a "CadenzoHandle" message.
  void sendHandle();
  // Control thread. Reads `length` chunk bytes at the stream's position into the engine.
  // The state's bypass flag, when it has one, is applied only once the engine took the chunk.
  Steinberg::tresult loadChunk(Steinberg::IBStream* stream, uint32_t length, std::optional<bool> bypass);

  // Writes what the audio thread counted since the last report. Control thread.
  void reportAudioThread();

  bool bypassed() const { return bypass_.load(std::memory_order_relaxed) != 0; }
  bool hostIsReason() const { return hostIsNotReason_ == 0; }

 private:
  // One parameter point of a block; false when the id is not one of the MIDI ids.
  bool appendParameterMidi(uint32_t id, double value, int32_t offset);
  void routeParameterChanges(Steinberg::Vst::IParameterChanges* changes);
  // True when at least one event was appended.
  bool convertInputEvents(Steinberg::Vst::IEventList* events);
  void appendMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset);
  // Takes an event into the block's pending list, which never grows past its reserved
  // room: when full, a note's end takes the place of the latest event that is not one,
  // and anything else is dropped. Audio thread.
  void appendPending(const EngineEvent& event);
  // Moves the sorted pending events behind what the buffer holds, up to its capacity;
  // what does not fit is dropped, notes' ends last. Audio thread.
  void movePendingToBuffer();
  void clearEngineBuffer();
  static void silenceOutputs(Steinberg::Vst::ProcessData& data);

  Steinberg::tresult setupProcessingUnguarded(Steinberg::Vst::ProcessSetup& setup);
  Steinberg::tresult processUnguarded(Steinberg::Vst::ProcessData& data);
  Steinberg::tresult saveState(Steinberg::IBStream* state);
  Steinberg::tresult restoreState(Steinberg::IBStream* state);
  uint32_t droppedThisBlock_ = 0;

  // Written by setState and by the block's Bypass changes, read by every block.
  std::atomic<uint8_t> bypass_{0};
  std::vector<EngineEvent> pending_;
  EngineEventBuffer engineEvents_{};
  uint64_t sampleRate_ = 44100;
  int64_t maxBlockSize_ = 2048;
  uint8_t hostIsNotReason_ = 1;
};

// The engine callback registered during start-up only: it answers 0 to every id.
int32_t processorHostOpcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3,
                            float f, void* user);

}  // namespace zelvane
