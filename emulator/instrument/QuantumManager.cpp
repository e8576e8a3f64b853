#include "instrument/QuantumManager.h"

#include <algorithm>

namespace zelvane {

QuantumManager::QuantumManager(size_t count) { entries_.reserve(count); }

QuantumManager::~QuantumManager() = default;

int QuantumManager::addTimer(QuantumTimer* timer, uint64_t id) {
  dueFlag_ = false;
  // Unsigned wrap-around keeps the due sample arithmetic defined for any answer.
  const uint64_t due = now_ + static_cast<uint64_t>(timer->fire(rate_));
  const auto position = std::upper_bound(
      entries_.begin(), entries_.end(), due,
      [](uint64_t value, const QuantumEntry& entry) { return value < entry.due; });
  entries_.insert(position, QuantumEntry{due, timer, id});
  return 1;
}

uint64_t QuantumManager::removeTimer(QuantumTimer* timer) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [timer](const QuantumEntry& entry) { return entry.timer == timer; });
  if (found == entries_.end()) return 0;
  const uint64_t remaining = found->due - now_;
  entries_.erase(found);
  dueFlag_ = false;
  return remaining;
}

void QuantumManager::rescheduleById(uint64_t id, uint64_t delay) {
  bool matched = false;
  for (QuantumEntry& entry : entries_) {
    if (entry.id != id) continue;
    entry.due = now_ + delay;
    matched = true;
  }
  if (matched) sortByDue();
}

void QuantumManager::rescheduleTimer(QuantumTimer* timer, uint64_t delay) {
  bool matched = false;
  for (QuantumEntry& entry : entries_) {
    if (entry.timer != timer) continue;
    entry.due = now_ + delay;
    matched = true;
  }
  if (matched) sortByDue();
}

uint64_t QuantumManager::advance(uint64_t requested) {
  if (entries_.empty()) {
    now_ += requested;
    dueFlag_ = false;
    return requested;
  }
  runDue();
  const uint64_t next = std::max(entries_.front().due, now_);
  if (requested >= next - now_) {
    const uint64_t samples = next - now_;
    now_ = next;
    dueFlag_ = true;
    return samples;
  }
  now_ += requested;
  dueFlag_ = false;
  return requested;
}

bool QuantumManager::runDue() {
  if (!dueFlag_ || entries_.empty()) return false;
  // The previous call reached the front entry: run it now and queue it again.
  const QuantumEntry front = entries_.front();
  entries_.erase(entries_.begin());
  addTimer(front.timer, front.id);
  return true;
}

void QuantumManager::sortByDue() {
  // Insertion sort: stable, in place, and quick on the nearly sorted lists that a
  // reschedule leaves, so it is safe inside the render loop.
  for (size_t i = 1; i < entries_.size(); ++i) {
    const QuantumEntry moving = entries_[i];
    size_t j = i;
    while (j > 0 && entries_[j - 1].due > moving.due) {
      entries_[j] = entries_[j - 1];
      --j;
    }
    entries_[j] = moving;
  }
}

}  // namespace zelvane
