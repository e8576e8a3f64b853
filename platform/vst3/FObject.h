#pragma once
// Reference-counted base of every object this module hands out, and the helpers
// that let a class deriving from several interfaces answer queryInterface with the
// right sub-object.
#include <atomic>

#include "FUnknown.h"

namespace Steinberg {

// Writes the sub-object of the first interface in Is... whose id matches and adds a
// reference. static_cast picks the interface's own sub-object (with its own vtable),
// which is what the host must get under multiple inheritance.
template <class... Is, class Self>
bool answerInterface(Self* self, const char* queried, void** obj) {
  if (!obj) return false;
  return ((idEqual(queried, Is::iid) ? (*obj = static_cast<Is*>(self), self->addRef(), true)
                                     : false) ||
          ...);
}

// Count starts at 1 (the creator's reference); release deletes at 0. Answers FUnknown
// (always through the same sub-object, the identity) and IDependent.
class FObject : public IDependent {
 public:
  FObject() = default;
  FObject(const FObject&) = delete;
  FObject& operator=(const FObject&) = delete;
  virtual ~FObject() = default;

  // Any thread.
  tresult queryInterface(const TUID queried, void** obj) override;
  uint32 addRef() override;
  uint32 release() override;
  void update(FUnknown* /*changedUnknown*/, int32 /*message*/) override {}

  uint32 getRefCount() const { return refCount_.load(); }
  // The object's identity pointer (the one FUnknown answer).
  FUnknown* unknownCast() { return static_cast<IDependent*>(this); }

 private:
  std::atomic<uint32> refCount_{1};
};

// A class that derives from FObject and further interfaces names the counting once, so
// that every sub-object's slots 1 and 2 reach the one shared count.
#define VST3_DELEGATE_REFCOUNT(Base)                                \
  ::Steinberg::uint32 addRef() override { return Base::addRef(); }   \
  ::Steinberg::uint32 release() override { return Base::release(); }

// An FObject that implements the listed interfaces (each reachable by one path).
template <class... Interfaces>
class ImplementsInterfaces : public FObject, public Interfaces... {
 public:
  tresult queryInterface(const TUID queried, void** obj) override {
    if (answerInterface<Interfaces...>(this, queried, obj)) return kResultOk;
    return FObject::queryInterface(queried, obj);
  }
  VST3_DELEGATE_REFCOUNT(FObject)
};

}  // namespace Steinberg
