/*
 * Keeps the modulator's listener list and the publish rule, which stores a value and then notifies
 * the listeners in two passes, so every listener is prepared before any is applied. The random and
 * key-track modulators compute their value and publish it.
 */
#include "synth/Modulator.h"

#include <algorithm>

#include "synth/VectorRoom.h"

namespace QNT {

void Modulator::publish(float newValue) {
  value_ = newValue;
  setActive(true);
  // Indexed loops stay valid should a listener change the list while it is told.
  for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->prepare(this, true, false);
  // Second pass, so each listener has already heard of the activity before any of them evaluates.
  for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->apply(this, false);
}

void Modulator::addListener(ModListener* listener) { listeners_.push_back(listener); }

bool Modulator::hasListener(const ModListener* listener) const {
  return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

void Modulator::removeListener(const ModListener* listener) {
  const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
  if (found != listeners_.end()) listeners_.erase(found);
}

void Modulator::adoptListenerRoom(std::vector<ModListener*>& room) { adoptRoom(listeners_, room); }

void RandomModulator::publishDraw(zelvane::RandomSource& random) { publish(static_cast<float>(random.unit())); }

void KeyTrackModulator::publishKey(uint8_t key) {
  // Key 64 with centre 60 and scale 1 gives 4.
  publish((static_cast<float>(key) - static_cast<float>(centre_)) * scale_);
}

}  // namespace QNT
