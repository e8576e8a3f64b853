// The default host callback, reached through the engine as the engine reaches it.
#include <gtest/gtest.h>

#include <thread>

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
  GatewaySandbox sandbox;  // its dialog tool takes the boxes of warnings and errors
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

// The user sees a warning or an error (a refused file), titled as the engine titles it;
// an error stays until dismissed. Only the thread start-up ran on, the host's main
// thread, starts a box: from any other thread (the audio thread among them) the message
// is logged and nothing more.
TEST(DefaultHostCallback, ShowsWarningsAndErrorsFromTheMainThreadOnly) {
  GatewaySandbox sandbox;
  auto wrapper = startWrapper(HOST_KIND_CLAP);
  ASSERT_NE(wrapper->engineInstance(), nullptr);
  char title[] = "Cannot play song.vgm";
  char content[] = "Nothing to play: the file uses only YM2151";
  const struct {
    int32_t kind;
    bool shown;
    bool closesItself;
  } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}, {7, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    g_messageBoxProcess.reset();
    EXPECT_EQ(script().callHost(HOSTOP_MESSAGE_BOX, title, content, c.kind), 0);
    if (!c.shown) {
      EXPECT_FALSE(g_messageBoxProcess);
      continue;
    }
    ASSERT_TRUE(g_messageBoxProcess);
    EXPECT_EQ(g_messageBoxProcess->title, title);
    EXPECT_EQ(g_messageBoxProcess->text, content);
    EXPECT_EQ(g_messageBoxProcess->timeout, c.closesItself);
  }

  g_messageBoxProcess.reset();
  const size_t before = sandbox.logEntries(HOST_KIND_CLAP).size();
  int32_t answer = -1;
  std::thread([&] { answer = script().callHost(HOSTOP_MESSAGE_BOX, title, content, 2); }).join();
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(g_messageBoxProcess);
  const auto entries = sandbox.logEntries(HOST_KIND_CLAP);
  EXPECT_EQ(std::vector<std::string>(entries.begin() + before, entries.end()),
            (std::vector<std::string>{"I:ENGINE ERROR: Title:", std::string("I:") + title + " Content:" + content}));
}

// The engine titles a refusal with the music file's name as the user gave it: an escape
// sequence in it (a terminal's title, a cleared screen) and a newline (a forged log line)
// reach the log and the box as text, in the content too.
TEST(DefaultHostCallback, AFileNameInAMessageIsLoggedAndShownEscaped) {
  GatewaySandbox sandbox;
  auto wrapper = startWrapper(HOST_KIND_CLAP);
  ASSERT_NE(wrapper->engineInstance(), nullptr);
  char title[] = "Cannot play \x1b]0;t\x07\x1b[2J\nI:forged.vgm";
  char content[] = "The file does not exist: /x\x1b[2J.vgm";
  const std::string shownTitle = "Cannot play \\x1b]0;t\\x07\\x1b[2J\\x0aI:forged.vgm";
  const std::string shownContent = "The file does not exist: /x\\x1b[2J.vgm";
  g_messageBoxProcess.reset();
  const size_t before = sandbox.logEntries(HOST_KIND_CLAP).size();
  EXPECT_EQ(script().callHost(HOSTOP_MESSAGE_BOX, title, content, 2), 0);
  const auto entries = sandbox.logEntries(HOST_KIND_CLAP);
  EXPECT_EQ(std::vector<std::string>(entries.begin() + before, entries.end()),
            (std::vector<std::string>{"I:ENGINE ERROR: Title:", "I:" + shownTitle + " Content:" + shownContent}));
  ASSERT_TRUE(g_messageBoxProcess);
  EXPECT_EQ(g_messageBoxProcess->title, shownTitle);
  EXPECT_EQ(g_messageBoxProcess->text, shownContent);
}
