/*
 * Checks the shared registry that turns timers and readable descriptors into calls on listeners
 * through the default GLib main context. Each test registers a RecordingListener, spins the
 * context on this thread with runUntil or runFor, and counts what was delivered for each timer id
 * or descriptor. Removal names both the id or descriptor and the listener, and answers false when
 * that pair is not registered. The registry is one object for the whole test program, so each test
 * ends with nothing of its own still registered.
 */
#include "MainLoopSources.h"

#include <gtest/gtest.h>

#include "MainLoopRunner.h"

using namespace main_loop_test;

namespace {

MainLoopSources& sources() { return MainLoopSources::instance(); }

TEST(MainLoopSources, TimerRepeatsWithItsIdUntilRemoved) {
  RecordingListener listener;
  const uint32_t id = sources().addTimer(5, &listener);
  ASSERT_NE(id, 0u);
  // At a 5 ms period, three deliveries take about 15 ms, far inside runUntil's default limit of
  // 3000 ms.
  EXPECT_TRUE(runUntil([&] { return listener.timerCount(int(id)) >= 3; }));
  EXPECT_TRUE(sources().removeTimer(id, &listener));
  // The count is taken after removal; the 40 ms run that follows spans several more periods, so an
  // unchanged size shows that nothing came later.
  const size_t fired = listener.timers.size();
  runFor(40);
  EXPECT_EQ(listener.timers.size(), fired);
}

TEST(MainLoopSources, StoppingOneOfTwoTimersOfAListenerKeepsTheOther) {
  for (bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "the dialog poll timer stopped" : "the engine timer stopped");
    RecordingListener listener;
    const uint32_t dialogPoll = sources().addTimer(10, &listener);
    const uint32_t engineTimer = sources().addTimer(7, &listener);
    // The two ids differ although the listener is the same, which is what lets a delivery of the
    // stopped timer be told apart from one of the kept timer.
    const uint32_t stopped = stopFirst ? dialogPoll : engineTimer;
    const uint32_t kept = stopFirst ? engineTimer : dialogPoll;
    ASSERT_TRUE(sources().removeTimer(stopped, &listener));
    listener.timers.clear();
    EXPECT_TRUE(runUntil([&] { return listener.timerCount(int(kept)) >= 3; }));
    EXPECT_EQ(listener.timerCount(int(stopped)), 0);
    EXPECT_TRUE(sources().removeTimer(kept, &listener));
  }
}

TEST(MainLoopSources, RemovingWhatIsNotRegisteredChangesNothing) {
  RecordingListener listener;
  RecordingListener other;
  const uint32_t id = sources().addTimer(5, &listener);
  // Removal needs the listener that added the timer; with another listener nothing is found and
  // the timer stays.
  EXPECT_FALSE(sources().removeTimer(id, &other));  // another listener's timer
  ASSERT_TRUE(sources().removeTimer(id, &listener));
  EXPECT_FALSE(sources().removeTimer(id, &listener));  // already removed
  Pipe pipe;
  EXPECT_FALSE(sources().removeFDWatch(pipe.read, &listener));
  ASSERT_TRUE(sources().addFDWatch(pipe.read, &listener));
  EXPECT_FALSE(sources().removeFDWatch(pipe.read, &other));
  EXPECT_TRUE(sources().removeFDWatch(pipe.read, &listener));
}

TEST(MainLoopSources, WatchReportsReadinessOfItsOwnDescriptor) {
  RecordingListener listener;
  Pipe first;
  Pipe second;
  ASSERT_TRUE(sources().addFDWatch(first.read, &listener));
  ASSERT_TRUE(sources().addFDWatch(second.read, &listener));
  runFor(20);
  EXPECT_TRUE(listener.fds.empty()) << "nothing is readable yet";

  // The first descriptor becomes readable only after its watch is gone, so any report of it would
  // mean that a removed watch still delivers.
  ASSERT_TRUE(sources().removeFDWatch(first.read, &listener));
  first.send();
  second.send();
  EXPECT_TRUE(runUntil([&] { return listener.fdCount(second.read) > 0; }));
  EXPECT_EQ(listener.fdCount(first.read), 0);
  EXPECT_TRUE(sources().removeFDWatch(second.read, &listener));
}

// A dead descriptor stays ready for ever: reported once, it is no longer watched, so
// that the main loop does not spin on it.
TEST(MainLoopSources, ADeadDescriptorIsReportedOnceAndNoLongerWatched) {
  struct Case {
    const char* name;
    void (*kill)(Pipe&);
  } cases[] = {
      {"the other end hung up", [](Pipe& pipe) { pipe.closeWrite(); }},
      {"hung up with a byte still to read", [](Pipe& pipe) {
         pipe.send();
         pipe.closeWrite();
       }},
      {"the descriptor itself was closed", [](Pipe& pipe) {
         close(pipe.read);
         // Marks the end as closed so that the Pipe destructor does not close the same number
         // again.
         pipe.read = -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingListener listener;
    Pipe pipe;
    // Copied before the case runs, because the closing case sets pipe.read to -1.
    const int fd = pipe.read;
    ASSERT_TRUE(sources().addFDWatch(fd, &listener));
    c.kill(pipe);
    EXPECT_TRUE(runUntil([&] { return listener.fdCount(fd) >= 1; }));
    // The descriptor stays ready for these 50 ms, so a count still at one shows that the watch was
    // dropped after its first report.
    runFor(50);
    EXPECT_EQ(listener.fdCount(fd), 1);
    EXPECT_FALSE(sources().removeFDWatch(fd, &listener)) << "the watch is gone already";
    // Nothing is left for the main context to wake for, over and over.
    EXPECT_FALSE(g_main_context_pending(nullptr));
  }
}

TEST(MainLoopSources, AListenerThatUnwatchesItsDeadDescriptorFromItsCallIsFine) {
  struct Unwatching : RecordingListener {
    // Starts true so that the last check passes only if onFD ran and its removal returned false.
    bool removed = true;
    void onFD(int fd) override {
      RecordingListener::onFD(fd);
      removed = MainLoopSources::instance().removeFDWatch(fd, this);
    }
  } listener;
  Pipe pipe;
  ASSERT_TRUE(sources().addFDWatch(pipe.read, &listener));
  pipe.closeWrite();
  EXPECT_TRUE(runUntil([&] { return listener.fdCount(pipe.read) >= 1; }));
  runFor(20);
  EXPECT_EQ(listener.fdCount(pipe.read), 1);
  // When the listener is called its watch is already gone, so its own removal finds nothing and
  // answers false.
  EXPECT_FALSE(listener.removed);
}

}  // namespace
