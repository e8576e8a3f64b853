#include "media/VGMStreamer.h"

namespace VGM {

bool UnheardChipStreamer::playsEarly(uint64_t index) const {
  const std::vector<VGMXEvent>& events = chip_->events;
  return events[index].kind == 'W' && index + 1 < events.size();
}

int64_t UnheardChipStreamer::fire(double rate) {
  const int64_t wait = waitBeforeEvents(rate);
  if (wait >= 0) return wait;
  const std::vector<VGMXEvent>& events = chip_->events;
  const auto window = static_cast<int64_t>(rate * kWindow);
  // Samples by which the next event's time lies ahead of now: what this call plays of
  // it is early by as much. Only writes that do not end the list are played early, so
  // an event played here with nothing ahead is due now: its markers, and the end and
  // loop it tells nobody of, keep their time.
  int64_t ahead = 0;
  for (;;) {
    // Its budget is not the heard chips': what it takes makes no heard write wait.
    if (budget_ && !budget_->take()) return ahead > 0 ? ahead : waitForBudget();
    const int64_t ended = play(events[nextEvent_++], rate);
    if (ended >= 0) return catchUp(ended);
    ahead += catchUp(roundedDelay(events[nextEvent_].delta * step_ * rate));
    if (ahead == 0) continue;
    if (ahead > window || !playsEarly(nextEvent_)) return ahead;
  }
}

}  // namespace VGM
