#pragma once
// The GLib timers and descriptor watches of the standalone program, attached to the
// default main context so that every callback arrives on the GUI thread between toolkit
// events (nested dialog loops included). One registry per process. GUI thread only.
#include <glib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "MainLoopListeners.h"

class MainLoopSources {
 public:
  static MainLoopSources& instance();
  ~MainLoopSources();
  MainLoopSources(const MainLoopSources&) = delete;
  MainLoopSources& operator=(const MainLoopSources&) = delete;

  // A repeating timer of `ms` milliseconds; returns the main context's source id.
  uint32_t addTimer(uint32_t ms, TimerListener* listener);
  // False when no timer of this listener has that id.
  bool removeTimer(uint32_t id, TimerListener* listener);
  // Watches the descriptor for input, error and hang-up. A descriptor that hangs up,
  // fails or is closed is reported once more and then no longer watched.
  bool addFDWatch(int fd, FDListener* listener);
  // False when this listener watches no such descriptor.
  bool removeFDWatch(int fd, FDListener* listener);

 private:
  struct Timer {
    TimerListener* listener;
    GSource* source;
    uint32_t id;
  };
  struct Watch {
    FDListener* listener;
    GSource* source;
    GIOChannel* channel;
  };

  MainLoopSources();
  static gboolean onTimerExpired(gpointer data);
  static gboolean onDescriptorReady(GIOChannel* channel, GIOCondition condition, gpointer data);
  // Destroys the watch's source and forgets the record.
  void dropWatch(Watch* watch);

  GMainContext* context_;
  std::vector<std::unique_ptr<Watch>> watches_;
  std::vector<std::unique_ptr<Timer>> timers_;
};
