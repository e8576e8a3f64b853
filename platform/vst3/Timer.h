#pragma once
// Repeating timers on the host's Linux run loop. The run loop is the one the host
// gave the module's factory as its context (setHostContext); without one no timer
// can be made.
#include "FObject.h"
#include "IPlugView.h"

namespace Steinberg {

class Timer;

// Receives the ticks of a timer; never seen by the host.
class ITimerCallback {
 public:
  virtual ~ITimerCallback() = default;
  virtual void onTimer(Timer* timer) = 0;
};

class Timer : public FObject {
 public:
  // Control thread. A running timer (count 1, owned by the caller), or null when no
  // run loop is known, the callback is null, ms is 0 or the run loop refuses it.
  static Timer* create(ITimerCallback* callback, uint32 milliseconds);
  // Control thread. Unregisters the timer; later calls do nothing.
  virtual void stop() = 0;
};

namespace TimerRunLoop {
// Control thread. Keeps the run loop (with a reference) or drops it for null.
void set(Linux::IRunLoop* runLoop);
Linux::IRunLoop* get();
}  // namespace TimerRunLoop

}  // namespace Steinberg
