#include "DocumentFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "EngineProtocol.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"

namespace zelvane {

namespace {

// Why the file could not be opened, to follow "could not be opened: ".
std::string openProblem(int error) {
  switch (classifyOpenFailure(error)) {
    case OpenFailure::kMissing: return "it does not exist";
    case OpenFailure::kNoPermission: return "you have no permission to read it";
    case OpenFailure::kNotAFile: return "it is not a file";
    case OpenFailure::kOther: break;
  }
  return std::strerror(error);
}

DocumentLoad failed(const std::string& path, const std::string& logLine, const std::string& why, bool refused,
                    bool read) {
  // The path is the user's, picked in a dialog or named on the command line.
  const std::string shownPath = shownText(path);
  logError(logLine + shownPath);
  DocumentLoad load;
  load.read = read;
  load.refused = refused;
  load.problem = "The document \"" + shownPath + "\" could not be opened: " + why + ".";
  return load;
}

}  // namespace

// Only a regular file is read: a folder or a FIFO must neither crash nor block the program.
DocumentLoad loadDocumentFile(const std::string& path, const std::function<bool(uint8_t*, uint32_t)>& take) {
  uint64_t size = 0;
  FILE* file = openRegularFileForReading(path, size);
  if (!file) return failed(path, "load chunk cannot open file : ", openProblem(errno), false, false);
  std::unique_ptr<uint8_t[]> bytes;
  size_t got = 0;
  if (size > 0 && size <= kMaxDocumentBytes) {
    bytes.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (bytes) got = std::fread(bytes.get(), 1, size_t(size), file);
  }
  std::fclose(file);
  if (got == 0) {
    const std::string why = size == 0                   ? "it is empty"
                            : size > kMaxDocumentBytes ? "it is far too large to be one"
                                                       : "it cannot be read";
    return failed(path, "load chunk cannot read file : ", why, size == 0 || size > kMaxDocumentBytes, false);
  }
  if (!take(bytes.get(), uint32_t(got)))
    return failed(path, "load chunk failed for file : ",
                  "it is no " + fieldText(kProductDescriptor.productName) + " document, or it is damaged", true, true);
  DocumentLoad load;
  load.read = true;
  return load;
}

}  // namespace zelvane
