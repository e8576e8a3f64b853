/*
 * Dispatches idle ticks to registered listeners. The GUI dispatcher asks its rectifier whether a
 * period has passed and forwards the elapsed time, while the other dispatcher calls each listener
 * while holding its mutex. Both keep unowned pointers in insertion order and remove them through
 * one shared helper.
 */
#include "IdleGenerators.h"

#include <algorithm>

namespace zelvane {

namespace {

// Erases only the first match, so a listener added twice stays registered once after one removal;
// returns false for null or an unlisted pointer.
template <class T>
bool removeFirst(std::vector<T*>& list, T* item) {
  if (!item) return false;
  const auto found = std::find(list.begin(), list.end(), item);
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

}  // namespace

GUIIdleGenerator::GUIIdleGenerator(double ticksPerSecond)
    : rectifier_(std::make_unique<TimerRectifier>(ticksPerSecond)) {}

void GUIIdleGenerator::addListener(GUIIdleListener* listener) {
  if (listener) listeners_.push_back(listener);
}

bool GUIIdleGenerator::removeListener(GUIIdleListener* listener) { return removeFirst(listeners_, listener); }

void GUIIdleGenerator::tick() {
  double elapsed = 0.0;
  if (!rectifier_->tick(elapsed)) return;
  // Elapsed time times 1000 gives milliseconds: 0.0167 becomes 16.7.
  for (GUIIdleListener* listener : listeners_) listener->onGUIIdle(elapsed * 1000.0);
}

void NonGUIIdleGenerator::addListener(NonGUIIdleListener* listener) {
  const bool locked = mutex_.lock();
  if (listener) listeners_.push_back(listener);
  if (locked) mutex_.unlock();
}

bool NonGUIIdleGenerator::removeListener(NonGUIIdleListener* listener) {
  const bool locked = mutex_.lock();
  const bool removed = removeFirst(listeners_, listener);
  if (locked) mutex_.unlock();
  return removed;
}

void NonGUIIdleGenerator::tick() {
  if (!mutex_.lock()) return;
  for (NonGUIIdleListener* listener : listeners_) listener->onIdle();
  mutex_.unlock();
}

}  // namespace zelvane
