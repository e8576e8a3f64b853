#pragma once
// Checks an object's queryInterface against the sub-objects it must answer, and that
// every other known interface id gets kNoInterface and a null pointer.
#include <gtest/gtest.h>

#include <vector>

#include "vst3/FObject.h"
#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"
#include "vst3/IMessage.h"
#include "vst3/IMidiMapping.h"
#include "vst3/INoteExpression.h"
#include "vst3/IPlugView.h"
#include "vst3/IPluginFactory.h"
#include "vst3/IUnitInfo.h"

namespace vst3test {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct Answer {
  const char* name;
  InterfaceId id;
  void* subObject;  // what queryInterface must write
};

inline const std::vector<InterfaceId>& knownIds() {
  static const std::vector<InterfaceId> ids = {
      FUnknown::iid, IPluginBase::iid, IPluginFactory::iid, IPluginFactory2::iid, IPluginFactory3::iid,
      IPluginCompatibility::iid, IBStream::iid, IDependent::iid, IComponent::iid, IAudioProcessor::iid,
      IProcessContextRequirements::iid, IConnectionPoint::iid, IMessage::iid, IAttributeList::iid,
      IHostApplication::iid, IParameterChanges::iid, IParamValueQueue::iid, IEventList::iid,
      IEditController::iid, IEditController2::iid, IComponentHandler::iid, IComponentHandler2::iid,
      IMidiMapping::iid, INoteExpressionController::iid, INoteExpressionPhysicalUIMapping::iid,
      IUnitInfo::iid, IPlugView::iid, IPlugFrame::iid, IPlugViewContentScaleSupport::iid,
      Linux::IRunLoop::iid, Linux::IEventHandler::iid, Linux::ITimerHandler::iid};
  return ids;
}

// `object` is any interface pointer of the object; its count must be `count` before
// and after (each answer adds one reference, which is released again).
inline void expectAnswers(FUnknown* object, const std::vector<Answer>& answers, uint32 count) {
  for (const Answer& a : answers) {
    void* obj = nullptr;
    EXPECT_EQ(object->queryInterface(a.id.data(), &obj), kResultOk) << a.name;
    EXPECT_EQ(obj, a.subObject) << a.name;
    if (obj) {
      EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), count) << a.name;
    }
  }
  for (const InterfaceId& id : knownIds()) {
    bool answered = false;
    for (const Answer& a : answers) answered = answered || a.id == id;
    if (answered) continue;
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(object->queryInterface(id.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
  EXPECT_EQ(object->addRef(), count + 1);
  EXPECT_EQ(object->release(), count);
}

}  // namespace vst3test
