// Documents of the standalone program: files holding exactly the bytes of the
// instrument's state chunk, with no header of ours.
#include <cstdio>
#include <memory>
#include <new>

#include "EngineProtocol.h"
#include "SMPLModule.h"
#include "SamplerApplication.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/FileDialogs.h"
#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/config.h"

namespace zelvane::samplerapp {

namespace {

constexpr const char* kDocumentExtension = "cadenzo";
constexpr const char* kDefaultDocument = "default.cadenzo";
constexpr int32_t kInstrumentSlot = 0;

enum class WriteResult { Written, NotCreated, NotWritten };

WriteResult writeDocument(const std::string& path, const void* bytes, uint32_t size) {
  FILE* file = openRegularFileStream(path, "wb");
  if (!file) return WriteResult::NotCreated;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  const bool closed = std::fclose(file) == 0;
  return written && closed ? WriteResult::Written : WriteResult::NotWritten;
}

}  // namespace

std::string SamplerApplication::defaultDocumentPath() {
  const std::string folder =
      getAppDataDirectory(fieldText(kProductDescriptor.vendor), fieldText(kProductDescriptor.productName));
  return folder.empty() ? std::string() : folder + "/" + kDefaultDocument;
}

void SamplerApplication::onSaveChunk() { showDocumentDialog(false); }

void SamplerApplication::onLoadChunk() { showDocumentDialog(true); }

void SamplerApplication::showDocumentDialog(bool open) {
  std::string startFolder;
  getConfigString(configName_, "lastPath", startFolder, CONFIG_LEVEL_USER);
  pendingCompletion_ = [this, open](const StringList& paths) {
    if (paths.empty()) return;
    if (!open) {
      saveDocument(paths[0]);
      return;
    }
    setConfigString(configName_, "lastPath", getDirectoryName(paths[0]) + "/", CONFIG_LEVEL_USER);
    loadDocument(paths[0]);
  };
  showFileDialog(open ? "Load cadenzo file" : "Save cadenzo file", kDocumentExtension, startFolder, open, 0,
                 pendingCompletion_, dialogManager_);
}

void SamplerApplication::saveDocument(const std::string& path) {
  setConfigString(configName_, "lastPath", getDirectoryName(path) + "/", CONFIG_LEVEL_USER);
  void* bytes = nullptr;
  uint32_t size = 0;
  if (command(KX_ENGINE_INSTRUMENT_CHUNK_SAVE, &bytes, &size, kInstrumentSlot) != KX_ENGINE_RESULT_OK) return;
  switch (writeDocument(path, bytes, size)) {
    case WriteResult::NotCreated: logError("failed to create file : " + path); break;
    case WriteResult::NotWritten: logError("failed to save chunk to : " + path); break;
    case WriteResult::Written: break;
  }
  command(KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END, nullptr, nullptr, kInstrumentSlot);
}

// Only a regular file is read (a folder or a FIFO must neither crash nor block the
// program), and only up to the size the engine instrument module accepts at start-up.
void SamplerApplication::loadDocument(const std::string& path) {
  if (!engineStarted_) {
    logInfo("innerLoadChunk init Engine");
    startEngine();
  }
  uint64_t size = 0;
  FILE* file = openRegularFileForReading(path, size);
  if (!file) {
    logError("load chunk cannot open file : " + path);
    return;
  }
  std::unique_ptr<uint8_t[]> bytes;
  size_t got = 0;
  if (size <= SMPLModule::kMaxDocumentBytes) bytes.reset(new (std::nothrow) uint8_t[size_t(size) + 1]);
  if (bytes) got = std::fread(bytes.get(), 1, size_t(size), file);
  std::fclose(file);
  if (got == 0) {
    logError("load chunk cannot read file : " + path);
    return;
  }
  if (command(KX_ENGINE_INSTRUMENT_CHUNK_LOAD, bytes.get(), nullptr, kInstrumentSlot, 0, int32_t(got)) !=
      KX_ENGINE_RESULT_OK)
    logError("load chunk failed for file : " + path);
}

void SamplerApplication::saveDefaultDocument() {
  const std::string path = defaultDocumentPath();
  void* bytes = nullptr;
  uint32_t size = 0;
  if (command(KX_ENGINE_INSTRUMENT_CHUNK_SAVE, &bytes, &size, kInstrumentSlot) != KX_ENGINE_RESULT_OK) return;
  // Without a data folder there is nowhere to put it.
  if (!path.empty()) writeDocument(path, bytes, size);
  command(KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END, nullptr, nullptr, kInstrumentSlot);
}

}  // namespace zelvane::samplerapp
