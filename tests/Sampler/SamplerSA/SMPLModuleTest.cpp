/*
 * Tests SMPLModule against a scripted engine library inside a SamplerSandbox, which provides the
 * configuration, folders, log and a fake editor host. script() records every engine call and lets
 * a test replace the answer to any opcode. callsOf picks out the recorded calls for one opcode.
 * The fixture builds a module either started (init only) or shown (init plus showUI). Each test
 * then drives one path: start-up, fatal exits run in a child process, audio blocks and chunks, the
 * editor view and its host callback, main-loop timers and watches, teardown, the start-up document
 * and file dialogs.
 */
#include "SMPLModule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DSPInfo.h"
#include "Instance.h"
#include "MainLoopSources.h"
#include "SamplerSandbox.h"
#include "ZVK/FileDialogs.h"
#include "ZVK/ShownText.h"

using namespace sampler_test;
using namespace zelvane;
using scripted_engine::Call;
using scripted_engine::script;
using testing::HasSubstr;

namespace {

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty string, because
// the iterator over a failed stream starts at its end.
std::string ProgramRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sandbox is declared first, so it exists before the Instance is initialised and outlives it.
// The module is released in the destructor body, before the instance and sandbox it was
// initialised with are destroyed.
class SMPLModuleTest : public testing::Test {
 protected:
  SMPLModuleTest() { instance.init(); }
  ~SMPLModuleTest() override { module.reset(); }

  // Each call builds a fresh module. The previous one is deleted when the unique_ptr is
  // reassigned, which happens before the new module's init runs, so a loop that starts several
  // times never has two modules alive during init.
  SMPLModule& started() {
    module = std::make_unique<SMPLModule>();
    module->init(&instance, instance.getDSPInfo());
    return *module;
  }
  SMPLModule& shown() {
    // A null parent is passed, so the editor host opens its own window.
    started().showUI(nullptr);
    return *module;
  }
  // The log lines after the dlopen report, which depends on whether an earlier test
  // loaded the engine already.
  std::vector<std::string> logAfterLoading() const {
    // Finds the first line that reports whether the engine library was already loaded and returns
    // only what follows it. For example, [init, Trying to dlopen, "... Was not yet in memory",
    // "I:fetched Version:..."] gives just the fetched-version line. If neither report is present,
    // the whole log is returned.
    std::vector<std::string> lines = sandbox.log();
    auto loaded = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.ends_with("Was not yet in memory") || line.ends_with("WAS STILL IN MEMORY?");
    });
    return loaded == lines.end() ? lines : std::vector<std::string>(loaded + 1, lines.end());
  }

  SamplerSandbox sandbox;
  Instance instance;
  std::unique_ptr<SMPLModule> module;
};

// ---- start-up ----

TEST_F(SMPLModuleTest, StartUpLoadsTheEngineCreatesItsInstanceAndSetsRateAndBlock) {
  // Start-up must issue exactly these three engine calls, in this order, and nothing else.
  started();
  EXPECT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_GET_VERSION, ENGINE_OP_CREATE,
                                                      ENGINE_OP_SET_RATE_AND_BLOCK}));
  const Call version = callsOf(ENGINE_OP_GET_VERSION).at(0);
  // The version is asked before any engine instance exists, so the call carries no handle.
  EXPECT_EQ(version.handle, nullptr);
  EXPECT_EQ(version.i1, 0);

  const Call create = callsOf(ENGINE_OP_CREATE).at(0);
  EXPECT_EQ(create.handle, nullptr);
  // The size is checked first so that recordAs does not read beyond the recorded bytes.
  ASSERT_EQ(create.record.size(), kStandaloneCreateInfoSize);
  const auto info = create.recordAs<EngineCreateInfo>();
  EXPECT_EQ(info.kindValueA, 0u);
  EXPECT_EQ(info.kindValueB, 2u);
  EXPECT_EQ(info.hostKind, HOST_KIND_STANDALONE);
  // The data folder the module passes at creation is the sandbox's folder taken from the
  // configuration.
  EXPECT_EQ(script().instances.at(0)->dataFolder, sandbox.dataFolder());
  EXPECT_EQ(module->getEngineInstance(), script().instances.at(0).get());

  const Call rate = callsOf(ENGINE_OP_SET_RATE_AND_BLOCK).at(0);
  EXPECT_EQ(rate.handle, module->getEngineInstance());
  EXPECT_EQ(rate.i1, 44100);
  EXPECT_EQ(rate.s1, 512);

  auto lines = sandbox.log();
  // Instance's own lines are dropped so that the module's lines sit at fixed indices.
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("I:Instance::"); });
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "I:SMPLModule::init()");
  EXPECT_EQ(lines[1], "I:Trying to dlopen: *" + std::string(KORVIX_SCRIPTED_ENGINE) + "*");
  // Which report appears depends on whether an earlier test in this process already loaded the
  // library.
  EXPECT_THAT(lines[2], testing::AnyOf("I:" + std::string(KORVIX_SCRIPTED_ENGINE) + " Was not yet in memory",
                                       "W:" + std::string(KORVIX_SCRIPTED_ENGINE) + " WAS STILL IN MEMORY?"));
  EXPECT_EQ(logAfterLoading(), (std::vector<std::string>{"I:fetched Version:scripted engine 1.0"}));
}

TEST_F(SMPLModuleTest, VersionTextWithoutTerminatorIsCutInsideItsBuffer) {
  // An engine that fills the whole 128 bytes the plug-in modules pass, with no NUL.
  script().opcodeAnswers[ENGINE_OP_GET_VERSION] = [](const Call& call) {
    // No terminator is written anywhere in the buffer.
    std::memset(call.p1, 'v', kPluginDetailsBufferSize);
    return 0;
  };
  started();
  // The logged version is one character shorter than the buffer, so the module ends the text
  // inside its own buffer rather than reading past it.
  EXPECT_EQ(logAfterLoading().at(0), "I:fetched Version:" + std::string(kPluginDetailsBufferSize - 1, 'v'));
  EXPECT_NE(module->getEngineInstance(), nullptr);
}

TEST_F(SMPLModuleTest, RefusedCreationIsTriedOnceMore) {
  int attempts = 0;
  // The first attempt is refused with a nonzero status. The second attempt does what the default
  // answer does: it writes the new instance through p2 and keeps ownership in script().instances.
  script().opcodeAnswers[ENGINE_OP_CREATE] = [&attempts](const Call& call) {
    if (++attempts == 1) return 7;
    auto made = std::make_unique<scripted_engine::Instance>();
    *static_cast<void**>(call.p2) = made.get();
    script().instances.push_back(std::move(made));
    return 0;
  };
  started();
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(module->getEngineInstance(), script().instances.at(0).get());
  // A single refusal is logged as an error, and start-up goes on to report the data folder it
  // found.
  EXPECT_EQ(logAfterLoading(), (std::vector<std::string>{
                                   "I:fetched Version:scripted engine 1.0",
                                   "E:Engine creation failed!",
                                   "I:found the file in the current directory : " + sandbox.dataFolder(),
                               }));
  // Rate and block are still set exactly once, after the successful retry.
  EXPECT_EQ(callsOf(ENGINE_OP_SET_RATE_AND_BLOCK).size(), 1u);
}

TEST_F(SMPLModuleTest, SecondInitOfAStartedModuleOnlySetsRateAndBlock) {
  started();
  // Re-initialising a module that already has an instance must not create another one. It only
  // sends the current rate and block again.
  module->init(&instance, instance.getDSPInfo());
  EXPECT_EQ(callsOf(ENGINE_OP_CREATE).size(), 1u);
  EXPECT_EQ(callsOf(ENGINE_OP_SET_RATE_AND_BLOCK).size(), 2u);
}

// A "base_dir" that names no folder does not stop the start, but the instrument would
// lack what it keeps there: said in the log and to the user, naming the folder.
TEST_F(SMPLModuleTest, ADataFolderThatIsNotThereIsSaidAndStartUpGoesOn) {
  // The two cases are a path that does not exist and a path to a regular file.
  const std::string gone = sandbox.file("gone");
  const std::string notAFolder = sandbox.write("a-file", "not a folder");
  for (const std::string& folder : {gone, notAFolder}) {
    SCOPED_TRACE(folder);
    // Messages are cleared for each round, so the size check below counts only this start-up's
    // message.
    sandbox.host.told.clear();
    sandbox.setBaseDir(folder);
    started();
    EXPECT_NE(module->getEngineInstance(), nullptr);
    const std::vector<std::string> lines = sandbox.log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "E:base_dir names no folder: " + folder), lines.end());
    // Exactly one message is shown per start-up, titled with the product name, and it names both
    // the folder and the configuration file that points to it.
    ASSERT_EQ(sandbox.host.told.size(), 1u);
    EXPECT_EQ(sandbox.host.told[0].first, "korvix MD");
    EXPECT_EQ(sandbox.host.told[0].second,
              "The korvix MD data folder is missing, please re-install.\nIts configuration names a folder that is "
              "not there:\n" + folder + "\nConfiguration:\n" + sandbox.file("opt") + "/Zelvane/korvix MD/.config");
  }
  sandbox.host.told.clear();
  sandbox.setBaseDir(sandbox.dataFolder());
  started();
  EXPECT_TRUE(sandbox.host.told.empty()) << "an existing folder says nothing";
}

// ---- exit paths ----

// The program log of a start-up that ended the process, read back by the parent.
struct ExitCase {
  // Name shown by SCOPED_TRACE for the case.
  const char* name;
  // Changes the case's own sandbox before the child starts, for example by removing a
  // configuration or pointing at a bad engine.
  std::function<void(SamplerSandbox&)> prepare;
  std::vector<std::string> logTail;  // after the dlopen report, or the whole log before it
  // Expected message box text. "{opt}" and "{data}" are replaced before comparing.
  std::string boxText;
  // A substring expected on standard error. An empty string matches any output.
  std::string stderrText;
};

// Every fatal start-up error shows a box that says why, and the program ends only once
// the box has gone: the dialog tool here takes its time before it answers.
TEST_F(SMPLModuleTest, FatalStartUpErrorsAreShownThenEndTheProgramWithAFailureStatus) {
  const std::string missing = sandbox.file("no-such-engine.so");
  // A path of more than 2100 characters, beyond the 2047-character limit named in the expected
  // message.
  const std::string tooLong = sandbox.dataFolder() + "/" + std::string(2100, 'd');
  const std::string reinstall = "Cannot find Cadenzo engine component, please re-install.\n";
  // Each case runs in a sandbox of its own: "{opt}" and "{data}" stand for its folders.
  const std::string productConfiguration = std::string("{opt}/") + kProductConfiguration + "/.config";
  const std::string engineConfiguration = std::string("{opt}/") + kEngineConfiguration + "/.config";
  const ExitCase cases[] = {
      {"no product configuration",
       [](SamplerSandbox& s) { s.removeConfiguration(kProductConfiguration); },
       {"I:SMPLModule::init()", "E:Can't get base_dir from registry"},
       "Cannot find the korvix MD data folder, please re-install.\nIts configuration is missing, damaged or names "
       "no folder:\n" + productConfiguration,
       ""},
      {"no engine configuration",
       [](SamplerSandbox& s) { s.removeConfiguration(kEngineConfiguration); },
       {"I:SMPLModule::init()", "E:Can't get engine path from registry"},
       reinstall + "Its configuration is missing, damaged or names no engine:\n" + engineConfiguration, ""},
      {"engine library missing",
       [&](SamplerSandbox& s) { s.setEnginePath(missing); },
       {"I:SMPLModule::init()", "I:Trying to dlopen: *" + missing + "*", "I:" + missing + " Was not yet in memory",
        "E:Can't load engine from : " + missing + " dlerror():" + missing +
            ": cannot open shared object file: No such file or directory"},
       reinstall + "The engine could not be loaded from:\n" + missing,
       "Can't load engine from : " + missing + "dlerror():" + missing},
      // The loader would wait for ever on a FIFO, and the program with it.
      {"engine path names a FIFO",
       [](SamplerSandbox& s) {
         // An ASSERT inside the lambda only leaves the lambda, but the failure is still recorded
         // for the case.
         ASSERT_EQ(mkfifo(s.file("opt/engine.so").c_str(), 0600), 0);
         s.setEnginePath(s.file("opt/engine.so"));
       },
       {"I:SMPLModule::init()", "E:Can't load engine from : {opt}/engine.so: This is not a regular file"},
       reinstall + "The engine could not be loaded from:\n{opt}/engine.so\nThis is not a regular file",
       ""},
      {"no entry point",
       [](SamplerSandbox& s) { s.setEnginePath(KORVIX_NO_ENTRY_ENGINE); },
       {"E:Can't find cadenzoOpcode in engine: " + std::string(KORVIX_NO_ENTRY_ENGINE)},
       reinstall + "This file is no Cadenzo engine:\n" + KORVIX_NO_ENTRY_ENGINE, ""},
      {"creation refused twice (no instrument)",
       [](SamplerSandbox&) { script().fail(ENGINE_OP_CREATE, 3); },
       {"I:fetched Version:scripted engine 1.0", "E:Engine creation failed!", "E:no engine ticket!"},
       "The Cadenzo engine could not start the korvix MD instrument (is the instrument library installed?), "
       "please re-install.\nEngine:\n" + std::string(KORVIX_SCRIPTED_ENGINE) + "\nData folder:\n" +
           "{data}",
       ""},
      {"data folder too long",
       [&](SamplerSandbox& s) { s.setBaseDir(tooLong); },
       {"I:fetched Version:scripted engine 1.0", "E:base_dir is longer than 2047 characters"},
       "The korvix MD data folder's path is longer than 2047 characters, please re-install in a shorter one.\nIts "
       "configuration names it:\n" + productConfiguration,
       ""},
  };
  // Each case gets a fresh sandbox, so configurations removed or changed by one case do not leak
  // into the next.
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    SamplerSandbox local;
    c.prepare(local);
    const std::string dismissed = local.file("dismissed");
    const std::string slowTool =
        local.write("slow-zenity", "#!/bin/sh\nsleep 0.3\nprintf '%s\\n' \"$*\" > '" + dismissed + "'\n");
    // Mode 0755 makes the script executable, so it can be run as the dialog tool.
    chmod(slowTool.c_str(), 0755);
    // Replaces the first occurrence of each mark. For example, "{opt}/engine.so" becomes
    // local.file("opt") + "/engine.so".
    const auto expand = [&local](std::string text) {
      for (const auto& [mark, folder] : {std::pair<std::string, std::string>{"{opt}", local.file("opt")},
                                         std::pair<std::string, std::string>{"{data}", local.dataFolder()}})
        if (const size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), folder);
      return text;
    };
    const std::string boxText = expand(c.boxText);
    std::vector<std::string> logTail;
    for (const std::string& line : c.logTail) logTail.push_back(expand(line));
    // The box names the file concerned and stays until the user closes it.
    const auto matcher = testing::AllOf(HasSubstr(c.stderrText), HasSubstr("--text=" + boxText),
                                        HasSubstr(std::string("--title=") + kWindowTitle),
                                        testing::Not(HasSubstr("--timeout")));
    // Runs in a child process, so the fatal exit does not end the test run. Reaching std::exit(0)
    // would mean init returned, and that fails the EXIT_FAILURE check.
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the message box's command line shows on standard error
          zelvane::systemLocations().zenityPath = slowTool;
          Instance context;
          context.init();
          SMPLModule doomed;
          doomed.init(&context, context.getDSPInfo());
          std::exit(0);
        },
        testing::ExitedWithCode(EXIT_FAILURE), matcher);
    // The child wrote to the sandbox's log file on disk, so the parent can read its lines after
    // the child ends.
    std::vector<std::string> lines = local.log();
    // The child's lines follow the parent's; only the tail is compared.
    ASSERT_GE(lines.size(), logTail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - logTail.size(), lines.end()), logTail);
    // Any engine instance made by the child lived only in the child's memory.
    EXPECT_TRUE(script().instances.empty()) << "the test process itself created nothing";
    // The tool answered before the program ended (it writes when it is dismissed).
    std::ifstream answered(dismissed);
    const std::string toolArguments((std::istreambuf_iterator<char>(answered)), {});
    EXPECT_NE(toolArguments.find(boxText), std::string::npos);
  }
}

// ---- processing ----

struct CapturedBlock {
  // Number of events the engine was handed for the block.
  uint64_t count = 0;
  // A copy of those events, taken during the call.
  std::vector<EngineMIDIEvent> events;
  // Output pointers exactly as the engine received them, kept to compare with the caller's array.
  float** channels = nullptr;
  int32_t frames = 0;
};

// Replaces the engine's block processing. Each call records the block and writes value into the
// first two channels for every frame, so the test can see that the engine wrote into the caller's
// buffers.
void captureBlocks(std::vector<CapturedBlock>& blocks, float value) {
  script().opcodeAnswers[ENGINE_OP_PROCESS_MIDI] = [&blocks, value](const Call& call) {
    const auto* list = static_cast<const EngineMIDIEventList*>(call.p1);
    CapturedBlock block{list->count, {list->events, list->events + list->count},
                        static_cast<float**>(call.p2), call.i1};
    for (int32_t i = 0; i < call.i1; ++i) block.channels[0][i] = block.channels[1][i] = value;
    blocks.push_back(std::move(block));
    return 0;
  };
}

TEST_F(SMPLModuleTest, BlockHandsAtMost1024EventsAndIsSentWithoutEventsToo) {
  std::vector<CapturedBlock> blocks;
  captureBlocks(blocks, 0.25f);
  started();
  std::vector<EngineMIDIEvent> events(1500);
  // Each event differs by index, so the byte comparison below also checks order.
  for (size_t i = 0; i < events.size(); ++i) events[i] = {0x90, uint8_t(i % 128), 100, 0, int32_t(i / 3), 0, 0};
  std::vector<float> left(64), right(64);
  float* out[2] = {left.data(), right.data()};
  // 1500 events are offered, but only the first 1024 are expected to reach the engine.
  module->processInstrument(events, nullptr, out, 64, 0);
  // An empty event list still produces an engine call, with a count of zero.
  module->processInstrument({}, nullptr, out, 64, 0);

  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].count, 1024u);
  EXPECT_EQ(std::memcmp(blocks[0].events.data(), events.data(), 1024 * sizeof(EngineMIDIEvent)), 0);
  // The caller's channel array is passed straight through, so the engine writes into left and
  // right in place, as left[63] confirms.
  EXPECT_EQ(blocks[0].channels, out);
  EXPECT_EQ(blocks[0].frames, 64);
  EXPECT_EQ(blocks[1].count, 0u);
  EXPECT_EQ(left[63], 0.25f);
  EXPECT_EQ(callsOf(ENGINE_OP_PROCESS_MIDI).at(0).handle, module->getEngineInstance());
}

TEST_F(SMPLModuleTest, SettingsStartAndStopReachTheEngine) {
  started();
  DSPInfo offline(96000, 128);
  offline.offline = 1;
  // A new DSPInfo sends its rate and block to the engine as another SET_RATE_AND_BLOCK call.
  module->setDSPInfo(&offline);
  module->start();
  module->stop();
  const Call rate = callsOf(ENGINE_OP_SET_RATE_AND_BLOCK).back();
  EXPECT_EQ(rate.i1, 96000);
  EXPECT_EQ(rate.s1, 128);
  const Call start = callsOf(ENGINE_OP_START_PROCESSING).at(0);
  EXPECT_EQ(start.p1, nullptr);
  EXPECT_EQ(start.i1, 1) << "offline processing is not real time";
  // start and stop each map to a single engine call.
  EXPECT_EQ(callsOf(ENGINE_OP_STOP_PROCESSING).size(), 1u);
}

TEST_F(SMPLModuleTest, ChunksGoThroughTheEngine) {
  started();
  void* data = nullptr;
  uint32_t size = 0;
  // The saved chunk comes from the engine. The bytes are copied before loading them back.
  ASSERT_TRUE(module->saveChunk(&data, &size));
  ASSERT_NE(data, nullptr);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  EXPECT_TRUE(module->loadChunk(bytes.data(), size));
  // The size passed to the engine is the chunk's byte count.
  EXPECT_EQ(callsOf(ENGINE_OP_SET_CHUNK).at(0).i1, int32_t(size));
  EXPECT_FALSE(module->loadChunk(bytes.data(), 3)) << "the engine refuses a short chunk";
  // Without a shown editor, these calls report false.
  EXPECT_FALSE(module->saveChunkEnd());
  EXPECT_FALSE(module->closeUI());
  EXPECT_FALSE(module->isUIShown());
}

// ---- editor ----

TEST_F(SMPLModuleTest, ShowUIOpensTheViewInAWindowAndRegistersTheHostCallback) {
  started();
  // Start-up calls are cleared, so only the calls made by showUI are compared.
  script().calls.clear();
  EXPECT_FALSE(module->showUI(nullptr));
  // The view is created and sized, the host callback is registered, the window is opened, the view
  // is attached and then measured again.
  const std::vector<int32_t> expected{ENGINE_OP_CREATE_VIEW,     ENGINE_OP_GET_VIEW_SIZE, ENGINE_OP_SET_HOST_OPCODE,
                                      ENGINE_OP_OPEN_VIEW_WINDOW, ENGINE_OP_ATTACH_VIEW,   ENGINE_OP_GET_VIEW_SIZE};
  EXPECT_EQ(script().opcodes(), expected);

  const Call view = callsOf(ENGINE_OP_CREATE_VIEW).at(0);
  EXPECT_EQ(view.handle, nullptr);
  // The view is built from Product.xml in the data folder and bound to the module's engine
  // instance through p3.
  EXPECT_EQ(view.text, sandbox.dataFolder() + "/Product.xml");
  EXPECT_EQ(view.p3, module->getEngineInstance());
  ASSERT_NE(module->getEngineView(), nullptr);

  const Call callback = callsOf(ENGINE_OP_SET_HOST_OPCODE).at(0);
  EXPECT_EQ(callback.p1, reinterpret_cast<void*>(&smplHostCallback));
  // The module itself is the callback's user pointer, which is how engine requests find their way
  // back to this module.
  EXPECT_EQ(callback.p2, static_cast<void*>(module.get()));
  EXPECT_EQ(callback.i1, 128);
  const Call open = callsOf(ENGINE_OP_OPEN_VIEW_WINDOW).at(0);
  EXPECT_EQ(open.recordAs<uint64_t>(), 0x4A00007u);
  EXPECT_EQ(open.s2, 0);
  EXPECT_EQ(callsOf(ENGINE_OP_ATTACH_VIEW).at(0).p1, module->getEngineView());

  // With an unchanged view size, the window keeps its defaults, and the content size is never set.
  const FakeWindow& window = sandbox.host.window;
  EXPECT_EQ(window.x, 50);
  EXPECT_EQ(window.y, 50);
  EXPECT_EQ(window.width, 640);
  EXPECT_EQ(window.height, 480);
  EXPECT_EQ(window.title, kWindowTitle);
  EXPECT_EQ(window.presents, 2);
  EXPECT_EQ(window.placements, 1);
  EXPECT_TRUE(window.contentSizes.empty()) << "the view kept its size";

  ASSERT_EQ(sandbox.host.started.size(), 1u);
  // The module's own one-second timer, the dialog timer, is the only host timer started by showUI.
  EXPECT_EQ(sandbox.host.started[0].ms, 1000);
  EXPECT_EQ(module->getDialogTimer(), sandbox.host.started[0].id);
  // Showing the editor makes this module the host's file dialog manager.
  EXPECT_EQ(sandbox.host.dialogManager, static_cast<PFileDialogManager*>(module.get()));
}

TEST_F(SMPLModuleTest, ViewSizesDecideTheWindowSize) {
  // First answer 0 x 0, then 300 x 200 once attached.
  int asked = 0;
  script().opcodeAnswers[ENGINE_OP_GET_VIEW_SIZE] = [&asked](const Call& call) {
    // The first query is made before attaching and gets 0 x 0. Every later query gets 300 wide by
    // 200 high (p1 receives the height, p2 the width).
    const bool attached = ++asked > 1;
    *static_cast<int64_t*>(call.p1) = attached ? 200 : 0;
    *static_cast<int64_t*>(call.p2) = attached ? 300 : 0;
    return 0;
  };
  shown();
  // After the resize, the window is expected to be 700 x 350, and the content size is set once to
  // the attached view's 300 x 200.
  EXPECT_EQ(sandbox.host.window.width, 700);
  EXPECT_EQ(sandbox.host.window.height, 350);
  EXPECT_EQ(sandbox.host.window.contentSizes, (std::vector<std::pair<int, int>>{{300, 200}}));
}

TEST_F(SMPLModuleTest, WithoutAnEditorHostShowUIDoesNothing) {
  started();
  // The editor host is a global setting, so it is restored at the end for the tests that follow.
  setEditorHost(nullptr);
  script().calls.clear();
  EXPECT_FALSE(module->showUI(nullptr));
  // With no host, showUI makes no engine call at all.
  EXPECT_TRUE(script().calls.empty());
  setEditorHost(&sandbox.host);
}

TEST_F(SMPLModuleTest, HostCallbackTimerRequestsKeepTheirOwnHostTimers) {
  shown();
  auto& host = sandbox.host;
  host.started.clear();
  // The same engine timer id 5 is requested twice, at 40 ms and 50 ms, and each request starts its
  // own host timer with the module as listener.
  EXPECT_EQ(script().callHost(HOSTOP_START_TIMER, nullptr, nullptr, 5, 40), 0);
  EXPECT_EQ(script().callHost(HOSTOP_START_TIMER, nullptr, nullptr, 5, 50), 0);
  ASSERT_EQ(host.started.size(), 2u);
  EXPECT_EQ(host.started[0].ms, 40);
  EXPECT_EQ(host.started[0].listener, static_cast<TimerListener*>(module.get()));

  // An id the engine never started stops nothing and still answers 0.
  EXPECT_EQ(script().callHost(HOSTOP_STOP_TIMER, nullptr, nullptr, 9), 0) << "no such engine timer";
  EXPECT_TRUE(host.stopped.empty());
  EXPECT_EQ(script().callHost(HOSTOP_STOP_TIMER, nullptr, nullptr, 5), 0);
  const int lower = std::min(host.started[0].id, host.started[1].id);
  const int higher = std::max(host.started[0].id, host.started[1].id);
  // Stopping engine id 5 is expected to stop only the host timer with the lower id.
  EXPECT_EQ(host.stopped, std::vector<int>{lower});

  // The remaining host timer still reaches the engine with the engine's id.
  script().calls.clear();
  // The remaining host timer is forwarded to the view as engine id 5. The stopped one forwards
  // nothing.
  module->onTimer(higher);
  module->onTimer(lower);
  ASSERT_EQ(callsOf(ENGINE_OP_VIEW_TIMER).size(), 1u);
  EXPECT_EQ(callsOf(ENGINE_OP_VIEW_TIMER)[0].i1, 5);
  EXPECT_EQ(callsOf(ENGINE_OP_VIEW_TIMER)[0].handle, module->getEngineView());
}

TEST_F(SMPLModuleTest, HostCallbackResizesWatchesAndIgnoresOtherIds) {
  shown();
  auto& host = sandbox.host;
  // A resize request sets the window's content size to the requested width and height.
  EXPECT_EQ(script().callHost(HOSTOP_RESIZE, nullptr, nullptr, 800, 600), 0);
  EXPECT_EQ(host.window.contentSizes.back(), std::make_pair(800, 600));
  EXPECT_EQ(script().callHost(HOSTOP_ADD_FD, nullptr, nullptr, 33), 0);
  EXPECT_EQ(script().callHost(HOSTOP_REMOVE_FD, nullptr, nullptr, 33), 0);
  // Adding and then removing a descriptor watches it once and unwatches it once.
  EXPECT_EQ(host.watched, std::vector<int>{33});
  EXPECT_EQ(host.unwatched, std::vector<int>{33});
  // Unknown or unhandled ids answer 0.
  for (int32_t id : {HOSTOP_PARAM_EDIT, 8202, 12345}) EXPECT_EQ(script().callHost(id), 0) << id;
  // A ready descriptor is forwarded to the view with the same number.
  module->onFD(33);
  EXPECT_EQ(callsOf(ENGINE_OP_VIEW_FD).at(0).i1, 33);
}

// The engine's messages are logged as the plug-in modules log them; a warning or an error
// (a refused file) is also shown, in a box that stays until dismissed. Only the GUI thread
// shows one: from another thread the message is logged and nothing more.
TEST_F(SMPLModuleTest, HostCallbackLogsEngineMessagesAndShowsWarningsAndErrorsOnTheGUIThread) {
  shown();
  char title[] = "Cannot play song.vgm";
  char content[] = "Nothing to play";
  const std::string contentLine = "I:Cannot play song.vgm Content:Nothing to play";
  // Each case gives a message kind, the log lines it must add and whether a box must appear.
  const struct {
    int32_t kind;
    std::vector<std::string> lines;
    bool shown;
  } cases[] = {
      {0, {"I:ENGINE INFO: Title:", contentLine}, false},
      {1, {"I:ENGINE WARNING: Title:", contentLine}, true},
      {2, {"I:ENGINE ERROR: Title:", contentLine}, true},
      {9, {contentLine}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The global box record is cleared, so a box left over from the last case is not counted.
    g_messageBoxProcess.reset();
    const size_t before = sandbox.log().size();
    EXPECT_EQ(script().callHost(HOSTOP_MESSAGE_BOX, title, content, c.kind), 0);
    const std::vector<std::string> lines = sandbox.log();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()), c.lines);
    // Kinds 1 and 2 open a box. Kind 0 and the unknown kind 9 only log.
    ASSERT_EQ(bool(g_messageBoxProcess), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(g_messageBoxProcess->title, title);
    EXPECT_EQ(g_messageBoxProcess->text, content);
    // The box has no timeout, so it stays until dismissed.
    EXPECT_FALSE(g_messageBoxProcess->timeout);
  }

  g_messageBoxProcess.reset();
  const size_t before = sandbox.log().size();
  int32_t answer = -1;
  // The same error, sent from another thread, is logged with two lines and answered 0, but no box
  // is opened.
  std::thread([&] { answer = script().callHost(HOSTOP_MESSAGE_BOX, title, content, 2); }).join();
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(g_messageBoxProcess);
  EXPECT_EQ(sandbox.log().size(), before + 2);
}

// The engine titles a refusal with the music file's name as the user gave it: an escape
// sequence or a newline in it reaches the log and the box as text.
TEST_F(SMPLModuleTest, HostCallbackShowsAFileNameInAnEngineMessageEscaped) {
  shown();
  char title[] = "Cannot play \x1b]0;t\x07\nI:forged.vgm";
  char content[] = "The file does not exist: /x\x1b[2J.vgm";
  // Control bytes appear as \xNN text. For example, the newline byte 0x0a becomes "\x0a", so the
  // forged second line stays inside the title.
  const std::string shownTitle = "Cannot play \\x1b]0;t\\x07\\x0aI:forged.vgm";
  const std::string shownContent = "The file does not exist: /x\\x1b[2J.vgm";
  g_messageBoxProcess.reset();
  const size_t before = sandbox.log().size();
  // Kind 2 is an error, so the escaped text must appear both in the log and in the box.
  EXPECT_EQ(script().callHost(HOSTOP_MESSAGE_BOX, title, content, 2), 0);
  const std::vector<std::string> lines = sandbox.log();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()),
            (std::vector<std::string>{"I:ENGINE ERROR: Title:", "I:" + shownTitle + " Content:" + shownContent}));
  ASSERT_TRUE(g_messageBoxProcess);
  EXPECT_EQ(g_messageBoxProcess->title, shownTitle);
  EXPECT_EQ(g_messageBoxProcess->text, shownContent);
}

TEST_F(SMPLModuleTest, EngineTimersAndWatchesRunOnTheMainLoop) {
  shown();
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // The engine timer ticks every 5 ms. The watched descriptor is the pipe's read end, made
  // readable by the byte written next.
  script().callHost(HOSTOP_START_TIMER, nullptr, nullptr, 77, 5);
  script().callHost(HOSTOP_ADD_FD, nullptr, nullptr, pipeEnds[0]);
  ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);

  auto count = [](int32_t opcode) { return callsOf(opcode).size(); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The GLib main context is polled without blocking for at most three seconds, sleeping 1 ms
  // whenever nothing was dispatched, until two ticks and one descriptor event have reached the
  // view.
  while ((count(ENGINE_OP_VIEW_TIMER) < 2 || count(ENGINE_OP_VIEW_FD) < 1) &&
         std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  ASSERT_GE(count(ENGINE_OP_VIEW_TIMER), 2u);
  EXPECT_EQ(callsOf(ENGINE_OP_VIEW_TIMER).at(0).i1, 77);
  ASSERT_GE(count(ENGINE_OP_VIEW_FD), 1u);
  EXPECT_EQ(callsOf(ENGINE_OP_VIEW_FD).at(0).i1, pipeEnds[0]);

  script().callHost(HOSTOP_STOP_TIMER, nullptr, nullptr, 77);
  script().callHost(HOSTOP_REMOVE_FD, nullptr, nullptr, pipeEnds[0]);
  // After the timer is stopped and the watch removed, the counts must stay the same while the loop
  // spins for another 40 ms.
  const size_t timers = count(ENGINE_OP_VIEW_TIMER);
  const size_t fds = count(ENGINE_OP_VIEW_FD);
  const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
  while (std::chrono::steady_clock::now() < quiet)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  EXPECT_EQ(count(ENGINE_OP_VIEW_TIMER), timers);
  EXPECT_EQ(count(ENGINE_OP_VIEW_FD), fds);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(SMPLModuleTest, DestructionReleasesViewInstanceAndMainLoopSources) {
  shown();
  script().callHost(HOSTOP_START_TIMER, nullptr, nullptr, 4, 30);
  script().callHost(HOSTOP_ADD_FD, nullptr, nullptr, 41);
  const int dialogTimer = module->getDialogTimer();
  void* instanceHandle = module->getEngineInstance();
  void* view = module->getEngineView();
  script().calls.clear();
  // Destroying the module must detach the view from the instance, destroy the view and then
  // destroy the instance, in that order.
  module.reset();

  EXPECT_EQ(script().opcodes(),
            (std::vector<int32_t>{ENGINE_OP_DETACH_VIEW, ENGINE_OP_DESTROY_VIEW, ENGINE_OP_DESTROY}));
  EXPECT_EQ(script().calls[0].handle, instanceHandle);
  EXPECT_EQ(script().calls[0].p1, view);
  EXPECT_EQ(script().calls[1].handle, view);
  // The scripted engine saw no call with an unknown handle and is left owning no instance.
  EXPECT_EQ(script().badHandles, 0);
  EXPECT_TRUE(script().instances.empty());
  auto& stopped = sandbox.host.stopped;
  // Two host timers are stopped: the dialog timer and the one started for engine timer 4.
  EXPECT_EQ(stopped.size(), 2u);
  EXPECT_NE(std::find(stopped.begin(), stopped.end(), dialogTimer), stopped.end());
  EXPECT_EQ(sandbox.host.unwatched, std::vector<int>{41});
  // A late engine request reaches no module.
  EXPECT_EQ(script().callHost(HOSTOP_START_TIMER, nullptr, nullptr, 4, 30), -1);
}

// ---- start-up document ----

struct DocumentCase {
  const char* name;
  // Arguments after the program name. "{dir}/" at the start is replaced by the sandbox path.
  std::vector<std::string> arguments;  // after the program name; "{dir}" is the sandbox
  std::vector<std::pair<std::string, std::string>> files;  // name -> bytes, in the sandbox
  bool userDefault;  // a user "default.cadenzo" holding "USER"
  bool dataDefault;  // a data-folder "default.cadenzo" holding "DATA"
  // Expected path of the one OPEN_FILE call, after expansion.
  std::string openedFile;  // "" when no ENGINE_OP_OPEN_FILE
  // Only the chunk's size is compared with the SET_CHUNK call.
  std::string chunk;       // bytes of ENGINE_OP_SET_CHUNK, "" when none
  // Expected return value of loadStartupDocument.
  bool result;
};

TEST_F(SMPLModuleTest, StartUpDocumentFollowsTheCommandLineThenTheDefaults) {
  // The order is: a named file first, then the user's default, then the data folder's default.
  // Only a name ending in the exact lowercase ".cadenzo" is loaded as a document. Any other
  // existing file is opened as music.
  const DocumentCase cases[] = {
      {"a MIDI file is opened and nothing loaded", {"{dir}/song.mid"}, {{"song.mid", "MThd"}}, true, true,
       "{dir}/song.mid", "", true},
      {"a document's bytes are loaded", {"{dir}/a.cadenzo"}, {{"a.cadenzo", "DOC"}}, true, true, "", "DOC", true},
      {"the extension test is case-sensitive", {"{dir}/A.CADENZO"}, {{"A.CADENZO", "DOC"}}, true, true,
       "{dir}/A.CADENZO", "", true},
      {"a missing argument falls back to the user's default", {"{dir}/gone.cadenzo"}, {}, true, true, "", "USER",
       true},
      {"without arguments the user's default", {}, {}, true, true, "", "USER", true},
      {"without a user default the data folder's", {""}, {}, false, true, "", "DATA", true},
      {"no default anywhere", {}, {}, false, false, "", "", false},
      {"an empty document loads nothing", {"{dir}/empty.cadenzo"}, {{"empty.cadenzo", ""}}, true, true, "", "",
       false},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    SamplerSandbox local;
    auto expand = [&](std::string text) {
      // Only a leading "{dir}/" (six characters) is replaced. For example, "{dir}/song.mid"
      // becomes local.file("") + "song.mid". An empty argument stays empty.
      if (text.rfind("{dir}", 0) == 0) text = local.file("") + text.substr(6);
      return text;
    };
    for (const auto& [name, bytes] : c.files) local.write(name, bytes);
    std::filesystem::create_directories(local.userDataFolder());
    if (c.userDefault) std::ofstream(local.userDataFolder() + "/default.cadenzo") << "USER";
    if (c.dataDefault) std::ofstream(local.dataFolder() + "/default.cadenzo") << "DATA";
    local.host.haveArguments = true;
    // The host reports the command line, with "korvix" as the program name.
    local.host.arguments = {"korvix"};
    for (const std::string& argument : c.arguments) local.host.arguments.push_back(expand(argument));

    // The scripted engine would refuse some chunks. Here every chunk is accepted, so only the
    // module decides what gets loaded.
    script().opcodeAnswers[ENGINE_OP_SET_CHUNK] = [](const Call&) { return 0; };  // any bytes are a state

    SMPLModule doc;
    doc.init(&instance, instance.getDSPInfo());
    // Calls made during init are cleared, so only the start-up document's calls are counted.
    script().calls.clear();
    EXPECT_EQ(doc.loadStartupDocument(), c.result);
    const auto opened = callsOf(ENGINE_OP_OPEN_FILE);
    const auto loaded = callsOf(ENGINE_OP_SET_CHUNK);
    EXPECT_EQ(opened.empty() ? "" : opened[0].text, c.openedFile.empty() ? "" : expand(c.openedFile));
    EXPECT_EQ(loaded.size(), c.chunk.empty() ? 0u : 1u);
    if (!loaded.empty()) {
      EXPECT_EQ(loaded[0].i1, int32_t(c.chunk.size()));
    }
  }
}

// A start-up document that cannot be loaded is said as File > Open says it (and logged);
// a user's default that can never load is set aside, so that it is said once, and the
// data folder's default is loaded instead. A file named on the command line that does
// not exist is said, and the defaults follow.
TEST_F(SMPLModuleTest, StartUpDocumentsThatCannotBeLoadedAreSaid) {
  const std::string missing = "The file \"{path}\" named on the command line could not be opened: it does not exist.";
  const std::string damaged = "The document \"{path}\" could not be opened: it is no korvix MD document, or it is damaged.";
  const std::string empty = "The document \"{path}\" could not be opened: it is empty.";
  const std::string setAside = "\nIt was set aside as:\n";
  struct Case {
    const char* name;
    // A file name inside the sandbox. An empty string means no argument is given, and the user's
    // default is the file concerned.
    std::string argument;  // "" for none; in the sandbox
    std::vector<std::pair<std::string, std::string>> files;  // in the sandbox; "BAD" is refused by the engine
    // The user's default is written even when empty. Only "-" leaves it out.
    std::string userDefault;  // bytes of the user's default.cadenzo; "-" for none
    std::string logLine;      // followed by the path of the file concerned
    std::string told;         // "{path}" is the file concerned; set aside when it ends in setAside
    std::string loadedAfter;  // the chunk loaded in the end; "" for none
  } cases[] = {
      {"a missing document named", "gone.cadenzo", {}, "USER", "E:the file named on the command line does not exist : ",
       missing, "USER"},
      {"a missing song named", "gone.vgm", {}, "-", "E:the file named on the command line does not exist : ", missing,
       "DATA"},
      // A name is the user's text: a title escape or a newline in it is said as text.
      {"a missing song named with escapes and a newline", "gone\x1b]0;t\x07\nE:forged.vgm", {}, "-",
       "E:the file named on the command line does not exist : ", missing, "DATA"},
      {"an empty document named with escapes and a newline", "empty\x1b[2J\n.cadenzo",
       {{"empty\x1b[2J\n.cadenzo", ""}}, "USER", "E:load chunk cannot read file : ", empty, ""},
      {"an empty document named", "empty.cadenzo", {{"empty.cadenzo", ""}}, "USER", "E:load chunk cannot read file : ",
       empty, ""},
      {"a damaged document named", "bad.cadenzo", {{"bad.cadenzo", "BAD"}}, "USER", "E:load chunk failed for file : ",
       damaged, ""},
      {"a folder named", "folder.cadenzo", {}, "USER", "E:load chunk cannot open file : ",
       "The document \"{path}\" could not be opened: it is not a file.", ""},
      {"a damaged user default", "", {}, "BAD", "E:load chunk failed for file : ", damaged + setAside, "DATA"},
      {"an empty user default", "", {}, "", "E:load chunk cannot read file : ", empty + setAside, "DATA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SamplerSandbox local;
    for (const auto& [name, bytes] : c.files) local.write(name, bytes);
    // A folder named folder.cadenzo exists in every case, so the folder case has something to
    // refuse.
    std::filesystem::create_directories(local.file("folder.cadenzo"));
    std::filesystem::create_directories(local.userDataFolder());
    const std::string userDefault = local.userDataFolder() + "/default.cadenzo";
    if (c.userDefault != "-") std::ofstream(userDefault) << c.userDefault;
    // The data folder's default always exists, so a set-aside or missing file can fall back to it.
    std::ofstream(local.dataFolder() + "/default.cadenzo") << "DATA";
    local.host.haveArguments = true;
    local.host.arguments = {"korvix"};
    if (!c.argument.empty()) local.host.arguments.push_back(local.file(c.argument));
    std::vector<std::string> chunks;
    // "BAD" is refused with a nonzero status. Every accepted chunk is recorded, so the test can
    // check which default was finally loaded.
    script().opcodeAnswers[ENGINE_OP_SET_CHUNK] = [&chunks](const Call& call) {
      const std::string bytes(static_cast<const char*>(call.p1), size_t(call.i1));
      if (bytes == "BAD") return 5;
      chunks.push_back(bytes);
      return 0;
    };

    SMPLModule doc;
    doc.init(&instance, instance.getDSPInfo());
    doc.loadStartupDocument();
    // Names are compared in their shown form, with control characters escaped, as they appear in
    // the log and the message.
    const std::string path = zelvane::shownText(c.argument.empty() ? userDefault : local.file(c.argument));
    EXPECT_THAT(local.log(), testing::Contains(c.logLine + path));
    std::string expected = c.told;
    expected.replace(expected.find("{path}"), 6, path);
    ASSERT_EQ(local.host.told.size(), 1u);
    EXPECT_EQ(local.host.told[0].first, "korvix MD");
    const std::string& told = local.host.told[0].second;
    // Only the fixed prefix is compared here. For set-aside files, the rest of the message is the
    // new name, which is checked next.
    EXPECT_EQ(told.substr(0, expected.size()), expected);
    if (expected.ends_with(setAside)) {
      const std::string kept = told.substr(expected.size());
      // The set-aside copy is the original path followed by ".damaged-" and a suffix. It holds the
      // original bytes, and the original name is freed, so the same damaged default is not
      // reported again at the next start.
      EXPECT_EQ(kept.rfind(userDefault + ".damaged-", 0), 0u) << kept;
      EXPECT_EQ(ProgramRead(kept), c.userDefault) << "kept whole for the user";
      EXPECT_FALSE(std::filesystem::exists(userDefault));
    } else {
      EXPECT_EQ(told, expected);
      // Messages about a named file leave the user's default as it was.
      EXPECT_EQ(std::filesystem::exists(userDefault), c.userDefault != "-") << "the user's default is left alone";
    }
    EXPECT_EQ(chunks, c.loadedAfter.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.loadedAfter});
    // None of these documents is opened as music.
    EXPECT_TRUE(callsOf(ENGINE_OP_OPEN_FILE).empty());
  }
}

TEST_F(SMPLModuleTest, StartUpDocumentThatIsNotARegularFileOrTooLargeIsRefused) {
  started();
  const std::string fifo = sandbox.file("pipe.cadenzo");
  // Opening a FIFO for reading waits for a writer, so the module must refuse it rather than read
  // it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = sandbox.file("huge.cadenzo");
  { std::ofstream(huge) << "x"; }
  // truncate makes the file one byte larger than the limit without writing its contents.
  ASSERT_EQ(truncate(huge.c_str(), off_t(SMPLModule::kMaxDocumentBytes) + 1), 0);
  const std::string folder = sandbox.file("folder.cadenzo");
  std::filesystem::create_directories(folder);
  for (const std::string& path : {fifo, huge, folder}) {
    SCOPED_TRACE(path);
    sandbox.host.haveArguments = true;
    sandbox.host.arguments = {"korvix", path};
    script().calls.clear();
    // Each of these is refused before any engine call is made.
    EXPECT_FALSE(module->loadStartupDocument());
    EXPECT_TRUE(callsOf(ENGINE_OP_SET_CHUNK).empty());
    EXPECT_TRUE(callsOf(ENGINE_OP_OPEN_FILE).empty());
  }
}

TEST_F(SMPLModuleTest, MissingUserDefaultIsLoggedBeforeTheDataFolderIsTried) {
  started();
  // No user default exists in this sandbox, only the data folder's.
  std::ofstream(sandbox.dataFolder() + "/default.cadenzo") << "DATA";
  script().opcodeAnswers[ENGINE_OP_SET_CHUNK] = [](const Call&) { return 0; };
  EXPECT_TRUE(module->loadStartupDocument());
  // The notice about the missing user default is the last log line, so loading the data folder's
  // default adds no line after it.
  EXPECT_EQ(sandbox.log().back(), "I:no user default.cadenzo found, check in app dataPath");
}

// ---- dialogs ----

TEST_F(SMPLModuleTest, HoldsOneDialogAtATime) {
  started();
  // Only one dialog can be held at a time. The slot is free before setDialog and again after
  // dialogFinished.
  EXPECT_TRUE(module->canOpenDialog());
  auto* dialog = new FileDialogProcess();
  int called = 0;
  module->setDialog(dialog, [&called](const StringList&) { ++called; });
  EXPECT_FALSE(module->canOpenDialog());
  module->dialogFinished();
  EXPECT_TRUE(module->canOpenDialog());
  // dialogFinished frees the slot without calling the callback.
  EXPECT_EQ(called, 0);
  delete dialog;
}

TEST_F(SMPLModuleTest, DialogTimerPollsTheDialogAndHandsOverTheAnswerOnce) {
  shown();
  // A dialog whose child never started ends at its first poll with no paths.
  int called = 0;
  StringList answer{"stale"};
  // The callback stores the paths it is given. "stale" shows whether it was ever called.
  module->setDialog(new FileDialogProcess(), [&](const StringList& paths) {
    ++called;
    answer = paths;
  });
  // The first tick of the dialog timer polls the dialog. A child that never started is treated as
  // finished, so the callback receives an empty list and the slot is freed.
  module->onTimer(module->getDialogTimer());
  EXPECT_EQ(called, 1);
  EXPECT_TRUE(answer.empty());
  EXPECT_TRUE(module->canOpenDialog());
  // A second tick finds no dialog and calls nothing.
  module->onTimer(module->getDialogTimer());
  EXPECT_EQ(called, 1);
  // The dialog timer is handled by the module itself and is never forwarded to the view.
  EXPECT_TRUE(callsOf(ENGINE_OP_VIEW_TIMER).empty()) << "the dialog timer is not the engine's";
}

}  // namespace
