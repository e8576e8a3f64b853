#pragma once
// The instance mutex held for a scope: taken by the instance's control operations, only
// tried by the process call. However the scope ends, a mutex that was got is released.
#include "ZVK/Threads.h"

namespace acme {

class InstanceLock {
 public:
  enum Mode { kWait, kTry };

  // kWait blocks until the mutex is free (never on the audio thread); kTry gives up at
  // once when it is busy.
  explicit InstanceLock(zelvane::Mutex& mutex, Mode mode = kWait)
      : mutex_(mutex), locked_(mode == kTry ? mutex.tryLock() : mutex.lock()) {}
  ~InstanceLock() {
    if (locked_) mutex_.unlock();
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool locked() const { return locked_; }

 private:
  zelvane::Mutex& mutex_;
  bool locked_;
};

}  // namespace acme
