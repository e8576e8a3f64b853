#pragma once
// Idle ticks of a processing context: one dispatcher for GUI-thread listeners, paced by a
// rectifier, and one for listeners on other threads, guarded by its own mutex.
#include <memory>
#include <vector>

#include "ZVK/Threads.h"

namespace zelvane {

class GUIIdleListener {
 public:
  virtual ~GUIIdleListener() = default;
  virtual void onGUIIdle(double ms) = 0;
};

class NonGUIIdleListener {
 public:
  virtual ~NonGUIIdleListener() = default;
  virtual void onIdle() = 0;
};

// GUI thread only; takes no lock.
class GUIIdleGenerator {
 public:
  explicit GUIIdleGenerator(double ticksPerSecond);
  void addListener(GUIIdleListener* listener);     // null ignored; duplicates allowed
  bool removeListener(GUIIdleListener* listener);  // removes the first occurrence
  // Calls every listener with the elapsed milliseconds once a whole period has passed.
  void tick();

 private:
  std::vector<GUIIdleListener*> listeners_;  // not owned
  std::unique_ptr<TimerRectifier> rectifier_;
  Mutex mutex_{"GUIIdle", false};
};

// Any thread.
class NonGUIIdleGenerator {
 public:
  void addListener(NonGUIIdleListener* listener);     // null ignored
  bool removeListener(NonGUIIdleListener* listener);  // removes the first occurrence
  // Calls every listener in order; skips the tick when the list is being changed.
  void tick();

 private:
  std::vector<NonGUIIdleListener*> listeners_;  // not owned
  Mutex mutex_{"NONGUIIdle", false};
};

}  // namespace zelvane
