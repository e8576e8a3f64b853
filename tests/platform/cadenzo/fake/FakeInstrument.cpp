// A small instrument library for the engine's tests: the four versioned exports, an
// instance that answers the dispatcher like the real one where the engine depends on it
// (activation, parameter table and state, data blocks, echoes of every input event,
// refusal of a block whose events go backwards or past its end), a sine at the
// frequency the engine gives for the last note-on's key, and a screen of colour stripes
// on the canvas block that moves on by the key of every note-on. A note-on of key 0
// throws, as an instrument with a fault would. A test can hold the data-block messages
// that apply something (a file, a matrix) inside the instrument, as a long load does, and
// the blocks without frames (an engine's call for the reports) as a long hand-over does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "plugin/OvkaRecords.h"

namespace {

constexpr int32_t kOutputChannels = 2;
constexpr float kAmplitude = 0.5f;
constexpr uint32_t kInstrumentBase = 768;
constexpr uint32_t kInstrumentParameters = 191;
constexpr float kInstrumentDefault = 0.25f;
// The canvas: 320 x 224 pixels, vertical stripes 20 pixels wide of the colours
// (column / 20 + shift) mod 16, where shift is the key of the last note-on.
constexpr uint16_t kCanvasWidth = 320;
constexpr uint16_t kCanvasHeight = 224;
constexpr int kStripeWidth = 20;
constexpr uint8_t kCanvasPalette[16][3] = {
    {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {175, 0, 23},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {92, 144, 131}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 242, 117}, {255, 255, 255}};

struct FakeInstance {
  OvkaEntry entry{};
  OvkaHost* host = nullptr;
  OvkaAudioConfig config = makeOvkaAudioConfig(44100.0, 256);
  std::vector<zelvane::ParameterInfo> table = std::vector<zelvane::ParameterInfo>(kOvkaHostParameterCount);
  OvkaParameterState state{};
  float values[kOvkaHostParameterCount] = {};
  OvkaEventBuffer<kOvkaMaxEvents> echoes{};
  std::string dataPath;
  double phase = 0.0;
  double frequency = 0.0;
  int32_t key = -1;
  bool activated = false;
  OvkaDataBlock* canvas = nullptr;
};

void drawStripes(OvkaDataBlock* canvas, int shift) {
  auto* bytes = reinterpret_cast<uint8_t*>(canvas);
  uint8_t* pixels = bytes + 812;
  for (int y = 0; y < kCanvasHeight; ++y)
    for (int x = 0; x < kCanvasWidth; ++x) pixels[y * kCanvasWidth + x] = static_cast<uint8_t>((x / kStripeWidth + shift) % 16);
}

void initCanvas(OvkaDataBlock* canvas) {
  auto* bytes = reinterpret_cast<uint8_t*>(canvas);
  std::memcpy(bytes + 40, &kCanvasWidth, 2);
  std::memcpy(bytes + 42, &kCanvasHeight, 2);
  for (int i = 0; i < 16; ++i) {
    bytes[44 + i] = kCanvasPalette[i][0];
    bytes[300 + i] = kCanvasPalette[i][1];
    bytes[556 + i] = kCanvasPalette[i][2];
  }
  drawStripes(canvas, 0);
}

void buildTable(FakeInstance& instance) {
  char name[64];
  for (uint32_t id = 0; id < kInstrumentParameters; ++id) {
    zelvane::ParameterInfo& info = instance.table[kInstrumentBase + id];
    std::snprintf(name, sizeof name, id == 0 ? "A:OP1 Total Level" : "Main Fake %u", id);
    info.setName(name);
    info.defaultValue = kInstrumentDefault;
    info.index = static_cast<int16_t>(kInstrumentBase + id);
    instance.values[kInstrumentBase + id] = kInstrumentDefault;
  }
  for (uint32_t layer = 0; layer < 10; ++layer)
    for (uint32_t type = 0; type < 16; ++type) {
      zelvane::ParameterInfo& info = instance.table[512 + 16 * layer + type];
      std::snprintf(name, sizeof name, "L%02u Type %u", layer + 1, type);
      info.setName(name);
      info.maxValue = 100.0f;
      info.index = static_cast<int16_t>(512 + 16 * layer + type);
    }
}

void snapshot(FakeInstance& instance) {
  std::memset(&instance.state, 0, sizeof instance.state);
  instance.state.count = kOvkaHostParameterCount;
  for (uint32_t i = 0; i < kOvkaHostParameterCount; ++i)
    instance.state.events[i] = OvkaEvent{OVKA_EVENT_PARAMETER, static_cast<int32_t>(i), instance.values[i], {}, 0, 0, 0, 0, 0, 0};
}

std::atomic<bool> g_holdMessages{false};
std::atomic<bool> g_messageHeld{false};

void waitWhileHeld() {
  if (!g_holdMessages.load()) return;
  g_messageHeld.store(true);
  while (g_holdMessages.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_messageHeld.store(false);
}

int32_t handleMessage(FakeInstance& instance, OvkaMessage* message) {
  if (!message || !message->block) return -1;
  if (message->action != OVKA_BLOCK_INIT) waitWhileHeld();
  OvkaDataBlock* block = message->block;
  switch (block->id) {
    case OVKA_BLOCK_ROUTE_TEXT:
    case OVKA_BLOCK_KEYED_TEXT:
      if (message->action == OVKA_BLOCK_INIT) {
        std::memset(dataBlockPayload(block), 0, kOvkaBlockTextCapacity);
        block->type = block->id == OVKA_BLOCK_ROUTE_TEXT ? 2068 : 1818;
      }
      return message->action <= OVKA_BLOCK_APPLY_EXTRA ? 1 : 0;
    case OVKA_BLOCK_SHARED_PARAMETERS:
    case OVKA_BLOCK_SYSEX: return message->action <= OVKA_BLOCK_APPLY_EXTRA ? 1 : 0;
    case OVKA_BLOCK_CANVAS:
      if (message->action == OVKA_BLOCK_INIT && block->size >= 812u + kCanvasWidth * kCanvasHeight) {
        instance.canvas = block;
        initCanvas(block);
      }
      return message->action <= OVKA_BLOCK_APPLY_EXTRA ? 1 : 0;
    case OVKA_BLOCK_MEDIA: {
      if (message->key > 1 || message->action != OVKA_BLOCK_APPLY) return 0;
      const char* path = reinterpret_cast<const char*>(block) + kOvkaMediaPathOffset;
      return *path ? 0 : -1;
    }
    case OVKA_BLOCK_STEP_DATA:
    case OVKA_BLOCK_CURVE_DATA:
    case OVKA_BLOCK_SAMPLE_DATA: return 0;
  }
  return -1;
}

void dispatch(OvkaEntry* entry, uint32_t opcode, void* data, int32_t* value) {
  auto& instance = *static_cast<FakeInstance*>(entry->instance);
  switch (opcode) {
    case OVKA_OP_ACTIVATE_WITH: {
      auto* activation = static_cast<OvkaActivation*>(data);
      instance.dataPath = activation->dataPath ? activation->dataPath : "";
      instance.activated = true;
      snapshot(instance);
      activation->result = 1;
      return;
    }
    case OVKA_OP_AUDIO_CONFIG:
    case OVKA_OP_SET_AUDIO_CONFIG: std::memcpy(&instance.config, data, sizeof instance.config); return;
    case OVKA_OP_INPUT_CHANNELS: *value = 0; return;
    case OVKA_OP_OUTPUT_CHANNELS: *value = kOutputChannels; return;
    case OVKA_OP_PARAMETER_STATE: std::memcpy(data, &instance.state, sizeof instance.state); return;
    case OVKA_OP_PARAMETER_TABLE:
      *static_cast<void**>(data) = instance.table.data();
      *value = static_cast<int32_t>(instance.table.size());
      return;
    case OVKA_OP_MESSAGE: *value = handleMessage(instance, static_cast<OvkaMessage*>(data)); return;
  }
}

constexpr int32_t kFaultyKey = 0;

void noteOn(FakeInstance& instance, int32_t key) {
  if (key == kFaultyKey) throw std::runtime_error("a note-on of the faulty key");
  double frequency = 0.0;
  instance.host->callback(instance.host, OVKA_HOST_NOTE_FREQUENCY, key & 0xFF, &frequency);
  instance.frequency = frequency;
  instance.key = key;
  if (instance.canvas) {
    drawStripes(instance.canvas, key);
    instance.host->callback(instance.host, OVKA_HOST_BLOCK_CHANGED, 1, instance.canvas);
  }
}

void apply(FakeInstance& instance, const OvkaEvent& event) {
  const bool raw = event.tuning != kOvkaNoRawMidi && (event.flags & 3);
  if (raw) {
    const uint8_t status = event.midi[0] & 0xF0;
    if (status == 0x90 && event.midi[2] > 0) noteOn(instance, event.midi[1]);
    if ((status == 0x80 || (status == 0x90 && event.midi[2] == 0)) && event.midi[1] == instance.key) instance.key = -1;
    return;
  }
  if ((event.kind & 0xFF) == OVKA_EVENT_PARAMETER || (event.kind & 0xFFFF00) == OVKA_EVENT_HOST_PARAMETER) {
    if (event.index >= 0 && event.index < static_cast<int32_t>(kOvkaHostParameterCount)) instance.values[event.index] = event.value;
    // The first instrument parameter at 1 stands for a patch load: every instrument
    // parameter changed, reported from inside the block as the instrument does.
    if (event.index == static_cast<int32_t>(kInstrumentBase) && event.value >= 1.0f) {
      int64_t range[2] = {kInstrumentBase, kInstrumentBase + kInstrumentParameters};
      instance.host->callback(instance.host, OVKA_HOST_PARAMETER_RANGE, 0, range);
    }
  } else if (event.kind == OVKA_EVENT_NOTE_ON) {
    noteOn(instance, event.index);
  } else if (event.kind == OVKA_EVENT_NOTE_OFF && event.index == instance.key) {
    instance.key = -1;
  }
}

void render(FakeInstance& instance, float** outputs, int32_t from, int32_t to) {
  const double step = 2.0 * M_PI * instance.frequency / instance.config.sampleRate;
  for (int32_t i = from; i < to; ++i) {
    float sample = 0.0f;
    if (instance.key >= 0) {
      sample = kAmplitude * static_cast<float>(std::sin(instance.phase));
      instance.phase = std::fmod(instance.phase + step, 2.0 * M_PI);
    }
    outputs[0][i] = sample;
    outputs[1][i] = sample;
  }
}

void process(OvkaEntry* entry, float** outputs, int32_t frames, const OvkaEventList* input, OvkaEventList* output,
             const OvkaTransport*) {
  auto& instance = *static_cast<FakeInstance*>(entry->instance);
  if (frames == 0) waitWhileHeld();
  for (int32_t c = 0; frames > 0 && c < kOutputChannels; ++c) std::fill_n(outputs[c], frames, 0.0f);
  const OvkaEvent* events = ovkaEvents(input);
  // As the instrument does, one call takes at most an engine list's worth of events.
  const uint64_t count = std::min<uint64_t>(input->count, kOvkaMaxEvents);
  uint32_t previous = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t at = events[i].frameOffset & ~3u;
    if (at < previous || at > static_cast<uint32_t>(frames)) return;  // the whole block is dropped
    previous = at;
  }
  int32_t position = 0;
  instance.echoes.count = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const auto at = static_cast<int32_t>(events[i].frameOffset & ~3u);
    if (frames > 0) render(instance, outputs, position, at);
    position = at;
    if (instance.echoes.count < kOvkaMaxEvents) instance.echoes.events[instance.echoes.count++] = events[i];
    apply(instance, events[i]);
  }
  if (frames > 0) render(instance, outputs, position, frames);
  if (output && instance.echoes.count > 0) {
    output->count = instance.echoes.count;
    std::memcpy(ovkaEvents(output), instance.echoes.events, sizeof(OvkaEvent) * instance.echoes.count);
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t getNumOvkaPlugins() { return 1; }

__attribute__((visibility("default"))) int32_t fillOvkaPluginInfo(int64_t index, OvkaPluginInfo* info) {
  if (index != 0) return 1;
  std::snprintf(info->id, sizeof info->id, "%sMD", kOvkaIdPrefix);
  info->interfaceVersion = kOvkaInterfaceVersion;
  const int32_t ids[8] = {35607, 61715, 22362, 50789, 32391, 12497, 12499, 47731};
  std::memcpy(info->blockIds, ids, sizeof ids);
  info->blockIdCount = 8;
  std::snprintf(info->name, sizeof info->name, "MD");
  std::snprintf(info->category, sizeof info->category, "Emulator\tMD");
  info->sysexBlockId = OVKA_BLOCK_SYSEX;
  return 0;
}

__attribute__((visibility("default"))) OvkaEntry* newInstance(const char* id, OvkaHost* host) {
  if (!id || std::strncmp(id, kOvkaIdPrefix, std::strlen(kOvkaIdPrefix)) != 0) return nullptr;
  auto* instance = new FakeInstance;
  instance->host = host;
  instance->entry.version = kOvkaInterfaceVersion;
  instance->entry.dispatcher = &dispatch;
  instance->entry.process = &process;
  instance->entry.instance = instance;
  buildTable(*instance);
  return &instance->entry;
}

__attribute__((visibility("default"))) void deleteInstance(OvkaEntry* entry) {
  if (entry && entry->instance) delete static_cast<FakeInstance*>(entry->instance);
}

// For the tests: while held, a data-block message other than an initialisation, and a
// block without frames, wait inside the instrument; whether one waits now.
__attribute__((visibility("default"))) void fakeHoldMessages(int32_t hold) { g_holdMessages.store(hold != 0); }
__attribute__((visibility("default"))) int32_t fakeMessageHeld() { return g_messageHeld.load() ? 1 : 0; }

}  // extern "C"
