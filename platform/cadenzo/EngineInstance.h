#pragma once
// One engine instance: the instrument it drives, the value cache of the 300 engine
// parameters, the state chunk, the host callback and the block processing.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CadenzoProtocol.h"
#include "InstrumentDriver.h"
#include "ParameterMap.h"
#include "ParameterValues.h"
#include "ZVK/ParameterInfo.h"

namespace cadenzo {

// The standalone program's MIDI event and list (opcode 15).
struct EngineMIDIEvent {
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
  uint8_t zero;
  int32_t frameOffset;
  int32_t reserved;
  uint32_t tag;
};
static_assert(sizeof(EngineMIDIEvent) == 16);
struct EngineMIDIEventList {
  static constexpr uint64_t kCapacity = 1024;
  uint64_t count;
  EngineMIDIEvent events[kCapacity];
};
static_assert(sizeof(EngineMIDIEventList) == 16392);

// Statuses the engine answers besides 0.
enum EngineStatus : int32_t {
  kStatusBadArgument = 2,
  kStatusNoInstrument = 3,
  kStatusNotActivated = 4,
  kStatusBadIndex = 5,
  kStatusNotSupported = 6,
  kStatusBadChunk = 7,
  kStatusRefused = 8,
  kStatusBadHandle = 9,
  kStatusFailed = 10,  // the call threw: out of memory, or a fault inside the instrument
};

// Told what reaches the instrument; only the test build of the engine sets one.
class InstrumentObserver {
 public:
  virtual ~InstrumentObserver() = default;
  // Any thread.
  virtual void instrumentParameter(int32_t hostIndex, float value) = 0;
  // Control thread.
  virtual void instrumentActivated(double sampleRate, int32_t blockSize) = 0;
};

class EngineInstance final : private InstrumentDriver::Listener {
 public:
  // The sample rates the instrument is made for; a host asking for another is refused.
  static constexpr int32_t kMinSampleRate = zelvane::kEngineMinSampleRate;
  static constexpr int32_t kMaxSampleRate = zelvane::kEngineMaxSampleRate;
  // The longest block a host may announce; longer announcements count as this.
  static constexpr int64_t kMaxBlockSize = 65536;
  // The instrument is made for pieces of at most this many frames, whatever the host's
  // block: its buffers do not grow with the block, and longer blocks reach it in pieces.
  static constexpr int32_t kMaxActivationBlock = 512;

  EngineInstance(int32_t hostKind, std::string dataFolder);
  ~EngineInstance();

  // Loads the instrument library and creates the instrument. Control thread.
  int32_t create(const std::string& libraryPath);

  // Opcode 11: the rate and the longest block the host will send. The instrument is
  // activated once, when first needed, with the configuration of that moment; later
  // configurations only retune it. Control thread; a repeat of the current
  // configuration from any thread.
  int32_t setRateAndBlock(int32_t sampleRate, int64_t blockSize);
  // Activates the instrument unless done. Control thread; once activated, any thread.
  int32_t ensureActivated();
  // Opcode 13: activates the instrument unless done; blocks come from now on. Any thread.
  int32_t startProcessing();
  // Opcode 12. Stopping also suspends the instrument, so that its voices do not ring on
  // into the next start (a CLAP host's reset stops processing too). Any thread.
  void stopProcessing();

  // Opcodes 16, 17 and 37. Any thread.
  int32_t parameterValue(uint32_t index, float* value);
  int32_t setParameterValue(uint32_t index, float value);
  int32_t parameterInfo(uint32_t index, zelvane::ParameterInfo** info);

  // Opcodes 18 and 19. Control thread. A restored state wins over every value the host
  // set before it.
  int32_t getChunk(void** bytes, uint32_t* size);
  int32_t setChunk(const uint8_t* bytes, int32_t size);

  // Host callback: set, removed only by the same pair, fired from control threads.
  void setHostCallback(zelvane::HostCallbackFn callback, void* user);
  int32_t removeHostCallback(zelvane::HostCallbackFn callback, void* user);
  // Control thread; false without a registered callback.
  bool callHost(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f, int32_t* answer);
  // Sends the notifications the instrument raised on other threads, and says how many
  // events the audio thread could not play since the last call. Control thread.
  void deliverNotifications();

  // Opcode 33. Control thread.
  int32_t setIOConfiguration(const zelvane::IOConfiguration& configuration);
  // Opcode 40; stopAtSongEnd: the music stops where the file's first song ends. Control
  // thread.
  int32_t openFile(const char* path, bool stopAtSongEnd = false);

  // Opcodes 42 and 15. Audio thread; they never wait for a control call, and play every
  // block once the instrument is activated, but one that comes while a control call takes
  // the instrument's reports (processing was stopped): that one stays silent, and its
  // events play with the next.
  int32_t process(const zelvane::ProcessBlockRecord& block);
  int32_t processMidi(const EngineMIDIEventList* events, float** outputs, int32_t frames);

  // The instrument's emulated screen, and a count that grows each time the instrument
  // posts new content into it. Control thread (the count: any thread).
  const OvkaDataBlock* canvasBlock() const { return driver_.block(OVKA_BLOCK_CANVAS); }
  uint64_t canvasVersion() const { return canvasVersion_.load(); }

  void setObserver(InstrumentObserver* observer) { observer_ = observer; }
  int32_t hostKind() const { return hostKind_; }
  const std::string& dataFolder() const { return dataFolder_; }

 private:
  // A block's events and one change of every parameter.
  static constexpr size_t kMaxInputEvents = zelvane::EngineEventBuffer::kCapacity + kEngineParameterCount;
  static constexpr int32_t kMaxChannels = 8;

  void parameterRangeChanged(int64_t first, int64_t end) override;
  void blockChanged(OvkaDataBlock* block, int64_t index) override;

  // Activation with the given sizes, under the control mutex.
  int32_t activateLocked(double sampleRate, int32_t blockSize);
  // Frames per instrument call at this rate: no more chip frames than the activation
  // sized the instrument for. Under the control mutex.
  int32_t sliceFrames(int32_t sampleRate) const;
  void buildEngineParameters();
  std::string dataPath() const;

  // Audio thread: the pending parameter changes as events at frame 0.
  void queueParameterChanges();
  void queueEvent(const OvkaEvent& event);
  // A block that comes before the instrument is activated: parameter values are kept, the
  // other events counted as not played.
  void keepValuesOf(const zelvane::EngineEventBuffer& events);
  void renderEvents(float** outputs, int32_t frames, int32_t hostChannels, const OvkaTransport* transport);
  // Audio thread: takes the instrument for a block; false while a control call runs it,
  // which it does only while processing is stopped (so, when processing starts again
  // meanwhile): that block stays silent and its events wait in the input queue.
  bool enterBlock();
  void keepForNextBlock(float** outputs, int32_t frames, int32_t channels);
  // While processing is stopped, no block takes what the instrument reported from a
  // control call (the echoes of a patch it put in at once): a block without frames, run
  // here, does. Control thread, under the control mutex.
  void deliverReports();
  void takeEchoes(const OvkaEventBuffer<kOvkaMaxEvents>& output);
  void runInstrument(float** outputs, int32_t frames, size_t firstEvent, size_t endEvent, int32_t startFrame,
                     int32_t hostChannels, const OvkaTransport* transport);

  const int32_t hostKind_;
  const std::string dataFolder_;
  InstrumentDriver driver_;
  InstrumentObserver* observer_ = nullptr;

  // Serialises the control calls that configure the instrument or share a data block with
  // it. The audio thread never takes it: what it needs is set before activated_, or is
  // atomic.
  std::mutex controlMutex_;

  std::atomic<bool> activated_{false};
  double activatedRate_ = 0.0;
  int32_t activatedBlock_ = 0;
  std::atomic<int32_t> slice_{0};  // frames per instrument call at the configured rate
  std::atomic<int32_t> configuredRate_{0};  // of the last opcode 11, 0 before it
  std::atomic<int32_t> configuredBlock_{0};
  int32_t instrumentChannels_ = 2;
  std::atomic<int32_t> hostOutputs_{2};

  ParameterValues values_;
  std::vector<zelvane::ParameterInfo> infos_;  // built once, at the first activation
  std::atomic<bool> infosReady_{false};

  std::atomic<zelvane::HostCallbackFn> callback_{nullptr};
  std::atomic<void*> user_{nullptr};
  std::atomic<bool> parametersChanged_{false};
  std::atomic<uint64_t> canvasVersion_{0};
  // Counted on the audio thread, told on a control call: events that came before
  // activation, and events a full queue could not take.
  std::atomic<uint64_t> eventsNotPlayed_{0};
  std::atomic<uint64_t> eventsOverflowed_{0};

  // Audio-thread buffers, sized at activation.
  std::vector<std::vector<float>> channelBuffers_;
  std::array<float*, kMaxChannels> channelPointers_{};
  std::unique_ptr<OvkaEventBuffer<kMaxInputEvents>> input_;
  std::unique_ptr<OvkaEventBuffer<kOvkaMaxEvents>> run_;  // what one instrument call takes
  std::unique_ptr<OvkaEventBuffer<kOvkaMaxEvents>> output_;
  bool keptInput_ = false;  // the input queue holds events of a block that could not play

  // Who runs the instrument: processing is stopped, a block runs it, a control call runs
  // it to take its reports.
  enum : uint32_t { kStopped = 1, kInBlock = 2, kDraining = 4 };
  std::atomic<uint32_t> gate_{kStopped};
  // A block that took the instrument gives it back however it ends.
  struct LeaveBlock {
    std::atomic<uint32_t>& gate;
    ~LeaveBlock() { gate.fetch_and(~uint32_t{kInBlock}); }
  };
  // The control call's block without frames, under the control mutex.
  std::unique_ptr<OvkaEventBuffer<1>> drainInput_;
  std::unique_ptr<OvkaEventBuffer<kOvkaMaxEvents>> drainOutput_;

  std::vector<uint8_t> chunk_;  // the bytes getChunk handed out, under the control mutex
};

}  // namespace cadenzo
