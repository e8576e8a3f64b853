#pragma once
// Mapping of the host's MIDI controllers to parameters.
#include "VstTypes.h"

namespace Steinberg::Vst {

// 0-127 are the ordinary controllers.
enum ControllerNumbers : CtrlNumber {
  kAfterTouch = 128,  // channel pressure
  kPitchBend = 129,
  kCountCtrlNumber = 130,
  // Only in LegacyMIDICCOutEvent:
  kCtrlProgramChange = 130,
  kCtrlPolyPressure = 131,
  kCtrlQuarterFrame = 132,
};

class IMidiMapping : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
  virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                              CtrlNumber midiControllerNumber, ParamID& id) = 0;
};

}  // namespace Steinberg::Vst
