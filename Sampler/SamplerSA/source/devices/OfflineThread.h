#pragma once
// Computes the processing graph block after block, as fast as it can, in place of an audio
// device's callback while offline mode is on. The device manager owns one per processing
// context, starts, plays and stops it under the context's "psr" mutex and ends it with die.
#include <atomic>
#include <cstdint>

#include "Module.h"
#include "ZVK/Threads.h"

namespace zelvane {

class OfflineThread : public ThreadJoinable, public Contextual {
 public:
  // The longest play or stop waits for the thread to take up or leave its block loop.
  static constexpr int kHandOverMs = 250;

  // The thread starts with start(), once the object is complete. Control thread.
  OfflineThread();
  ~OfflineThread() override;

  // Binds the context, sizes the block buffers for its block size and starts the blocks;
  // returns once the thread runs them (at most kHandOverMs). False when a block of an
  // earlier start still runs, since its buffers cannot be replaced then. Control thread.
  bool play(Instance* instance);
  // Ends the blocks and returns once the block in progress has finished (at most
  // kHandOverMs). Control thread.
  bool stop();
  bool isPlaying() const { return playing_.load(); }  // Any thread.
  // Ends the thread (after the block in progress), waits for it and deletes this object.
  // The caller must not touch it afterwards. Control thread.
  void die();

  void* entry() override;
  void onExit() override;

 protected:
  // One block: MIDI input, then the graph. Offline thread.
  virtual void renderBlock();

 private:
  // One block; an exception ends only that block.
  void processBlock();
  // Waits until the block loop is (or is not) running, at most kHandOverMs.
  bool waitForLoop(bool running);

  std::atomic<uint8_t> playing_{0};
  std::atomic<uint8_t> dying_{0};
  std::atomic<bool> inLoop_{false};  // the thread is between its first and last block
  std::atomic<Condition*> wake_{nullptr};
  Condition handOver_{"OfflineHandOver"};
  float** buffers_ = nullptr;
  uint32_t blockSize_ = 0;
};

}  // namespace zelvane
