/*
 * Implements FObject's interface lookup and atomic reference count.
 */
#include "FObject.h"

namespace Steinberg {

tresult FObject::queryInterface(const TUID queried, void** obj) {
  if (!obj) return kInvalidArgument;
  if (idEqual(queried, FUnknown::iid)) {
    *obj = unknownCast();
    addRef();
    return kResultOk;
  }
  if (answerInterface<IDependent>(this, queried, obj)) return kResultOk;
  *obj = nullptr;
  return kNoInterface;
}

uint32 FObject::addRef() { return refCount_.fetch_add(1) + 1; }

uint32 FObject::release() {
  const uint32 count = refCount_.fetch_sub(1) - 1;
  // Once the count reaches zero the object is deleted, so nothing may touch its members
  // afterwards.
  if (count == 0) delete this;
  return count;
}

}  // namespace Steinberg
