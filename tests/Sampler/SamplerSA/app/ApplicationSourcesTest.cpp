/*
 * Checks that ApplicationSources reports a watched descriptor to its listener through the main
 * loop, and delivers timers the same way. A watched descriptor is reported by its own watch only
 * once it becomes readable. After startDescriptorPoll, a timer also reports it every 25 ms whether
 * or not it is readable. Unwatching stops both kinds of call and takes the poll timer out of
 * MainLoopSources, while getPollTimerId still returns the old id.
 */
#include "ApplicationSources.h"

#include <gtest/gtest.h>

#include "MainLoopRunner.h"
#include "MainLoopSources.h"

using namespace main_loop_test;

namespace {

struct TestApplication : ApplicationSources {};

TEST(ApplicationSources, DescriptorWatchedAtStartIsPolledEvery25MsAndOnReadiness) {
  TestApplication app;
  RecordingListener listener;
  Pipe pipe;
  app.watchFD(&listener, pipe.read);
  EXPECT_EQ(app.getPolledFD(), pipe.read);
  app.startDescriptorPoll();
  // -1 would mean the poll timer was never created.
  ASSERT_NE(app.getPollTimerId(), -1);

  // Nothing is readable: only the poll calls.
  EXPECT_TRUE(runUntil([&] { return listener.fdCount(pipe.read) >= 3; }, 1000));
  pipe.send();
  // Calls are counted from here, so the runUntil below only sees calls made after the pipe became
  // readable.
  const size_t beforeReady = listener.fds.size();
  // The poll alone needs 75 ms for three more calls; the watch fires on every iteration.
  EXPECT_TRUE(runUntil([&] { return listener.fds.size() >= beforeReady + 3; }, 20));

  // The id is kept so the test can check, after unwatching, that it is still reported and that its
  // timer is gone from the main loop.
  const int pollTimer = app.getPollTimerId();
  app.unwatchFD(&listener, pipe.read);
  EXPECT_EQ(app.getPolledFD(), -1);
  EXPECT_EQ(app.getPollTimerId(), pollTimer);
  const size_t calls = listener.fds.size();
  // 80 ms is more than three 25 ms poll periods, so a poll still running would have added calls.
  runFor(80);
  EXPECT_EQ(listener.fds.size(), calls);
  // The removal returns false because unwatchFD has already taken the timer out of the main loop.
  EXPECT_FALSE(MainLoopSources::instance().removeTimer(uint32_t(pollTimer), &app)) << "poll timer removed";
}

TEST(ApplicationSources, DescriptorWatchedWithoutThePollIsServedByItsWatchAlone) {
  TestApplication app;
  RecordingListener listener;
  Pipe pipe;
  app.watchFD(&listener, pipe.read);
  // 60 ms covers two poll periods; with no poll started and nothing written, the listener gets no
  // call.
  runFor(60);
  EXPECT_TRUE(listener.fds.empty());
  pipe.send();
  EXPECT_TRUE(runUntil([&] { return !listener.fds.empty(); }));
  app.unwatchFD(&listener, pipe.read);
}

TEST(ApplicationSources, WatchingMinusOneStopsThePoll) {
  TestApplication app;
  RecordingListener listener;
  Pipe pipe;
  app.watchFD(&listener, pipe.read);
  app.startDescriptorPoll();
  // Watching -1 clears the polled descriptor, which also ends the poll started just above.
  app.watchFD(&listener, -1);
  EXPECT_EQ(app.getPolledFD(), -1);
  runFor(80);
  EXPECT_TRUE(listener.fds.empty());
  app.unwatchFD(&listener, pipe.read);
  app.unwatchFD(&listener, -1);
}

TEST(ApplicationSources, TimersReachTheirListenerAndAStoppedIdIsIgnored) {
  TestApplication app;
  RecordingListener listener;
  const int id = app.startTimer(&listener, 5);
  EXPECT_TRUE(runUntil([&] { return listener.timerCount(id) >= 2; }));
  app.stopTimer(&listener, id);
  // The second stop names an id that is no longer running and has no effect.
  app.stopTimer(&listener, id);
  const size_t fired = listener.timers.size();
  runFor(30);
  EXPECT_EQ(listener.timers.size(), fired);
}

TEST(ApplicationSources, OnlyThePollTimerCallsThePolledListener) {
  TestApplication app;
  RecordingListener listener;
  app.watchFD(&listener, 5);
  // With no poll timer started, the id given can't be the poll timer, so descriptor 5 is never
  // reported; the number is never read as a descriptor.
  app.onTimer(12345);
  EXPECT_TRUE(listener.fds.empty()) << "no poll timer yet";
  app.unwatchFD(&listener, 5);
}

}  // namespace
