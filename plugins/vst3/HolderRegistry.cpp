/*
 * Keeps a process-wide set of live holder addresses behind one mutex. Function-local statics
 * create both on first use, so any call order works. Membership is by address only.
 */
#include "HolderRegistry.h"

#include <mutex>
#include <set>

namespace zelvane::HolderRegistry {

namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<const OVKAWrapperHolder*>& holders() {
  static std::set<const OVKAWrapperHolder*> live;
  return live;
}

}  // namespace

void add(OVKAWrapperHolder* holder) {
  std::lock_guard lock(registryMutex());
  holders().insert(holder);
}

void remove(OVKAWrapperHolder* holder) {
  std::lock_guard lock(registryMutex());
  holders().erase(holder);
}

bool contains(const OVKAWrapperHolder* holder) {
  std::lock_guard lock(registryMutex());
  return holders().count(holder) != 0;
}

}  // namespace zelvane::HolderRegistry
