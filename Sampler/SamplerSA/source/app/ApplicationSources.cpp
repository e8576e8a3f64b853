/*
 * Forwards timers and descriptor watches to the MainLoopSources singleton and remembers the last
 * watched descriptor, so that a 25 ms timer with this object as its listener can call that
 * descriptor's listener.
 */
#include "ApplicationSources.h"

#include "MainLoopSources.h"

int ApplicationSources::startTimer(TimerListener* listener, int ms) {
  return static_cast<int>(MainLoopSources::instance().addTimer(static_cast<uint32_t>(ms), listener));
}

void ApplicationSources::stopTimer(TimerListener* listener, int id) {
  MainLoopSources::instance().removeTimer(static_cast<uint32_t>(id), listener);
}

void ApplicationSources::watchFD(FDListener* listener, int fd) {
  MainLoopSources::instance().addFDWatch(fd, listener);
  // Watching -1 ends the poll instead of being recorded.
  if (fd == -1) {
    stopDescriptorPoll();
    return;
  }
  polledFD_ = fd;
  polledFDListener_ = listener;
}

// The poll timer's id is kept: only the recorded descriptor tells whether it runs.
void ApplicationSources::stopDescriptorPoll() {
  if (polledFD_ == -1 || pollTimerId_ == -1) return;
  polledFDListener_ = nullptr;
  MainLoopSources::instance().removeTimer(static_cast<uint32_t>(pollTimerId_), this);
  polledFD_ = -1;
}

void ApplicationSources::unwatchFD(FDListener* listener, int fd) {
  stopDescriptorPoll();
  MainLoopSources::instance().removeFDWatch(fd, listener);
}

void ApplicationSources::startDescriptorPoll() {
  // Without a recorded descriptor no poll timer starts.
  if (polledFD_ != -1) pollTimerId_ = startTimer(this, kPollIntervalMs);
}

void ApplicationSources::onTimer(int id) {
  // Any other timer reaching this listener is ignored.
  if (id == pollTimerId_ && polledFD_ != -1 && polledFDListener_) polledFDListener_->onFD(polledFD_);
}
