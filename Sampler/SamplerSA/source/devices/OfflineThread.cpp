/*
 * play and stop set playing_ and then wait until the thread's inLoop_ matches it; the thread
 * announces each change on handOver_. The thread creates wake_ itself, which rouses it between
 * runs. Its loop runs blocks until playing_ clears, then waits for the next start or for dying_.
 */
#include "OfflineThread.h"

#include <sched.h>

#include <chrono>
#include <exception>

#include "DSPInfo.h"
#include "DeviceManager.h"
#include "GraphManager.h"
#include "Instance.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/alloc"

namespace zelvane {

OfflineThread::OfflineThread() : ThreadJoinable(false, nullptr) { setPriority(60); }

OfflineThread::~OfflineThread() { delete wake_.exchange(nullptr); }

bool OfflineThread::play(Instance* instance) {
  setContext(instance);
  // The buffers are replaced only once the previous block loop has left, since that loop reads
  // them.
  if (!waitForLoop(false)) {
    logError("OfflineThread::play, the previous block has not finished");
    return false;
  }
  if (buffers_) free_2d(buffers_);
  blockSize_ = instance->getDSPInfo()->blockSize;
  // Two channels of blockSize_ floats each.
  buffers_ = alloc_2d<float>(2, blockSize_);
  playing_.store(1);
  // A null wake_ means the thread has not reached its loop yet. It checks playing_ before its
  // first wait, so no signal is needed.
  if (Condition* wake = wake_.load()) wake->signal();
  waitForLoop(true);
  return true;
}

bool OfflineThread::stop() {
  playing_.store(0);
  waitForLoop(false);
  return true;
}

void OfflineThread::die() {
  // Playing is cleared first: the thread must not take up another block.
  playing_.store(0);
  dying_.store(1);
  if (Condition* wake = wake_.load()) wake->signal();
  if (isStarted()) {
    join();
  } else {
    // Without a started thread, onExit is called here to free the buffers.
    onExit();
  }
  delete this;
}

bool OfflineThread::waitForLoop(bool running) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverMs);
  // Short waits: a signal sent between the check and the wait is not lost for long.
  while (inLoop_.load() != running) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    handOver_.timedWait(1);
  }
  return true;
}

void* OfflineThread::entry() {
  delete wake_.exchange(new Condition("Offline"));
  while (!dying_.load()) {
    if (playing_.load()) {
      inLoop_.store(true);
      handOver_.broadcast();
      while (playing_.load()) {
        if (buffers_) processBlock();
        // Yields between blocks, so the busy loop leaves time to other threads.
        sched_yield();
      }
      inLoop_.store(false);
      handOver_.broadcast();
      if (dying_.load()) break;
    }
    wake_.load()->timedWait(1);
  }
  return nullptr;
}

void OfflineThread::onExit() {
  if (buffers_) free_2d(buffers_);
  buffers_ = nullptr;
}

void OfflineThread::renderBlock() {
  // MIDI is polled before the graph runs, so this block's events are already waiting.
  DeviceManager::getInstance()->pollMIDIInputs();
  GraphManager::getInstance()->process(buffers_, static_cast<int32_t>(blockSize_));
}

void OfflineThread::processBlock() {
  try {
    renderBlock();
  } catch (const std::exception& error) {
    logError(error.what());
  }
}

}  // namespace zelvane
