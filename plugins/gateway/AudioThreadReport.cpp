/*
 * Each counter is raised with relaxed atomics on the audio thread. The control thread reads it
 * with exchange(0), so a count added between the read and the clear is never lost and shows up in
 * the next report. Nothing is written when a counter is zero.
 */
#include "AudioThreadReport.h"

#include <string>

#include "ZVK/ConsoleLogger.h"

namespace zelvane {

// Only the newest status is kept, so a report of n errors shows the last one.
void AudioThreadReport::engineStatus(int32_t status) {
  if (status == 0) return;
  lastEngineError.store(status, std::memory_order_relaxed);
  engineErrors.fetch_add(1, std::memory_order_relaxed);
}

void AudioThreadReport::logCount(const char* text, std::atomic<uint32_t>& counter) {
  // For example, a resets counter of 3 is written as "reset() (3 times)" and then starts again
  // from 0.
  const uint32_t n = counter.exchange(0, std::memory_order_relaxed);
  if (n == 0) return;
  logInfo(std::string(text) + " (" + std::to_string(n) + (n == 1 ? " time)" : " times)"));
}

void AudioThreadReport::logEngineErrors() {
  const uint32_t n = engineErrors.exchange(0, std::memory_order_relaxed);
  if (n == 0) return;
  logError("engine error:" + std::to_string(lastEngineError.load(std::memory_order_relaxed)) + " (" +
           std::to_string(n) + (n == 1 ? " call" : " calls") + " on the audio thread)");
}

// Both counters are cleared together, and the line is written when either one is above zero.
void AudioThreadReport::logDroppedEvents() {
  const uint32_t blocks = overfullBlocks.exchange(0, std::memory_order_relaxed);
  const uint32_t events = droppedEvents.exchange(0, std::memory_order_relaxed);
  if (blocks == 0 && events == 0) return;
  logError("Too many events! (" + std::to_string(blocks) + (blocks == 1 ? " block, " : " blocks, ") +
           std::to_string(events) + (events == 1 ? " event dropped)" : " events dropped)"));
}

}  // namespace zelvane
