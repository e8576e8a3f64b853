#pragma once
// Runs the default GLib main context on the test's thread until a condition holds or a
// time limit passes, and records what the sources deliver.
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <vector>

#include "MainLoopListeners.h"

namespace main_loop_test {

// True when `done` held before `limitMs` passed.
inline bool runUntil(const std::function<bool()>& done, int limitMs = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Runs the main context for a while, whatever happens.
inline void runFor(int ms) {
  runUntil([] { return false; }, ms);
}

struct RecordingListener : TimerListener, FDListener {
  std::vector<int> timers;
  std::vector<int> fds;
  void onTimer(int id) override { timers.push_back(id); }
  void onFD(int fd) override { fds.push_back(fd); }
  int timerCount(int id) const {
    int count = 0;
    for (int each : timers) count += each == id;
    return count;
  }
  int fdCount(int fd) const {
    int count = 0;
    for (int each : fds) count += each == fd;
    return count;
  }
};

// Both ends of a pipe, closed when it goes.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    if (read != -1) close(read);
    closeWrite();
  }
  void closeWrite() {
    if (write != -1) close(write);
    write = -1;
  }
  void send() const { (void)!::write(write, "x", 1); }
};

}  // namespace main_loop_test
