// Thread and lock wrappers over POSIX threads.
#include "ZVK/Threads.h"

#include <sched.h>

#include <atomic>
#include <cerrno>

#include "ZVK/ConsoleLogger.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/System.h"

namespace zelvane {

namespace {

// Condition::timedWait logs its first unexpected failure only: it may run in a loop.
std::atomic<bool> timedWaitFailureLogged{false};

// CLOCK_REALTIME is the clock pthread_cond_timedwait measures against for a condition created with
// default attributes.
timespec realTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Reads the same real-time clock through gettimeofday; microseconds are scaled by 1000 to
// nanoseconds.
timespec wallClockNow() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return timespec{now.tv_sec, static_cast<long>(now.tv_usec) * 1000};
}

}  // namespace

timespec addMilliseconds(const timespec& start, int64_t milliseconds) {
  timespec result = start;
  result.tv_sec += static_cast<time_t>(milliseconds / 1000);
  result.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (result.tv_nsec >= 1000000000L) {
    result.tv_sec += 1;
    result.tv_nsec -= 1000000000L;
  } else if (result.tv_nsec < 0) {
    result.tv_sec -= 1;
    result.tv_nsec += 1000000000L;
  }
  return result;
}

// A recursive mutex may be locked again by the thread that holds it. initialised_ records success
// so the destructor destroys only a mutex that was set up.
Mutex::Mutex(const zvnstring& name, bool recursive) : name_(name) {
  int error;
  if (recursive) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    error = pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  } else {
    error = pthread_mutex_init(&mutex_, nullptr);
  }
  initialised_ = error == 0;
  if (error != 0) logFailure("pthread_mutex_init failed with ", error);
}

Mutex::~Mutex() {
  if (initialised_) pthread_mutex_destroy(&mutex_);
}

void Mutex::logFailure(const char* call, int error) const {
  logError(call + std::to_string(error) + " for " + name_);
}

bool Mutex::lock() {
  const int error = pthread_mutex_lock(&mutex_);
  if (error == 0) return true;
  logFailure("pthread_mutex_lock failed with ", error);
  return false;
}

bool Mutex::tryLock() {
  const int error = pthread_mutex_trylock(&mutex_);
  if (error == 0) return true;
  // EBUSY only means another holder has the mutex, so the call returns false without a log line.
  if (error != EBUSY) logFailure("pthread_mutex_trylock failed with ", error);
  return false;
}

bool Mutex::unlock() {
  const int error = pthread_mutex_unlock(&mutex_);
  if (error == 0) return true;
  logFailure("pthread_mutex_unlock failed with ", error);
  return false;
}

// The inherited mutex, never recursive, is the one every wait on condition_ uses.
Condition::Condition(const zvnstring& name) : Mutex(name, false) {
  const int error = pthread_cond_init(&condition_, nullptr);
  conditionReady_ = error == 0;
  if (error != 0) logFailure("pthread_cond_init failed with ", error);
}

Condition::~Condition() {
  if (conditionReady_) pthread_cond_destroy(&condition_);
}

// Takes and releases the condition's own mutex around one wait, so it returns after any wakeup; it
// keeps no state of its own to recheck.
bool Condition::wait() {
  if (!lock()) return false;
  const int error = pthread_cond_wait(&condition_, &mutex_);
  unlock();
  if (error == 0) return true;
  logFailure("pthread_cond_wait failed with ", error);
  return false;
}

bool Condition::timedWait(int milliseconds) {
  // The deadline is fixed before locking, so time spent waiting for the mutex counts against the
  // timeout. A timeout returns false without logging.
  const timespec deadline = addMilliseconds(realTimeNow(), milliseconds);
  if (!lock()) return false;
  const int error = pthread_cond_timedwait(&condition_, &mutex_, &deadline);
  unlock();
  if (error == 0) return true;
  if (error != ETIMEDOUT && !timedWaitFailureLogged.exchange(true))
    logFailure("pthread_cond_timedwait failed with ", error);
  return false;
}

bool Condition::signal() {
  const int error = pthread_cond_signal(&condition_);
  if (error == 0) return true;
  logFailure("pthread_cond_signal failed with ", error);
  return false;
}

bool Condition::broadcast() {
  const int error = pthread_cond_broadcast(&condition_);
  if (error == 0) return true;
  logFailure("pthread_cond_broadcast failed with ", error);
  return false;
}

// count_ starts at initialCount; a maximum of 0 means post never refuses.
Semaphore::Semaphore(const zvnstring& name, size_t initialCount, size_t maximum)
    : Condition(name), count_(initialCount), maximum_(maximum) {}

bool Semaphore::wait() {
  if (!lock()) return false;
  // Rechecks after each wakeup, so a spurious wakeup, or a post taken first by another waiter,
  // sends it back to wait.
  while (count_ == 0) {
    const int error = pthread_cond_wait(&condition_, &mutex_);
    if (error != 0) {
      logFailure("pthread_cond_wait failed with ", error);
      unlock();
      return false;
    }
  }
  --count_;
  unlock();
  return true;
}

bool Semaphore::tryWait() {
  if (!lock()) return false;
  const bool taken = count_ > 0;
  if (taken) --count_;
  unlock();
  return taken;
}

// Holds the mutex throughout and calls Semaphore::timedWait, which waits with it held. Each wakeup
// without a count starts a new full timeout, so the total wait can exceed milliseconds. Example:
// waitFor(100) with a post after 30 ms wakes, sees count 1 and takes it.
bool Semaphore::waitFor(int milliseconds) {
  if (!lock()) return false;
  const double start = getTimeMs();
  bool taken = false;
  for (;;) {
    if (count_ > 0) {
      --count_;
      taken = true;
      break;
    }
    if (getTimeMs() < start) break;  // the wall clock stepped back
    if (!timedWait(milliseconds)) break;
  }
  unlock();
  return taken;
}

// The caller must hold mutex_; unlike Condition::timedWait, this neither locks nor unlocks.
bool Semaphore::timedWait(int milliseconds) {
  const timespec deadline = addMilliseconds(wallClockNow(), milliseconds);
  const int error = pthread_cond_timedwait(&condition_, &mutex_, &deadline);
  if (error == 0) return true;
  if (error != ETIMEDOUT)
    logFailure("Semaphore - pthread_cond_timedwait_relative_np failed with ", error);
  return false;
}

// At the cap it returns false with the count unchanged, so with maximum 1 and count 1 a post is
// refused. signal runs while the lock is held and wakes one waiter.
bool Semaphore::post() {
  if (!lock()) return false;
  if (maximum_ != 0 && count_ >= maximum_) {
    unlock();
    return false;
  }
  ++count_;
  signal();
  unlock();
  return true;
}

ThreadDetached::ThreadDetached(bool realtime, const char* name)
    : realtime_(realtime), name_(name ? name : "") {}

namespace {

// Creates a thread with the scheduling a thread object asks for. Every failed step is
// logged; false when the thread was not created.
bool createThread(pthread_t* handle, int priorityPercent, bool realtime, bool detached,
                  void* (*routine)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    logError("pthread_attr_init failed");
    return false;
  }
  // The policy read here is the attribute's default, and the priority range is taken for it.
  int policy = 0;
  if (pthread_attr_getschedpolicy(&attributes, &policy) != 0) {
    logError("pthread_attr_getschedpolicy failed");
    pthread_attr_destroy(&attributes);
    return false;
  }
  const int highest = sched_get_priority_max(policy);
  const int lowest = sched_get_priority_min(policy);
  // If the policy's range is a single value, or reading the range fails, the priority is left
  // untouched.
  if (highest != -1 && lowest != -1 && highest != lowest) {
    sched_param parameters{};
    if (pthread_attr_getschedparam(&attributes, &parameters) != 0)
      logError("pthread_attr_getschedparam failed");
    // Takes a linear percent of the range: with 1 to 99 and 50 percent, 1 + 98 * 50 / 100 gives
    // 50.
    parameters.sched_priority = lowest + (highest - lowest) * priorityPercent / 100;
    if (pthread_attr_setschedparam(&attributes, &parameters) != 0)
      logError("pthread_attr_setschedparam failed");
  }
  if (realtime) pthread_attr_setschedpolicy(&attributes, SCHED_RR);
  if (detached && pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) != 0) {
    logError("pthread_attr_setdetachstate failed");
    pthread_attr_destroy(&attributes);
    return false;
  }
  const int error = pthread_create(handle, &attributes, routine, argument);
  pthread_attr_destroy(&attributes);
  // The handle is zeroed on failure, so ThreadDetached::start can be tried again.
  if (error != 0) {
    *handle = 0;
    logError("pthread_create failed");
    return false;
  }
  return true;
}

}  // namespace

// A nonzero handle marks a thread already started, so a second start returns false.
bool ThreadDetached::start() {
  if (handle_ != 0) return false;
  // The new thread may end and delete this object before pthread_create returns, so
  // nothing here touches the object after a successful create; the handle is stored by
  // pthread_create itself before the thread runs.
  return createThread(&handle_, priorityPercent_, realtime_, true, threadDetachedMain, this);
}

void ThreadDetached::yield() { sched_yield(); }

pthread_t ThreadDetached::currentThreadId() { return pthread_self(); }

// Names the thread, runs entry and onExit, then deletes the object. A ThreadDetached must
// therefore be made with new and not touched once start succeeds.
void* threadDetachedMain(void* object) {
  auto* thread = static_cast<ThreadDetached*>(object);
  if (!thread->name_.empty()) pthread_setname_np(pthread_self(), thread->name_.c_str());
  void* result = thread->entry();
  thread->onExit();
  delete thread;
  return result;
}

ThreadJoinable::ThreadJoinable(bool realtime, const char* name)
    : realtime_(realtime), name_(name ? name : "") {}

// Joining here blocks until the thread ends; the error is logged first so the missed join is
// visible.
ThreadJoinable::~ThreadJoinable() {
  if (started_ && !joined_) {
    logError("ThreadJoinable deleted before its thread was joined: " + name_);
    join();
  }
}

bool ThreadJoinable::start() {
  if (started_) return false;
  // started_ becomes true only on a successful create and is never cleared, so a joined thread
  // cannot be started again.
  started_ = createThread(&handle_, priorityPercent_, realtime_, false, threadJoinableMain, this);
  return started_;
}

bool ThreadJoinable::join() {
  // Refuses a thread not started, one already joined, and a join from the thread itself.
  if (!started_ || joined_ || pthread_equal(handle_, pthread_self())) return false;
  const int error = pthread_join(handle_, nullptr);
  if (error != 0) {
    logError("pthread_join failed with " + std::to_string(error) + " for " + name_);
    return false;
  }
  joined_ = true;
  return true;
}

// Unlike the detached version, this never deletes the object, which must outlive the thread until
// join.
void* threadJoinableMain(void* object) {
  auto* thread = static_cast<ThreadJoinable*>(object);
  if (!thread->name_.empty()) pthread_setname_np(pthread_self(), thread->name_.c_str());
  void* result = thread->entry();
  thread->onExit();
  return result;
}

TimerRectifier::TimerRectifier(double rateHz) : period_(1.0 / rateHz) {
  getTimeSeconds(&lastTime_);
}

bool TimerRectifier::tick() {
  double elapsed = 0.0;
  return tick(elapsed);
}

// A step backwards in time counts as 0, and a step longer than a period is cut to one period, so a
// stall yields at most one tick. Reaching the period clears accumulated_ and drops any remainder.
// At 10 Hz with 0.07 s accumulated and a 0.05 s step, elapsed is 0.12 and the call returns true; a
// following 0.03 s step returns false.
bool TimerRectifier::tick(double& elapsed) {
  double now = 0.0;
  getTimeSeconds(&now);
  if (now < lastTime_) now = lastTime_;
  double step = now - lastTime_;
  lastTime_ = now;
  if (step > period_) step = period_;
  lastStep_ = step;
  elapsed = accumulated_ + step;
  if (accumulated_ + step >= period_) {
    accumulated_ = 0.0;
    return true;
  }
  accumulated_ += step;
  return false;
}

void TimerRectifier::setRate(double rateHz) {
  // Rates of 0 or below are ignored and keep the old period.
  if (rateHz > 0.0) period_ = 1.0 / rateHz;
}

// Time before the reset no longer counts towards the next tick.
void TimerRectifier::reset() {
  getTimeSeconds(&lastTime_);
  accumulated_ = 0.0;
}

}  // namespace zelvane
