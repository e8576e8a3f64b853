// Hosts call by vtable slot only: every method must sit at the slot the binary
// interface gives it. A pointer to a virtual member holds 1 + its byte offset in the
// vtable (Itanium C++ ABI), which gives the slot without calling anything.
#include <gtest/gtest.h>

#include <cstring>

#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"
#include "vst3/IMessage.h"
#include "vst3/IMidiMapping.h"
#include "vst3/INoteExpression.h"
#include "vst3/IPlugView.h"
#include "vst3/IPluginFactory.h"
#include "vst3/IUnitInfo.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Returns -1 unless the pointer is odd and needs no this adjustment. On a 64-bit build, an offset
// of 56 is stored as 57, which gives (57 - 1) / 8 = slot 7.
template <class M>
long slotOf(M member) {
  // Pins the two-word layout, so a member pointer with any other representation fails to compile
  // instead of being misread.
  static_assert(sizeof(M) == 2 * sizeof(void*));
  struct {
    uintptr_t ptr;
    ptrdiff_t adjust;
  } raw;
  // memcpy copies the bits without a cast or a call, since a member pointer cannot be converted to
  // integers directly.
  std::memcpy(&raw, &member, sizeof raw);
  // A nonzero adjust shifts this, so the offset would not belong to the named interface's own
  // table.
  if ((raw.ptr & 1) == 0 || raw.adjust != 0) return -1;  // not a virtual slot
  return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

// Holds the measured slot next to the slot the interface prescribes; method is the printed name.
struct SlotCase {
  const char* method;
  long slot;
  long expected;
};

// The stringized names join into one literal such as FUnknown::addRef, which names the method in a
// failure.
#define SLOT(Class, method, expected) SlotCase{#Class "::" #method, slotOf(&Class::method), expected}

TEST(InterfaceSlotsTest, EveryMethodSitsAtItsSlot) {
  const SlotCase cases[] = {
      SLOT(FUnknown, queryInterface, 0), SLOT(FUnknown, addRef, 1), SLOT(FUnknown, release, 2),
      SLOT(IDependent, update, 3),
      SLOT(IPluginBase, initialize, 3), SLOT(IPluginBase, terminate, 4),
      SLOT(IPluginFactory3, getFactoryInfo, 3), SLOT(IPluginFactory3, countClasses, 4),
      SLOT(IPluginFactory3, getClassInfo, 5), SLOT(IPluginFactory3, createInstance, 6),
      SLOT(IPluginFactory3, getClassInfo2, 7), SLOT(IPluginFactory3, getClassInfoUnicode, 8),
      SLOT(IPluginFactory3, setHostContext, 9),
      SLOT(IPluginCompatibility, getCompatibilityJSON, 3),
      SLOT(IBStream, read, 3), SLOT(IBStream, write, 4), SLOT(IBStream, seek, 5), SLOT(IBStream, tell, 6),
      SLOT(IComponent, initialize, 3), SLOT(IComponent, terminate, 4),
      SLOT(IComponent, getControllerClassId, 5), SLOT(IComponent, setIoMode, 6),
      SLOT(IComponent, getBusCount, 7), SLOT(IComponent, getBusInfo, 8),
      SLOT(IComponent, getRoutingInfo, 9), SLOT(IComponent, activateBus, 10),
      SLOT(IComponent, setActive, 11), SLOT(IComponent, setState, 12), SLOT(IComponent, getState, 13),
      SLOT(IAudioProcessor, setBusArrangements, 3), SLOT(IAudioProcessor, getBusArrangement, 4),
      SLOT(IAudioProcessor, canProcessSampleSize, 5), SLOT(IAudioProcessor, getLatencySamples, 6),
      SLOT(IAudioProcessor, setupProcessing, 7), SLOT(IAudioProcessor, setProcessing, 8),
      SLOT(IAudioProcessor, process, 9), SLOT(IAudioProcessor, getTailSamples, 10),
      SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),
      SLOT(IConnectionPoint, connect, 3), SLOT(IConnectionPoint, disconnect, 4),
      SLOT(IConnectionPoint, notify, 5),
      SLOT(IMessage, getMessageID, 3), SLOT(IMessage, setMessageID, 4), SLOT(IMessage, getAttributes, 5),
      SLOT(IAttributeList, setInt, 3), SLOT(IAttributeList, getInt, 4), SLOT(IAttributeList, setFloat, 5),
      SLOT(IAttributeList, getFloat, 6), SLOT(IAttributeList, setString, 7),
      SLOT(IAttributeList, getString, 8), SLOT(IAttributeList, setBinary, 9),
      SLOT(IAttributeList, getBinary, 10),
      SLOT(IHostApplication, getName, 3), SLOT(IHostApplication, createInstance, 4),
      SLOT(IParameterChanges, getParameterCount, 3), SLOT(IParameterChanges, getParameterData, 4),
      SLOT(IParameterChanges, addParameterData, 5),
      SLOT(IParamValueQueue, getParameterId, 3), SLOT(IParamValueQueue, getPointCount, 4),
      SLOT(IParamValueQueue, getPoint, 5), SLOT(IParamValueQueue, addPoint, 6),
      SLOT(IEventList, getEventCount, 3), SLOT(IEventList, getEvent, 4), SLOT(IEventList, addEvent, 5),
      SLOT(IEditController, initialize, 3), SLOT(IEditController, terminate, 4),
      SLOT(IEditController, setComponentState, 5), SLOT(IEditController, setState, 6),
      SLOT(IEditController, getState, 7), SLOT(IEditController, getParameterCount, 8),
      SLOT(IEditController, getParameterInfo, 9), SLOT(IEditController, getParamStringByValue, 10),
      SLOT(IEditController, getParamValueByString, 11),
      SLOT(IEditController, normalizedParamToPlain, 12),
      SLOT(IEditController, plainParamToNormalized, 13),
      SLOT(IEditController, getParamNormalized, 14), SLOT(IEditController, setParamNormalized, 15),
      SLOT(IEditController, setComponentHandler, 16), SLOT(IEditController, createView, 17),
      SLOT(IEditController2, setKnobMode, 3), SLOT(IEditController2, openHelp, 4),
      SLOT(IEditController2, openAboutBox, 5),
      SLOT(IComponentHandler, beginEdit, 3), SLOT(IComponentHandler, performEdit, 4),
      SLOT(IComponentHandler, endEdit, 5), SLOT(IComponentHandler, restartComponent, 6),
      SLOT(IComponentHandler2, setDirty, 3), SLOT(IComponentHandler2, requestOpenEditor, 4),
      SLOT(IComponentHandler2, startGroupEdit, 5), SLOT(IComponentHandler2, finishGroupEdit, 6),
      SLOT(IMidiMapping, getMidiControllerAssignment, 3),
      SLOT(INoteExpressionController, getNoteExpressionCount, 3),
      SLOT(INoteExpressionController, getNoteExpressionInfo, 4),
      SLOT(INoteExpressionController, getNoteExpressionStringByValue, 5),
      SLOT(INoteExpressionController, getNoteExpressionValueByString, 6),
      SLOT(INoteExpressionPhysicalUIMapping, getPhysicalUIMapping, 3),
      SLOT(IUnitInfo, getUnitCount, 3), SLOT(IUnitInfo, getUnitInfo, 4),
      SLOT(IUnitInfo, getProgramListCount, 5), SLOT(IUnitInfo, getProgramListInfo, 6),
      SLOT(IUnitInfo, getProgramName, 7), SLOT(IUnitInfo, getProgramInfo, 8),
      SLOT(IUnitInfo, hasProgramPitchNames, 9), SLOT(IUnitInfo, getProgramPitchName, 10),
      SLOT(IUnitInfo, getSelectedUnit, 11), SLOT(IUnitInfo, selectUnit, 12),
      SLOT(IUnitInfo, getUnitByBus, 13), SLOT(IUnitInfo, setUnitProgramData, 14),
      SLOT(IPlugView, isPlatformTypeSupported, 3), SLOT(IPlugView, attached, 4),
      SLOT(IPlugView, removed, 5), SLOT(IPlugView, onWheel, 6), SLOT(IPlugView, onKeyDown, 7),
      SLOT(IPlugView, onKeyUp, 8), SLOT(IPlugView, getSize, 9), SLOT(IPlugView, onSize, 10),
      SLOT(IPlugView, onFocus, 11), SLOT(IPlugView, setFrame, 12), SLOT(IPlugView, canResize, 13),
      SLOT(IPlugView, checkSizeConstraint, 14),
      SLOT(IPlugFrame, resizeView, 3),
      SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3),
      SLOT(Linux::IRunLoop, registerEventHandler, 3), SLOT(Linux::IRunLoop, unregisterEventHandler, 4),
      SLOT(Linux::IRunLoop, registerTimer, 5), SLOT(Linux::IRunLoop, unregisterTimer, 6),
      SLOT(Linux::IEventHandler, onFDIsSet, 3), SLOT(Linux::ITimerHandler, onTimer, 3),
  };
  // Each case is checked on its own, so every misplaced method is reported, not only the first.
  for (const SlotCase& c : cases) EXPECT_EQ(c.slot, c.expected) << c.method;
}

// Argument types travel in different registers (float vs double, int16 vs int32):
// the declarations must use exactly the interface's types.
static_assert(std::is_same_v<decltype(&IPlugView::onWheel), tresult (IPlugView::*)(float)>);
// onKeyDown takes a char16 and two int16 values, and widening any of them would change the
// declared type and fail here.
static_assert(std::is_same_v<decltype(&IPlugView::onKeyDown),
                             tresult (IPlugView::*)(char16, int16, int16)>);
static_assert(std::is_same_v<decltype(&IPlugViewContentScaleSupport::setContentScaleFactor),
                             tresult (IPlugViewContentScaleSupport::*)(float)>);
// The bus index is int32 while the channel and controller number are int16, and the id comes back
// by reference.
static_assert(std::is_same_v<decltype(&IMidiMapping::getMidiControllerAssignment),
                             tresult (IMidiMapping::*)(int32, int16, int16, ParamID&)>);
static_assert(std::is_same_v<decltype(&IUnitInfo::getUnitByBus),
                             tresult (IUnitInfo::*)(int32, int32, int32, int32, int32&)>);
// The parameter id is uint32 and the value is double.
static_assert(std::is_same_v<decltype(&IEditController::setParamNormalized),
                             tresult (IEditController::*)(uint32, double)>);
static_assert(std::is_same_v<decltype(&IAudioProcessor::getLatencySamples), uint32 (IAudioProcessor::*)()>);
// The timer interval is a 64-bit unsigned value, which matches the 8-byte TimerInterval size
// checked in FUnknownTest.
static_assert(std::is_same_v<decltype(&Linux::IRunLoop::registerTimer),
                             tresult (Linux::IRunLoop::*)(Linux::ITimerHandler*, uint64)>);
// The state flag is a one-byte uint8, not bool.
static_assert(std::is_same_v<decltype(&IComponent::activateBus),
                             tresult (IComponent::*)(int32, int32, int32, uint8)>);

}  // namespace
