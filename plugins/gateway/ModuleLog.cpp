// The per-format module log, opened once per process.
#include "ModuleLog.h"

#include <memory>
#include <mutex>

#include "OVKAWrapper.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

// Guards logStarted and moduleLogger together, so initModuleLogOnce and closeModuleLog never
// interleave.
std::mutex onceMutex;
bool logStarted = false;
std::unique_ptr<ConsoleLogger> moduleLogger;

// Strips the directory and the last extension: "/usr/bin/host.bin" gives "host", a name with no
// '/' or '.' is kept whole, and "/opt/.hidden" gives "".
zvnstring hostNameOf(const zvnstring& executablePath) {
  zvnstring name = executablePath;
  const size_t slash = name.rfind('/');
  if (slash != zvnstring::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != zvnstring::npos) name.erase(dot);
  return name;
}

}  // namespace

const char* wrapperSuffix(int32_t wrapperType) {
  switch (wrapperType) {
    case WRAPPER_SA: return "_SA";
    case WRAPPER_VST2X: return "_VST2X";
    case WRAPPER_VST3: return "_VST3";
    case WRAPPER_AU: return "_AU";
    case WRAPPER_AAX: return "_AAX";
    case WRAPPER_MSVCTEST: return "_MSVCTEST";
    case WRAPPER_CLAP: return "_CLAP";
    case WRAPPER_PTEST: return "_PTEST";
  }
  return "";
}

zvnstring moduleLogPath(const ProductDescriptor& product, int32_t wrapperType,
                        const zvnstring& executablePath, const zvnstring& supportFolder) {
  if (supportFolder.empty()) return {};
  zvnstring path = supportFolder + "/" + fieldText(product.productName) + wrapperSuffix(wrapperType) + "_" +
                   hostNameOf(executablePath);
  // The "_Multi" part needs both multi-instance fields set; either one alone leaves the name
  // unchanged.
  if (product.multiInstanceFirst && product.multiInstanceSecond) path += "_Multi";
  return path + ".log";
}

void initModuleLog(const ProductDescriptor* product, const OVKAWrapper* wrapper) {
  const zvnstring supportFolder = getAppDataDirectory(fieldText(product->vendor), fieldText(product->productName));
  const zvnstring path =
      moduleLogPath(*product, wrapperTypeOf(wrapper->hostKind()), getExecutablePath(), supportFolder);
  // Returns before touching moduleLogger, so a logger installed earlier stays open when no path
  // can be made.
  if (path.empty()) return;
  moduleLogger = std::make_unique<ConsoleLogger>();
  moduleLogger->open(path);
}

void initModuleLogOnce(const ProductDescriptor* product, const OVKAWrapper* wrapper) {
  std::lock_guard<std::mutex> lock(onceMutex);
  if (logStarted) return;
  // Set before initModuleLog runs, so a start whose log could not be opened is not retried until
  // closeModuleLog.
  logStarted = true;
  initModuleLog(product, wrapper);
}

void closeModuleLog() {
  std::lock_guard<std::mutex> lock(onceMutex);
  moduleLogger.reset();
  // Cleared under the same lock, so the next initModuleLogOnce opens a fresh log.
  logStarted = false;
}

}  // namespace zelvane
