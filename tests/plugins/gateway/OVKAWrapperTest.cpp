// Finding, loading and starting the engine, its failures, and the tear-down.
#include "OVKAWrapper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "GatewaySandbox.h"
#include "OVKAWrapperHolder.h"
#include "ZVK/PlatformTools.h"

using namespace zelvane;
using gateway_test::BoxCapture;
using gateway_test::GatewaySandbox;
using gateway_test::MessageBox;
using gateway_test::startWrapper;
using scripted_engine::script;

namespace {

// Does nothing and returns 0. Only its address matters: it is the value the tests expect to find
// in the engine's callback record.
int32_t frontEndCallback(int32_t, void*, void*, int32_t, int32_t, int32_t, float, void*) { return 0; }

// Path of the scripted engine library, set at build time. It appears in the expected log lines and
// replaces "{engine}" in the failure table.
const std::string kEngine = KORVIX_SCRIPTED_ENGINE;

}  // namespace

// ---- Start-up against the scripted engine ----

class Startup : public testing::Test {
 protected:
  // Each test gets a fresh sandbox, built before the body runs. Its data folder and its log are
  // what the assertions compare against.
  GatewaySandbox sandbox;
};

// A callback is stored before start-up, so it is handed to the engine through the host-callback
// property rather than through ENGINE_OP_SET_HOST_OPCODE.
TEST_F(Startup, SendsTheOpcodesInOrderWithTheirRecords) {
  auto wrapper = std::make_unique<OVKAWrapper>();
  wrapper->setHostKind(HOST_KIND_VST3);
  int frontEnd = 0;
  wrapper->setHostCallback(&frontEndCallback, &frontEnd, 0x70);
  // The last argument false selects the first kind pair: kindValueB comes out as 2 below, against
  // 32 when it is true.
  ASSERT_TRUE(wrapper->init_internal(44100, 1024, &kProductDescriptor, false));

  // sequence() keeps the selector only for property calls, so the three property calls are told
  // apart by their selectors. Every other opcode is paired with 0.
  const std::vector<std::pair<int32_t, int32_t>> expected{
      {ENGINE_OP_GET_VERSION, 0},         {ENGINE_OP_CREATE, 0},
      {ENGINE_OP_PROPERTY, 0x10003},      {ENGINE_OP_PROPERTY, 0x10007},
      {ENGINE_OP_PROPERTY, 0x10000},      {ENGINE_OP_SET_RATE_AND_BLOCK, 0}};
  ASSERT_EQ(script().sequence(), expected);
  const auto& calls = script().calls;
  void* instance = wrapper->engineInstance();
  // The two library opcodes go out with no handle. Every later call must carry the instance that
  // create returned.
  EXPECT_EQ(calls[0].handle, nullptr);
  // The engine writes its details straight into the wrapper's own buffer, so the pointer it
  // receives is the one detailsText() returns.
  EXPECT_EQ(calls[0].p1, wrapper->detailsText());  // the wrapper's 128-byte field
  EXPECT_EQ(calls[0].i1, 1);
  EXPECT_EQ(calls[1].handle, nullptr);
  for (size_t i = 2; i < calls.size(); ++i) EXPECT_EQ(calls[i].handle, instance) << i;

  // The record was copied at call time, so it can be read after start-up has finished. 48 bytes
  // means the full record was sent, not the shorter standalone one.
  const auto create = calls[1].recordAs<EngineCreateInfo>();
  ASSERT_EQ(calls[1].record.size(), 48u);
  EXPECT_EQ(create.kindValueA, 0u);
  EXPECT_EQ(create.kindValueB, 2u);
  EXPECT_EQ(create.hostKind, int64_t{0x084BFA92});
  EXPECT_STREQ(create.dataFolder, sandbox.dataFolder().c_str());
  EXPECT_EQ(create.marker, 0x0843AA55u);
  EXPECT_STREQ(create.secondDataPath, "/NOCLUE");

  // calls[3] is the host-callback property. The record carries the stored function, its user
  // pointer and the capability mask unchanged.
  const auto callback = calls[3].recordAs<HostCallbackRecord>();
  EXPECT_EQ(callback.version, 1u);
  EXPECT_EQ(callback.callback, &frontEndCallback);
  EXPECT_EQ(callback.user, &frontEnd);
  EXPECT_EQ(callback.capabilities, 0x70);
  // The rate travels in i1 and the block size in s1.
  EXPECT_EQ(calls[5].i1, 44100);
  EXPECT_EQ(calls[5].s1, 1024);
  // badHandles counts calls the engine rejected for a missing, stray or stale handle. Zero means
  // every call addressed a live object or needed none.
  EXPECT_EQ(script().badHandles, 0);

  // The whole module log must match exactly and in order, not just a tail of it.
  EXPECT_EQ(sandbox.logEntries(), (std::vector<std::string>{
                                      "I:Trying to dlopen: *" + kEngine + "*",
                                      "I:" + kEngine + " Was not yet in memory",
                                      "I:queried details: scripted engine 1.0",
                                      "I:100,Scripted,engine for tests",
                                      "I:ProductId:7(Zelvane - korvix MD) slots:1, url:https://example.invalid/korvix",
                                  }));
}

// With no stored callback, the wrapper registers KTX_HostOpcode, passes itself as user data and
// sends 10 in i1.
TEST_F(Startup, WithoutAStoredCallbackRegistersTheDefaultOne) {
  auto wrapper = startWrapper(HOST_KIND_CLAP);
  ASSERT_NE(wrapper->engineInstance(), nullptr);
  EXPECT_EQ(script().opcodes(), (std::vector<int32_t>{8, 9, 30, 32, 30, 11}));
  const auto registration = script().callsOf(ENGINE_OP_SET_HOST_OPCODE).at(0);
  EXPECT_EQ(registration.p1, reinterpret_cast<void*>(&KTX_HostOpcode));
  EXPECT_EQ(registration.p2, wrapper.get());
  EXPECT_EQ(registration.i1, 10);
  // hostKind follows setHostKind: the CLAP value differs from the VST3 value in the first test.
  EXPECT_EQ(script().callsOf(ENGINE_OP_CREATE).at(0).recordAs<EngineCreateInfo>().hostKind,
            int64_t{0x084CFA96});
}

// Backslashes in the base folder become forward slashes, both in the create record and in
// dataFolder(). With true as the last argument, kindValueB is 32.
TEST_F(Startup, SecondKindPairAndBackslashesInTheDataFolder) {
  sandbox.setBaseDir("C:\\Zelvane\\korvix MD");
  auto wrapper = std::make_unique<OVKAWrapper>();
  wrapper->setHostKind(HOST_KIND_VST3);
  ASSERT_TRUE(wrapper->init_internal(48000, 512, &kProductDescriptor, true));
  const auto create = script().callsOf(ENGINE_OP_CREATE).at(0).recordAs<EngineCreateInfo>();
  EXPECT_EQ(create.kindValueA, 0u);
  EXPECT_EQ(create.kindValueB, 32u);
  EXPECT_STREQ(create.dataFolder, "C:/Zelvane/korvix MD");
  EXPECT_EQ(wrapper->dataFolder(), "C:/Zelvane/korvix MD");
}

// The overriding answer bypasses the engine's own truncation and fills the whole buffer with 'x'.
// The wrapper must still end the text inside the buffer, so with 128 bytes exactly 127 'x' remain
// readable.
TEST_F(Startup, DetailsTextEndsInsideTheBufferWhateverTheEngineWrites) {
  script().opcodeAnswers[ENGINE_OP_GET_VERSION] = [](const scripted_engine::Call& call) {
    std::memset(call.p1, 'x', kPluginDetailsBufferSize);  // no NUL at all
    return 0;
  };
  bool started = false;
  auto wrapper = startWrapper(HOST_KIND_VST3, &started);
  ASSERT_TRUE(started);
  EXPECT_EQ(std::string(wrapper->detailsText()), std::string(kPluginDetailsBufferSize - 1, 'x'));
}

// ---- Failures of start-up ----

struct StartupFailure {
  // Also becomes the test name, through the name generator at the end of the table.
  const char* name;
  // Runs against the fresh sandbox before start-up is attempted.
  std::function<void(GatewaySandbox&)> arrange;
  bool started;
  std::vector<MessageBox> boxes;       // "{engine}", "{dir}" and "{data}" stand for the paths
  // Compared against the tail of the log, with the oldest of these lines first.
  std::vector<std::string> lastLines;  // the last lines of the module log, likewise
};

// Replaces every occurrence of each placeholder, in the listed order. Text with no placeholder
// comes back unchanged.
std::string expand(std::string text, const GatewaySandbox& sandbox) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{engine}", kEngine},
                                   {"{dir}", sandbox.dir().path().string()},
                                   {"{data}", sandbox.dataFolder()}})
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

class StartupFailures : public testing::TestWithParam<StartupFailure> {};

// The capture is created after arrange runs, so only boxes raised by start-up are compared.
// started begins true, so a case expecting false sees it cleared by the call.
TEST_P(StartupFailures, ReportAndLogTheReason) {
  const StartupFailure& c = GetParam();
  GatewaySandbox sandbox;
  c.arrange(sandbox);
  BoxCapture capture;
  bool started = true;
  auto wrapper = startWrapper(HOST_KIND_VST3, &started);
  EXPECT_EQ(started, c.started);

  std::vector<MessageBox> expectedBoxes;
  for (const MessageBox& box : c.boxes) expectedBoxes.push_back({expand(box.title, sandbox), expand(box.text, sandbox)});
  EXPECT_EQ(capture.boxes(), expectedBoxes);

  const auto entries = sandbox.logEntries();
  // The assertion stops the test before the tail index below could run past the start of the log.
  ASSERT_GE(entries.size(), c.lastLines.size());
  for (size_t i = 0; i < c.lastLines.size(); ++i)
    EXPECT_EQ(entries[entries.size() - c.lastLines.size() + i], expand(c.lastLines[i], sandbox)) << i;
  EXPECT_EQ(script().badHandles, 0);
}

// The one box title shared by most cases.
const std::string kTitle = gateway_test::kBoxTitle;

// The asterisks are literal text, since entries are compared with EXPECT_EQ. An engine error
// therefore logs "E:init_internal**" and shows a box with empty text. Of these failures, only the
// version-info property lets start-up succeed.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailures,
    testing::Values(
        StartupFailure{"NoEnginePath",
                       [](GatewaySandbox& s) { s.removeConfiguration(gateway_test::kEngineConfiguration); },
                       false,
                       {{"Cadenzo Engine", "Can't find Cadenzo Engine install directory, please reinstall product"},
                        {kTitle, "Zelvane Engine configuration engine path is empty!"}},
                       {"E:init_internal*Zelvane Engine configuration engine path is empty!*"}},
        StartupFailure{"EmptyEnginePath", [](GatewaySandbox& s) { s.setEnginePath(""); }, false,
                       {{kTitle, "Zelvane Engine configuration engine path is empty!"}},
                       {"E:init_internal*Zelvane Engine configuration engine path is empty!*"}},
        StartupFailure{"MissingEngineFile",
                       [](GatewaySandbox& s) { s.setEnginePath(s.file("missing.so")); },
                       false,
                       {{kTitle, "The engine was not found: {dir}/missing.so"}},
                       {"E:The engine was not found: {dir}/missing.so",
                        "E:init_internal*The engine was not found: {dir}/missing.so*"}},
        StartupFailure{"EnginePathNamesAFolder", [](GatewaySandbox& s) { s.setEnginePath(s.dataFolder()); }, false,
                       {{kTitle, "The engine cannot be loaded from {data}: This is not a regular file"}},
                       {"E:The engine cannot be loaded from {data}: This is not a regular file",
                        "E:init_internal*The engine cannot be loaded from {data}: This is not a regular file*"}},
        // The loader would wait for ever on a FIFO, and the host with it.
        StartupFailure{"EnginePathNamesAFIFO",
                       [](GatewaySandbox& s) {
                         // An ASSERT inside the lambda only returns from the lambda, so a failed
                         // mkfifo still lets the test body run.
                         ASSERT_EQ(mkfifo(s.file("engine.so").c_str(), 0600), 0);
                         s.setEnginePath(s.file("engine.so"));
                       },
                       false,
                       {{kTitle, "The engine cannot be loaded from {dir}/engine.so: This is not a regular file"}},
                       {"E:The engine cannot be loaded from {dir}/engine.so: This is not a regular file",
                        "E:init_internal*The engine cannot be loaded from {dir}/engine.so: This is not a regular file*"}},
        StartupFailure{"NoEntryPoint", [](GatewaySandbox& s) { s.setEnginePath(KORVIX_NO_ENTRY_ENGINE); },
                       false,
                       {{kTitle, "dlsym failed for cadenzoOpcode"}},
                       {"E:init_internal*dlsym failed for cadenzoOpcode*"}},
        StartupFailure{"DetailsFail", [](GatewaySandbox&) { script().fail(ENGINE_OP_GET_VERSION, 5); }, false,
                       {{kTitle, ""}},
                       {"I:{engine} Was not yet in memory", "E:engine error:5", "E:init_internal**"}},
        StartupFailure{"CreateFails", [](GatewaySandbox&) { script().fail(ENGINE_OP_CREATE, 6); }, false,
                       {{kTitle, ""}},
                       {"I:queried details: scripted engine 1.0", "E:engine error:6", "E:init_internal**"}},
        StartupFailure{"VersionInfoFailsButStartGoesOn",
                       [](GatewaySandbox&) { script().fail(ENGINE_OP_PROPERTY, 7, ENGINE_GET_VERSION_INFO); },
                       true,
                       {},
                       {"I:queried details: scripted engine 1.0", "E:engine error:7",
                        "I:ProductId:7(Zelvane - korvix MD) slots:1, url:https://example.invalid/korvix"}},
        StartupFailure{"CallbackRegistrationFails",
                       [](GatewaySandbox&) { script().fail(ENGINE_OP_SET_HOST_OPCODE, 8); },
                       false,
                       {{kTitle, ""}},
                       {"I:100,Scripted,engine for tests", "E:engine error:8", "E:init_internal**"}},
        StartupFailure{"CurrentProductFails",
                       [](GatewaySandbox&) { script().fail(ENGINE_OP_PROPERTY, 9, ENGINE_GET_CURRENT_PRODUCT); },
                       false,
                       {{kTitle, ""}},
                       {"E:ENGINE_GET_CURRENT_PRODUCT engine error:9", "E:init_internal**"}},
        StartupFailure{"RateAndBlockFail",
                       [](GatewaySandbox&) { script().fail(ENGINE_OP_SET_RATE_AND_BLOCK, 10); },
                       false,
                       {{kTitle, ""}},
                       {"E:engine error:10", "E:init_internal**"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no product configuration there is no base folder. Start-up stops before any engine call,
// dlopen or log file, and g_pluginStream stays null.
TEST(StartupFailure, WithoutBaseDirNothingIsLoadedOrLogged) {
  GatewaySandbox sandbox;
  sandbox.removeConfiguration(gateway_test::kProductConfiguration);
  BoxCapture capture;
  bool started = true;
  auto wrapper = startWrapper(HOST_KIND_VST3, &started);
  EXPECT_FALSE(started);
  EXPECT_EQ(capture.boxes(),
            (std::vector<MessageBox>{{gateway_test::kBoxTitle, "Can't find install directory, please reinstall"}}));
  EXPECT_TRUE(script().calls.empty());
  EXPECT_EQ(wrapper->engineLibrary(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(sandbox.moduleLogPath()));
  EXPECT_EQ(g_pluginStream.load(), nullptr);
}

// ---- Tear-down ----

TEST(Teardown, DestroysTheInstanceThenUnloads) {
  GatewaySandbox sandbox;
  auto wrapper = startWrapper();
  void* instance = wrapper->engineInstance();
  ASSERT_TRUE(script().loaded);
  // Cleared so that only the calls made during tear-down are checked.
  script().calls.clear();
  // The destructor must send DESTROY to the created instance before closing the library. The log
  // line for that close comes last.
  wrapper.reset();
  ASSERT_EQ(script().opcodes(), std::vector<int32_t>{ENGINE_OP_DESTROY});
  EXPECT_EQ(script().calls[0].handle, instance);
  EXPECT_TRUE(script().instances.empty());
  EXPECT_FALSE(script().loaded);
  EXPECT_EQ(sandbox.logEntries().back(), "I:OVKAWrapper::destroyEngine() calling dlclose(m_hEngineSO)");
}

TEST(Teardown, AFailedCreateStillUnloadsTheLibrary) {
  GatewaySandbox sandbox;
  // Create fails, so the library is open but no instance exists. The destructor must still close
  // the library without sending DESTROY.
  script().fail(ENGINE_OP_CREATE, 3);
  bool started = true;
  auto wrapper = startWrapper(HOST_KIND_VST3, &started);
  ASSERT_FALSE(started);
  EXPECT_TRUE(script().loaded);
  EXPECT_EQ(wrapper->engineInstance(), nullptr);
  script().calls.clear();
  wrapper.reset();
  EXPECT_TRUE(script().calls.empty());  // no instance to destroy
  EXPECT_FALSE(script().loaded);
}

TEST(Teardown, AFailedDestroyIsLoggedAndTheLibraryStillCloses) {
  GatewaySandbox sandbox;
  auto wrapper = startWrapper();
  // Even with DESTROY failing, the instance pointer is cleared and the library closed. The error
  // is logged just before the final close line, hence entries[size - 2].
  script().fail(ENGINE_OP_DESTROY, 4);
  wrapper->destroyEngine();
  EXPECT_EQ(wrapper->engineInstance(), nullptr);
  EXPECT_FALSE(script().loaded);
  const auto entries = sandbox.logEntries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2], "E:engine error:4");
  // Nothing reaches the unloaded library any more.
  script().calls.clear();
  // After destroyEngine, these calls return their defaults (false, 0.0f) without reaching the
  // engine: the cleared call list stays empty.
  EXPECT_FALSE(wrapper->stopProcessing());
  EXPECT_EQ(wrapper->getParameterNormalized(0, true, nullptr), 0.0f);
  EXPECT_TRUE(script().calls.empty());
}

TEST(Teardown, HolderDeletesTransportAndWrapper) {
  GatewaySandbox sandbox;
  {
    OVKAWrapperHolder holder;
    // Defaults before anything is assigned.
    EXPECT_EQ(holder.editedParameter.load(), -1);
    EXPECT_EQ(holder.frameCounter, 0u);
    holder.wrapper = startWrapper();
    holder.transport = std::make_unique<HostTransport>();
    ASSERT_TRUE(script().loaded);
  }
  EXPECT_FALSE(script().loaded);
  // A holder with neither member set must still destroy without error.
  OVKAWrapperHolder empty;  // neither set: nothing to delete
}

TEST(StartupWithoutLog, WithoutASupportFolderStartUpGoesOnWithoutALog) {
  GatewaySandbox sandbox;
  // A home "folder" that is a file: the support folder cannot be made.
  testing_support::ScopedEnv home("HOME", sandbox.dir().write("not-a-folder", "x").c_str());
  bool started = false;
  auto wrapper = startWrapper(HOST_KIND_VST3, &started);
  EXPECT_TRUE(started);
  EXPECT_EQ(g_pluginStream.load(), nullptr);
  // The log must not fall back to a file at the filesystem root, named after the executable.
  const std::string atRoot = "/korvix MD_VST3_" + getFileName(getExecutablePath()) + ".log";
  EXPECT_FALSE(std::filesystem::exists(atRoot));
}
