/*
 * Declares the controller side of a plug-in. IEditController exposes parameter metadata, value
 * conversion, normalized values and state, and it receives the host's IComponentHandler. Through
 * that handler it reports edits and asks for restarts with RestartFlags. IComponentHandler2 and
 * IEditController2 are separate interfaces found through queryInterface, not extensions of the
 * vtables above. ParameterInfo's layout is fixed by static_asserts because getParameterInfo fills
 * the host's copy.
 */
#pragma once
// The edit controller, its parameters and the host's component handler.
#include <cstddef>

#include "IPluginBase.h"
#include "VstTypes.h"

namespace Steinberg {
// Only a forward declaration is needed, because createView returns a pointer.
class IPlugView;
}

namespace Steinberg::Vst {

struct ParameterInfo {
  // The flags are single bits combined with OR; kIsProgramChange and kIsBypass sit at 0x8000 and
  // 0x10000, well above the low bits.
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1,
    kIsReadOnly = 2,
    kIsWrapAround = 4,
    kIsList = 8,
    kIsHidden = 16,
    kIsProgramChange = 0x8000,
    kIsBypass = 0x10000,
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};
// id plus three 256-byte strings reach 772, stepCount ends at 776, which is already 8-aligned for
// the default value, and unitId and flags end at 792.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, id) == 0 && offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);

// Single bits that restartComponent takes combined in one int32, for example kIoChanged |
// kLatencyChanged = 2 | 8 = 10.
enum RestartFlags : int32 {
  kReloadComponent = 1,
  kIoChanged = 2,
  kParamValuesChanged = 4,
  kLatencyChanged = 8,
  kParamTitlesChanged = 16,
  kMidiCCAssignmentChanged = 32,
  kNoteExpressionChanged = 64,
  kIoTitlesChanged = 128,
  kPrefetchableSupportChanged = 256,
  kRoutingInfoChanged = 512,
  kKeyswitchChanged = 1024,
};

// Host-side; the plug-in calls it with parameter ids and normalized values.
class IComponentHandler : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;
};

class IComponentHandler2 : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
  virtual tresult setDirty(TBool state) = 0;
  virtual tresult requestOpenEditor(FIDString name) = 0;
  virtual tresult startGroupEdit() = 0;
  virtual tresult finishGroupEdit() = 0;
};

// The name createView is asked for to get the main editor.
inline constexpr const char* kEditorViewType = "editor";

// Its slots follow IPluginBase's initialize and terminate, in this order.
class IEditController : public IPluginBase {
 public:
  static constexpr InterfaceId iid = makeId(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // One reference owned by the caller, or null.
  virtual IPlugView* createView(FIDString name) = 0;
};

// Derives from FUnknown directly, so it has its own three base slots and is reached through
// queryInterface.
class IEditController2 : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
  virtual tresult setKnobMode(KnobMode mode) = 0;
  virtual tresult openHelp(TBool onlyCheck) = 0;
  virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

}  // namespace Steinberg::Vst
