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
  EXPECT_TRUE(runUntil([&] { return listener.timerCount(int(id)) >= 3; }));
  EXPECT_TRUE(sources().removeTimer(id, &listener));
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

  ASSERT_TRUE(sources().removeFDWatch(first.read, &listener));
  first.send();
  second.send();
  EXPECT_TRUE(runUntil([&] { return listener.fdCount(second.read) > 0; }));
  EXPECT_EQ(listener.fdCount(first.read), 0);
  EXPECT_TRUE(sources().removeFDWatch(second.read, &listener));
}

TEST(MainLoopSources, HungUpDescriptorKeepsCallingUntilUnwatched) {
  RecordingListener listener;
  Pipe pipe;
  ASSERT_TRUE(sources().addFDWatch(pipe.read, &listener));
  pipe.closeWrite();
  EXPECT_TRUE(runUntil([&] { return listener.fdCount(pipe.read) >= 5; }));
  ASSERT_TRUE(sources().removeFDWatch(pipe.read, &listener));
  const size_t calls = listener.fds.size();
  runFor(20);
  EXPECT_EQ(listener.fds.size(), calls);
}

}  // namespace
