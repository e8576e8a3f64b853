#pragma once
// Messages between the two halves of a plug-in, and the host application.
#include "VstTypes.h"

namespace Steinberg::Vst {

class IAttributeList : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
  virtual tresult setInt(AttrID id, int64 value) = 0;
  virtual tresult getInt(AttrID id, int64& value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double& value) = 0;
  virtual tresult setString(AttrID id, const TChar* string) = 0;
  // sizeInBytes is the buffer size in bytes, not in code units.
  virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
  virtual FIDString getMessageID() = 0;          // borrowed
  virtual void setMessageID(FIDString id) = 0;   // copied
  virtual IAttributeList* getAttributes() = 0;   // borrowed, no reference added
};

class IConnectionPoint : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
  virtual tresult getName(String128 name) = 0;
  // The caller owns the one reference of *obj.
  virtual tresult createInstance(TUID cid, TUID queriedId, void** obj) = 0;
};

}  // namespace Steinberg::Vst
