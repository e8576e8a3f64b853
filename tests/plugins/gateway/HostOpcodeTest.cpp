// The default host callback, reached through the engine as the engine reaches it.
#include <gtest/gtest.h>

#include "GatewaySandbox.h"
#include "OVKAWrapper.h"

using namespace zelvane;
using gateway_test::GatewaySandbox;
using gateway_test::startWrapper;
using scripted_engine::script;

namespace {

struct HostOpcodeCase {
  int32_t id;
  int32_t kind;  // i1
  int32_t answer;
  std::vector<std::string> lines;
};

const HostOpcodeCase kCases[] = {
    {HOSTOP_MESSAGE_BOX, 0, 0, {"I:ENGINE INFO: Title:", "I:Tone Content:Loaded"}},
    {HOSTOP_MESSAGE_BOX, 1, 0, {"I:ENGINE WARNING: Title:", "I:Tone Content:Loaded"}},
    {HOSTOP_MESSAGE_BOX, 2, 0, {"I:ENGINE ERROR: Title:", "I:Tone Content:Loaded"}},
    {HOSTOP_MESSAGE_BOX, 7, 0, {"I:Tone Content:Loaded"}},
    {4097, 0, 0, {}},
    {4098, 0, 0, {}},
    {4099, 0, 0, {}},
    {HOSTOP_PARAMS_CHANGED, 0, 0, {}},
    {HOSTOP_LATENCY_CHANGED, 0, 0, {}},
    {8197, 0, 0, {}},
    {HOSTOP_RESIZE, 0, 0, {}},
    {HOSTOP_VOICE_COUNT, 0, 0, {}},
    {HOSTOP_PARAM_EDIT, 0, 2, {"E:KTX_HostOpcode unknown id:8195"}},
    {HOSTOP_BEGIN_EDIT, 0, 2, {"E:KTX_HostOpcode unknown id:8199"}},
    {HOSTOP_END_EDIT, 0, 2, {"E:KTX_HostOpcode unknown id:8200"}},
    {HOSTOP_ADD_FD, 0, 2, {"E:KTX_HostOpcode unknown id:8204"}},
    {HOSTOP_STOP_TIMER, 0, 2, {"E:KTX_HostOpcode unknown id:8207"}},
    {4100, 0, 2, {"E:KTX_HostOpcode unknown id:4100"}},
    {-1, 0, 2, {"E:KTX_HostOpcode unknown id:-1"}},
};

}  // namespace

TEST(DefaultHostCallback, AnswersAndLogsEachId) {
  GatewaySandbox sandbox;
  auto wrapper = startWrapper(HOST_KIND_CLAP);
  ASSERT_NE(wrapper->engineInstance(), nullptr);
  char title[] = "Tone";
  char content[] = "Loaded";
  for (const HostOpcodeCase& c : kCases) {
    const size_t before = sandbox.logEntries(HOST_KIND_CLAP).size();
    EXPECT_EQ(script().callHost(c.id, title, content, c.kind), c.answer) << c.id;
    const auto entries = sandbox.logEntries(HOST_KIND_CLAP);
    EXPECT_EQ(std::vector<std::string>(entries.begin() + before, entries.end()), c.lines) << c.id;
  }
}

TEST(DefaultHostCallback, SameAnswersWithoutALogAndWithTheUserFirst) {
  testing_support::TempDir dir;
  ASSERT_EQ(g_pluginStream.load(), nullptr);
  for (const HostOpcodeCase& c : kCases) {
    EXPECT_EQ(KTX_HostOpcode(c.id, nullptr, nullptr, c.kind, 0, 0, 0.0f, nullptr), c.answer);
    EXPECT_EQ(KTX_HostOpcodeWithUser(&dir, c.id, nullptr, nullptr, c.kind, 0, 0, 0.0f), c.answer);
  }
  testing_support::LogCapture log;
  EXPECT_EQ(KTX_HostOpcodeWithUser(&dir, HOSTOP_MESSAGE_BOX, nullptr, nullptr, 0, 0, 0, 0.0f), 0);
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"I:ENGINE INFO: Title:", "I: Content:"}));
}
