#pragma once
// The sample clock of the render loop: a list of timers ordered by the chip-rate sample
// at which each is due. The render loop asks advance how far it may render; the call that
// follows the one that reached a due sample runs that timer, which answers when it wants
// to run again. Nothing here locks: the list is used by the rendering thread and by
// control calls that hold the instance mutex, never by two threads at once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "instrument/QuantumTimer.h"

namespace zelvane {

struct QuantumEntry {
  uint64_t due = 0;  // absolute sample at which the timer runs
  QuantumTimer* timer = nullptr;  // not owned
  uint64_t id = 0;  // the caller's tag; neither ids nor timers need be unique
};

class QuantumManager {
 public:
  // Reserves room for count entries; registering beyond that grows the list.
  explicit QuantumManager(size_t count);
  virtual ~QuantumManager();
  QuantumManager(const QuantumManager&) = delete;
  QuantumManager& operator=(const QuantumManager&) = delete;

  // Makes room for count entries, so that registering up to that many never allocates
  // inside the render loop. Control thread.
  void reserve(size_t count) { entries_.reserve(count); }
  size_t capacity() const { return entries_.capacity(); }

  // Runs the timer's fire at once and inserts it at now + the delay it returns, behind
  // every entry due at the same sample or earlier. Returns 1.
  int addTimer(QuantumTimer* timer, uint64_t id);
  // Removes the first entry of the timer (further entries of it stay) and returns the
  // samples it still had to wait; 0 when the timer is not registered.
  uint64_t removeTimer(QuantumTimer* timer);
  // Every entry with this id, or of this timer, becomes due delay samples from now.
  void rescheduleById(uint64_t id, uint64_t delay);
  void rescheduleTimer(QuantumTimer* timer, uint64_t delay);

  // Runs at most one due timer and returns how many samples may be rendered now (at
  // most requested; 0 means call again before rendering). Audio thread.
  uint64_t advance(uint64_t requested);
  // Runs the front timer when the last advance reached its due sample, without moving
  // on, so that the caller can act between two timers due at the same sample; false
  // when none was due. advance runs it the same way first. Audio thread.
  bool runDue();
  // Whether a timer is due at the current sample (run or not).
  bool timerDueNow() const { return !entries_.empty() && entries_.front().due <= now_; }

  double rate() const { return rate_; }
  // The chip rate handed to every timer that runs.
  void setRate(double rate) { rate_ = rate; }
  uint64_t now() const { return now_; }
  // The last advance stopped at the front entry's due sample.
  bool isDue() const { return dueFlag_; }
  const std::vector<QuantumEntry>& entries() const { return entries_; }

 private:
  // Orders by due sample, keeping the order of equal ones; allocates nothing.
  void sortByDue();

  std::vector<QuantumEntry> entries_;  // ascending due sample
  double rate_ = 1.0;
  uint64_t now_ = 0;
  bool dueFlag_ = false;
};

}  // namespace zelvane
