// Finding, loading and unloading the engine, and the life of one engine instance.
#include "OVKAWrapper.h"

#include <utility>
#include <dlfcn.h>

#include "EngineMessage.h"
#include "ModuleLog.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/config.h"

namespace zelvane {

namespace {

// The system-level configuration section whose "path" value names the engine library; loadEngine
// reads it when no path is given.
const zvnstring kEngineConfiguration = zvnstring(kMakerWord) + "/Cadenzo";

}  // namespace

void logEngineStatus(int32_t status) {
  if (status != 0) logError("engine error:" + std::to_string(status));
}

// One atomic per parameter; a count of 0 gives an empty cache that every index falls outside.
OVKAWrapper::OVKAWrapper(uint64_t parameterCount)
    : parameterCount_(parameterCount), valueCache_(new std::atomic<float>[parameterCount]) {
  // Before C++20 a default-constructed atomic holds no defined value, so each entry is set to 0.0
  // explicitly.
  for (uint64_t i = 0; i < parameterCount_; ++i) valueCache_[i].store(0.0f, std::memory_order_relaxed);
}

OVKAWrapper::~OVKAWrapper() {
  // Set first so that idleView, which checks it, makes no view call while the wrapper is being
  // torn down.
  destroying_ = true;
  freeLists();
  destroyEngine();
}

// Calls through entry_ unconditionally: the caller must have checked it, or have just set it as
// loadEngine does.
int32_t OVKAWrapper::call(void* handle, int32_t opcode, void* p1, void* p2, void* p3, int32_t i1,
                          float f, int64_t s1, int64_t s2) const {
  return entry_(handle, opcode, p1, p2, p3, i1, f, s1, s2);
}

// Every property query goes to the instance under one opcode, with the record as p1 and the
// property id in i1.
int32_t OVKAWrapper::property(int32_t id, void* record) const {
  return call(instance_, ENGINE_OP_PROPERTY, record, nullptr, nullptr, id);
}

bool OVKAWrapper::init_internal(int32_t sampleRate, int64_t blockSize,
                                const ProductDescriptor* product, bool secondPair) {
  // Records this thread as the one that shows engine message boxes, before any engine call is
  // made.
  rememberMainThread();
  const zvnstring vendor = fieldText(product->vendor);
  const zvnstring productName = fieldText(product->productName);
  // The maker's own products use kMakerWord as the configuration key; any other vendor uses its
  // vendor name.
  const zvnstring maker = vendor == kMakerCompanyName ? zvnstring(kMakerWord) : vendor;
  const zvnstring title = vendor + " " + productName;

  zvnstring baseDir;
  // A missing base_dir ends start-up before the log is opened or the library loaded.
  if (!getConfigString(maker + "/" + productName, "base_dir", baseDir, CONFIG_LEVEL_SYSTEM)) {
    showInfoMessage(nullptr, title, "Can't find install directory, please reinstall");
    return false;
  }
  zvnstring dataFolder;
  // The data folder handed to the engine is the base directory with forward slashes.
  makeForwardSlashes(std::as_const(baseDir), dataFolder);
  const zvnstring secondPath = getUnknownLocationPath();

  // Opened after the configuration check, so a product without an install directory leaves no log
  // file; only the first wrapper of the process opens it, so its host kind fixes the format
  // suffix.
  initModuleLogOnce(product, this);

  zvnstring error;
  // secondPair selects the descriptor's alternate kind values, which go into the create record.
  const uint64_t kindA = secondPair ? product->secondKindValueA : product->kindValueA;
  const uint64_t kindB = secondPair ? product->secondKindValueB : product->kindValueB;
  // A null engine path makes loadEngine read it from the configuration; after a failed engine call
  // error is still "", so the log line reads "init_internal**".
  if (!loadEngine(sampleRate, blockSize, kindA, kindB, error, nullptr, dataFolder, secondPath.c_str())) {
    logError("init_internal*" + error + "*");
    showInfoMessage(nullptr, title, error);
    return false;
  }
  return true;
}

bool OVKAWrapper::loadEngine(int32_t sampleRate, int64_t blockSize, uint64_t kindValueA,
                             uint64_t kindValueB, zvnstring& error, const char* enginePath,
                             const zvnstring& dataFolder, const char* secondDataPath) {
  zvnstring path;
  if (enginePath) {
    path = enginePath;
  } else if (!getConfigString(kEngineConfiguration, "path", path, CONFIG_LEVEL_SYSTEM)) {
    showInfoMessage(nullptr, "Cadenzo Engine",
                    "Can't find Cadenzo Engine install directory, please reinstall product");
    path.clear();
  }
  if (path.empty()) {
    error = "Zelvane Engine configuration engine path is empty!";
    return false;
  }
  if (!fileExists(path)) {
    error = "The engine was not found: " + path;
    logError(error);
    return false;
  }
  // A non-empty refusal stops the load before dlopen is ever called on the path.
  if (const zvnstring refusal = libraryPathRefusal(path); !refusal.empty()) {
    error = "The engine cannot be loaded from " + path + ": " + refusal;
    logError(error);
    return false;
  }

  logInfo("Trying to dlopen: *" + path + "*");
  // With RTLD_NOLOAD dlopen returns a handle only for a library already in memory (taking a
  // reference to it); otherwise it is null and a real load follows.
  m_hEngineSO = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (m_hEngineSO) {
    logWarning(path + " WAS STILL IN MEMORY?");
  } else {
    logInfo(path + " Was not yet in memory");
    m_hEngineSO = dlopen(path.c_str(), RTLD_NOW);
  }
  if (!m_hEngineSO) {
    error = "dlopen(" + path + ") failed!";
    // dlerror is read right after the failed dlopen, since reading it clears the message.
    if (const char* message = dlerror()) error += zvnstring("dlerror :") + message;
    return false;
  }
  // From here entry_ stays set even if a later step fails; the library remains loaded until
  // destroyEngine.
  entry_ = reinterpret_cast<CadenzoOpcodeFn>(dlsym(m_hEngineSO, kCadenzoEntryName));
  if (!entry_) {
    error = zvnstring("dlsym failed for ") + kCadenzoEntryName;
    return false;
  }

  // Runs before any instance exists, with a null handle, writing the engine's text into details_.
  int32_t status = call(nullptr, ENGINE_OP_GET_VERSION, details_, nullptr, nullptr, kVersionQueryPlugin);
  details_[sizeof details_ - 1] = '\0';  // the engine is not told the buffer's size
  if (status != 0) {
    logEngineStatus(status);
    return false;
  }
  logInfo(zvnstring("queried details: ") + details_);

  // The create record holds pointers into dataFolder_ and secondDataPath_; they stay valid only
  // while these strings are unchanged.
  dataFolder_ = dataFolder;
  if (secondDataPath) secondDataPath_ = secondDataPath;
  createInfo_.kindValueA = kindValueA;
  createInfo_.kindValueB = kindValueB;
  createInfo_.hostKind = hostKind_;
  createInfo_.dataFolder = dataFolder_.c_str();
  createInfo_.secondDataPath = secondDataPath_.c_str();

  void* instance = nullptr;
  // The new instance comes back through p2 and is stored only on success, so a failed create
  // leaves instance_ as it was.
  status = call(nullptr, ENGINE_OP_CREATE, &createInfo_, &instance);
  if (status != 0) {
    logEngineStatus(status);
    return false;
  }
  instance_ = instance;

  // A failed version query is logged but does not stop start-up.
  status = property(ENGINE_GET_VERSION_INFO, &versionInfo_);
  if (status != 0) {
    logEngineStatus(status);
  } else {
    logInfo(std::to_string(versionInfo_.number) + "," + fieldText(versionInfo_.firstText) + "," +
            fieldText(versionInfo_.secondText));
  }

  // A callback stored by setHostCallback is registered as a property; otherwise KTX_HostOpcode is
  // installed with this wrapper as its user pointer.
  if (hostCallback_.callback) {
    status = property(ENGINE_SET_HOST_CALLBACK, &hostCallback_);
  } else {
    status = call(instance_, ENGINE_OP_SET_HOST_OPCODE, reinterpret_cast<void*>(&KTX_HostOpcode), this,
                  nullptr, kHostOpcodeValueGateway);
  }
  if (status != 0) {
    logEngineStatus(status);
    return false;
  }

  // The current-product query is required; on failure the created instance stays until
  // destroyEngine removes it.
  status = property(ENGINE_GET_CURRENT_PRODUCT, &currentProduct_);
  if (status != 0) {
    logError("ENGINE_GET_CURRENT_PRODUCT engine error:" + std::to_string(status));
    return false;
  }
  logInfo("ProductId:" + std::to_string(currentProduct_.productId) + "(" +
          fieldText(currentProduct_.textB) + " - " + fieldText(currentProduct_.textA) +
          ") slots:" + std::to_string(currentProduct_.slotCount) +
          ", url:" + fieldText(currentProduct_.url));

  // The sample rate goes in i1 and the block size in s1.
  status = call(instance_, ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, nullptr, sampleRate, 0.0f,
                blockSize);
  if (status != 0) {
    logEngineStatus(status);
    return false;
  }
  return true;
}

void OVKAWrapper::destroyEngine() {
  // instance_ is cleared before the destroy call, so hasInstance is already false during and after
  // it.
  if (entry_ && instance_) {
    void* instance = instance_;
    instance_ = nullptr;
    const int32_t status = call(instance, ENGINE_OP_DESTROY);
    if (status != 0) logEngineStatus(status);
  }
  // The library is closed even when no instance was created, as after a failed load.
  if (m_hEngineSO) {
    logInfo("OVKAWrapper::destroyEngine() calling dlclose(m_hEngineSO)");
    dlclose(m_hEngineSO);
    m_hEngineSO = nullptr;
    // Nothing may enter the unloaded library: a view left open becomes unreachable too.
    entry_ = nullptr;
  }
}

// Any type other than 1 or 2 writes nothing.
void OVKAWrapper::logLine(const char* text, int32_t type) {
  if (type == 1) logInfo(text);
  if (type == 2) logError(text);
}

}  // namespace zelvane
