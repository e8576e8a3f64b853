#pragma once
// The processor holders alive in this process. The controller receives a holder's
// address in a host-relayed message and uses it only when it is listed here.
#include "OVKAWrapperHolder.h"

namespace zelvane::HolderRegistry {

// Any thread.
void add(OVKAWrapperHolder* holder);
// Any thread.
void remove(OVKAWrapperHolder* holder);
// Any thread. True while the holder is listed.
bool contains(const OVKAWrapperHolder* holder);

}  // namespace zelvane::HolderRegistry
