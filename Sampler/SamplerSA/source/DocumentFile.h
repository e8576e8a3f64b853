#pragma once
// Reading a document of the standalone program (a file holding one engine state chunk,
// nothing of ours around it) whole, with what kept it from being read in words a
// musician understands. The same words serve File > Open and the start-up document.
// GUI thread.
#include <cstdint>
#include <memory>
#include <string>

namespace zelvane {

// A file larger than this is no state chunk.
inline constexpr uint64_t kMaxDocumentBytes = 64ull << 20;

struct DocumentFile {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  // Empty when the bytes were read; otherwise why not ("it is empty"), and the start of
  // the log line that names the path.
  std::string problem;
  std::string logLine;
  // A regular file whose content can never be loaded: what is there is the fault.
  bool contentRefused = false;
};

DocumentFile readDocumentFile(const std::string& path);
// Why a document the engine refused could not be opened.
std::string refusedDocumentReason();
// "The document "<path>" could not be opened: <why>."
std::string documentProblemText(const std::string& path, const std::string& why);
// Why a file could not be opened, from the error of the open: "it does not exist", ...
std::string openProblem(int error);

}  // namespace zelvane
