#pragma once
// What happens on the audio thread that is worth a log line. The audio thread may not
// write the log, so it only counts here (lock-free); a later control-thread call writes
// what was counted and starts again from zero.
#include <atomic>
#include <cstdint>

namespace zelvane {

static_assert(std::atomic<uint32_t>::is_always_lock_free);

class AudioThreadReport {
 public:
  // Audio thread (any thread).
  void count(std::atomic<uint32_t>& counter, uint32_t amount = 1) {
    counter.fetch_add(amount, std::memory_order_relaxed);
  }
  // Counts a status other than 0 and keeps the last one. Audio thread (any thread).
  void engineStatus(int32_t status);

  // Control thread: writes "<text> (<n> times)" for a counter above 0 and clears it.
  static void logCount(const char* text, std::atomic<uint32_t>& counter);
  // Control thread: the engine errors counted since the last report, as
  // "engine error:<last status> (<n> calls on the audio thread)".
  void logEngineErrors();
  // Control thread: "Too many events! (<n> blocks, <m> events dropped)" when any were.
  void logDroppedEvents();

  std::atomic<uint32_t> engineErrors{0};
  std::atomic<int32_t> lastEngineError{0};
  std::atomic<uint32_t> overfullBlocks{0};
  std::atomic<uint32_t> droppedEvents{0};
  std::atomic<uint32_t> processingStarts{0};
  std::atomic<uint32_t> processingStops{0};
  std::atomic<uint32_t> resets{0};
};

}  // namespace zelvane
