#pragma once
// How fast the streamers of one reader may send register writes: a burst of up to
// kBurst events at one sample, and after it on average kEventsPerSample per chip-rate
// sample, about as fast as a chip takes writes. A song that asks for more is played
// late by as much as it must, so the work of one render block stays bounded whatever a
// file holds; its streamers catch up afterwards. The budget reads the time of the timer
// list that its streamers run on.
#include <cstdint>

namespace zelvane {
class QuantumManager;
}

namespace VGM {

class WriteBudget {
 public:
  // A song's first writes, and every frame's, stay far below this.
  static constexpr double kBurst = 4096.0;
  static constexpr double kEventsPerSample = 0.25;

  // The timer list whose current sample is the budget's time. Control thread.
  void setClock(const zelvane::QuantumManager* clock) { clock_ = clock; }

  // Takes one event at the current sample; false when the budget is spent. Without a
  // clock every event is taken. Audio thread.
  bool take();
  // Chip-rate samples until take can succeed again (at least 1). Audio thread.
  int64_t samplesUntilNext() const;
  double left() const { return events_; }

 private:
  void refill();

  const zelvane::QuantumManager* clock_ = nullptr;
  double events_ = kBurst;
  uint64_t lastSample_ = 0;
};

}  // namespace VGM
