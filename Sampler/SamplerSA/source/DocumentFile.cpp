#include "DocumentFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "EngineProtocol.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

std::string openProblem(int error) {
  switch (error) {
    case ENOENT: return "it does not exist";
    case EISDIR:
    case EINVAL: return "it is not a file";
    case EACCES:
    case EPERM: return "you have no permission to read it";
    default: return std::strerror(error);
  }
}

std::string refusedDocumentReason() {
  return "it is no " + fieldText(kProductDescriptor.productName) + " document, or it is damaged";
}

std::string documentProblemText(const std::string& path, const std::string& why) {
  return "The document \"" + path + "\" could not be opened: " + why + ".";
}

// Only a regular file is read: a folder or a FIFO must neither crash nor block the program.
DocumentFile readDocumentFile(const std::string& path) {
  DocumentFile document;
  uint64_t size = 0;
  FILE* file = openRegularFileForReading(path, size);
  if (!file) {
    document.problem = openProblem(errno);
    document.logLine = "load chunk cannot open file : ";
    return document;
  }
  size_t got = 0;
  if (size > 0 && size <= kMaxDocumentBytes) {
    document.bytes.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (document.bytes) got = std::fread(document.bytes.get(), 1, size_t(size), file);
  }
  std::fclose(file);
  if (got > 0) {
    document.size = uint32_t(got);
    return document;
  }
  document.bytes.reset();
  document.logLine = "load chunk cannot read file : ";
  document.contentRefused = size == 0 || size > kMaxDocumentBytes;
  document.problem = size == 0                   ? "it is empty"
                     : size > kMaxDocumentBytes ? "it is far too large to be one"
                                                : "it cannot be read";
  return document;
}

}  // namespace zelvane
