#pragma once
// The instance mutex taken for a scope by the instance's control operations (never by
// the process call, which only try-locks).
#include "ZVK/Threads.h"

namespace acme {

class InstanceLock {
 public:
  explicit InstanceLock(zelvane::Mutex& mutex) : mutex_(mutex), locked_(mutex.lock()) {}
  ~InstanceLock() {
    if (locked_) mutex_.unlock();
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  zelvane::Mutex& mutex_;
  bool locked_;
};

}  // namespace acme
