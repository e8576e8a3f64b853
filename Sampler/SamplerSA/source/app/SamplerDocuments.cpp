// Documents of the standalone program: files holding exactly the bytes of the
// instrument's state chunk, with no header of ours.
#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::string productName() { return fieldText(kProductDescriptor.productName); }

// Failures of the writing itself, as opposed to a file that cannot be made at all.
bool isWriteError(int error) { return error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG; }

}  // namespace

bool SamplerApplication::writeDocument(const std::string& path) {
  void* bytes = nullptr;
  uint32_t size = 0;
  if (command(KX_ENGINE_INSTRUMENT_CHUNK_SAVE, &bytes, &size, kInstrumentSlot) != KX_ENGINE_RESULT_OK) {
    logError("the instrument gave no state to save to : " + path);
    tell(productName(), "The document \"" + path + "\" could not be saved: the instrument gave no state to save.");
    return false;
  }
  const bool written = replaceFile(path, bytes, size);
  const int error = errno;
  command(KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END, nullptr, nullptr, kInstrumentSlot);
  if (written) return true;
  logError((isWriteError(error) ? "failed to save chunk to : " : "failed to create file : ") + path);
  tell(productName(), "The document \"" + path + "\" could not be saved: " + std::strerror(error) +
                          ".\nA document that was there before is unchanged.");
  return false;
}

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
  writeDocument(path);
}

// Only a regular file is read (a folder or a FIFO must neither crash nor block the
// program), and only up to the size the engine instrument module accepts at start-up.
void SamplerApplication::loadDocument(const std::string& path) {
  if (!engineStarted_) {
    logInfo("innerLoadChunk init Engine");
    startEngine();
  }
  const auto refuse = [&](const std::string& line, const std::string& why) {
    logError(line + path);
    tell(productName(), "The document \"" + path + "\" could not be opened: " + why + ".");
  };
  uint64_t size = 0;
  FILE* file = openRegularFileForReading(path, size);
  if (!file) {
    const int error = errno;
    refuse("load chunk cannot open file : ",
           error == EISDIR || error == EINVAL ? std::string("it is not a file") : std::strerror(error));
    return;
  }
  std::unique_ptr<uint8_t[]> bytes;
  size_t got = 0;
  if (size <= SMPLModule::kMaxDocumentBytes) bytes.reset(new (std::nothrow) uint8_t[size_t(size) + 1]);
  if (bytes) got = std::fread(bytes.get(), 1, size_t(size), file);
  std::fclose(file);
  if (got == 0) {
    refuse("load chunk cannot read file : ", size == 0                              ? "it is empty"
                                             : size > SMPLModule::kMaxDocumentBytes ? "it is far too large to be one"
                                                                                    : "it cannot be read");
    return;
  }
  if (command(KX_ENGINE_INSTRUMENT_CHUNK_LOAD, bytes.get(), nullptr, kInstrumentSlot, 0, int32_t(got)) !=
      KX_ENGINE_RESULT_OK)
    refuse("load chunk failed for file : ", "it is no " + productName() + " document, or it is damaged");
}

void SamplerApplication::saveDefaultDocument() {
  const std::string path = defaultDocumentPath();
  if (path.empty()) {
    logError("no application data folder for " + std::string(kDefaultDocument));
    tell(productName(), "The default document could not be saved: there is no folder for the program's data.");
    return;
  }
  writeDocument(path);
}

}  // namespace zelvane::samplerapp
