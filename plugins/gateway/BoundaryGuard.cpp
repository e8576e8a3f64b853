/*
 * Keeps one process-wide counter of exceptions caught at the module boundary, and turns a nonzero
 * count into one error line, clearing it.
 */
#include "BoundaryGuard.h"

#include <string>

#include "ZVK/ConsoleLogger.h"

namespace zelvane {

std::atomic<uint32_t>& caughtExceptions() {
  static std::atomic<uint32_t> count{0};
  return count;
}

void logCaughtExceptions() {
  const uint32_t n = caughtExceptions().exchange(0, std::memory_order_relaxed);
  if (n == 0) return;
  logError("a call from the host failed inside the plug-in and was answered as refused (" + std::to_string(n) +
           (n == 1 ? " time)" : " times)"));
}

}  // namespace zelvane
