// Documents of the standalone program: files holding exactly the bytes of the
// instrument's state chunk, with no header of ours.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DocumentFile.h"
#include "EngineProtocol.h"
#include "SamplerApplication.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/FileDialogs.h"
#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "ZVK/config.h"

namespace zelvane::samplerapp {

namespace {

// Every chunk command in this file addresses the instrument in slot 0.
constexpr const char* kDocumentExtension = "cadenzo";
constexpr const char* kDefaultDocument = "default.cadenzo";
constexpr int32_t kInstrumentSlot = 0;

std::string productName() { return fieldText(kProductDescriptor.productName); }

// Failures of the writing itself, as opposed to a file that cannot be made at all.
bool isWriteError(int error) { return error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG; }

}  // namespace

// The save command fills `bytes` and `size`. SAVE_END is sent only when that command succeeded,
// and only after replaceFile has used the bytes.
bool SamplerApplication::writeDocument(const std::string& path) {
  // The path is the user's, picked in a dialog: told as text, as a file's own text is.
  const std::string shownPath = shownText(path);
  void* bytes = nullptr;
  uint32_t size = 0;
  if (command(KX_ENGINE_INSTRUMENT_CHUNK_SAVE, &bytes, &size, kInstrumentSlot) != KX_ENGINE_RESULT_OK) {
    logError("the instrument gave no state to save to : " + shownPath);
    tell(productName(),
         "The document \"" + shownPath + "\" could not be saved: the instrument gave no state to save.");
    return false;
  }
  const bool written = replaceFile(path, bytes, size);
  // errno is read at once, before SAVE_END runs code of the host core that may change it, so the
  // message names the failure of the write itself.
  const int error = errno;
  command(KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END, nullptr, nullptr, kInstrumentSlot);
  if (written) return true;
  // isWriteError only splits the log message: a full disk, quota or I/O failure while writing
  // versus a file that could not be made. The user sees strerror's text either way.
  logError((isWriteError(error) ? "failed to save chunk to : " : "failed to create file : ") + shownPath);
  tell(productName(), "The document \"" + shownPath + "\" could not be saved: " + std::strerror(error) +
                          ".\nA document that was there before is unchanged.");
  return false;
}

std::string SamplerApplication::defaultDocumentPath() {
  const std::string folder =
      getAppDataDirectory(fieldText(kProductDescriptor.vendor), fieldText(kProductDescriptor.productName));
  // With no application data folder the path is empty, and saveDefaultDocument reports that
  // instead of writing.
  return folder.empty() ? std::string() : folder + "/" + kDefaultDocument;
}

void SamplerApplication::onSaveChunk() { showDocumentDialog(false); }

void SamplerApplication::onLoadChunk() { showDocumentDialog(true); }

void SamplerApplication::showDocumentDialog(bool open) {
  std::string startFolder;
  prefs_.getString("lastPath", startFolder);
  // The completion is kept in a member so that it outlives this call. An empty list, as from a
  // cancelled dialog, does nothing. The folder is remembered here only for loading, since
  // saveDocument remembers it itself.
  pendingCompletion_ = [this, open](const StringList& paths) {
    if (paths.empty()) return;
    if (!open) {
      saveDocument(paths[0]);
      return;
    }
    prefs_.setString("lastPath", getDirectoryName(paths[0]) + "/");
    loadDocument(paths[0]);
  };
  showFileDialog(open ? "Load cadenzo file" : "Save cadenzo file", kDocumentExtension, startFolder, open, 0,
                 pendingCompletion_, dialogManager_);
}

void SamplerApplication::saveDocument(const std::string& path) {
  // The folder is stored before writing, so it is remembered even when the write fails.
  prefs_.setString("lastPath", getDirectoryName(path) + "/");
  writeDocument(path);
}

void SamplerApplication::loadDocument(const std::string& path) {
  // startEngine adds the instrument that the chunk is loaded into, so a load before start-up
  // starts the engine first.
  if (!engineStarted_) {
    logInfo("innerLoadChunk init Engine");
    startEngine();
  }
  // Whatever loadDocumentFile reports in load.problem is shown in a box; an empty problem means
  // nothing is said.
  const DocumentLoad load = loadDocumentFile(path, [this](uint8_t* bytes, uint32_t size) {
    return command(KX_ENGINE_INSTRUMENT_CHUNK_LOAD, bytes, nullptr, kInstrumentSlot, 0,
                   int32_t(size)) == KX_ENGINE_RESULT_OK;
  });
  if (!load.problem.empty()) tell(productName(), load.problem);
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
