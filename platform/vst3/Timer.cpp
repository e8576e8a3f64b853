/*
 * Repeating timers built on one module-wide run loop: TimerRunLoop::set keeps the loop, and
 * Timer::create wraps it in a RunLoopTimer that registers itself as the loop's timer handler.
 * Ticks reach the callback only while the timer is registered, and stop unregisters it once. set
 * must run before create can succeed.
 */
#include "Timer.h"

namespace Steinberg {

namespace {

// One run loop for the whole module, set from the factory's host context.
Linux::IRunLoop* moduleRunLoop = nullptr;

class RunLoopTimer final : public Timer, public Linux::ITimerHandler {
 public:
  RunLoopTimer(ITimerCallback* callback, IPtr<Linux::IRunLoop> runLoop)
      : callback_(callback), runLoop_(std::move(runLoop)) {}
  ~RunLoopTimer() override { stop(); }

  tresult queryInterface(const TUID queried, void** obj) override {
    if (answerInterface<Linux::ITimerHandler>(this, queried, obj)) return kResultOk;
    return Timer::queryInterface(queried, obj);
  }
  VST3_DELEGATE_REFCOUNT(Timer)

  bool start(uint32 milliseconds) {
    // registered_ is true only for kResultTrue; any other answer leaves the timer inert, so
    // onTimer and stop do nothing.
    registered_ = runLoop_->registerTimer(this, milliseconds) == kResultTrue;
    return registered_;
  }

  void onTimer() override {
    if (registered_) callback_->onTimer(this);
  }

  void stop() override {
    if (!registered_) return;
    // Cleared first, so a second stop, such as the destructor's, returns at once.
    registered_ = false;
    runLoop_->unregisterTimer(this);
  }

 private:
  ITimerCallback* callback_;
  IPtr<Linux::IRunLoop> runLoop_;  // the timer must reach its run loop to unregister
  bool registered_ = false;
};

}  // namespace

void TimerRunLoop::set(Linux::IRunLoop* runLoop) {
  // The new loop gains its reference before the old one is released, so setting the same loop
  // again never drops its count to zero in between.
  if (runLoop) runLoop->addRef();
  if (moduleRunLoop) moduleRunLoop->release();
  moduleRunLoop = runLoop;
}

Linux::IRunLoop* TimerRunLoop::get() { return moduleRunLoop; }

Timer* Timer::create(ITimerCallback* callback, uint32 milliseconds) {
  if (!moduleRunLoop) return nullptr;
  auto* timer = new RunLoopTimer(callback, IPtr<Linux::IRunLoop>::share(moduleRunLoop));
  // A failed timer is released, not deleted; its stop does nothing since it never registered.
  if (!callback || milliseconds == 0 || !timer->start(milliseconds)) {
    timer->release();
    return nullptr;
  }
  return timer;
}

}  // namespace Steinberg
