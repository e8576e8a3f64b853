#pragma once
// The packed records of the engine plug-in interface: what crosses between the Cadenzo
// engine and the instrument library. Every record is packed with 1-byte alignment,
// little-endian, 8-byte pointers. Both sides include this one header: the library's
// shell and the stand-in engine.
#include <cstddef>
#include <cstdint>

#include "plugin/OvkaDataBlock.h"

inline constexpr int32_t kOvkaInterfaceVersion = 2123;
// An activation version above this one holds back a zero-frame block's raw MIDI.
inline constexpr uint32_t kOvkaHoldBackVersion = 2113;
inline constexpr const char* kOvkaVersionNode = "OVKASDK_1.0";
inline constexpr const char* kOvkaIdPrefix = "com.Zelvane.Emulator.";
inline constexpr uint32_t kOvkaHostParameterCount = 1792;
inline constexpr uint32_t kOvkaMaxEvents = 2048;

#pragma pack(push, 1)

struct OvkaEntry;
struct OvkaHost;
struct OvkaEventList;
struct OvkaTransport;

// The host callback: (host record, operation, index, data); the result is not read.
using OvkaHostCallbackFn = int64_t (*)(OvkaHost* host, int32_t operation, int64_t index, void* data);
using OvkaDispatchFn = void (*)(OvkaEntry* entry, uint32_t opcode, void* data, int32_t* value);
using OvkaProcessFn = void (*)(OvkaEntry* entry, float** outputs, int32_t frames, const OvkaEventList* input,
                               OvkaEventList* output, const OvkaTransport* transport);

// The four exports of the instrument library.
struct OvkaPluginInfo;
using OvkaGetNumPluginsFn = int32_t (*)();
using OvkaFillPluginInfoFn = int32_t (*)(int64_t index, OvkaPluginInfo* info);
using OvkaNewInstanceFn = OvkaEntry* (*)(const char* id, OvkaHost* host);
using OvkaDeleteInstanceFn = void (*)(OvkaEntry* entry);

// Embedded in every instance; its address is the instance as the engine sees it.
struct OvkaEntry {
  int32_t version;  // kOvkaInterfaceVersion
  OvkaDispatchFn dispatcher;
  OvkaProcessFn process;
  uint8_t reserved[8];
  void* instance;
};
static_assert(sizeof(OvkaEntry) == 36);
static_assert(offsetof(OvkaEntry, dispatcher) == 4);
static_assert(offsetof(OvkaEntry, process) == 12);
static_assert(offsetof(OvkaEntry, reserved) == 20);
static_assert(offsetof(OvkaEntry, instance) == 28);

// Handed to newInstance; an engine may keep more behind the callback.
struct OvkaHost {
  OvkaHostCallbackFn callback;
};
static_assert(sizeof(OvkaHost) == 8);

// Host operations the instance sends.
enum OvkaHostOperation : int32_t {
  OVKA_HOST_VERSION = 5,
  OVKA_HOST_BLOCK_CHANGED = 8,       // index 1: a block the instance filled; 2: shared values
  OVKA_HOST_PARAMETER_RANGE = 10,    // data: two int64 host indices, first and end
  OVKA_HOST_KEY_MAP = 11,            // index 33028, data: OvkaKeyMap
  OVKA_HOST_CANVAS_AREA = 12,        // index 44
  OVKA_HOST_NOTE_FREQUENCY = 13,     // index: note; data: double out
  OVKA_HOST_NOTE_QUERY = 14,         // index: note; data: a double or one byte out
};
inline constexpr int64_t kOvkaKeyMapIndex = 33028;

struct OvkaKeyMap {
  int32_t version;  // kOvkaInterfaceVersion
  uint8_t keys[128];
};
static_assert(sizeof(OvkaKeyMap) == 132);

struct OvkaPluginInfo {
  char id[256];
  int32_t field256;
  int32_t field260;
  uint8_t reserved0[184];
  int32_t field448;
  uint8_t reserved1[8];
  int32_t interfaceVersion;
  uint8_t reserved2[8];
  int32_t blockIds[8];
  int32_t blockIdCount;
  int32_t field508;
  char name[256];
  uint8_t reserved3[256];
  char category[256];  // category, a tab, the name
  int32_t sysexBlockId;
  uint8_t reserved4[124];
  int32_t field1408;
  uint8_t reserved5[124];
  int32_t field1536;
  int32_t field1540[4];
  int32_t field1556[4];
};
static_assert(sizeof(OvkaPluginInfo) == 1572);
static_assert(offsetof(OvkaPluginInfo, field256) == 256);
static_assert(offsetof(OvkaPluginInfo, field260) == 260);
static_assert(offsetof(OvkaPluginInfo, field448) == 448);
static_assert(offsetof(OvkaPluginInfo, interfaceVersion) == 460);
static_assert(offsetof(OvkaPluginInfo, blockIds) == 472);
static_assert(offsetof(OvkaPluginInfo, blockIdCount) == 504);
static_assert(offsetof(OvkaPluginInfo, field508) == 508);
static_assert(offsetof(OvkaPluginInfo, name) == 512);
static_assert(offsetof(OvkaPluginInfo, category) == 1024);
static_assert(offsetof(OvkaPluginInfo, sysexBlockId) == 1280);
static_assert(offsetof(OvkaPluginInfo, field1408) == 1408);
static_assert(offsetof(OvkaPluginInfo, field1536) == 1536);
static_assert(offsetof(OvkaPluginInfo, field1540) == 1540);
static_assert(offsetof(OvkaPluginInfo, field1556) == 1556);

struct OvkaAudioConfig {
  double sampleRate;
  int32_t sampleRateInt;
  double samplePeriod;
  int32_t blockSize;
  double blockDuration;
  double inverseBlockSize;
  uint8_t flags[5];
};
static_assert(sizeof(OvkaAudioConfig) == 45);
static_assert(offsetof(OvkaAudioConfig, sampleRateInt) == 8);
static_assert(offsetof(OvkaAudioConfig, samplePeriod) == 12);
static_assert(offsetof(OvkaAudioConfig, blockSize) == 20);
static_assert(offsetof(OvkaAudioConfig, blockDuration) == 24);
static_assert(offsetof(OvkaAudioConfig, inverseBlockSize) == 32);
static_assert(offsetof(OvkaAudioConfig, flags) == 40);

inline OvkaAudioConfig makeOvkaAudioConfig(double sampleRate, int32_t blockSize) {
  OvkaAudioConfig config{};
  config.sampleRate = sampleRate;
  config.sampleRateInt = static_cast<int32_t>(sampleRate);
  config.samplePeriod = 1.0 / sampleRate;
  config.blockSize = blockSize;
  config.blockDuration = blockSize / sampleRate;
  config.inverseBlockSize = 1.0 / blockSize;
  return config;
}

// Data of dispatcher opcode 19.
struct OvkaActivation {
  uint8_t reserved[8];
  uint64_t result;  // written by the dispatcher
  const char* dataPath;
  uint64_t value;
  uint32_t version;
};
static_assert(sizeof(OvkaActivation) == 36);
static_assert(offsetof(OvkaActivation, result) == 8);
static_assert(offsetof(OvkaActivation, dataPath) == 16);
static_assert(offsetof(OvkaActivation, value) == 24);
static_assert(offsetof(OvkaActivation, version) == 32);

// Data of dispatcher opcodes 17 and 18.
struct OvkaIOConfig {
  int32_t reserved;
  int32_t outputChannels;
  int32_t second;
};
static_assert(sizeof(OvkaIOConfig) == 12);
static_assert(offsetof(OvkaIOConfig, outputChannels) == 4);
static_assert(offsetof(OvkaIOConfig, second) == 8);

// Event kinds; a MIDI status in the low byte is a short message (0xB0: parameter change).
inline constexpr uint32_t OVKA_EVENT_PARAMETER = 0xB0;
inline constexpr uint32_t OVKA_EVENT_HOST_PARAMETER = 0x100;
inline constexpr uint32_t OVKA_EVENT_NOTE_PARAMETER = 0x200;
inline constexpr uint32_t OVKA_EVENT_NOTE_ON = 0x390;
inline constexpr uint32_t OVKA_EVENT_NOTE_OFF = 0x480;
inline constexpr uint32_t OVKA_EVENT_NOTE_EXPRESSION = 0x500;
// The tuning word of an event that carries no raw MIDI.
inline constexpr uint32_t kOvkaNoRawMidi = 0x7F800000;

struct OvkaEvent {
  uint32_t kind;
  int32_t index;  // host parameter index, note, expression id or MIDI data 1
  float value;
  uint8_t midi[3];
  uint8_t flags;  // bits 0-1: the raw MIDI bytes are valid
  uint16_t channel;
  uint16_t unused;
  uint32_t noteId;
  uint32_t tuning;  // float bits of a note on's tuning, or kOvkaNoRawMidi
  uint32_t frameOffset;
};
static_assert(sizeof(OvkaEvent) == 32);
static_assert(offsetof(OvkaEvent, index) == 4);
static_assert(offsetof(OvkaEvent, value) == 8);
static_assert(offsetof(OvkaEvent, midi) == 12);
static_assert(offsetof(OvkaEvent, flags) == 15);
static_assert(offsetof(OvkaEvent, channel) == 16);
static_assert(offsetof(OvkaEvent, noteId) == 20);
static_assert(offsetof(OvkaEvent, tuning) == 24);
static_assert(offsetof(OvkaEvent, frameOffset) == 28);

// A count followed by that many events.
struct OvkaEventList {
  uint64_t count;
};
static_assert(sizeof(OvkaEventList) == 8);

inline OvkaEvent* ovkaEvents(OvkaEventList* list) {
  return reinterpret_cast<OvkaEvent*>(reinterpret_cast<uint8_t*>(list) + sizeof(OvkaEventList));
}
inline const OvkaEvent* ovkaEvents(const OvkaEventList* list) {
  return reinterpret_cast<const OvkaEvent*>(reinterpret_cast<const uint8_t*>(list) + sizeof(OvkaEventList));
}

// An event list with room for N events; its head is an OvkaEventList.
template <size_t N>
struct OvkaEventBuffer {
  uint64_t count;
  OvkaEvent events[N];
  OvkaEventList* list() { return reinterpret_cast<OvkaEventList*>(this); }
  const OvkaEventList* list() const { return reinterpret_cast<const OvkaEventList*>(this); }
};

// Copied out by dispatcher opcode 10: slot i < 1792 is {0xB0, i, value}.
using OvkaParameterState = OvkaEventBuffer<kOvkaMaxEvents>;
static_assert(sizeof(OvkaParameterState) == 65544);
static_assert(offsetof(OvkaParameterState, events) == 8);

struct OvkaTransport {
  uint8_t reserved[24];
  double position;  // quarter notes
  double tempo;     // beats per minute
  double barStart;  // quarter notes
};
static_assert(sizeof(OvkaTransport) == 48);
static_assert(offsetof(OvkaTransport, position) == 24);
static_assert(offsetof(OvkaTransport, tempo) == 32);
static_assert(offsetof(OvkaTransport, barStart) == 40);

// Data of dispatcher opcode 20.
enum OvkaMessageAction : uint64_t { OVKA_BLOCK_INIT = 0, OVKA_BLOCK_APPLY = 1, OVKA_BLOCK_APPLY_EXTRA = 2 };
struct OvkaMessage {
  uint8_t reserved0[4];
  OvkaDataBlock* block;
  uint8_t reserved1[8];
  uint64_t key;
  uint64_t action;
  int32_t extra;
};
static_assert(sizeof(OvkaMessage) == 40);
static_assert(offsetof(OvkaMessage, block) == 4);
static_assert(offsetof(OvkaMessage, key) == 20);
static_assert(offsetof(OvkaMessage, action) == 28);
static_assert(offsetof(OvkaMessage, extra) == 36);

// Data of dispatcher opcode 23.
struct OvkaMidiMessage {
  uint8_t reserved0[8];
  uint64_t isSysex;
  uint64_t byteCount;
  uint8_t reserved1[8];
  const uint8_t* bytes;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};
static_assert(sizeof(OvkaMidiMessage) == 43);
static_assert(offsetof(OvkaMidiMessage, isSysex) == 8);
static_assert(offsetof(OvkaMidiMessage, byteCount) == 16);
static_assert(offsetof(OvkaMidiMessage, bytes) == 32);
static_assert(offsetof(OvkaMidiMessage, status) == 40);
static_assert(offsetof(OvkaMidiMessage, data2) == 42);

// Data of dispatcher opcode 21.
struct OvkaSettingsEvent {
  uint8_t reserved0[8];
  int32_t type;
  int64_t payload;
  uint8_t reserved1[8];
  double value;
};
static_assert(sizeof(OvkaSettingsEvent) == 36);
static_assert(offsetof(OvkaSettingsEvent, type) == 8);
static_assert(offsetof(OvkaSettingsEvent, payload) == 12);
static_assert(offsetof(OvkaSettingsEvent, value) == 28);

#pragma pack(pop)

// Dispatcher opcodes.
enum OvkaOpcode : uint32_t {
  OVKA_OP_ACTIVATE = 0,
  OVKA_OP_AUDIO_CONFIG = 2,
  OVKA_OP_INPUT_CHANNELS = 3,
  OVKA_OP_OUTPUT_CHANNELS = 4,
  OVKA_OP_ANSWER_5 = 5,
  OVKA_OP_ANSWER_6 = 6,
  OVKA_OP_ANSWER_7 = 7,
  OVKA_OP_RESUME = 8,
  OVKA_OP_SUSPEND = 9,
  OVKA_OP_PARAMETER_STATE = 10,
  OVKA_OP_SUSPEND_WITH = 11,
  OVKA_OP_SET_AUDIO_CONFIG = 12,
  OVKA_OP_PARAMETER_TABLE = 15,
  OVKA_OP_CHECK_OUTPUT_CONFIG = 17,
  OVKA_OP_GET_IO_CONFIG = 18,
  OVKA_OP_ACTIVATE_WITH = 19,
  OVKA_OP_MESSAGE = 20,
  OVKA_OP_SETTINGS_EVENT = 21,
  OVKA_OP_MIDI_MESSAGE = 23,
  OVKA_OP_SET_NAME = 24,
  OVKA_OP_EXPORT_FILE = 25,
  OVKA_OP_OPEN_FILE = 26,
  OVKA_OP_27 = 27,
  OVKA_OP_28 = 28,
};

// Data block ids and the sizes an engine allocates for them (header included).
enum OvkaBlockId : uint32_t {
  OVKA_BLOCK_SHARED_PARAMETERS = 12497,
  OVKA_BLOCK_ROUTE_TEXT = 12499,
  OVKA_BLOCK_SYSEX = 20824,
  OVKA_BLOCK_STEP_DATA = 22362,
  OVKA_BLOCK_KEYED_TEXT = 32391,
  OVKA_BLOCK_CANVAS = 35607,
  OVKA_BLOCK_SAMPLE_DATA = 47731,
  OVKA_BLOCK_CURVE_DATA = 50789,
  OVKA_BLOCK_MEDIA = 61715,
};
inline constexpr size_t kOvkaBlockTextOffset = 32;       // route and keyed text
inline constexpr size_t kOvkaBlockTextCapacity = 32256;  // at most 32255 characters and a NUL
inline constexpr size_t kOvkaMediaPathOffset = 544;
inline constexpr size_t kOvkaMediaPathCapacity = 512;
// The instrument's answer to the file the block named, in the bytes between the header
// and the path: why it was refused, or what of a file that plays is not played; an
// empty text when there is nothing to say. Zero-terminated.
inline constexpr size_t kOvkaMediaMessageOffset = 32;
inline constexpr size_t kOvkaMediaMessageCapacity = kOvkaMediaPathOffset - kOvkaMediaMessageOffset;
// The extra value of an applied media block (action 1) that asks the file's song to be
// heard once, its loop once more, and the music to stop where it would go on (to the
// next song, or the song again). Any other value: the music goes on.
inline constexpr int32_t kOvkaMediaStopAtSongEnd = 1;
inline constexpr size_t kOvkaSharedValuesOffset = 4128;  // float[2048] by host index
// The instruments C-P block: its header and fourteen 512-byte patch records.
inline constexpr size_t kOvkaSysexBlockSize = 32 + 14 * 512;
