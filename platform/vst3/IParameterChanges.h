#pragma once
// The host's parameter changes of one process block: one queue of points per parameter.
#include "VstTypes.h"

namespace Steinberg::Vst {

class IParamValueQueue : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
  virtual int32 getParameterCount() = 0;
  // Both answers are borrowed (valid for the block) and may be null.
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

}  // namespace Steinberg::Vst
