// The CLAP plug-in played end to end in the project's test host, with the stand-in engine
// (its test build, for its call log) and the console instrument behind it: chords, one
// activation at the host's rate, parameters flushed while not processing, defaults,
// texts of every parameter, switches offered as stepped, and reset.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClapEntry.h"
#include "ClapPlugin.h"
#include "ClapTestHost.h"
#include "EnginePlayChecks.h"
#include "GatewaySandbox.h"
#include "ScopedEnv.h"
#include "TestOpcodes.h"
#include "ToneEnergy.h"

// After the test headers: Xlib defines macros such as None.
#include <X11/Xlib.h>

namespace {

using namespace clap_test;
using namespace zelvane;
using gateway_test::kChordKeys;
using testing_support::peakOf;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = PluginUnderTest::kMaxFrames;

// The engine's call log, as the engine already loaded by the plug-in keeps it.
std::string engineCallLog(bool clear = false) {
  void* library = dlopen(KORVIX_CADENZO_TESTING_ENGINE, RTLD_NOW | RTLD_NOLOAD);
  if (!library) return {};
  auto entry = reinterpret_cast<CadenzoOpcodeFn>(dlsym(library, kCadenzoEntryName));
  const char* text = nullptr;
  uint32_t size = 0;
  std::string log;
  if (entry && entry(nullptr, cadenzo::CADENZO_TEST_CALL_LOG, &text, &size, nullptr, clear ? 1 : 0, 0.0f, 0, 0) == 0)
    log.assign(text, size);
  dlclose(library);
  return log;
}

size_t countOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

class ClapEnginePlay : public testing::Test {
 protected:
  const clap_plugin_params_t* params() const { return plug.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS); }
  std::vector<clap_param_info_t> parameterList() const {
    std::vector<clap_param_info_t> list(params()->count(plug.plugin()));
    for (uint32_t i = 0; i < list.size(); ++i) EXPECT_TRUE(params()->get_info(plug.plugin(), i, &list[i]));
    return list;
  }
  // Renders `seconds`; the events go with the first block. The left channel.
  std::vector<float> play(double seconds, InputEvents& events) {
    std::vector<float> left;
    for (uint32_t done = 0; done < static_cast<uint32_t>(seconds * kRate); done += kBlock) {
      EXPECT_EQ(plug.process(events, kBlock), CLAP_PROCESS_CONTINUE);
      events.clear();
      left.insert(left.end(), plug.left.begin(), plug.left.begin() + kBlock);
    }
    return left;
  }

  gateway_test::GatewaySandbox sandbox{KORVIX_CADENZO_TESTING_ENGINE};
  testing_support::ScopedEnv instrument{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY};
  TestHost host;
  PluginUnderTest plug{clap_entry, host};
};

// C, E and G together. Some hosts give every note id 0: every note must still sound, and
// every note must end with its own note off.
TEST_F(ClapEnginePlay, EveryNoteOfAChordSoundsAndEndsWhateverItsId) {
  ASSERT_TRUE(plug.start(kRate));
  for (const gateway_test::ChordIds& c : gateway_test::kChordIdCases) {
    SCOPED_TRACE(c.name);
    InputEvents events;
    for (int i = 0; i < 3; ++i) events.add(note(CLAP_EVENT_NOTE_ON, c.ids[i], kChordKeys[i], 0, 0, 0, 0.8));
    const std::vector<float> chord = play(0.5, events);
    ASSERT_NO_FATAL_FAILURE(gateway_test::expectEveryChordNoteSounds(chord, kRate));

    for (int i = 0; i < 3; ++i) events.add(note(CLAP_EVENT_NOTE_OFF, c.ids[i], kChordKeys[i], 0, 0, 0, 0.0));
    const std::vector<float> after = play(1.0, events);
    EXPECT_LT(peakOf(after, after.size() - static_cast<size_t>(kRate / 4)), 1e-3);
  }
}

// A held C4 ends with every note off that matches it, the forms with -1 ("any") in
// place of its key, channel, port or note id among them.
TEST_F(ClapEnginePlay, EveryNoteOffThatMatchesAHeldNoteEndsIt) {
  ASSERT_TRUE(plug.start(kRate));
  const struct {
    const char* name;
    int32_t noteId;
    int16_t key, channel, port;
  } offs[] = {
      {"its key", -1, 60, 0, 0},       {"any key on its channel", -1, -1, 0, 0},
      {"anything", -1, -1, -1, -1},    {"its note id, any key", 1, -1, 0, 0},
      {"its note id only", 1, -1, -1, -1},
  };
  for (const auto& off : offs) {
    SCOPED_TRACE(off.name);
    InputEvents events;
    events.add(note(CLAP_EVENT_NOTE_ON, 1, 60, 0, 0, 0, 0.8));
    const std::vector<float> held = play(0.5, events);
    ASSERT_GT(testing_support::rmsOf(held, held.size() / 2), 0.05);
    events.add(note(CLAP_EVENT_NOTE_OFF, off.noteId, off.key, 0, off.channel, off.port, 0.0));
    const std::vector<float> after = play(2.0, events);
    EXPECT_LT(peakOf(after, after.size() - static_cast<size_t>(kRate / 4)), 1e-3);
  }
}

// The engine starts with the plug-in, but the instrument behind it is made once, for the
// rate and block the host activates with.
TEST_F(ClapEnginePlay, TheInstrumentIsActivatedOnceAtTheHostsRate) {
  engineCallLog(true);
  ASSERT_TRUE(plug.init());
  EXPECT_EQ(countOf(engineCallLog(), "instrument activated"), 0u);
  ASSERT_TRUE(plug.activate(96000.0, 256));
  ASSERT_TRUE(plug.startProcessing());
  InputEvents none;
  play(0.1, none);
  plug.deactivate();
  ASSERT_TRUE(plug.activate(44100.0, 512));  // the host changes its rate: a retune only
  const std::string log = engineCallLog();
  EXPECT_EQ(countOf(log, "instrument activated"), 1u) << log;
  EXPECT_EQ(countOf(log, "instrument activated 96000 256\n"), 1u) << log;
}

// Rates the instrument does not play at are refused, and the plug-in goes on working.
TEST_F(ClapEnginePlay, OddRatesAreRefusedCleanly) {
  ASSERT_TRUE(plug.init());
  for (const double rate : {1.0, 50.0, 100.0, 200.0, 1234.5678, 1e6})
    for (const uint32_t frames : {512u, 8192u}) EXPECT_FALSE(plug.activate(rate, frames)) << rate;
  ASSERT_TRUE(plug.activate(8000.0, 8192));
  ASSERT_TRUE(plug.startProcessing());
  InputEvents events;
  events.add(note(CLAP_EVENT_NOTE_ON, 1, 69, 0, 0, 0, 0.8));
  EXPECT_EQ(plug.process(events, 512), CLAP_PROCESS_CONTINUE);
}

// Values a host flushes while the plug-in is not processing are the plug-in's at once:
// read back at once, and in a state saved then.
TEST_F(ClapEnginePlay, ValuesFlushedWhileNotProcessingAreKeptAtOnce) {
  ASSERT_TRUE(plug.init());
  const std::vector<clap_param_info_t> list = parameterList();
  ASSERT_GT(list.size(), 50u);
  InputEvents flushed;
  std::vector<double> sent;
  for (const clap_param_info_t& info : list) {
    const double value = info.default_value != info.max_value ? info.max_value : info.min_value;
    sent.push_back(value);
    flushed.add(paramValue(info.id, value));
  }
  plug.flush(flushed);
  for (size_t i = 0; i < list.size(); ++i) {
    double value = -1e9;
    ASSERT_TRUE(params()->get_value(plug.plugin(), list[i].id, &value));
    EXPECT_NEAR(value, sent[i], 1e-4) << list[i].name;
  }

  OutStream saved(4096);
  const auto* state = plug.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  ASSERT_TRUE(state->save(plug.plugin(), saved.stream()));
  PluginUnderTest restored{clap_entry, host};
  ASSERT_TRUE(restored.init());
  InStream in(saved.bytes, 4096);
  ASSERT_TRUE(restored.extension<clap_plugin_state_t>(CLAP_EXT_STATE)->load(restored.plugin(), in.stream()));
  const auto* restoredParams = restored.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    double value = -1e9;
    ASSERT_TRUE(restoredParams->get_value(restored.plugin(), list[i].id, &value));
    if (std::abs(value - sent[i]) < 1e-4) ++kept;
  }
  EXPECT_EQ(kept, list.size());
}

// A fresh instance holds every parameter at the default it declares, so that a host's
// reset to defaults changes nothing.
TEST_F(ClapEnginePlay, EveryParameterStartsAtItsDefault) {
  ASSERT_TRUE(plug.init());
  const std::vector<clap_param_info_t> list = parameterList();
  ASSERT_GT(list.size(), 200u);
  for (const clap_param_info_t& info : list) {
    double value = -1e9;
    ASSERT_TRUE(params()->get_value(plug.plugin(), info.id, &value));
    EXPECT_NEAR(info.default_value, value, 1e-6) << info.name << " (" << info.id << ")";
  }
}

TEST_F(ClapEnginePlay, AResetToDefaultsKeepsTheSound) {
  ASSERT_TRUE(plug.start(kRate));
  const std::vector<clap_param_info_t> list = parameterList();
  auto playA4 = [&] {
    InputEvents events;
    events.add(note(CLAP_EVENT_NOTE_ON, 1, 69, 0, 0, 0, 0.8));
    const std::vector<float> held = play(0.5, events);
    events.add(note(CLAP_EVENT_NOTE_OFF, 1, 69, 0, 0, 0, 0.0));
    play(0.5, events);
    return held;
  };
  auto resetToDefaults = [&] {
    InputEvents events;
    for (const clap_param_info_t& info : list) events.add(paramValue(info.id, info.default_value));
    play(0.1, events);
  };
  gateway_test::expectResetToDefaultsKeepsTheSound(playA4, resetToDefaults, kRate);
}

// Whatever value_to_text shows for a parameter, text_to_value reads back to a value that
// shows the same text.
TEST_F(ClapEnginePlay, EveryParameterReadsBackItsOwnTexts) {
  ASSERT_TRUE(plug.init());
  const std::vector<clap_param_info_t> list = parameterList();
  ASSERT_GT(list.size(), 50u);
  for (const clap_param_info_t& info : list) {
    for (const double fraction : {0.0, 0.25, 0.5, 1.0}) {
      double value = info.min_value + fraction * (info.max_value - info.min_value);
      if (info.flags & CLAP_PARAM_IS_STEPPED) value = std::round(value);
      char text[256] = {};
      ASSERT_TRUE(params()->value_to_text(plug.plugin(), info.id, value, text, sizeof text)) << info.name;
      double read = 0.0;
      ASSERT_TRUE(params()->text_to_value(plug.plugin(), info.id, text, &read)) << info.name << ": " << text;
      char again[256] = {};
      ASSERT_TRUE(params()->value_to_text(plug.plugin(), info.id, read, again, sizeof again));
      EXPECT_STREQ(again, text) << info.name << " at " << value;
    }
  }
}

// Switches and lists take whole values only: a host never sends one 0.2.
TEST_F(ClapEnginePlay, SwitchesAndListsAreStepped) {
  ASSERT_TRUE(plug.init());
  size_t switches = 0;
  for (const clap_param_info_t& info : parameterList()) {
    const auto* engine = static_cast<const ParameterInfo*>(info.cookie);
    ASSERT_NE(engine, nullptr);
    const bool onOff = engine->type == ParameterInfo::Boolean || engine->displayMode == 2 ||
                       engine->displayMode == 3 || engine->displayMode == 10;
    const bool list = engine->type == ParameterInfo::List || engine->type == ParameterInfo::Stepped;
    if (onOff) ++switches;
    EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, onOff || list) << info.name;
  }
  EXPECT_GT(switches, 0u);
}

// Reset stops every voice at once: no held note goes on sounding.
TEST_F(ClapEnginePlay, ResetSilencesHeldNotes) {
  ASSERT_TRUE(plug.start(kRate));
  InputEvents events;
  for (const int16_t key : {60, 64, 67}) events.add(note(CLAP_EVENT_NOTE_ON, 0, key, 0, 0, 0, 0.8));
  const std::vector<float> held = play(0.3, events);
  ASSERT_GT(peakOf(held, held.size() / 2), 0.01);
  plug.plugin()->reset(plug.plugin());
  const std::vector<float> after = play(1.0, events);
  EXPECT_LT(peakOf(after, after.size() - static_cast<size_t>(kRate / 4)), 1e-3);
}

// The engine's view watches its window's descriptor and runs a frame timer through the
// host. A plug-in destroyed with its GUI open hands both back to the host, which would
// otherwise go on calling a plug-in that no longer exists.
TEST_F(ClapEnginePlay, APluginDestroyedWithItsGuiOpenLeavesNothingWithTheHost) {
  XvfbServer server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  testing_support::ScopedEnv display{"DISPLAY", server.display().c_str()};
  Display* connection = XOpenDisplay(server.display().c_str());
  ASSERT_NE(connection, nullptr);
  const Window parent = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 800, 600, 0, 0, 0);
  XMapWindow(connection, parent);
  XSync(connection, False);

  ASSERT_TRUE(plug.init());
  const auto* gui = plug.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
  ASSERT_TRUE(gui->create(plug.plugin(), CLAP_WINDOW_API_X11, false));
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent;
  ASSERT_TRUE(gui->set_parent(plug.plugin(), &window));
  const std::vector<std::string> timers = host.callsStartingWith("register_timer");
  const std::vector<std::string> descriptors = host.callsStartingWith("register_fd");
  ASSERT_FALSE(timers.empty());
  ASSERT_FALSE(descriptors.empty());

  plug.destroy();
  EXPECT_EQ(host.callsStartingWith("unregister_timer").size(), timers.size());
  EXPECT_EQ(host.callsStartingWith("unregister_fd").size(), descriptors.size());
  XDestroyWindow(connection, parent);
  XCloseDisplay(connection);
}

// Reset kills every voice and empties the chain: the blocks right after it are silent, not
// a release, and the next note plays as the first one did.
TEST_F(ClapEnginePlay, ResetKillsEveryVoiceAtOnce) {
  ASSERT_TRUE(plug.start(kRate));
  const auto settled = static_cast<size_t>(kRate / 10);
  InputEvents events;
  events.add(note(CLAP_EVENT_NOTE_ON, 1, 69, 0, 0, 0, 0.8));
  const std::vector<float> first = play(0.3, events);
  events.add(note(CLAP_EVENT_NOTE_OFF, 1, 69, 0, 0, 0, 0.0));
  play(0.5, events);

  for (const int16_t key : {60, 64, 67}) events.add(note(CLAP_EVENT_NOTE_ON, 0, key, 0, 0, 0, 0.8));
  const std::vector<float> chord = play(0.3, events);
  ASSERT_GT(testing_support::rmsOf(chord, chord.size() - 2048), 0.05);
  plug.plugin()->reset(plug.plugin());
  const std::vector<float> after = play(2048 / kRate, events);
  EXPECT_LT(peakOf(after), 1e-4);

  events.add(note(CLAP_EVENT_NOTE_ON, 2, 69, 0, 0, 0, 0.8));
  const std::vector<float> next = play(0.3, events);
  EXPECT_NEAR(testing_support::rmsOf(next, 0, 2048), testing_support::rmsOf(first, 0, 2048),
              0.05 * testing_support::rmsOf(first, 0, 2048));
  EXPECT_NEAR(testing_support::rmsOf(next, settled), testing_support::rmsOf(first, settled),
              0.05 * testing_support::rmsOf(first, settled));
}

// A music file the instrument cannot play in full, opened through the plug-in's engine:
// the user is told why.
TEST_F(ClapEnginePlay, TheUserIsToldWhyAFileIsNotPlayed) {
  ASSERT_TRUE(plug.start(kRate));
  my_plug_t* instance = plugOf(plug.plugin());
  ASSERT_TRUE(instance && instance->wrapper);
  gateway_test::expectTheUserIsToldWhyFilesAreNotPlayed(
      sandbox, HOST_KIND_CLAP, [&](const std::string& path) { return instance->wrapper->openFile(path.c_str()); });
}

}  // namespace
