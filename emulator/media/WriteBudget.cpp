/*
 * Paces register writes by the time of the timer list set as clock: take refills the stock of
 * writes for the samples passed since its last call, capped at the burst, and spends one. Once the
 * stock falls below one write it refuses until a whole batch has gathered, and samplesUntilNext
 * says how long that wait lasts.
 */
#include "media/WriteBudget.h"

#include <algorithm>
#include <cmath>

#include "instrument/QuantumManager.h"

namespace VGM {

WriteBudget::WriteBudget(Sizing sizing) : sizing_(sizing), events_(sizing.burst) {}

void WriteBudget::resize(Sizing sizing) {
  sizing_ = sizing;
  events_ = sizing.burst;
  gathering_ = false;
}

double WriteBudget::allowed(double samples, double rate) const {
  return sizing_.burst + samples * sizing_.writesPerSecond / rate;
}

double WriteBudget::perSample() const {
  // A list without a rate counts its samples as seconds.
  const double rate = clock_ && clock_->rate() > 0.0 ? clock_->rate() : 1.0;
  return sizing_.writesPerSecond / rate;
}

// With batch 64 and a burst of 0.5, the clamp gives 1, so a spent budget can always open again.
double WriteBudget::batch() const { return std::clamp(sizing_.batch, 1.0, std::max(sizing_.burst, 1.0)); }

void WriteBudget::refill() {
  const uint64_t now = clock_->now();
  // A list that counts from 0 again (a new one) starts a new reckoning.
  if (now > lastSample_) events_ = std::min(sizing_.burst, events_ + double(now - lastSample_) * perSample());
  lastSample_ = now;
}

bool WriteBudget::take() {
  if (!clock_) return true;
  refill();
  // While gathering, a stock holding some writes but less than a batch stays shut, so writes leave
  // in groups.
  if (gathering_ && events_ < batch()) return false;
  gathering_ = false;
  if (events_ < 1.0) {
    gathering_ = true;
    return false;
  }
  events_ -= 1.0;
  return true;
}

int64_t WriteBudget::samplesUntilNext() const {
  const double missing = (gathering_ ? batch() : 1.0) - events_;
  if (missing <= 0.0) return 1;
  // At the default sizing, a list at 44100 refills about 2.83 writes a sample, so a missing 64
  // waits ceil(22.6) = 23 samples.
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(missing / perSample())));
}

}  // namespace VGM
