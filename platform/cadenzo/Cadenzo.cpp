// The stand-in Cadenzo engine: the one entry point cadenzoOpcode, which the hosts call
// with numbered opcodes, in front of engine instances that each drive one instance of the
// instrument library.
//
// Choices this engine makes where the hosts leave them open:
// - The instrument library is the file named by the environment variable
//   "CADENZO_INSTRUMENT_LIBRARY" when it is set and not empty (tests point it at the
//   library under test), otherwise "libZelvaneMDEmu.so" in the folder this engine
//   library was loaded from. Without it, or when its path names no regular file (the
//   loader would wait for ever on a FIFO), creating an instance fails with status 3.
// - The instrument's data path is "MDProfiles.bank" inside the data folder the host
//   names at creation (no folder: an empty path, so the default chip profile applies).
// - Engine parameters 0-190 are the 191 instrument parameters (host indices 768-958);
//   191-290 are, for each of the ten layers in turn, its types active, mono retrigger,
//   key low, key high, delay start, transpose, detune, amplitude, fixed frequency and
//   glide amount (host 512 + 16 x layer + type); 291-294 are the stepped amplitude of
//   layers 7 to 10. 295-299 are unused: they keep a value but reach nothing. Each
//   parameter's descriptor is the instrument's own record, so its name carries the
//   instrument's group prefix ("A:OP1 ", "L07 ").
// - The state chunk is this engine's own format (StateChunk.h): the 300 values and the
//   modulation-matrix text.
// - The instrument is activated once, when it is first needed (audio configuration, start
//   of processing, parameters, state, a music file), with the rate and block size the
//   host configured last (44100 Hz and 256 frames when it configured none), for pieces of
//   at most 512 frames. Sample rates outside 8000-384000 Hz are refused with status 2;
//   longer blocks, and blocks at lower rates than the activation's, reach the instrument
//   in pieces it was made for.
// - Processing never waits for a control call: once the instrument is activated every
//   block plays. Events of a block that comes before activation do not play; the host
//   hears how many in an information message box on its next control call.
// - A music file opened with i1 = kOpenFileStopAtSongEnd stops where its first song ends
//   (once through, its loop once more), at that very sample, as a Stop stops it; with any
//   other i1 it goes on to the next song or the song again. The renderer asks this for a
//   render of the song's own length, which nothing that follows the song may reach.
// - No exception leaves cadenzoOpcode: a call that throws answers status 10.
// - The test build of this library (cadenzo_testing) adds opcodes 100-103 and a call log
//   (TestHooks.h); the shipped one has neither.
// - The editor view (EditorView.h) is a 640 x 480 X11 child window on its own display
//   connection that shows the instrument's canvas block, scaled by whole factors and
//   centred; "Product.xml" is not read. It asks the host for one timer (id 1, every
//   40 ms) and for its connection's descriptor; without a display, opening fails with
//   status 8.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "CadenzoProtocol.h"
#include "EditorView.h"
#include "EngineInstance.h"
#ifdef CADENZO_TEST_HOOKS
#include "TestHooks.h"
#endif

using namespace zelvane;

extern "C" __attribute__((visibility("default"))) int32_t cadenzoOpcode(void* handle, int32_t opcode, void* p1,
                                                                         void* p2, void* p3, int32_t i1, float f,
                                                                         int64_t s1, int64_t s2);

namespace cadenzo {

namespace {

constexpr const char* kLibraryVariable = "CADENZO_INSTRUMENT_LIBRARY";
constexpr const char* kLibraryFileName = "libZelvaneMDEmu.so";
constexpr const char* kVersionText = "Cadenzo stand-in 1.0 (korvix MD)";
static_assert(std::char_traits<char>::length(kVersionText) < kEngineDetailsTextMax);
constexpr uint32_t kVersionNumber = 100;
constexpr size_t kMaxInstances = 64;

// Live instances, looked up without a lock so that the audio-thread opcodes never block;
// adding and removing take the lock.
std::array<std::atomic<EngineInstance*>, kMaxInstances> g_instances{};
std::mutex g_instancesLock;
#ifdef CADENZO_TEST_HOOKS
FailureTable g_failures;
CallLog g_callLog;
std::string g_callLogText;
#endif

// Views live and die on the host's main thread; the lock only keeps the list whole.
std::array<EditorView*, kMaxInstances> g_views{};
std::mutex g_viewsLock;

EditorView* findView(void* handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> lock(g_viewsLock);
  for (EditorView* view : g_views)
    if (view == handle) return view;
  return nullptr;
}

EngineInstance* findInstance(void* handle) {
  if (!handle) return nullptr;
  for (auto& slot : g_instances)
    if (slot.load() == handle) return static_cast<EngineInstance*>(handle);
  return nullptr;
}

std::string instrumentLibraryPath() {
  if (const char* path = std::getenv(kLibraryVariable); path && *path) return path;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&cadenzoOpcode), &info) || !info.dli_fname) return {};
  std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + kLibraryFileName;
}

int32_t createInstance(void* record, void* out) {
  if (!record || !out) return kStatusBadArgument;
  // The standalone program sends only the first 32 bytes: nothing past them is read.
  const auto* bytes = static_cast<const uint8_t*>(record);
  int64_t hostKind = 0;
  const char* folder = nullptr;
  std::memcpy(&hostKind, bytes + offsetof(EngineCreateInfo, hostKind), sizeof hostKind);
  std::memcpy(&folder, bytes + offsetof(EngineCreateInfo, dataFolder), sizeof folder);
  auto instance = std::make_unique<EngineInstance>(static_cast<int32_t>(hostKind), folder ? folder : "");
  if (const int32_t status = instance->create(instrumentLibraryPath())) return status;
#ifdef CADENZO_TEST_HOOKS
  instance->setObserver(&g_callLog);
#endif
  std::lock_guard<std::mutex> lock(g_instancesLock);
  for (auto& slot : g_instances) {
    if (slot.load()) continue;
    slot.store(instance.get());
    *static_cast<void**>(out) = instance.release();
    return 0;
  }
  return kStatusRefused;
}

int32_t destroyInstance(EngineInstance* instance) {
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    for (auto& slot : g_instances)
      if (slot.load() == instance) slot.store(nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(g_viewsLock);
    for (EditorView* view : g_views)
      if (view) view->forgetOwner(instance);
  }
  delete instance;
  return 0;
}

int32_t createView(const void* productPath, void* out, void* instanceHandle) {
  if (!productPath || !out) return kStatusBadArgument;
  EngineInstance* owner = findInstance(instanceHandle);
  if (!owner) return kStatusBadHandle;
  auto view = std::make_unique<EditorView>(owner);
  std::lock_guard<std::mutex> lock(g_viewsLock);
  for (EditorView*& slot : g_views) {
    if (slot) continue;
    slot = view.get();
    *static_cast<void**>(out) = view.release();
    return 0;
  }
  return kStatusRefused;
}

int32_t destroyView(EditorView* view) {
  {
    std::lock_guard<std::mutex> lock(g_viewsLock);
    for (EditorView*& slot : g_views)
      if (slot == view) slot = nullptr;
  }
  delete view;  // hands the host's timers and descriptors back first
  return 0;
}

bool isViewOpcode(int32_t opcode) {
#ifdef CADENZO_TEST_HOOKS
  if (opcode == CADENZO_TEST_REQUEST_RESIZE) return true;
#endif
  return opcode == ENGINE_OP_DESTROY_VIEW || opcode == ENGINE_OP_OPEN_VIEW_WINDOW || opcode == ENGINE_OP_VIEW_IDLE ||
         opcode == ENGINE_OP_GET_VIEW_SIZE || opcode == ENGINE_OP_VIEW_FD || opcode == ENGINE_OP_VIEW_TIMER;
}

int32_t answerView(EditorView& view, int32_t opcode, void* p1, void* p2, int32_t i1, int64_t s1) {
  switch (opcode) {
    case ENGINE_OP_DESTROY_VIEW: return destroyView(&view);
    case ENGINE_OP_OPEN_VIEW_WINDOW: {
      if (!p1) return kStatusBadArgument;
      uint64_t parent = 0;
      std::memcpy(&parent, p1, sizeof parent);
      return view.open(parent);
    }
    case ENGINE_OP_VIEW_IDLE: return view.handleEvents(-1);
    case ENGINE_OP_VIEW_FD: return i1 < 0 ? kStatusBadArgument : view.handleEvents(i1);
    case ENGINE_OP_VIEW_TIMER: return view.timerElapsed(i1);
    case ENGINE_OP_GET_VIEW_SIZE: return view.size(static_cast<uint32_t*>(p1), static_cast<uint32_t*>(p2));
#ifdef CADENZO_TEST_HOOKS
    case CADENZO_TEST_REQUEST_RESIZE:
      if (s1 < 1 || s1 > EditorView::kMaxSide) return kStatusBadArgument;
      return view.requestResize(i1, static_cast<int32_t>(s1));
#endif
  }
  (void)s1;
  return kStatusNotSupported;
}

int32_t answerProperty(EngineInstance& instance, int32_t id, void* record) {
  if (!record) return kStatusBadArgument;
  switch (id) {
    case ENGINE_GET_CURRENT_PRODUCT: {
      auto* product = static_cast<CurrentProductInfo*>(record);
      *product = CurrentProductInfo{};
      product->productId = 1;
      product->slotCount = 1;
      copyFieldText(product->textA, "korvix MD");
      copyFieldText(product->textB, "Zelvane");
      return 0;
    }
    case ENGINE_GET_VERSION_INFO: {
      auto* version = static_cast<EngineVersionInfo*>(record);
      *version = EngineVersionInfo{};
      version->number = kVersionNumber;
      copyFieldText(version->firstText, "Cadenzo stand-in");
      copyFieldText(version->secondText, "korvix MD test engine");
      return 0;
    }
    case ENGINE_SET_HOST_CALLBACK: {
      const auto* callback = static_cast<const HostCallbackRecord*>(record);
      if (callback->version != 1) return kStatusBadArgument;
      instance.setHostCallback(callback->callback, callback->user);
      return 0;
    }
  }
  return kStatusNotSupported;
}

int32_t answerLibrary(int32_t opcode, void* p1, void* p2, void* p3, int32_t i1, int64_t s1, int64_t s2) {
  switch (opcode) {
    case ENGINE_OP_CREATE_VIEW: return createView(p1, p2, p3);
    case ENGINE_OP_GET_VERSION: {
      // No size comes with the buffer; the smallest a host passes is 40 bytes.
      if (!p1) return kStatusBadArgument;
      const size_t length = std::char_traits<char>::length(kVersionText);
      std::memcpy(p1, kVersionText, length + 1);
      return 0;
    }
    case ENGINE_OP_CREATE: return createInstance(p1, p2);
    case ENGINE_OP_PROBE: return 0;
#ifdef CADENZO_TEST_HOOKS
    case CADENZO_TEST_FAIL_NEXT: g_failures.failNext(i1, s1, static_cast<int32_t>(s2)); return 0;
    case CADENZO_TEST_CALL_LOG: {
      if (!p1 || !p2) return kStatusBadArgument;
      g_callLogText = g_callLog.text();
      if (i1 == 1) g_callLog.clear();
      *static_cast<const char**>(p1) = g_callLogText.c_str();
      *static_cast<uint32_t*>(p2) = static_cast<uint32_t>(g_callLogText.size());
      return 0;
    }
#endif
  }
  (void)i1;
  (void)s1;
  (void)s2;
  return kStatusNotSupported;
}

bool isLibraryOpcode(int32_t opcode) {
#ifdef CADENZO_TEST_HOOKS
  if (opcode == CADENZO_TEST_FAIL_NEXT || opcode == CADENZO_TEST_CALL_LOG) return true;
#endif
  return opcode == ENGINE_OP_GET_VERSION || opcode == ENGINE_OP_CREATE || opcode == ENGINE_OP_PROBE ||
         opcode == ENGINE_OP_CREATE_VIEW;
}

// Opcodes that run on control threads: the place to pass on what the instrument raised.
bool isControlOpcode(int32_t opcode) {
  return opcode == ENGINE_OP_GET_PARAM_VALUE || opcode == ENGINE_OP_GET_CHUNK || opcode == ENGINE_OP_SET_CHUNK ||
         opcode == ENGINE_OP_PROPERTY || opcode == ENGINE_OP_SET_IO_CONFIG || opcode == ENGINE_OP_OPEN_FILE;
}

int32_t answerInstance(EngineInstance& instance, int32_t opcode, void* p1, void* p2, void* p3, int32_t i1, float f,
                       int64_t s1, int64_t s2) {
  switch (opcode) {
    case ENGINE_OP_DESTROY: return destroyInstance(&instance);
    case ENGINE_OP_SET_RATE_AND_BLOCK: return instance.setRateAndBlock(i1, s1);
    case ENGINE_OP_STOP_PROCESSING: instance.stopProcessing(); return 0;
    case ENGINE_OP_START_PROCESSING:  // the record is optional
      return instance.startProcessing();
    case ENGINE_OP_PROCESS_MIDI:
      return instance.processMidi(static_cast<const EngineMIDIEventList*>(p1), static_cast<float**>(p2), i1);
    case ENGINE_OP_GET_PARAM_VALUE: return instance.parameterValue(static_cast<uint16_t>(i1), static_cast<float*>(p1));
    case ENGINE_OP_SET_PARAM_VALUE: return instance.setParameterValue(static_cast<uint16_t>(i1), f);
    case ENGINE_OP_GET_CHUNK: return instance.getChunk(static_cast<void**>(p1), static_cast<uint32_t*>(p2));
    case ENGINE_OP_SET_CHUNK: return instance.setChunk(static_cast<const uint8_t*>(p1), i1);
    case ENGINE_OP_PROPERTY: return answerProperty(instance, i1, p1);
    case ENGINE_OP_SET_HOST_OPCODE:
      instance.setHostCallback(reinterpret_cast<HostCallbackFn>(p1), p2);
      return 0;
    case ENGINE_OP_SET_IO_CONFIG:
      if (!p1) return kStatusBadArgument;
      return instance.setIOConfiguration(*static_cast<const IOConfiguration*>(p1));
    case ENGINE_OP_REMOVE_HOST_CALLBACK:
      return instance.removeHostCallback(reinterpret_cast<HostCallbackFn>(p1), p2);
    case ENGINE_OP_GET_PARAM_INFO:
      return instance.parameterInfo(static_cast<uint16_t>(i1), static_cast<ParameterInfo**>(p1));
    case ENGINE_OP_GET_LATENCY:
      if (!p1) return kStatusBadArgument;
      static_cast<ProcessSetupRecord*>(p1)->latency = 0;  // the instrument adds no delay
      return 0;
    case ENGINE_OP_OPEN_FILE: return instance.openFile(static_cast<const char*>(p1), i1 == kOpenFileStopAtSongEnd);
    case ENGINE_OP_ATTACH_VIEW:
    case ENGINE_OP_DETACH_VIEW: {
      EditorView* view = findView(p1);
      if (!view) return kStatusBadHandle;
      return opcode == ENGINE_OP_ATTACH_VIEW ? view->attach(&instance) : view->detach(&instance);
    }
    case ENGINE_OP_PROCESS:
      if (!p1) return kStatusBadArgument;
      return instance.process(*static_cast<const ProcessBlockRecord*>(p1));
#ifdef CADENZO_TEST_HOOKS
    case CADENZO_TEST_FIRE_CALLBACK: {
      CallbackArguments none;
      auto* arguments = p3 ? static_cast<CallbackArguments*>(p3) : &none;
      return instance.callHost(i1, p1, p2, arguments->i1, arguments->i2, arguments->i3, f, &arguments->answer)
                 ? 0
                 : kStatusRefused;
    }
#endif
  }
  (void)p3;
  (void)s2;
  return kStatusNotSupported;
}

int32_t answer(void* handle, int32_t opcode, void* p1, void* p2, void* p3, int32_t i1, float f, int64_t s1,
               int64_t s2) {
  if (isLibraryOpcode(opcode)) return handle ? kStatusBadHandle : answerLibrary(opcode, p1, p2, p3, i1, s1, s2);
  if (isViewOpcode(opcode)) {
    EditorView* view = findView(handle);
    return view ? answerView(*view, opcode, p1, p2, i1, s1) : kStatusBadHandle;
  }
  EngineInstance* instance = findInstance(handle);
  if (!instance) return kStatusBadHandle;
  if (isControlOpcode(opcode)) instance->deliverNotifications();
  return answerInstance(*instance, opcode, p1, p2, p3, i1, f, s1, s2);
}

}  // namespace
}  // namespace cadenzo

extern "C" int32_t cadenzoOpcode(void* handle, int32_t opcode, void* p1, void* p2, void* p3, int32_t i1, float f,
                                 int64_t s1, int64_t s2) {
  using namespace cadenzo;
  int32_t status = 0;
#ifdef CADENZO_TEST_HOOKS
  if (opcode != CADENZO_TEST_FAIL_NEXT && opcode != CADENZO_TEST_CALL_LOG && g_failures.takeFailure(opcode, status)) {
    g_callLog.recordCall(opcode, i1, f, status);
    return status;
  }
#endif
  // The caller is C code in another library: nothing may unwind into it.
  try {
    status = answer(handle, opcode, p1, p2, p3, i1, f, s1, s2);
  } catch (...) {
    status = kStatusFailed;
  }
#ifdef CADENZO_TEST_HOOKS
  if (opcode != CADENZO_TEST_CALL_LOG) g_callLog.recordCall(opcode, i1, f, status);
#endif
  return status;
}
