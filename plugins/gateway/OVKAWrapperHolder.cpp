/*
 * Defines the holder's destructor, which empties both owned slots in a fixed order.
 */
#include "OVKAWrapperHolder.h"

namespace zelvane {

OVKAWrapperHolder::~OVKAWrapperHolder() {
  transport.reset();
  wrapper.reset();
}

}  // namespace zelvane
