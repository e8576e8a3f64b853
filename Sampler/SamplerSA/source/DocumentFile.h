#pragma once
// Loading a document of the standalone program (a file holding one engine state chunk,
// nothing of ours around it): read whole, handed over, and what kept it from loading
// logged and put in words a musician understands. The same words serve File > Open and
// the start-up document. GUI thread.
#include <cstdint>
#include <functional>
#include <string>

namespace zelvane {

// A file larger than this is no state chunk.
inline constexpr uint64_t kMaxDocumentBytes = 64ull << 20;

struct DocumentLoad {
  bool read = false;     // the bytes were read and handed over (taken or not)
  bool refused = false;  // a regular file whose content can never be loaded
  // "The document "<path>" could not be opened: <why>."; empty when it loaded.
  std::string problem;
};

// Reads the document at path and hands its bytes to `take`, which answers whether the
// engine took them; a failure is logged with the path.
DocumentLoad loadDocumentFile(const std::string& path, const std::function<bool(uint8_t*, uint32_t)>& take);

}  // namespace zelvane
