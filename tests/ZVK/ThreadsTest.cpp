/*
 * Tests the primitives in Threads.h: timespec arithmetic, Mutex, Condition, Semaphore, the
 * detached and joinable thread classes, and TimerRectifier. A Condition keeps no record of
 * signals, so the tests keep signalling until their waiters report back. Detached workers delete
 * themselves; the tests learn this through the static events semaphore posted from the worker
 * destructor, and through shared counters that are reset before each test. ProbeRectifier reaches
 * into TimerRectifier's protected clock state, so tick can be checked against a chosen gap and a
 * chosen accumulated sum. Timing bounds are wide to leave room for a loaded machine.
 */
#include "ZVK/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "LogCapture.h"
#include "ZVK/System.h"

using namespace zelvane;
using testing_support::LogCapture;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed milliseconds as a fraction, from a steady clock that system clock changes do not move.
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(AddMilliseconds, CarriesNanosecondsIntoSeconds) {
  const struct {
    timespec start;
    int64_t milliseconds;
    timespec expected;
  } cases[] = {
      {{10, 600000000}, 1500, {12, 100000000}},  // 0.6 s past a second, 1500 ms
      {{5, 900000000}, 999, {6, 899000000}},
      {{1, 999999999}, 1, {2, 999999}},
      {{7, 0}, 0, {7, 0}},
      {{7, 1000}, 5000, {12, 1000}},
  };
  // Example: 10 s plus 600000000 ns, plus 1500 ms, gives 1100000000 ns; one whole second carries,
  // giving 12 s and 100000000 ns.
  for (const auto& c : cases) {
    const timespec result = addMilliseconds(c.start, c.milliseconds);
    EXPECT_EQ(result.tv_sec, c.expected.tv_sec);
    EXPECT_EQ(result.tv_nsec, c.expected.tv_nsec);
    // However large the added time, the result must stay normalised below one second of
    // nanoseconds.
    EXPECT_LT(result.tv_nsec, 1000000000L);
  }
}

TEST(Mutex, RecursiveLocksNestAndOverUnlockIsLogged) {
  LogCapture log;
  // true makes it recursive: the same thread takes it three times (two lock calls and a tryLock)
  // and must unlock it three times.
  Mutex mutex("rec", true);
  EXPECT_TRUE(mutex.lock());
  EXPECT_TRUE(mutex.lock());
  EXPECT_TRUE(mutex.tryLock());
  EXPECT_TRUE(mutex.unlock());
  EXPECT_TRUE(mutex.unlock());
  EXPECT_TRUE(mutex.unlock());
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer rightly stops the deliberate unlock of a mutex nobody holds.
  EXPECT_TRUE(log.entries().empty());
#else
  // The fourth unlock finds the mutex free: pthread reports EPERM (1), and the Mutex logs the code
  // together with its name.
  EXPECT_FALSE(mutex.unlock());  // not held: EPERM
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"E:pthread_mutex_unlock failed with 1 for rec"}));
#endif
}

TEST(Mutex, TryLockOfAMutexHeldElsewhereFailsQuietly) {
  LogCapture log;
  for (bool recursive : {false, true}) {
    Mutex mutex("psr", recursive);
    ASSERT_TRUE(mutex.lock());
    bool taken = true;
    // tryLock must come from another thread, since a recursive mutex would grant it again to its
    // owner.
    std::thread other([&] { taken = mutex.tryLock(); });
    other.join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(mutex.unlock());
    std::thread again([&] {
      taken = mutex.tryLock();
      if (taken) mutex.unlock();
    });
    again.join();
    EXPECT_TRUE(taken);
  }
  EXPECT_TRUE(log.entries().empty());
}

TEST(Condition, TimedWaitEndsAtTheDeadlineWithoutALogLine) {
  LogCapture log;
  Condition condition("cond");
  const auto start = Clock::now();
  // Nobody signals, so timedWait returns false after about 20 ms; the upper bound only catches a
  // wait that never ends.
  EXPECT_FALSE(condition.timedWait(20));
  const double waited = millisecondsSince(start);
  EXPECT_GE(waited, 15.0);
  EXPECT_LT(waited, 2000.0);
  EXPECT_TRUE(log.entries().empty());
}

TEST(Condition, TimedWaitAndWaitWakeOnSignal) {
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "timedWait" : "wait");
    Condition condition("cond");
    std::atomic<bool> done{false};
    bool woken = false;
    std::thread waiter([&] {
      woken = timed ? condition.timedWait(10000) : condition.wait();
      done = true;
    });
    // The condition keeps no state: signal until the waiter has been reached.
    const auto start = Clock::now();
    // A signal sent before the waiter blocks is lost, so it is resent every millisecond for up to
    // 10 s; the plain wait has no timeout and would otherwise block join for ever.
    while (!done && millisecondsSince(start) < 10000) {
      condition.signal();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(millisecondsSince(start), 5000.0);
  }
}

TEST(Condition, BroadcastWakesEveryWaiter) {
  Condition condition("cond");
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      // Only waiters woken before their 10 s timeout are counted.
      if (condition.timedWait(10000)) ++woken;
    });
  const auto start = Clock::now();
  // Broadcast is repeated for the same reason as signal above: waiters that block after a
  // broadcast miss it.
  while (woken < 3 && millisecondsSince(start) < 10000) {
    condition.broadcast();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 3);
}

TEST(Semaphore, CountsUpToItsMaximum) {
  // As used here, the second argument is the starting count and the third is the maximum, with 0
  // for no limit.
  Semaphore bounded("one", 1, 1);
  // post fails rather than blocking when the count is already at its maximum.
  EXPECT_FALSE(bounded.post());  // count already at the maximum
  EXPECT_TRUE(bounded.tryWait());
  EXPECT_FALSE(bounded.tryWait());
  EXPECT_TRUE(bounded.post());

  Semaphore unbounded("many", 0, 0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(unbounded.post());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(unbounded.tryWait());
  EXPECT_FALSE(unbounded.tryWait());
}

TEST(Semaphore, WaitForTakesAnAvailableCountAtOnceAndTimesOutOtherwise) {
  LogCapture log;
  Semaphore semaphore("sem", 1, 0);
  auto start = Clock::now();
  // The starting count of 1 is taken at once, well before the timeout.
  EXPECT_TRUE(semaphore.waitFor(5000));
  EXPECT_LT(millisecondsSince(start), 1000.0);

  start = Clock::now();
  EXPECT_FALSE(semaphore.waitFor(20));
  const double waited = millisecondsSince(start);
  EXPECT_GE(waited, 15.0);
  EXPECT_LT(waited, 2000.0);
  EXPECT_TRUE(log.entries().empty());
}

TEST(Semaphore, WaitersWakeOnPost) {
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "waitFor" : "wait");
    Semaphore semaphore("sem", 0, 0);
    std::thread poster([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      semaphore.post();
    });
    const auto start = Clock::now();
    EXPECT_TRUE(timed ? semaphore.waitFor(10000) : semaphore.wait());
    EXPECT_LT(millisecondsSince(start), 5000.0);
    poster.join();
    EXPECT_FALSE(semaphore.tryWait());  // the one count was taken
  }
}

TEST(Semaphore, OwnTimedWaitNeedsTheCallerToHoldTheLock) {
  Semaphore semaphore("sem", 0, 0);
  ASSERT_TRUE(semaphore.lock());
  const auto start = Clock::now();
  // The caller holds the semaphore's own lock, as this lower-level wait needs; with no post it
  // times out after about 20 ms.
  EXPECT_FALSE(semaphore.timedWait(20));
  EXPECT_GE(millisecondsSince(start), 15.0);
  EXPECT_TRUE(semaphore.unlock());
}

// Shared with the detached threads: static, so that it outlives any thread still finishing
// a call on it after the test has moved on.
Semaphore& events() {
  static Semaphore semaphore("events", 0, 0);
  return semaphore;
}
std::atomic<int> onExitRuns{0};
std::atomic<int> deletions{0};
std::atomic<bool> onExitSeenBeforeDeletion{false};

class PlainWorker : public ThreadDetached {
 public:
  explicit PlainWorker(Semaphore* release) : ThreadDetached(false, "zvk-worker"), release_(release) {}
  ~PlainWorker() override {
    ++deletions;
    events().post();
  }
  void* entry() override {
    char name[16] = {};
    // Reads the name the running thread was given; pthread names are at most 15 characters plus
    // the terminator.
    pthread_getname_np(pthread_self(), name, sizeof name);
    threadName = name;
    // Keeps the thread alive until the test posts, so the second start call runs while the thread
    // still runs.
    if (release_) release_->waitFor(10000);
    return nullptr;
  }
  static inline std::string threadName;

 private:
  Semaphore* release_;
};

class WorkerWithExit : public PlainWorker {
 public:
  WorkerWithExit() : PlainWorker(nullptr) {}
  // The derived destructor runs before PlainWorker's, so it can record whether onExit had already
  // run once.
  ~WorkerWithExit() override { onExitSeenBeforeDeletion = onExitRuns.load() == 1; }
  void onExit() override { ++onExitRuns; }
};

// Every test waits for its own worker's deletion, so counters start from zero each time.
void resetWorkerRecords() {
  onExitRuns = 0;
  deletions = 0;
  onExitSeenBeforeDeletion = false;
}

TEST(ThreadDetached, RunsNamedAndDeletesItselfOnce) {
  resetWorkerRecords();
  static Semaphore release("release", 0, 0);
  // Nobody owns the worker: it deletes itself once its thread ends, and its destructor posts
  // events.
  auto* worker = new PlainWorker(&release);
  worker->setPriority(50);
  EXPECT_EQ(worker->getPriority(), 50);
  ASSERT_TRUE(worker->start());
  EXPECT_FALSE(worker->start());  // its thread still runs: not started twice
  release.post();
  // Waits for the destructor's post, that is, for the worker's self-deletion.
  ASSERT_TRUE(events().waitFor(10000));
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(PlainWorker::threadName, "zvk-worker");
  // Only WorkerWithExit counts onExit calls, so PlainWorker leaves the counter at 0.
  EXPECT_EQ(onExitRuns, 0);
}

TEST(ThreadDetached, OverriddenOnExitRunsBeforeTheDeletion) {
  resetWorkerRecords();
  // With no release semaphore, entry returns at once and the worker deletes itself.
  ASSERT_TRUE((new WorkerWithExit)->start());
  ASSERT_TRUE(events().waitFor(10000));
  EXPECT_EQ(onExitRuns, 1);
  EXPECT_EQ(deletions, 1);
  EXPECT_TRUE(onExitSeenBeforeDeletion);
}

// Waits until its owner asks it to end; the owner then still touches the object (it posts
// the object's own semaphore) before it joins and frees it.
class JoinableWorker : public ThreadJoinable {
 public:
  JoinableWorker() : ThreadJoinable(false, "zvk-joinable") {}
  void* entry() override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    threadName = name;
    while (!ending.load()) wake.wait();
    // Called from inside the thread it would join, so it must fail.
    joinedItself = join();
    return nullptr;
  }
  void onExit() override { onExitRan = true; }

  Semaphore wake{"wake", 0, 0};
  std::atomic<bool> ending{false};
  std::string threadName;
  bool joinedItself = true;
  bool onExitRan = false;
};

TEST(ThreadJoinable, TheOwnerEndsJoinsAndThenFreesIt) {
  auto worker = std::make_unique<JoinableWorker>();
  EXPECT_FALSE(worker->join()) << "no thread yet";
  worker->setPriority(50);
  ASSERT_TRUE(worker->start());
  EXPECT_TRUE(worker->isStarted());
  EXPECT_FALSE(worker->start()) << "started once only";
  worker->ending = true;
  worker->wake.post();  // the object is still the owner's to touch while the thread ends
  // join waits for both entry and onExit to return; only then may the unique_ptr free the object.
  EXPECT_TRUE(worker->join());
  EXPECT_TRUE(worker->onExitRan) << "entry and onExit have both returned";
  EXPECT_EQ(worker->threadName, "zvk-joinable");
  EXPECT_FALSE(worker->joinedItself) << "a thread cannot join itself";
  EXPECT_FALSE(worker->join()) << "joined once only";
}

// Gives the tests a hand on the clock state.
class ProbeRectifier : public TimerRectifier {
 public:
  using TimerRectifier::TimerRectifier;
  static double now() {
    double seconds = 0.0;
    getTimeSeconds(&seconds);
    return seconds;
  }
  // Writes the protected fields directly, so the next tick sees a chosen time since the last call
  // and a chosen accumulated sum.
  void setState(double lastTime, double accumulated) {
    lastTime_ = lastTime;
    accumulated_ = accumulated;
  }
};

TEST(TimerRectifier, CountsAtMostOnePeriodPerCall) {
  // A period of 1 s leaves a loaded machine plenty of room between two calls.
  ProbeRectifier timer(1.0);
  double elapsed = -1.0;
  // A 2.5 s gap with a 1 s period: tick reports true, and elapsed is exactly 1.0, not 2.5.
  timer.setState(ProbeRectifier::now() - 2.5, 0.0);  // a long gap counts one period only
  EXPECT_TRUE(timer.tick(elapsed));
  EXPECT_DOUBLE_EQ(elapsed, 1.0);

  timer.setState(ProbeRectifier::now() - 0.002, 0.0);
  EXPECT_FALSE(timer.tick(elapsed));
  // About 2 ms have passed, below the period, so tick reports false and elapsed holds the small
  // sum.
  EXPECT_GE(elapsed, 0.002);
  EXPECT_LT(elapsed, 1.0);

  // 0.999 s accumulated plus at least 0.002 s passes the 1 s period: tick fires and reports the
  // whole sum, at least 1.001.
  timer.setState(ProbeRectifier::now() - 0.002, 0.999);  // the sum reaches the period
  EXPECT_TRUE(timer.tick(elapsed));
  EXPECT_GE(elapsed, 1.001);
  // Only microseconds have passed since the last call, so the restarted sum stays below the
  // period.
  EXPECT_FALSE(timer.tick(elapsed));  // accumulation restarted from 0
  EXPECT_LT(elapsed, 1.0);
}

TEST(TimerRectifier, ClockSteppingBackCountsNothing) {
  ProbeRectifier timer(1.0);
  // A last time in the future gives a negative gap, which adds nothing, so elapsed is just the
  // 0.004 already accumulated.
  timer.setState(ProbeRectifier::now() + 100.0, 0.004);
  double elapsed = -1.0;
  EXPECT_FALSE(timer.tick(elapsed));
  EXPECT_DOUBLE_EQ(elapsed, 0.004);
}

TEST(TimerRectifier, RateChangesAndReset) {
  TimerRectifier timer(100.0);
  EXPECT_DOUBLE_EQ(timer.getRate(), 100.0);
  // Zero and negative rates are ignored, and the earlier rate of 100 is kept.
  timer.setRate(0.0);
  timer.setRate(-5.0);
  EXPECT_DOUBLE_EQ(timer.getRate(), 100.0);
  timer.setRate(50.0);
  EXPECT_DOUBLE_EQ(timer.getRate(), 50.0);
  timer.setRate(1.0);
  timer.reset();
  EXPECT_FALSE(timer.tick());  // a fresh start has accumulated nothing yet
}

}  // namespace
