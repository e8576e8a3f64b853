#pragma once
// One korvix MD plug-in instance created through the linked factory by the test host,
// running against the scripted engine in a sandbox of configuration roots; every engine
// block is captured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GatewaySandbox.h"
#include "HostTransport.h"
#include "HostedPlugin.h"
#include "PlugIds.h"
#include "PlugProcessor.h"
#include "vst3/ModuleExports.h"

namespace vst3_test {

using namespace Steinberg;
using namespace Steinberg::Vst;

// What the engine saw of one block.
struct EngineBlock {
  zelvane::ProcessBlockRecord record;
  std::vector<zelvane::EngineEvent> events;
  bool hadTransport = false;
  zelvane::HostTransport transport;
};

class Vst3Fixture : public testing::Test {
 protected:
  explicit Vst3Fixture(std::u16string hostName = u"korvix test host")
      : hostApp(IPtr<vst3host::HostApplication>::adopt(new vst3host::HostApplication(std::move(hostName)))) {
    scripted_engine::script().opcodeAnswers[zelvane::ENGINE_OP_PROCESS] = [this](const scripted_engine::Call& call) {
      const auto* record = static_cast<const zelvane::ProcessBlockRecord*>(call.p1);
      EngineBlock block{*record, {}, record->transport != nullptr, {}};
      block.events.assign(record->events->events, record->events->events + record->events->count);
      if (record->transport) block.transport = *record->transport;
      blocks.push_back(block);
      return 0;
    };
  }
  ~Vst3Fixture() override { EXPECT_EQ(scripted_engine::script().badHandles, 0); }

  // Creates the processor and its controller, connected; false with the reason logged.
  bool create() {
    std::string error;
    const bool ok = plug.create(zelvane::kProcessorClassId.data(), error);
    if (!ok) ADD_FAILURE() << error;
    return ok;
  }
  bool createAndStart(int32 maxBlock = 512) { return create() && plug.start(44100.0, maxBlock); }

  zelvane::PlugProcessor* processor() const { return static_cast<zelvane::PlugProcessor*>(plug.component()); }
  std::vector<std::string> logEntries() const { return sandbox.logEntries(zelvane::HOST_KIND_VST3); }
  const std::vector<zelvane::EngineEvent>& lastEvents() const { return blocks.back().events; }
  // The engine instance of the plug-in (the newest one).
  scripted_engine::Instance* engineInstance() const {
    auto& instances = scripted_engine::script().instances;
    return instances.empty() ? nullptr : instances.back().get();
  }

  gateway_test::GatewaySandbox sandbox;
  IPtr<vst3host::HostApplication> hostApp;
  IPtr<IPluginFactory> factory = IPtr<IPluginFactory>::adopt(GetPluginFactory());
  std::vector<EngineBlock> blocks;
  vst3host::HostedPlugin plug{factory.get(), hostApp->unknownCast()};
};

}  // namespace vst3_test
