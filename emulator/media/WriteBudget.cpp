#include "media/WriteBudget.h"

#include <algorithm>
#include <cmath>

#include "instrument/QuantumManager.h"

namespace VGM {

void WriteBudget::refill() {
  const uint64_t now = clock_->now();
  // A list that counts from 0 again (a new one) starts a new reckoning.
  if (now > lastSample_) events_ = std::min(kBurst, events_ + double(now - lastSample_) * kEventsPerSample);
  lastSample_ = now;
}

bool WriteBudget::take() {
  if (!clock_) return true;
  refill();
  if (events_ < 1.0) return false;
  events_ -= 1.0;
  return true;
}

int64_t WriteBudget::samplesUntilNext() const {
  const double missing = 1.0 - events_;
  if (missing <= 0.0) return 1;
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(missing / kEventsPerSample)));
}

}  // namespace VGM
