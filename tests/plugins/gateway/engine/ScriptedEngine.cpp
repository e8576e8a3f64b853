// The scripted engine's behaviour and records.
#include "ScriptedEngine.h"

#include <new>

using namespace zelvane;

namespace scripted_engine {

namespace {

// First four bytes of every saved chunk. loadChunk rejects any chunk that starts otherwise.
constexpr uint32_t kChunkMagic = 0x31455353;  // "SSE1"

// Bytes of the record an opcode's p1 points at (0: none, or not a record).
size_t recordSize(int32_t opcode, int32_t i1, const void* p1) {
  // Tells dispatch how many bytes to copy out of p1 into Call::record, so tests can read them
  // after the caller's buffer is gone. For example, a property call with ENGINE_LOAD_PATCH copies
  // sizeof(PatchRequest). Unlisted opcodes and selectors give 0, and nothing is captured.
  switch (opcode) {
    case ENGINE_OP_CREATE: {
      // The standalone program sends only the first 32 bytes: never read past them.
      int64_t hostKind = 0;
      // Offset 16 falls inside the shorter standalone record, so hostKind can be read before the
      // size is known. memcpy avoids assuming p1 is aligned for int64_t.
      std::memcpy(&hostKind, static_cast<const uint8_t*>(p1) + 16, sizeof hostKind);
      return hostKind == HOST_KIND_STANDALONE ? kStandaloneCreateInfoSize : sizeof(EngineCreateInfo);
    }
    case ENGINE_OP_START_PROCESSING:
    case ENGINE_OP_GET_LATENCY: return sizeof(ProcessSetupRecord);
    case ENGINE_OP_OPEN_VIEW_WINDOW: return sizeof(uint64_t);
    case ENGINE_OP_CALL_31: return sizeof(Opcode31Record);
    case ENGINE_OP_SET_IO_CONFIG: return sizeof(IOConfiguration);
    case ENGINE_OP_PROCESS: return sizeof(ProcessBlockRecord);
    case ENGINE_OP_PROPERTY:
      switch (i1) {
        case ENGINE_GET_CURRENT_PRODUCT: return sizeof(CurrentProductInfo);
        case ENGINE_PROPERTY_10002: return sizeof(void*);
        case ENGINE_GET_VERSION_INFO: return sizeof(EngineVersionInfo);
        case ENGINE_PROPERTY_10004:
        case ENGINE_LOAD_PATCH:
        case ENGINE_PROPERTY_10006: return sizeof(PatchRequest);
        case ENGINE_SET_HOST_CALLBACK: return sizeof(HostCallbackRecord);
        case ENGINE_PROPERTY_10008:
        case ENGINE_PROPERTY_1000C: return sizeof(EngineListHeader);
        case ENGINE_PROPERTY_10009: return sizeof(SubListRecord);
        case ENGINE_PROPERTY_1000D: return sizeof(ListItemRecord);
        case ENGINE_PROPERTY_1000E: return sizeof(Property1000ERecord);
        case ENGINE_PROPERTY_1000F:
        case ENGINE_PROPERTY_10010: return sizeof(ParameterQueryRecord);
      }
      return 0;
  }
  return 0;
}

// For these two opcodes p1 is a C string, copied into Call::text.
bool takesText(int32_t opcode) { return opcode == ENGINE_OP_CREATE_VIEW || opcode == ENGINE_OP_OPEN_FILE; }

// For these opcodes i1 picks a sub-operation, so a failure can be scripted for a single selector.
bool hasSelector(int32_t opcode) {
  return opcode == ENGINE_OP_PROPERTY || opcode == ENGINE_OP_GET_PARAM_VALUE ||
         opcode == ENGINE_OP_SET_PARAM_VALUE || opcode == ENGINE_OP_GET_PARAM_INFO;
}

template <class T>
T* as(void* p) {
  return static_cast<T*>(p);
}

// A null pointer becomes an empty string, since std::string cannot be built from null.
std::string textAt(const char* text) { return text ? text : ""; }

// Built-in answers, after the handle checks.
int32_t answerProperty(Script& s, Instance& instance, const Call& call) {
  switch (call.i1) {
    case ENGINE_GET_CURRENT_PRODUCT: {
      auto* product = as<CurrentProductInfo>(call.p1);
      product->productId = 7;
      product->slotCount = 1;
      copyFieldText(product->textA, "korvix MD");
      copyFieldText(product->textB, "Zelvane");
      copyFieldText(product->url, "https://example.invalid/korvix");
      return 0;
    }
    case ENGINE_GET_VERSION_INFO: {
      auto* version = as<EngineVersionInfo>(call.p1);
      version->number = s.versionNumber;
      copyFieldText(version->firstText, "Scripted");
      copyFieldText(version->secondText, "engine for tests");
      return 0;
    }
    case ENGINE_SET_HOST_CALLBACK: {
      const auto* record = as<HostCallbackRecord>(call.p1);
      instance.callback = record->callback;
      instance.user = record->user;
      instance.capabilities = record->capabilities;
      return 0;
    }
  }
  return 0;
}

// Layout: 4-byte magic, 4-byte count, then one 4-byte value per parameter. With 3 parameters the
// chunk is 8 + 12 = 20 bytes.
void saveChunk(Instance& instance) {
  const uint32_t count = static_cast<uint32_t>(instance.parameters.size());
  instance.chunk.resize(8 + 4 * size_t(count));
  std::memcpy(instance.chunk.data(), &kChunkMagic, 4);
  std::memcpy(instance.chunk.data() + 4, &count, 4);
  std::memcpy(instance.chunk.data() + 8, instance.parameters.data(), 4 * size_t(count));
}

// Returns 3, leaving the parameters unchanged, for null or short input, a wrong magic, a count
// different from the instance's, or a size that does not match the count. With 3 parameters only
// exactly 20 bytes load.
int32_t loadChunk(Instance& instance, const uint8_t* bytes, int32_t size) {
  uint32_t magic = 0;
  uint32_t count = 0;
  if (!bytes || size < 8) return 3;
  std::memcpy(&magic, bytes, 4);
  std::memcpy(&count, bytes + 4, 4);
  if (magic != kChunkMagic || count != instance.parameters.size() || size_t(size) != 8 + 4 * size_t(count))
    return 3;
  std::memcpy(instance.parameters.data(), bytes + 8, 4 * size_t(count));
  return 0;
}

int32_t answerInstanceOpcode(Script& s, Instance& instance, const Call& call) {
  switch (call.opcode) {
    case ENGINE_OP_SET_RATE_AND_BLOCK:
      instance.sampleRate = call.i1;
      instance.blockSize = call.s1;
      return 0;
    case ENGINE_OP_STOP_PROCESSING: instance.processing = false; return 0;
    case ENGINE_OP_START_PROCESSING: instance.processing = true; return 0;
    case ENGINE_OP_GET_PARAM_VALUE:
      // The unsigned cast turns a negative index such as -1 into 4294967295, so it also fails the
      // bound and returns 1.
      if (uint32_t(call.i1) >= instance.parameters.size()) return 1;
      *as<float>(call.p1) = instance.parameters[uint32_t(call.i1)];
      return 0;
    case ENGINE_OP_SET_PARAM_VALUE:
      if (uint32_t(call.i1) >= instance.parameters.size()) return 1;
      instance.parameters[uint32_t(call.i1)] = call.f;
      return 0;
    case ENGINE_OP_GET_PARAM_INFO:
      // Checked against the script's parameterCount, not the instance's vector. The caller
      // receives a pointer to shared static info.
      if (uint32_t(call.i1) >= s.parameterCount) return 1;
      *as<ParameterInfo*>(call.p1) = parameterInfo(uint32_t(call.i1));
      return 0;
    // The returned pointer is into the instance's own buffer. It stays valid until the next
    // GET_CHUNK resizes the buffer or the instance is destroyed.
    case ENGINE_OP_GET_CHUNK:
      saveChunk(instance);
      *as<void*>(call.p1) = instance.chunk.data();
      *as<uint32_t>(call.p2) = static_cast<uint32_t>(instance.chunk.size());
      return 0;
    case ENGINE_OP_SET_CHUNK: return loadChunk(instance, as<uint8_t>(call.p1), call.i1);
    case ENGINE_OP_ATTACH_VIEW:
    case ENGINE_OP_DETACH_VIEW: {
      // Sent on an instance handle, but p1 names the view. An unknown view counts as a bad handle.
      View* view = s.view(call.p1);
      if (!view) {
        ++s.badHandles;
        return kBadHandleStatus;
      }
      view->attached = call.opcode == ENGINE_OP_ATTACH_VIEW;
      return 0;
    }
    case ENGINE_OP_PROPERTY: return answerProperty(s, instance, call);
    case ENGINE_OP_SET_HOST_OPCODE:
      instance.callback = reinterpret_cast<HostCallbackFn>(call.p1);
      instance.user = call.p2;
      instance.hostOpcodeValue = call.i1;
      return 0;
    case ENGINE_OP_REMOVE_HOST_CALLBACK:
      // The callback is removed only when both the function and the user pointer match the
      // registration. Otherwise the call does nothing and still returns 0.
      if (reinterpret_cast<void*>(instance.callback) == call.p1 && instance.user == call.p2) {
        instance.callback = nullptr;
        instance.user = nullptr;
      }
      return 0;
    case ENGINE_OP_GET_PROGRAM_NAME: *as<const char*>(call.p1) = ""; return 0;
    case ENGINE_OP_GET_LATENCY: as<ProcessSetupRecord>(call.p1)->latency = s.latency; return 0;
    // Only a non-null record of version 2 succeeds; anything else returns 4.
    case ENGINE_OP_PROCESS: return call.p1 && as<ProcessBlockRecord>(call.p1)->version == 2 ? 0 : 4;
  }
  return 0;
}

// Opening stores the 8-byte parent value from p1, or 0 when p1 is null. The size query writes the
// height through p1 and the width through p2.
int32_t answerViewOpcode(View& view, const Call& call, Script& s) {
  switch (call.opcode) {
    case ENGINE_OP_OPEN_VIEW_WINDOW:
      view.parentWindow = call.p1 ? *as<uint64_t>(call.p1) : 0;
      view.open = true;
      return 0;
    case ENGINE_OP_GET_VIEW_SIZE:
      *as<int32_t>(call.p1) = s.viewHeight;
      *as<int32_t>(call.p2) = s.viewWidth;
      return 0;
  }
  return 0;
}

// dispatch requires a live view handle for these opcodes.
bool isViewOpcode(int32_t opcode) {
  return opcode == ENGINE_OP_DESTROY_VIEW || opcode == ENGINE_OP_OPEN_VIEW_WINDOW ||
         opcode == ENGINE_OP_VIEW_IDLE || opcode == ENGINE_OP_GET_VIEW_SIZE ||
         opcode == ENGINE_OP_VIEW_FD || opcode == ENGINE_OP_VIEW_TIMER;
}

// dispatch requires a null handle for these opcodes.
bool isLibraryOpcode(int32_t opcode) {
  return opcode == ENGINE_OP_GET_VERSION || opcode == ENGINE_OP_CREATE || opcode == ENGINE_OP_PROBE ||
         opcode == ENGINE_OP_CREATE_VIEW;
}

int32_t answerLibraryOpcode(Script& s, const Call& call) {
  switch (call.opcode) {
    case ENGINE_OP_GET_VERSION: {
      // No size comes with the buffer: never write more than the smallest one a host passes.
      const size_t length = std::min(s.details.size(), kEngineDetailsTextMax - 1);
      std::memcpy(call.p1, s.details.data(), length);
      as<char>(call.p1)[length] = '\0';
      return 0;
    }
    // The handle written to *p2 is the address of the owned instance. secondDataPath is read only
    // when the full record was sent, and all parameters start at 0.0f.
    case ENGINE_OP_CREATE: {
      auto instance = std::make_unique<Instance>();
      instance->createRecord = call.record;
      const auto info = call.recordAs<EngineCreateInfo>();
      instance->dataFolder = textAt(info.dataFolder);
      if (call.record.size() == sizeof(EngineCreateInfo)) instance->secondDataPath = textAt(info.secondDataPath);
      instance->parameters.assign(s.parameterCount, 0.0f);
      *as<void*>(call.p2) = instance.get();
      s.instances.push_back(std::move(instance));
      return 0;
    }
    // p3 must name a live instance. The new view remembers it along with the text from p1.
    case ENGINE_OP_CREATE_VIEW: {
      if (!s.instance(call.p3)) {
        ++s.badHandles;
        return kBadHandleStatus;
      }
      auto view = std::make_unique<View>();
      view->instance = call.p3;
      view->description = call.text;
      *as<void*>(call.p2) = view.get();
      s.views.push_back(std::move(view));
      return 0;
    }
  }
  return 0;
}

// Frees the matching entry. Later calls with that handle count as bad handles.
template <class T>
void erase(std::vector<std::unique_ptr<T>>& list, void* handle) {
  std::erase_if(list, [handle](const std::unique_ptr<T>& item) { return item.get() == handle; });
}

}  // namespace

std::vector<int32_t> Script::opcodes() const {
  std::vector<int32_t> list;
  for (const Call& call : calls) list.push_back(call.opcode);
  return list;
}

std::vector<std::pair<int32_t, int32_t>> Script::sequence() const {
  std::vector<std::pair<int32_t, int32_t>> list;
  for (const Call& call : calls) list.emplace_back(call.opcode, call.opcode == ENGINE_OP_PROPERTY ? call.i1 : 0);
  return list;
}

std::vector<Call> Script::callsOf(int32_t opcode) const {
  std::vector<Call> list;
  for (const Call& call : calls)
    if (call.opcode == opcode) list.push_back(call);
  return list;
}

Instance* Script::instance(void* handle) {
  for (auto& item : instances)
    if (item.get() == handle) return item.get();
  return nullptr;
}

View* Script::view(void* handle) {
  for (auto& item : views)
    if (item.get() == handle) return item.get();
  return nullptr;
}

// Forwards to the newest instance's callback together with its user pointer. Returns -1 when there
// is no instance or no callback is set.
int32_t Script::callHost(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f) {
  if (instances.empty() || !instances.back()->callback) return -1;
  const Instance& newest = *instances.back();
  return newest.callback(id, p1, p2, i1, i2, i3, f, newest.user);
}

Script& script() {
  static Script* theScript = new Script;  // never destroyed: the module may outlive tests
  return *theScript;
}

// Clears everything except the load count, the unload count and the loaded flag. Those describe
// the library itself, which can stay loaded across tests.
void reset() {
  Script& s = script();
  const int loads = s.loads;
  const int unloads = s.unloads;
  const bool loaded = s.loaded;
  s = Script{};
  s.loads = loads;
  s.unloads = unloads;
  s.loaded = loaded;
}

// Indices 0 to 2 have distinct entries. Every other index returns the same default-constructed
// entry.
ParameterInfo* parameterInfo(uint32_t index) {
  // Constructed once in place and never destroyed: the names are static texts.
  alignas(ParameterInfo) static unsigned char storage[3][sizeof(ParameterInfo)];
  // A function-local static, so the lambda runs only once.
  static ParameterInfo* infos = [] {
    auto* list = reinterpret_cast<ParameterInfo*>(storage);
    for (int i = 0; i < 3; ++i) new (&list[i]) ParameterInfo();
    list[0].name = const_cast<char*>("Cutoff");
    list[0].maxValue = 10.0f;
    list[1].name = const_cast<char*>("Enable");
    list[1].type = ParameterInfo::Boolean;
    list[1].factor = 1.0f;
    list[1].offset = 0.0f;
    list[2].name = const_cast<char*>("Shape");
    list[2].type = ParameterInfo::List;
    list[2].listText = const_cast<char*>("Sine|Square|Saw|Noise");
    list[2].maxValue = 3.0f;
    return list;
  }();
  alignas(ParameterInfo) static unsigned char plainStorage[sizeof(ParameterInfo)];
  static ParameterInfo* plain = new (plainStorage) ParameterInfo();
  return index < 3 ? &infos[index] : plain;
}

// Order: record the call, apply any scripted failure, check the handle, then run an overriding
// answer or the built-in one.
int32_t dispatch(void* handle, int32_t opcode, void* p1, void* p2, void* p3, int32_t i1, float f,
                 int64_t s1, int64_t s2) {
  Script& s = script();
  Call call{handle, opcode, p1, p2, p3, i1, f, s1, s2, {}, {}};
  if (p1) {
    // The record is copied now, while the caller's buffer is still alive.
    if (const size_t size = recordSize(opcode, i1, p1)) {
      const auto* bytes = static_cast<const uint8_t*>(p1);
      call.record.assign(bytes, bytes + size);
    }
    if (takesText(opcode)) call.text = static_cast<const char*>(p1);
  }
  s.calls.push_back(call);

  // An exact selector failure is tried first, then one for any selector. For example,
  // fail(PROPERTY, 7, ENGINE_GET_VERSION_INFO) hits only that selector. A failure returns before
  // the handle checks, so it changes no state: a failed DESTROY keeps its instance.
  auto failure = s.failures.find({opcode, hasSelector(opcode) ? i1 : kAnySelector});
  if (failure == s.failures.end()) failure = s.failures.find({opcode, kAnySelector});
  if (failure != s.failures.end()) return failure->second;

  const bool isProperty = opcode == ENGINE_OP_PROPERTY;
  // Property answers are keyed by selector, all others by opcode.
  const auto& answers = isProperty ? s.propertyAnswers : s.opcodeAnswers;
  const auto answer = answers.find(isProperty ? i1 : opcode);

  if (isLibraryOpcode(opcode)) {
    if (handle) {
      ++s.badHandles;
      return kBadHandleStatus;
    }
    return answer != answers.end() ? answer->second(call) : answerLibraryOpcode(s, call);
  }
  if (isViewOpcode(opcode)) {
    View* view = s.view(handle);
    if (!view) {
      ++s.badHandles;
      return kBadHandleStatus;
    }
    const int32_t status = answer != answers.end() ? answer->second(call) : answerViewOpcode(*view, call, s);
    // The view is erased after the answer, so an overriding answer still sees it.
    if (opcode == ENGINE_OP_DESTROY_VIEW) erase(s.views, handle);
    return status;
  }
  Instance* instance = s.instance(handle);
  if (!instance) {
    ++s.badHandles;
    return kBadHandleStatus;
  }
  // DESTROY cannot be overridden by an answer; it always erases the instance.
  if (opcode == ENGINE_OP_DESTROY) {
    erase(s.instances, handle);
    return 0;
  }
  return answer != answers.end() ? answer->second(call) : answerInstanceOpcode(s, *instance, call);
}

// Load bookkeeping that reset() preserves.
void noteLoaded() {
  ++script().loads;
  script().loaded = true;
}

void noteUnloaded() {
  ++script().unloads;
  script().loaded = false;
}

}  // namespace scripted_engine
