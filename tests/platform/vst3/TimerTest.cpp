/*
 * Checks Timer against the test host's RunLoop. A timer can be made only while a module-wide run
 * loop is set through TimerRunLoop. It registers with that loop on creation, runs its callback
 * when the loop fires, and unregisters on stop. The fixture owns one reference to the run loop and
 * clears the module-wide setting after each test. The last test shows that a factory's host
 * context installs or clears the module-wide run loop.
 */
#include "vst3/Timer.h"

#include <gtest/gtest.h>

#include "HostObjects.h"
#include "QueryExpectations.h"
#include "vst3/PluginFactory.h"

namespace {

using namespace vst3test;
using vst3host::HostApplication;
using vst3host::RunLoop;

// Counts callbacks and remembers which timer fired last.
struct Ticks : ITimerCallback {
  void onTimer(Timer* timer) override {
    ++count;
    last = timer;
  }
  int count = 0;
  Timer* last = nullptr;
};

class TimerTest : public ::testing::Test {
 protected:
  // Clearing the module-wide run loop keeps one test's setting from reaching the next.
  void TearDown() override { TimerRunLoop::set(nullptr); }
  IPtr<RunLoop> runLoop = IPtr<RunLoop>::adopt(new RunLoop);
  Ticks ticks;
};

TEST_F(TimerTest, NoTimerWithoutARunLoop) {
  TimerRunLoop::set(nullptr);
  EXPECT_EQ(Timer::create(&ticks, 10), nullptr);
}

TEST_F(TimerTest, TimerTicksOnTheRunLoopUntilStopped) {
  TimerRunLoop::set(runLoop.get());
  Timer* timer = Timer::create(&ticks, 16);
  ASSERT_NE(timer, nullptr);
  ASSERT_EQ(runLoop->timerCount(), 1u);
  // The run loop was asked for the interval given to create.
  EXPECT_EQ(runLoop->timerInterval(0), 16u);
  runLoop->fireTimers();
  runLoop->fireTimers();
  EXPECT_EQ(ticks.count, 2);
  EXPECT_EQ(ticks.last, timer);
  // stop unregisters the timer from the run loop, so later fireTimers calls no longer reach the
  // callback.
  timer->stop();
  timer->stop();  // once only
  EXPECT_EQ(runLoop->timerCount(), 0u);
  runLoop->fireTimers();
  EXPECT_EQ(ticks.count, 2);
  // Once stopped, the caller's reference is the last one, so release returns 0.
  EXPECT_EQ(timer->release(), 0u);
}

TEST_F(TimerTest, StopThenReleaseLeavesNothingRegistered) {
  TimerRunLoop::set(runLoop.get());
  Timer* timer = Timer::create(&ticks, 5);
  ASSERT_NE(timer, nullptr);
  // The run loop holds a reference while the timer is registered, so owners stop first.
  timer->stop();
  timer->release();
  EXPECT_EQ(runLoop->timerCount(), 0u);
  EXPECT_EQ(runLoop->getRefCount(), 2u);  // only the module-wide reference is left
}

TEST_F(TimerTest, TimerAnswersItsHandlerInterface) {
  TimerRunLoop::set(runLoop.get());
  Timer* timer = Timer::create(&ticks, 5);
  ASSERT_NE(timer, nullptr);
  // The handler registered with the run loop is the timer's ITimerHandler, which queryInterface
  // must return.
  Linux::ITimerHandler* handler = runLoop->timerHandler(0);  // what the run loop was given
  expectAnswers(timer->unknownCast(),
                {{"ITimerHandler", Linux::ITimerHandler::iid, handler},
                 {"FUnknown", FUnknown::iid, timer->unknownCast()},
                 {"IDependent", IDependent::iid, static_cast<IDependent*>(timer)}},
                2);  // the owner's reference and the run loop's
  // Calling the registered handler directly runs the callback once.
  handler->onTimer();
  EXPECT_EQ(ticks.count, 1);
  timer->stop();
  timer->release();
}

TEST_F(TimerTest, CreationFailsForBadArgumentsOrARefusingRunLoop) {
  TimerRunLoop::set(runLoop.get());
  // A null callback or a zero interval gives no timer.
  EXPECT_EQ(Timer::create(nullptr, 10), nullptr);
  EXPECT_EQ(Timer::create(&ticks, 0), nullptr);
  // With refuseTimers set the run loop declines registration, and create gives null.
  runLoop->refuseTimers = true;
  EXPECT_EQ(Timer::create(&ticks, 10), nullptr);
  EXPECT_EQ(runLoop->timerCount(), 0u);
  EXPECT_EQ(runLoop->getRefCount(), 2u);  // the failed timers let go of the run loop
}

TEST_F(TimerTest, FactoryHostContextEnablesAndDisablesTimers) {
  auto* factory = new CPluginFactory(PFactoryInfo{});
  IPtr<HostApplication> withLoop = IPtr<HostApplication>::adopt(new HostApplication(u"h", runLoop.get()));
  IPtr<HostApplication> withoutLoop = IPtr<HostApplication>::adopt(new HostApplication(u"h"));
  // The factory asks the host context for a run loop and installs it as the module-wide one.
  EXPECT_EQ(factory->setHostContext(withLoop->unknownCast()), kResultTrue);
  EXPECT_EQ(TimerRunLoop::get(), static_cast<Linux::IRunLoop*>(runLoop.get()));
  // A host without a run loop clears the setting, so timers can no longer be created.
  EXPECT_EQ(factory->setHostContext(withoutLoop->unknownCast()), kResultTrue);
  EXPECT_EQ(TimerRunLoop::get(), nullptr);
  EXPECT_EQ(Timer::create(&ticks, 10), nullptr);
  // A null context also leaves no module-wide run loop.
  EXPECT_EQ(factory->setHostContext(nullptr), kResultTrue);
  EXPECT_EQ(runLoop->getRefCount(), 2u);  // held by withLoop only
  factory->release();
}

}  // namespace
