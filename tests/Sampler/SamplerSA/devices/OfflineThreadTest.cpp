/*
 * Tests OfflineThread, which renders blocks on its own thread without an audio device. A thread is
 * started once, plays an instance, stops, and ends through die, which also disposes of the object.
 * WatchedThread records the end in onExit and can throw from a chosen block. The counting
 * instrument from DeviceSandbox reports how many blocks ran, whether one is running, and the last
 * block's frame count.
 */
#include "OfflineThread.h"

#include <stdexcept>

#include "DSPInfo.h"
#include "DeviceSandbox.h"

namespace devices_test {
namespace {

using zelvane::OfflineThread;

// Tells when the thread has ended and can throw from chosen blocks.
class WatchedThread : public OfflineThread {
 public:
  // With the default -1 no block throws, since calls_ starts at 0 and only grows.
  WatchedThread(std::atomic<bool>& ended, int throwAt = -1) : ended_(ended), throwAt_(throwAt) {}
  void onExit() override {
    // The base onExit runs first, so ended turns true only after the base class has finished its
    // own exit.
    OfflineThread::onExit();
    ended_ = true;
  }

 protected:
  void renderBlock() override {
    // The throw comes before the base renderBlock, so the chosen block renders nothing.
    if (++calls_ == throwAt_) throw std::runtime_error("block failed on purpose");
    OfflineThread::renderBlock();
  }

 private:
  std::atomic<bool>& ended_;
  int throwAt_;
  int calls_ = 0;
};

class OfflineThreadTest : public DeviceSandbox {
 protected:
  void SetUp() override {
    // 44100 Hz with 512-frame blocks, which is the lastFrames value checked after a plain run.
    start(&pa, 44100, 512);
    addCountingInstrument();
  }
  // A watched thread, started once it is complete, as the device manager does.
  WatchedThread* launch(int throwAt = -1) {
    // Allocated with new and never deleted by the test, because die disposes of the thread; start
    // is called only once the object is fully constructed.
    auto* thread = new WatchedThread(ended, throwAt);
    EXPECT_TRUE(thread->start());
    return thread;
  }
  FakePortAudio pa{{}};
  std::atomic<bool> ended{false};
};

TEST_F(OfflineThreadTest, StopWaitsForALongBlockAndNoBlockFollows) {
  // Block 50 is held for 100 ms, so stop is called while that block runs, once 49 blocks have
  // finished.
  counter.holdAt = 50;
  counter.holdMs = 100;
  auto* thread = launch();
  EXPECT_TRUE(thread->play(&instance));
  EXPECT_TRUE(thread->isPlaying());
  ASSERT_TRUE(waitUntil([&] { return counter.inBlock && counter.blocks == 49; }, 5000));
  EXPECT_TRUE(thread->stop());
  EXPECT_FALSE(thread->isPlaying());
  // The long block had finished when stop returned, and it was the last one.
  EXPECT_FALSE(counter.inBlock);
  EXPECT_EQ(counter.blocks, 50);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counter.blocks, 50);
  EXPECT_EQ(counter.lastFrames, 512u);
  thread->die();
  EXPECT_TRUE(ended.load());
}

// die returns once the thread has ended and its object is gone, whether the thread never
// played, still plays, or never started.
TEST_F(OfflineThreadTest, DieReturnsOnceTheThreadHasEnded) {
  struct Case {
    const char* name;
    bool started, playing;
  };
  // The third case calls die on a thread whose start was never called.
  for (const Case& c : {Case{"idle", true, false}, Case{"playing", true, true}, Case{"never started", false, false}}) {
    SCOPED_TRACE(c.name);
    ended = false;
    auto* thread = c.started ? launch() : new WatchedThread(ended);
    if (c.playing) {
      EXPECT_TRUE(thread->play(&instance));
      EXPECT_TRUE(waitUntil([&] { return counter.blocks >= 3; }, 5000));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread->die();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(counter.inBlock);
    const int afterDie = counter.blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(counter.blocks, afterDie) << "no block after die returned";
  }
}

TEST_F(OfflineThreadTest, AThreadStartsOnce) {
  auto* thread = launch();
  EXPECT_FALSE(thread->start());
  thread->die();
}

TEST_F(OfflineThreadTest, AFailingBlockIsLoggedAndTheNextOneFollows) {
  // The third block throws. The thread goes on to at least ten blocks, and exactly one error line
  // carries the exception's text.
  auto* thread = launch(3);
  EXPECT_TRUE(thread->play(&instance));
  EXPECT_TRUE(waitUntil([&] { return counter.blocks >= 10; }, 5000));
  thread->stop();
  thread->die();
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(lines("E:block failed on purpose").size(), 1u);
}

TEST_F(OfflineThreadTest, ARestartUsesTheBlockSizeOfTheLastStart) {
  auto* thread = launch();
  EXPECT_TRUE(thread->play(&instance));
  EXPECT_TRUE(waitUntil([&] { return counter.blocks >= 3; }, 5000));
  thread->stop();
  // The block size changes to 128 between stop and the next play; a lastFrames of 128 afterwards
  // shows that each play reads the current size.
  instance.resetStaticDSP(44100, 128);
  zelvane::GraphManager::getInstance()->setDSPInfo(instance.getDSPInfo());
  const int before = counter.blocks;
  EXPECT_TRUE(thread->play(&instance));
  EXPECT_TRUE(waitUntil([&] { return counter.blocks >= before + 3; }, 5000));
  thread->stop();
  EXPECT_EQ(counter.lastFrames, 128u);
  thread->die();
  EXPECT_TRUE(ended.load());
}

// Offline mode through the device manager: no audio device, blocks all the same.
TEST_F(OfflineThreadTest, TheManagerPlaysOfflineWithoutADevice) {
  instance.setOffline(true);
  manager()->setOffline(&instance, true);
  EXPECT_TRUE(manager()->playStopRequest(&instance, true));
  EXPECT_TRUE(waitUntil([&] { return counter.blocks >= 100; }, 5000));
  EXPECT_TRUE(manager()->playStopRequest(&instance, false));
  const int after = counter.blocks;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counter.blocks, after);
  manager()->setOffline(&instance, false);
  // One release line for each setOffline call, the one that turns offline on and the one that
  // turns it off.
  EXPECT_EQ(lines("I:###### PSR LOCK RELEASED for setOffline ######").size(), 2u);
}

}  // namespace
}  // namespace devices_test
