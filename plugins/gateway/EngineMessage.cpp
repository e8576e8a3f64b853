#include "EngineMessage.h"

#include <atomic>
#include <string>
#include <thread>

#include "ZVK/ConsoleLogger.h"
#include "ZVK/Dialogs.h"
#include "ZVK/ShownText.h"

namespace zelvane {

namespace {

constexpr int32_t kWarning = 1;
constexpr int32_t kError = 2;

std::atomic<std::thread::id> g_mainThread;

const char* kindLine(int32_t kind) {
  switch (kind) {
    case 0: return "ENGINE INFO: Title:";
    case kWarning: return "ENGINE WARNING: Title:";
    case kError: return "ENGINE ERROR: Title:";
  }
  return nullptr;
}

// The engine's texts name files (the title a music file as the user gave it): they are
// shown as text read from a file is, so that no name acts on a log's terminal or forges
// a line of it.
std::string shownTextOf(const void* text) { return shownText(text ? static_cast<const char*>(text) : ""); }

}  // namespace

void rememberMainThread() { g_mainThread.store(std::this_thread::get_id()); }

void tellEngineMessage(const void* title, const void* content, int32_t kind) {
  const std::string titleText = shownTextOf(title);
  const std::string contentText = shownTextOf(content);
  if (const char* line = kindLine(kind)) logInfo(line);
  logInfo(titleText + " Content:" + contentText);
  if (kind != kWarning && kind != kError) return;
  if (std::this_thread::get_id() != g_mainThread.load()) return;
  launchInfoMessage(nullptr, titleText.c_str(), contentText.c_str(), kind != kError);
}

}  // namespace zelvane
