#include <algorithm>
#include <cmath>

#include "media/VGMStreamer.h"

namespace VGM {

void ChipStreamer::initialise(const VGMXChip* chip, int64_t loopStart, int64_t loopEnd,
                              const std::vector<VGMXDataBlock>* dataBlocks,
                              const std::vector<MediaCallback*>& receivers, WriteBudget* budget) {
  chip_ = chip;
  budget_ = budget;
  loopStart_ = loopStart > 0 ? static_cast<uint64_t>(loopStart) : 0;
  loopEnd_ = loopEnd;
  dataBlocks_ = dataBlocks;
  clientCount_ = 0;
  for (MediaCallback* receiver : receivers)
    if (receiver && clientCount_ < kMaxClients) clients_[clientCount_++] = receiver;
  rewind();
  const double rate = chip && chip->rate ? chip->rate : 44100.0;
  setSteps(1.0 / rate, 1.0 / rate);
  loopHasTime_ = false;
  if (chip) {
    const size_t first = chip->loopIndex >= 0 ? static_cast<size_t>(chip->loopIndex) + 1 : 0;
    for (size_t i = first; i < chip->events.size() && !loopHasTime_; ++i)
      loopHasTime_ = chip->events[i].delta != 0;
  }
  analyseFrameTicks();
}

void ChipStreamer::forget() {
  chip_ = nullptr;
  rewind();
  tickThreshold_ = kNoFrameTicks;
  loopStart_ = 0;
  loopEnd_ = -1;
  loopHasTime_ = false;
}

void ChipStreamer::rewind() {
  playTime_ = 0;
  nextEvent_ = 0;
  carry_ = 0.0;
  pending_ = 0.0;
  lag_ = 0;
  started_ = false;
}

void ChipStreamer::setSteps(double step, double previousStep) {
  step_ = step;
  previousStep_ = previousStep;
}

void ChipStreamer::changeSpeed(double speed) {
  const double rate = chip_ && chip_->rate ? chip_->rate : 44100.0;
  setSteps(1.0 / (rate * speed), step_);
}

// Frame ticks are the deltas of a song paced by a fixed frame clock: when the largest
// deltas cover more than 90 % of the chip's time, each such delta reports the play time.
void ChipStreamer::analyseFrameTicks() {
  tickThreshold_ = kNoFrameTicks;
  if (!chip_ || chip_->events.empty()) return;
  uint32_t largest = 0;
  for (const VGMXEvent& event : chip_->events) largest = std::max(largest, event.delta);
  // Writes without waits, or a chip whose total is 0, have no frame clock to find.
  if (largest == 0 || chip_->total == 0) return;
  uint64_t count = 0;
  uint32_t smallest = largest;
  for (const VGMXEvent& event : chip_->events) {
    if (std::floor(double(event.delta) / largest + 0.5) != 1.0) continue;
    ++count;
    smallest = std::min(smallest, event.delta);
  }
  if (double(largest) * double(count) / double(chip_->total) > 0.9) tickThreshold_ = smallest;
}

int64_t ChipStreamer::roundedDelay(double x) {
  x += carry_;
  // 64 bits: long silences at low speeds exceed what 32 bits hold.
  const double delay = std::floor(x + 0.5);
  carry_ = x - delay;
  return delay >= double(kNever) ? kNever : static_cast<int64_t>(delay);
}

int64_t ChipStreamer::takePending() {
  if (pending_ <= 0.0) return -1;
  const double samples = pending_ * step_ / previousStep_;
  pending_ = 0.0;
  return samples >= double(kNever) ? kNever : static_cast<int64_t>(samples);
}

void ChipStreamer::setPositionAll(double seconds) {
  for (size_t i = 0; i < clientCount_; ++i) clients_[i]->setPosition(seconds);
}

double ChipStreamer::loopStartSeconds() const {
  // The loop start counts ticks of the chip's own rate, not chip-rate samples.
  return chip_ && chip_->rate ? double(loopStart_) / chip_->rate : 0.0;
}

int64_t ChipStreamer::catchUp(int64_t delay) {
  if (lag_ <= 0 || delay <= 0 || delay == kNever) return delay;
  const int64_t cut = std::min(lag_, delay);
  lag_ -= cut;
  return delay - cut;
}

int64_t ChipStreamer::play(const VGMXEvent& event, double rate) {
  const std::vector<VGMXEvent>& events = chip_->events;
  const int32_t id = chip_->id;
  if (event.kind == 'W')
    for (size_t i = 0; i < clientCount_; ++i)
      clients_[i]->writeRegister(id, event.delta, event.port, event.reg, event.value);
  playTime_ += event.delta;
  if (event.delta >= tickThreshold_)
    for (size_t i = 0; i < clientCount_; ++i) clients_[i]->setPlayTime(playTime_);

  if (nextEvent_ != events.size()) return -1;
  // Only a stream that is heard tells where it ends or loops: those end, repeat and
  // change the song, and silence the chip it plays on.
  const size_t told = heard_ ? clientCount_ : 0;
  if (loopEnd_ == -1 || !loopHasTime_) {
    nextEvent_ = 0;
    started_ = false;
    for (size_t i = 0; i < told; ++i) {
      clients_[i]->streamEnded(id, 0);
      clients_[i]->silenceChip(id);
      clients_[i]->setPosition(0.0);
    }
    return static_cast<int64_t>(rate * kEndPause);
  }
  for (size_t i = 0; i < told; ++i) {
    clients_[i]->loopReached(id);
    clients_[i]->setPosition(loopStartSeconds());
  }
  nextEvent_ = chip_->loopIndex >= 0 ? static_cast<uint64_t>(chip_->loopIndex) + 1 : 0;
  return -1;
}

int64_t ChipStreamer::waitBeforeEvents(double rate) {
  const int64_t pending = takePending();
  if (pending >= 0) return pending;
  if (!chip_ || chip_->events.empty()) return kNever;
  if (!started_) {
    started_ = true;
    const uint32_t first = chip_->events[nextEvent_].delta;
    if (first != 0) return roundedDelay(first * step_ * rate);
  }
  return -1;
}

int64_t ChipStreamer::waitForBudget() {
  const int64_t wait = budget_->samplesUntilNext();
  lag_ += wait;
  return wait;
}

int64_t ChipStreamer::fire(double rate) {
  const int64_t wait = waitBeforeEvents(rate);
  if (wait >= 0) return wait;
  const std::vector<VGMXEvent>& events = chip_->events;
  // Every event due at this sample plays in this one call: the timer list is asked once
  // per sample, not once per event. The budget bounds how many.
  for (;;) {
    if (budget_ && !budget_->take()) return waitForBudget();
    const int64_t ended = play(events[nextEvent_++], rate);
    if (ended >= 0) return catchUp(ended);
    const int64_t delay = catchUp(roundedDelay(events[nextEvent_].delta * step_ * rate));
    if (delay != 0) return delay;
  }
}

}  // namespace VGM
