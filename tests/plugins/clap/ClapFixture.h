#pragma once
// A CLAP instance loaded through the linked entry by the test host, running against the
// scripted engine in a sandbox of configuration roots; every engine block is captured.
#include <gtest/gtest.h>

#include <vector>

#include "ClapEntry.h"
#include "ClapTestHost.h"
#include "GatewaySandbox.h"
#include "HostTransport.h"

namespace clap_test {

// What the engine saw of one block.
struct EngineBlock {
  zelvane::ProcessBlockRecord record;
  std::vector<zelvane::EngineEvent> events;
  std::vector<float*> outputs;
  zelvane::HostTransport transport;
};

class ClapFixture : public testing::Test {
 protected:
  ClapFixture() {
    scripted_engine::script().opcodeAnswers[zelvane::ENGINE_OP_PROCESS] = [this](const scripted_engine::Call& call) {
      const auto* record = static_cast<const zelvane::ProcessBlockRecord*>(call.p1);
      EngineBlock block{*record, {}, {}, {}};
      block.events.assign(record->events->events, record->events->events + record->events->count);
      if (record->outputs) block.outputs.assign(record->outputs, record->outputs + 2);
      if (record->transport) block.transport = *record->transport;
      blocks.push_back(block);
      return 0;
    };
  }
  ~ClapFixture() override { EXPECT_EQ(scripted_engine::script().badHandles, 0); }

  // The events of the last block.
  const std::vector<zelvane::EngineEvent>& lastEvents() const { return blocks.back().events; }
  // The engine instance of the plug-in (the newest one).
  scripted_engine::Instance* engineInstance() const {
    auto& instances = scripted_engine::script().instances;
    return instances.empty() ? nullptr : instances.back().get();
  }
  int32_t callEngineHost(int32_t id, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0, float f = 0.0f,
                         void* p1 = nullptr) {
    return scripted_engine::script().callHost(id, p1, nullptr, i1, i2, i3, f);
  }
  std::vector<std::string> logEntries() const { return sandbox.logEntries(zelvane::HOST_KIND_CLAP); }

  gateway_test::GatewaySandbox sandbox;
  std::vector<EngineBlock> blocks;
  TestHost host;
  PluginUnderTest plug{clap_entry, host};
  InputEvents in;
};

}  // namespace clap_test
