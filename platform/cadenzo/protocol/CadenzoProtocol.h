#pragma once
// The contract with the Cadenzo engine library, shared by the engine and every host that
// drives it: its single entry point, the opcodes and property ids the hosts send, the ids
// of the engine's calls back into a host, the host-kind codes, and every record that
// crosses the boundary. The records are laid out byte for byte as the engine reads them
// (little-endian, natural x86-64 alignment); bytes no field covers are padding and are
// sent as 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zelvane {

struct HostTransport;

// Entry point: handle (0 = the library itself), opcode, p1, p2, p3, i1, f, s1, s2.
// 0 is success, anything else an engine error code.
using CadenzoOpcodeFn = int32_t (*)(void* handle, int32_t opcode, void* p1, void* p2, void* p3,
                                    int32_t i1, float f, int64_t s1, int64_t s2);
inline constexpr const char* kCadenzoEntryName = "cadenzoOpcode";
// The chip-profile bank the engine hands the instrument, inside the data folder a host
// names.
inline constexpr const char* kBankFileName = "MDProfiles.bank";

// The engine's calls into a host: id, p1, p2, i1, i2, i3, f, user pointer.
// Answer 0: handled; 2: unknown or unhandled id.
using HostCallbackFn = int32_t (*)(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2,
                                   int32_t i3, float f, void* user);
inline constexpr int32_t kHostAnswerHandled = 0;
inline constexpr int32_t kHostAnswerUnknown = 2;

// Opcodes.
inline constexpr int32_t ENGINE_OP_GET_VERSION = 8;
inline constexpr int32_t ENGINE_OP_CREATE = 9;
inline constexpr int32_t ENGINE_OP_DESTROY = 10;
inline constexpr int32_t ENGINE_OP_SET_RATE_AND_BLOCK = 11;
inline constexpr int32_t ENGINE_OP_STOP_PROCESSING = 12;
inline constexpr int32_t ENGINE_OP_START_PROCESSING = 13;
inline constexpr int32_t ENGINE_OP_PROBE = 14;
inline constexpr int32_t ENGINE_OP_PROCESS_MIDI = 15;
inline constexpr int32_t ENGINE_OP_GET_PARAM_VALUE = 16;
inline constexpr int32_t ENGINE_OP_SET_PARAM_VALUE = 17;
inline constexpr int32_t ENGINE_OP_GET_CHUNK = 18;
inline constexpr int32_t ENGINE_OP_SET_CHUNK = 19;
inline constexpr int32_t ENGINE_OP_CALL_20 = 20;
inline constexpr int32_t ENGINE_OP_ATTACH_VIEW = 21;
inline constexpr int32_t ENGINE_OP_DETACH_VIEW = 22;
inline constexpr int32_t ENGINE_OP_CREATE_VIEW = 23;
inline constexpr int32_t ENGINE_OP_DESTROY_VIEW = 24;
inline constexpr int32_t ENGINE_OP_OPEN_VIEW_WINDOW = 25;
inline constexpr int32_t ENGINE_OP_VIEW_IDLE = 26;
inline constexpr int32_t ENGINE_OP_GET_VIEW_SIZE = 27;
inline constexpr int32_t ENGINE_OP_PROPERTY = 30;
inline constexpr int32_t ENGINE_OP_CALL_31 = 31;
inline constexpr int32_t ENGINE_OP_SET_HOST_OPCODE = 32;
inline constexpr int32_t ENGINE_OP_SET_IO_CONFIG = 33;
inline constexpr int32_t ENGINE_OP_REMOVE_HOST_CALLBACK = 34;
inline constexpr int32_t ENGINE_OP_GET_PROGRAM_NAME = 35;
inline constexpr int32_t ENGINE_OP_CALL_36 = 36;
inline constexpr int32_t ENGINE_OP_GET_PARAM_INFO = 37;
inline constexpr int32_t ENGINE_OP_GET_LATENCY = 38;
inline constexpr int32_t ENGINE_OP_BLOCK_39 = 39;
inline constexpr int32_t ENGINE_OP_OPEN_FILE = 40;
inline constexpr int32_t ENGINE_OP_PROCESS = 42;
inline constexpr int32_t ENGINE_OP_VIEW_FD = 43;
inline constexpr int32_t ENGINE_OP_VIEW_TIMER = 44;

// The sample rates the engine plays at (opcodes 11 and 33); it refuses any other.
inline constexpr int32_t kEngineMinSampleRate = 8000;
inline constexpr int32_t kEngineMaxSampleRate = 384000;

// i1 of ENGINE_OP_OPEN_FILE: the file's first song is heard once, its loop once more, and
// the music stops where it would go on (to the next song, or the song again), so that
// silence follows it. 0, as the plug-ins and the standalone program send it: the music
// goes on.
inline constexpr int32_t kOpenFileStopAtSongEnd = 1;

// i1 of the probe opcode.
inline constexpr int32_t kEngineProbeValue = 0x1234;
// i1 of ENGINE_OP_GET_VERSION from the plug-in modules, and of ENGINE_OP_SET_HOST_OPCODE
// from the gateway; s2 of ENGINE_OP_OPEN_VIEW_WINDOW from the plug-in modules.
inline constexpr int32_t kVersionQueryPlugin = 1;
inline constexpr int32_t kHostOpcodeValueGateway = 10;
inline constexpr int64_t kOpenViewWindowPlugin = 8;

// The details text of ENGINE_OP_GET_VERSION comes without a size. The plug-in modules pass
// 128 bytes and the standalone program 40, so an engine writes at most 40 bytes (the NUL
// included) and a host never trusts the text to end inside its buffer.
inline constexpr size_t kEngineDetailsTextMax = 40;
inline constexpr size_t kPluginDetailsBufferSize = 128;

// Property ids (i1 of ENGINE_OP_PROPERTY).
inline constexpr int32_t ENGINE_GET_CURRENT_PRODUCT = 0x10000;
inline constexpr int32_t ENGINE_PROPERTY_10002 = 0x10002;
inline constexpr int32_t ENGINE_GET_VERSION_INFO = 0x10003;
inline constexpr int32_t ENGINE_PROPERTY_10004 = 0x10004;
inline constexpr int32_t ENGINE_LOAD_PATCH = 0x10005;
inline constexpr int32_t ENGINE_PROPERTY_10006 = 0x10006;
inline constexpr int32_t ENGINE_SET_HOST_CALLBACK = 0x10007;
inline constexpr int32_t ENGINE_PROPERTY_10008 = 0x10008;
inline constexpr int32_t ENGINE_PROPERTY_10009 = 0x10009;
inline constexpr int32_t ENGINE_PROPERTY_1000C = 0x1000C;
inline constexpr int32_t ENGINE_PROPERTY_1000D = 0x1000D;
inline constexpr int32_t ENGINE_PROPERTY_1000E = 0x1000E;
inline constexpr int32_t ENGINE_PROPERTY_1000F = 0x1000F;
inline constexpr int32_t ENGINE_PROPERTY_10010 = 0x10010;

// Ids of the engine's calls into a host.
inline constexpr int32_t HOSTOP_MESSAGE_BOX = 4096;
inline constexpr int32_t HOSTOP_PARAMS_CHANGED = 8194;
inline constexpr int32_t HOSTOP_PARAM_EDIT = 8195;
inline constexpr int32_t HOSTOP_LATENCY_CHANGED = 8196;
inline constexpr int32_t HOSTOP_RESIZE = 8198;
inline constexpr int32_t HOSTOP_BEGIN_EDIT = 8199;
inline constexpr int32_t HOSTOP_END_EDIT = 8200;
inline constexpr int32_t HOSTOP_VOICE_COUNT = 8201;
inline constexpr int32_t HOSTOP_ADD_FD = 8204;
inline constexpr int32_t HOSTOP_REMOVE_FD = 8205;
inline constexpr int32_t HOSTOP_START_TIMER = 8206;
inline constexpr int32_t HOSTOP_STOP_TIMER = 8207;

// Kinds of host: the low 16 bits of a host-kind code.
enum WrapperType : int32_t {
  WRAPPER_SA = 64144,
  WRAPPER_VST2X = 64145,
  WRAPPER_VST3 = 64146,
  WRAPPER_AU = 64147,
  WRAPPER_AAX = 64148,
  WRAPPER_MSVCTEST = 64149,
  WRAPPER_CLAP = 64150,
  WRAPPER_PTEST = 64151,
};

// Host-kind codes: 0x084B (VST 3) or 0x084C (the others) above the WrapperType.
inline constexpr int32_t HOST_KIND_VST3 = 0x084BFA92;
inline constexpr int32_t HOST_KIND_CLAP = 0x084CFA96;
inline constexpr int32_t HOST_KIND_STANDALONE = 0x084CFA90;
static_assert((HOST_KIND_VST3 & 0xFFFF) == WRAPPER_VST3);
static_assert((HOST_KIND_CLAP & 0xFFFF) == WRAPPER_CLAP);
static_assert((HOST_KIND_STANDALONE & 0xFFFF) == WRAPPER_SA);

inline constexpr int32_t wrapperTypeOf(int32_t hostKind) { return hostKind & 0xFFFF; }

// p1 of ENGINE_OP_CREATE. The standalone program sends only the first 32 bytes, so an
// engine reads the last two fields only from the plug-in modules' host kinds.
struct EngineCreateInfo {
  uint64_t kindValueA = 0;
  uint64_t kindValueB = 0;
  int64_t hostKind = 0;
  const char* dataFolder = nullptr;
  uint64_t marker = 0x0843AA55;
  const char* secondDataPath = nullptr;
};
inline constexpr size_t kStandaloneCreateInfoSize = 32;
static_assert(sizeof(EngineCreateInfo) == 48);
static_assert(offsetof(EngineCreateInfo, kindValueB) == 8);
static_assert(offsetof(EngineCreateInfo, hostKind) == 16);
static_assert(offsetof(EngineCreateInfo, dataFolder) == 24);
static_assert(offsetof(EngineCreateInfo, marker) == 32);
static_assert(offsetof(EngineCreateInfo, secondDataPath) == 40);

// p1 of property ENGINE_SET_HOST_CALLBACK.
struct HostCallbackRecord {
  uint32_t version = 1;
  uint32_t pad0 = 0;
  HostCallbackFn callback = nullptr;
  void* user = nullptr;
  int32_t capabilities = -1;  // -1 until a front end sets its mask
  uint32_t pad1 = 0;
};
static_assert(sizeof(HostCallbackRecord) == 32);
static_assert(offsetof(HostCallbackRecord, callback) == 8);
static_assert(offsetof(HostCallbackRecord, user) == 16);
static_assert(offsetof(HostCallbackRecord, capabilities) == 24);

// p1 of ENGINE_OP_SET_IO_CONFIG.
struct IOConfiguration {
  uint32_t one = 1;
  uint32_t pad0 = 0;
  uint64_t inputChannels = 0;
  uint64_t outputChannels = 0;
  uint32_t alsoOne = 1;
  uint32_t pad1 = 0;
  uint64_t sampleRate = 0;
  uint64_t maxBlockSize = 0;
};
static_assert(sizeof(IOConfiguration) == 48);
static_assert(offsetof(IOConfiguration, inputChannels) == 8);
static_assert(offsetof(IOConfiguration, outputChannels) == 16);
static_assert(offsetof(IOConfiguration, alsoOne) == 24);
static_assert(offsetof(IOConfiguration, sampleRate) == 32);
static_assert(offsetof(IOConfiguration, maxBlockSize) == 40);

// p1 of ENGINE_OP_START_PROCESSING (VST 3) and ENGINE_OP_GET_LATENCY.
struct ProcessSetupRecord {
  uint32_t marker = 2124;
  uint32_t latency = 0;  // written by the engine for ENGINE_OP_GET_LATENCY
  uint64_t zero = 0;
};
static_assert(sizeof(ProcessSetupRecord) == 16);
static_assert(offsetof(ProcessSetupRecord, latency) == 4);
static_assert(offsetof(ProcessSetupRecord, zero) == 8);

inline constexpr uint32_t ENGINE_EVENT_MIDI = 0;
inline constexpr uint32_t ENGINE_EVENT_PARAM_VALUE = 0x100;
inline constexpr uint32_t ENGINE_EVENT_PARAM_MOD = 0x200;
inline constexpr uint32_t ENGINE_EVENT_NOTE_ON = 0x390;
inline constexpr uint32_t ENGINE_EVENT_NOTE_OFF = 0x480;
inline constexpr uint32_t ENGINE_EVENT_NOTE_EXPRESSION = 0x500;

// One input event of a block; fields a kind does not use are 0.
struct EngineEvent {
  uint32_t kind = ENGINE_EVENT_MIDI;
  int32_t key = 0;  // key, parameter id or expression type
  float value = 0.0f;
  uint8_t midiStatus = 0;
  uint8_t midiData1 = 0;
  uint8_t midiData2 = 0;
  uint8_t flags = 0;  // bit 0: bytes 12 to 14 hold a MIDI message
  int16_t channel = 0;
  int16_t portIndex = 0;
  int32_t noteId = 0;
  float tuningCents = 0.0f;
  uint32_t sampleOffset = 0;
};
static_assert(sizeof(EngineEvent) == 32);
static_assert(offsetof(EngineEvent, key) == 4);
static_assert(offsetof(EngineEvent, value) == 8);
static_assert(offsetof(EngineEvent, midiStatus) == 12);
static_assert(offsetof(EngineEvent, midiData1) == 13);
static_assert(offsetof(EngineEvent, midiData2) == 14);
static_assert(offsetof(EngineEvent, flags) == 15);
static_assert(offsetof(EngineEvent, channel) == 16);
static_assert(offsetof(EngineEvent, portIndex) == 18);
static_assert(offsetof(EngineEvent, noteId) == 20);
static_assert(offsetof(EngineEvent, tuningCents) == 24);
static_assert(offsetof(EngineEvent, sampleOffset) == 28);

// The events of one block, owned by the front end and reused for every block.
struct EngineEventBuffer {
  static constexpr uint32_t kCapacity = 2048;
  uint32_t count = 0;
  uint32_t one = 1;
  EngineEvent events[kCapacity];
};
static_assert(sizeof(EngineEventBuffer) == 65544);
static_assert(offsetof(EngineEventBuffer, one) == 4);
static_assert(offsetof(EngineEventBuffer, events) == 8);

// p1 of ENGINE_OP_PROCESS.
struct ProcessBlockRecord {
  uint32_t version = 2;
  uint32_t pad0 = 0;
  EngineEventBuffer* events = nullptr;
  uint64_t zero = 0;
  float** inputs = nullptr;   // null without an input bus
  float** outputs = nullptr;  // null for a block without frames
  HostTransport* transport = nullptr;
  uint32_t frames = 0;
  uint32_t pad1 = 0;
};
static_assert(sizeof(ProcessBlockRecord) == 56);
static_assert(offsetof(ProcessBlockRecord, events) == 8);
static_assert(offsetof(ProcessBlockRecord, zero) == 16);
static_assert(offsetof(ProcessBlockRecord, inputs) == 24);
static_assert(offsetof(ProcessBlockRecord, outputs) == 32);
static_assert(offsetof(ProcessBlockRecord, transport) == 40);
static_assert(offsetof(ProcessBlockRecord, frames) == 48);

// Property ENGINE_GET_VERSION_INFO.
struct EngineVersionInfo {
  uint32_t version = 1;
  uint32_t number = 0;
  uint8_t zero[24] = {};
  char firstText[96] = {};
  char secondText[128] = {};
};
static_assert(sizeof(EngineVersionInfo) == 256);
static_assert(offsetof(EngineVersionInfo, number) == 4);
static_assert(offsetof(EngineVersionInfo, firstText) == 32);
static_assert(offsetof(EngineVersionInfo, secondText) == 128);

// Property ENGINE_GET_CURRENT_PRODUCT.
struct CurrentProductInfo {
  uint32_t version = 1;
  uint32_t productId = 0;
  uint32_t slotCount = 0;
  char textA[64] = {};
  char textB[64] = {};
  char url[512] = {};
};
static_assert(sizeof(CurrentProductInfo) == 652);
static_assert(offsetof(CurrentProductInfo, productId) == 4);
static_assert(offsetof(CurrentProductInfo, slotCount) == 8);
static_assert(offsetof(CurrentProductInfo, textA) == 12);
static_assert(offsetof(CurrentProductInfo, textB) == 76);
static_assert(offsetof(CurrentProductInfo, url) == 140);

// Properties 0x10004, ENGINE_LOAD_PATCH and 0x10006.
struct PatchRequest {
  static constexpr uint32_t kTextAnswer = 3;
  uint32_t version = 1;
  int32_t value = 0;  // value or index
  uint32_t answerType = 0;
  uint8_t zero0[8] = {};
  int32_t bank = 0;  // bank (-1 for none), or the answered number
  uint8_t zero1[488] = {};
  char path[512] = {};  // path, or the answered text
};
static_assert(sizeof(PatchRequest) == 1024);
static_assert(offsetof(PatchRequest, value) == 4);
static_assert(offsetof(PatchRequest, answerType) == 8);
static_assert(offsetof(PatchRequest, bank) == 20);
static_assert(offsetof(PatchRequest, path) == 512);

// The static product record of a plug-in module.
struct ProductDescriptor {
  uint32_t startMarker;  // 0x12345678
  uint32_t reserved0;
  uint32_t pluginCode;  // four characters, the first in the most significant byte
  uint32_t kindValueA;
  uint32_t kindValueB;
  uint32_t unread0;
  uint8_t reserved1[12];
  uint32_t parameterCount;
  uint32_t audioInput;
  uint8_t reserved2[20];
  char vendor[64];
  char productName[64];
  uint8_t multiInstanceFirst;
  uint8_t multiInstanceSecond;
  uint8_t reserved3[2];
  uint32_t secondKindValueA;
  uint32_t secondKindValueB;
  uint32_t reserved4;
  uint32_t secondCode;
  uint32_t thirdCode;
  uint32_t unread1;
  uint8_t reserved5[32];
  uint32_t endMarker;  // 0x87654321
};
static_assert(sizeof(ProductDescriptor) == 256);
static_assert(offsetof(ProductDescriptor, pluginCode) == 0x08);
static_assert(offsetof(ProductDescriptor, kindValueA) == 0x0C);
static_assert(offsetof(ProductDescriptor, kindValueB) == 0x10);
static_assert(offsetof(ProductDescriptor, unread0) == 0x14);
static_assert(offsetof(ProductDescriptor, parameterCount) == 0x24);
static_assert(offsetof(ProductDescriptor, audioInput) == 0x28);
static_assert(offsetof(ProductDescriptor, vendor) == 0x40);
static_assert(offsetof(ProductDescriptor, productName) == 0x80);
static_assert(offsetof(ProductDescriptor, multiInstanceFirst) == 0xC0);
static_assert(offsetof(ProductDescriptor, multiInstanceSecond) == 0xC1);
static_assert(offsetof(ProductDescriptor, secondKindValueA) == 0xC4);
static_assert(offsetof(ProductDescriptor, secondKindValueB) == 0xC8);
static_assert(offsetof(ProductDescriptor, secondCode) == 0xD0);
static_assert(offsetof(ProductDescriptor, thirdCode) == 0xD4);
static_assert(offsetof(ProductDescriptor, unread1) == 0xD8);
static_assert(offsetof(ProductDescriptor, endMarker) == 0xFC);

constexpr uint32_t fourCharCode(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
         uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// The text of a fixed-size field, which need not end inside the field.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Copies at most N - 1 characters into a zeroed field, so that it stays NUL-terminated.
template <size_t N>
constexpr void copyFieldText(char (&field)[N], const char* text) {
  for (size_t i = 0; text && i + 1 < N && text[i]; ++i) field[i] = text[i];
}

// Records of the properties and opcodes that no host sends.

// Header of the lists of properties 0x10008 and 0x1000C.
struct EngineListHeader {
  uint32_t version = 1;
  uint32_t count = 0;
  void* entries = nullptr;
};
static_assert(sizeof(EngineListHeader) == 16);
static_assert(offsetof(EngineListHeader, entries) == 8);
inline constexpr size_t kList10008EntrySize = 1552;  // {u32 1, i32 id at 4, u32 count at 12}
inline constexpr size_t kList1000CEntrySize = 160;   // {u32 1, u32 number at 4, name at 32}
inline constexpr size_t kList1000CNameOffset = 32;
inline constexpr size_t kItem1000DEntrySize = 544;
inline constexpr size_t kSubList10009EntrySize = 580;

// Property 0x1000D: the entries of one named item.
struct ListItemRecord {
  uint32_t version = 1;
  uint32_t number = 0;
  char name[128] = {};
  void* entries = nullptr;  // `number` entries of kItem1000DEntrySize bytes
};
static_assert(sizeof(ListItemRecord) == 144);
static_assert(offsetof(ListItemRecord, name) == 8);
static_assert(offsetof(ListItemRecord, entries) == 136);

// Property 0x10009: the entries below one 0x10008 entry.
struct SubListRecord {
  int32_t id = 0;
  uint32_t count = 0;
  void* entries = nullptr;  // `count` entries of kSubList10009EntrySize bytes
};
static_assert(sizeof(SubListRecord) == 16);
static_assert(offsetof(SubListRecord, entries) == 8);

// Property 0x1000E.
struct Property1000ERecord {
  uint32_t version = 1;
  int32_t first = 0;
  int32_t second = 0;
  uint8_t zero[20] = {};
  char firstText[128] = {};
  char secondText[128] = {};
  uint64_t value = 0;
};
static_assert(sizeof(Property1000ERecord) == 296);
static_assert(offsetof(Property1000ERecord, firstText) == 32);
static_assert(offsetof(Property1000ERecord, secondText) == 160);
static_assert(offsetof(Property1000ERecord, value) == 288);

// Properties 0x1000F and 0x10010.
struct ParameterQueryRecord {
  uint32_t version = 1;
  uint32_t kind = 0x1001;
  uint32_t index = 0;
  uint32_t zero0 = 0;
  uint32_t flag = 1;  // 1 for 0x1000F, 0 for 0x10010; answered at 16
  uint32_t zero1 = 0;
  uint32_t zero2 = 0;
  uint32_t answer = 0;
  int32_t value = 0;
};
static_assert(sizeof(ParameterQueryRecord) == 36);
static_assert(offsetof(ParameterQueryRecord, flag) == 16);
static_assert(offsetof(ParameterQueryRecord, answer) == 28);
static_assert(offsetof(ParameterQueryRecord, value) == 32);

// Opcode 31.
struct Opcode31Record {
  uint32_t version = 1;
  uint32_t pad = 0;
  uint64_t first = 0;
  uint64_t zero = 0;
  uint64_t second = 0;
  uint64_t third = 0;
  uint64_t fourth = 0;
  uint64_t fifth = 0;
};
static_assert(sizeof(Opcode31Record) == 56);
static_assert(offsetof(Opcode31Record, first) == 8);
static_assert(offsetof(Opcode31Record, zero) == 16);
static_assert(offsetof(Opcode31Record, second) == 24);
static_assert(offsetof(Opcode31Record, fifth) == 48);

inline constexpr size_t kOpcode39BlockSize = 17709;

}  // namespace zelvane
