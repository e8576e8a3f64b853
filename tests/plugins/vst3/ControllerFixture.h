#pragma once
// A plug-in instance whose engine describes the parameters the test lists, with the
// controller at hand and a component handler that records what the host is told.
#include <deque>
#include <string>
#include <vector>

#include "PlugController.h"
#include "Vst3Fixture.h"
#include "ZVK/ParameterInfo.h"
#include "vst3/Strings.h"

namespace vst3_test {

struct EngineParameter {
  const char* name;
  int32_t type = zelvane::ParameterInfo::Continuous;
  float minValue = 0.0f;
  float maxValue = 1.0f;
  float defaultValue = 0.0f;
  const char* listText = nullptr;
};

class ControllerFixture : public Vst3Fixture {
 protected:
  explicit ControllerFixture(std::u16string hostName = u"korvix test host") : Vst3Fixture(std::move(hostName)) {}

  // Index i of the engine answers entry i; indices past the list answer no descriptor.
  void describe(const std::vector<EngineParameter>& list) {
    for (const EngineParameter& p : list) {
      zelvane::ParameterInfo& info = infos.emplace_back();
      if (p.name) info.setName(p.name);
      info.type = p.type;
      info.minValue = p.minValue;
      info.maxValue = p.maxValue;
      info.defaultValue = p.defaultValue;
      if (p.listText) info.setListText(p.listText);
      if (p.type == zelvane::ParameterInfo::Boolean) info.factor = 1.0f;
    }
    scripted_engine::script().opcodeAnswers[zelvane::ENGINE_OP_GET_PARAM_INFO] =
        [this](const scripted_engine::Call& call) {
          auto** out = static_cast<zelvane::ParameterInfo**>(call.p1);
          *out = size_t(call.i1) < infos.size() ? &infos[size_t(call.i1)] : nullptr;
          return 0;
        };
  }

  zelvane::PlugController* controller() const { return static_cast<zelvane::PlugController*>(plug.controller()); }

  void attachHandler(bool offerHandler2 = true) {
    handler = IPtr<vst3host::ComponentHandler>::adopt(new vst3host::ComponentHandler(offerHandler2));
    plug.controller()->setComponentHandler(handler.get());
  }

  std::string title(int32 index) {
    Vst::ParameterInfo info{};
    EXPECT_EQ(plug.controller()->getParameterInfo(index, info), kResultTrue);
    return utf16ToUtf8(info.title);
  }

  std::deque<zelvane::ParameterInfo> infos;  // stable addresses for the engine's answers
  IPtr<vst3host::ComponentHandler> handler;
};

}  // namespace vst3_test
