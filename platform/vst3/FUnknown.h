#pragma once
// The COM-style base of the VST 3 binary interface on x86-64 Linux: basic types,
// result codes, 16-byte interface ids and FUnknown.
//
// Interface classes hold no data and declare no destructor: hosts call by vtable
// slot, and a virtual destructor would take two slots and shift every method.
#include <array>
#include <cstdint>
#include <cstring>

namespace Steinberg {

using int8 = char;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using tresult = int32;
using FIDString = const char8*;
using String128 = TChar[128];
using CString = const char8*;

// Results on Linux (COM compatibility is off there).
enum : tresult {
  kNoInterface = -1,
  kResultOk = 0,
  kResultTrue = kResultOk,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};

// An interface or class id: 16 bytes, each of the four 32-bit words stored most
// significant byte first. TUID is the array type the methods take.
using TUID = char[16];
using InterfaceId = std::array<char, 16>;

constexpr InterfaceId makeId(uint32 w1, uint32 w2, uint32 w3, uint32 w4) {
  InterfaceId id{};
  const uint32 words[4] = {w1, w2, w3, w4};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) id[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
  return id;
}

// Ids are compared as raw bytes; they may contain zero bytes.
inline bool idEqual(const char* a, const char* b) {
  return a && b && std::memcmp(a, b, 16) == 0;
}
inline bool idEqual(const char* a, const InterfaceId& b) { return idEqual(a, b.data()); }

class FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
  // On success adds a reference, writes the interface pointer and answers kResultOk;
  // otherwise writes null and answers kNoInterface.
  virtual tresult queryInterface(const TUID queriedId, void** obj) = 0;
  virtual uint32 addRef() = 0;   // the new count
  virtual uint32 release() = 0;  // the new count; 0 means destroyed
};

// IDependent: in-module change notification of the helper objects.
class IDependent : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0xF52B7AAE, 0xDE72416D, 0x8AF18ACE, 0x9DD7BD5E);
  enum ChangeMessage : int32 { kWillChange = 0, kChanged = 1, kDestroyed = 2, kWillDestroy = 3 };
  virtual void update(FUnknown* changedUnknown, int32 message) = 0;
};

// Asks `unknown` for interface I; the caller owns the returned reference (or null).
template <class I>
I* queryAs(FUnknown* unknown) {
  if (!unknown) return nullptr;
  void* obj = nullptr;
  if (unknown->queryInterface(I::iid.data(), &obj) != kResultOk) return nullptr;
  return static_cast<I*>(obj);
}

// Owns one reference of an interface pointer.
template <class I>
class IPtr {
 public:
  IPtr() = default;
  // Adopts a reference the caller already owns (from queryAs, createInstance, ...).
  static IPtr adopt(I* p) {
    IPtr r;
    r.p_ = p;
    return r;
  }
  // Shares a borrowed pointer by adding a reference.
  static IPtr share(I* p) {
    if (p) p->addRef();
    return adopt(p);
  }
  IPtr(const IPtr& o) : p_(o.p_) {
    if (p_) p_->addRef();
  }
  IPtr(IPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  IPtr& operator=(IPtr o) noexcept {
    I* old = p_;
    p_ = o.p_;
    o.p_ = old;
    return *this;
  }
  ~IPtr() { reset(); }
  void reset() {
    if (p_) {
      I* old = p_;
      p_ = nullptr;
      old->release();
    }
  }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  I* p_ = nullptr;
};

}  // namespace Steinberg
