#pragma once
// Named wrappers over POSIX threads: a mutex, a condition that owns its mutex, a counting
// semaphore, a detached thread object that deletes itself when its work ends, and a
// rectifier that turns irregular calls into periodic ticks. Nothing throws: failures
// return false and write an "E:" log line naming the call, the error number and the name.
#include <pthread.h>
#include <sys/time.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

#include "ZVK/zvnstring.h"

namespace zelvane {

// `start` plus `milliseconds`, with nanoseconds beyond one second carried into seconds.
timespec addMilliseconds(const timespec& start, int64_t milliseconds);

class Mutex {
 public:
  // Recursive when asked, otherwise the default kind. Any thread.
  Mutex(const zvnstring& name, bool recursive);
  virtual ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  bool lock();     // any thread but the audio thread
  bool tryLock();  // any thread; false, without a log line, when held elsewhere
  bool unlock();   // the thread that holds it

  const zvnstring& name() const { return name_; }

 protected:
  void logFailure(const char* call, int error) const;

  zvnstring name_;
  bool initialised_ = false;
  pthread_mutex_t mutex_;
};

// A condition with its own non-recursive mutex. wait and timedWait take the mutex
// themselves: the caller must not hold it. Any thread but the audio thread.
class Condition : public Mutex {
 public:
  explicit Condition(const zvnstring& name);
  ~Condition() override;

  bool wait();
  // True when signalled; false at the deadline (no log line) or on an error (logged once
  // per process).
  virtual bool timedWait(int milliseconds);
  bool signal();     // wakes one waiter; does not take the mutex. Any thread.
  bool broadcast();  // wakes all waiters; does not take the mutex. Any thread.

 protected:
  bool conditionReady_ = false;
  pthread_cond_t condition_;
};

// A counting semaphore; `maximum` 0 means unbounded. Any thread but the audio thread.
class Semaphore : public Condition {
 public:
  Semaphore(const zvnstring& name, size_t initialCount, size_t maximum);

  bool wait();     // takes one count, waiting as long as needed
  bool tryWait();  // takes one count when there is one; never waits
  // Takes one count, each wait lasting at most `milliseconds`; false once a wait times out.
  bool waitFor(int milliseconds);
  // Waits for a signal with the CALLER HOLDING the lock (see lock()); true when signalled,
  // false at the deadline; errors are logged every time.
  bool timedWait(int milliseconds) override;
  // Adds one count and wakes one waiter; false when a non-zero maximum is reached.
  bool post();

 private:
  size_t count_;
  size_t maximum_;
};

// A detached thread. Create with new, then start(): the object deletes itself when entry()
// returns, so the creator must not touch it after a successful start. Whoever wakes such a
// thread to end it must not touch the object either: for a thread that is asked to end,
// use ThreadJoinable.
class ThreadDetached {
 public:
  ThreadDetached(bool realtime, const char* name);  // a null name gives ""
  virtual ~ThreadDetached() = default;
  ThreadDetached(const ThreadDetached&) = delete;
  ThreadDetached& operator=(const ThreadDetached&) = delete;

  virtual void onExit() {}      // runs on the thread after entry(), before the deletion
  virtual void* entry() = 0;    // the thread's work; its result is the thread's result

  void setPriority(int percent) { priorityPercent_ = percent; }  // 0..100, before start
  int getPriority() const { return priorityPercent_; }
  // Creates the thread; false when this object already has one or a step failed.
  bool start();

  static void yield();
  static pthread_t currentThreadId();
  pthread_t getThreadHandle() const { return handle_; }

 private:
  friend void* threadDetachedMain(void* object);

  int priorityPercent_ = 0;
  bool realtime_;
  zvnstring name_;
  pthread_t handle_ = 0;
};

// The start routine of every ThreadDetached: names the thread, runs entry() and onExit(),
// then deletes the object.
void* threadDetachedMain(void* object);

// A thread owned by one object: the owner starts it once the object is complete (never
// from a constructor, where a subclass is not built yet) and joins it before the object,
// or anything the thread uses, is freed. So whoever asks the thread to end can still
// touch the object (signal it, read its state) until the join.
class ThreadJoinable {
 public:
  ThreadJoinable(bool realtime, const char* name);  // a null name gives ""
  // Joins a thread that still runs, as a last resort: a subclass must join before its
  // own parts are destroyed, since the thread may still use them.
  virtual ~ThreadJoinable();
  ThreadJoinable(const ThreadJoinable&) = delete;
  ThreadJoinable& operator=(const ThreadJoinable&) = delete;

  virtual void onExit() {}    // runs on the thread after entry()
  virtual void* entry() = 0;  // the thread's work; its result is the thread's result

  void setPriority(int percent) { priorityPercent_ = percent; }  // 0..100, before start
  int getPriority() const { return priorityPercent_; }
  // Creates the thread; false when it was started before or a step failed. The owner's
  // thread.
  bool start();
  // Waits until entry() and onExit() have returned; false when no thread was started,
  // it was joined already, or the caller is the thread itself. The owner's thread.
  bool join();
  bool isStarted() const { return started_; }  // The owner's thread.

 private:
  friend void* threadJoinableMain(void* object);

  int priorityPercent_ = 0;
  bool realtime_;
  zvnstring name_;
  pthread_t handle_{};
  bool started_ = false;
  bool joined_ = false;
};

// The start routine of every ThreadJoinable: names the thread, runs entry() and onExit().
void* threadJoinableMain(void* object);

// Turns irregular calls into ticks of a fixed period: a call reports true once a whole
// period has accumulated. A gap longer than one period counts as one period; a clock that
// steps back counts as no time. One thread at a time.
class TimerRectifier {
 public:
  explicit TimerRectifier(double rateHz);
  virtual ~TimerRectifier() = default;

  bool tick();  // calls the other tick, so that a subclass's version serves both
  // `elapsed` receives the accumulated time including this step, in seconds.
  virtual bool tick(double& elapsed);
  void setRate(double rateHz);  // ignored unless above 0
  double getRate() const { return 1.0 / period_; }
  void reset();

 protected:
  double period_;
  double lastTime_;
  double accumulated_ = 0.0;
  double lastStep_ = 0.0;
};

}  // namespace zelvane
