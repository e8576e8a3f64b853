/*
 * Loads an instrument shared library through versioned exports, creates its one instance,
 * allocates the data blocks the instrument lists, and then forwards dispatcher calls, audio
 * processing and block messages to it. load must succeed before anything else is used: most
 * methods do nothing without an instance, but dispatch and process call through entry_ unchecked.
 * activate sends the audio configuration, copies the parameter table and a state snapshot, and on
 * the first activation only announces every block with an init action. The instrument calls back
 * through hostCallback, which finds the driver again from its host record and lets answerHost pass
 * block and parameter-range changes to the listener.
 */
#include "InstrumentDriver.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZVK/PlatformTools.h"

namespace cadenzo {

namespace {

constexpr uint32_t kActivationVersion = kOvkaInterfaceVersion;  // above 2113: MIDI held back at 0 frames
// Key count shared by the step and curve blocks; each key gets its own separate buffer.
constexpr uint64_t kStepSlots = 15;

// Bytes the engine allocates for a block (header included), at least what the instrument
// keeps in it, and how many keys it hands.
struct BlockShape {
  uint32_t id;
  size_t size;
  uint64_t keys;
};
// Only looked up by id, so the order here does not matter. Example: step data with 15 keys becomes
// 15 buffers of 16448 bytes each.
constexpr BlockShape kBlockShapes[] = {
    {OVKA_BLOCK_SHARED_PARAMETERS, 32768, 1},
    {OVKA_BLOCK_ROUTE_TEXT, 32768, 1},
    {OVKA_BLOCK_SYSEX, kOvkaSysexBlockSize, 1},
    {OVKA_BLOCK_STEP_DATA, 64 + 16384, kStepSlots},
    {OVKA_BLOCK_KEYED_TEXT, 32768, 3},
    {OVKA_BLOCK_CANVAS, 812 + 640 * 480, 1},
    {OVKA_BLOCK_SAMPLE_DATA, 704 + 523584, 1},
    {OVKA_BLOCK_CURVE_DATA, 8192, kStepSlots},
    {OVKA_BLOCK_MEDIA, kOvkaMediaPathOffset + kOvkaMediaPathCapacity, 3},
};

// Null for an id the table does not know; createBlocks skips such ids.
const BlockShape* shapeOf(uint32_t id) {
  for (const BlockShape& shape : kBlockShapes)
    if (shape.id == id) return &shape;
  return nullptr;
}

// dlvsym only binds the export tagged with kOvkaVersionNode, so a same-named symbol of another
// version is not taken; it gives null when none exists.
template <class Fn>
Fn versioned(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlvsym(library, name, kOvkaVersionNode));
}

}  // namespace

// Equal temperament with note 69 at 440 Hz: note 81 gives 880 Hz and note 57 gives 220 Hz.
double noteFrequency(int64_t note) { return 440.0 * std::exp2((static_cast<double>(note) - 69.0) / 12.0); }

// hostCallback gets the driver back from the OvkaHost pointer through this record, so both fields
// are set before load hands &host_.host to the instrument.
InstrumentDriver::InstrumentDriver(Listener& listener) : listener_(listener) {
  host_.host.callback = &InstrumentDriver::hostCallback;
  host_.driver = this;
  keyMap_.version = kOvkaInterfaceVersion;
}

// The instance is deleted before dlclose, because deleteInstance_ is code inside the library.
InstrumentDriver::~InstrumentDriver() {
  if (entry_ && deleteInstance_) deleteInstance_(entry_);
  if (library_) dlclose(library_);
}

bool InstrumentDriver::load(const std::string& libraryPath, const std::string& instrumentName,
                            std::string& error) {
  const std::string refusal = zelvane::libraryPathRefusal(libraryPath);
  if (!refusal.empty()) {
    error = "cannot load the instrument library " + libraryPath + ": " + refusal;
    return false;
  }
  // RTLD_NOW resolves every symbol now, so a broken library fails here instead of in a later call;
  // RTLD_LOCAL keeps its symbols out of the global scope.
  library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    const char* reason = dlerror();
    error = "cannot load the instrument library " + libraryPath + (reason ? std::string(": ") + reason : "");
    return false;
  }
  auto count = versioned<OvkaGetNumPluginsFn>(library_, "getNumOvkaPlugins");
  auto fill = versioned<OvkaFillPluginInfoFn>(library_, "fillOvkaPluginInfo");
  auto create = versioned<OvkaNewInstanceFn>(library_, "newInstance");
  deleteInstance_ = versioned<OvkaDeleteInstanceFn>(library_, "deleteInstance");
  if (!count || !fill || !create || !deleteInstance_) {
    error = "the instrument library lacks its exports of " + std::string(kOvkaVersionNode);
    return false;
  }
  if (count() < 1) {
    error = "the instrument library offers no instrument";
    return false;
  }
  auto info = std::make_unique<OvkaPluginInfo>();
  // Zeroed so that fields fill leaves untouched read as zero, for example blockIdCount.
  std::memset(info.get(), 0, sizeof(OvkaPluginInfo));
  if (fill(0, info.get()) != 0) {
    error = "the instrument library does not describe its instrument";
    return false;
  }
  const std::string id = kOvkaIdPrefix + instrumentName;
  entry_ = create(id.c_str(), &host_.host);
  // An instance with another interface version or without either entry point is not kept, and
  // clearing entry_ makes the checked methods treat the driver as having no instance.
  if (!entry_ || entry_->version != kOvkaInterfaceVersion || !entry_->dispatcher || !entry_->process) {
    error = "the instrument library gives no instance for " + id;
    entry_ = nullptr;
    return false;
  }
  createBlocks(*info);
  return true;
}

void InstrumentDriver::createBlocks(const OvkaPluginInfo& info) {
  std::vector<uint32_t> ids;
  // Reads at most 8 listed ids and treats a negative count as none; the sysex id is always added
  // after them.
  const int32_t listed = std::clamp(info.blockIdCount, 0, 8);
  for (int32_t i = 0; i < listed; ++i) ids.push_back(static_cast<uint32_t>(info.blockIds[i]));
  ids.push_back(static_cast<uint32_t>(info.sysexBlockId));
  for (uint32_t id : ids) {
    const BlockShape* shape = shapeOf(id);
    if (!shape) continue;  // a block this engine does not know stays unannounced
    for (uint64_t key = 0; key < shape->keys; ++key) {
      // The array form of make_unique value-initialises, so each buffer starts zeroed; the header
      // carries the id and the full size the engine allocated.
      Block block{id, key, std::make_unique<uint8_t[]>(shape->size)};
      block.header()->id = id;
      block.header()->size = static_cast<uint32_t>(shape->size);
      blocks_.push_back(std::move(block));
    }
  }
}

int32_t InstrumentDriver::dispatch(uint32_t opcode, void* data, int32_t* value) {
  int32_t answer = 0;
  // The instrument writes its answer through the value pointer, and a local stands in when the
  // caller gives none; the value written is what is returned.
  entry_->dispatcher(entry_, opcode, data, value ? value : &answer);
  return value ? *value : answer;
}

int32_t InstrumentDriver::outputChannels() {
  int32_t count = 0;
  if (entry_) dispatch(OVKA_OP_OUTPUT_CHANNELS, nullptr, &count);
  return count;
}

void InstrumentDriver::suspend() {
  if (entry_) dispatch(OVKA_OP_SUSPEND, nullptr);
}

void InstrumentDriver::setAudioConfig(double sampleRate, int32_t blockSize) {
  if (!entry_) return;
  OvkaAudioConfig config = makeOvkaAudioConfig(sampleRate, blockSize);
  dispatch(OVKA_OP_AUDIO_CONFIG, &config);
}

uint64_t InstrumentDriver::activate(double sampleRate, int32_t blockSize, const std::string& dataPath) {
  if (!entry_) return 0;
  setAudioConfig(sampleRate, blockSize);
  OvkaActivation activation{};
  activation.dataPath = dataPath.c_str();
  activation.version = kActivationVersion;
  dispatch(OVKA_OP_ACTIVATE_WITH, &activation);

  void* table = nullptr;
  int32_t count = 0;
  // Called directly because the table pointer comes back through data and its count through the
  // value slot. Example: a count of -3 or a null table gives 0 records, and a count above
  // kOvkaHostParameterCount is cut down to it.
  entry_->dispatcher(entry_, OVKA_OP_PARAMETER_TABLE, &table, &count);
  const uint32_t records = table ? std::min<uint32_t>(static_cast<uint32_t>(std::max(count, 0)),
                                                      kOvkaHostParameterCount)
                                 : 0;
  table_.clear();
  table_.reserve(records);
  // The records are copied, so no pointer into the instrument's memory is kept.
  for (uint32_t i = 0; i < records; ++i) table_.push_back(static_cast<const zelvane::ParameterInfo*>(table)[i]);

  // Made once and zeroed on every activation, so values from an earlier snapshot do not remain.
  if (!state_) state_ = std::make_unique<OvkaParameterState>();
  std::memset(state_.get(), 0, sizeof(OvkaParameterState));
  dispatch(OVKA_OP_PARAMETER_STATE, state_.get());

  // Blocks get their init message only on the first activation; later activations only retune, so
  // the blocks keep what the instrument put in them.
  if (!activated_) {
    for (Block& block : blocks_) sendBlock(block.header(), block.key, OVKA_BLOCK_INIT);
  }
  activated_ = true;
  return activation.result;
}

const zelvane::ParameterInfo* InstrumentDriver::hostParameter(uint32_t hostIndex) const {
  return hostIndex < table_.size() ? &table_[hostIndex] : nullptr;
}

float InstrumentDriver::snapshotValue(uint32_t hostIndex) const {
  // Gives 0 without a snapshot, or for an index past the reported count or past kOvkaMaxEvents.
  // Example: with count 10, index 12 gives 0.
  if (!state_ || hostIndex >= std::min<uint64_t>(state_->count, kOvkaMaxEvents)) return 0.0f;
  const OvkaEvent& slot = state_->events[hostIndex];
  // A slot counts only if it names this same host index; any other slot reads as 0.
  return slot.index == static_cast<int32_t>(hostIndex) ? slot.value : 0.0f;
}

OvkaDataBlock* InstrumentDriver::block(uint32_t id, uint64_t key) const {
  for (const Block& block : blocks_)
    if (block.id == id && block.key == key) return block.header();
  return nullptr;
}

int32_t InstrumentDriver::sendBlock(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra) {
  // -1 without an instance or a block; otherwise whatever the instrument answers.
  if (!entry_ || !block) return -1;
  OvkaMessage message{};
  message.block = block;
  message.key = key;
  message.action = action;
  message.extra = extra;
  return dispatch(OVKA_OP_MESSAGE, &message);
}

void InstrumentDriver::process(float** outputs, int32_t frames, const OvkaEventList* input, OvkaEventList* output,
                               const OvkaTransport* transport) {
  // Not checked: only valid after a successful load.
  entry_->process(entry_, outputs, frames, input, output, transport);
}

int64_t InstrumentDriver::hostCallback(OvkaHost* host, int32_t operation, int64_t index, void* data) {
  // A null host gets 0, since no driver can be found from it.
  if (!host) return 0;
  return reinterpret_cast<HostRecord*>(host)->driver->answerHost(operation, index, data);
}

// Runs on whichever thread the instance reports from, the audio thread included: it
// copies or notes what it gets and calls no host.
int64_t InstrumentDriver::answerHost(int32_t operation, int64_t index, void* data) {
  switch (operation) {
    case OVKA_HOST_VERSION:
      if (data) *static_cast<int32_t*>(data) = kOvkaInterfaceVersion;
      return 0;
    case OVKA_HOST_BLOCK_CHANGED:
      listener_.blockChanged(static_cast<OvkaDataBlock*>(data), index);
      return 0;
    case OVKA_HOST_PARAMETER_RANGE:
      if (data) {
        int64_t range[2];
        // Copied with memcpy, so the instrument's pointer need not be aligned for int64_t.
        std::memcpy(range, data, sizeof range);
        listener_.parameterRangeChanged(range[0], range[1]);
      }
      return 0;
    case OVKA_HOST_KEY_MAP:
      // The whole record is overwritten, including the version the constructor set; a key map at
      // any other index is ignored.
      if (data && index == kOvkaKeyMapIndex) std::memcpy(&keyMap_, data, sizeof keyMap_);
      return 0;
    case OVKA_HOST_CANVAS_AREA: return 0;  // the view draws the canvas block as a whole
    case OVKA_HOST_NOTE_FREQUENCY:
      if (data) {
        // Only the low byte is used as the note: index 0x145 becomes note 69, so 440 Hz.
        const double frequency = noteFrequency(index & 0xFF);
        std::memcpy(data, &frequency, sizeof frequency);
      }
      return 0;
    case OVKA_HOST_NOTE_QUERY:
      // The flag query: a single byte, so that a double-sized request is never overrun.
      if (data) *static_cast<uint8_t*>(data) = 1;
      return 0;
  }
  // Operations not listed are answered with 0 and change nothing.
  return 0;
}

}  // namespace cadenzo
