// The fixed extensions (ports, latency, voices), the editor's descriptor and timer hooks,
// and the engine's calls that become host calls.
#include "ClapFixture.h"
#include "ClapPlugin.h"

using namespace clap_test;
using namespace zelvane;
using scripted_engine::script;

namespace {

// Started plug-in with an editor view and with the engine call records cleared, so each test sees
// only the calls its own body causes; TearDown destroys the view through the GUI extension.
class Extensions : public ClapFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plug.start());
    // A view for the descriptor and timer calls to reach.
    uint32_t width = 0, height = 0;
    // The size query is the call that must succeed for the view to exist; if it fails, the test
    // stops before any descriptor or timer call.
    ASSERT_TRUE(plug.extension<clap_plugin_gui_t>(CLAP_EXT_GUI)->get_size(plug.plugin(), &width, &height));
    script().calls.clear();
  }
  void TearDown() override { plug.extension<clap_plugin_gui_t>(CLAP_EXT_GUI)->destroy(plug.plugin()); }
  // Collects the i1 argument of every recorded engine call with the given opcode, in call order.
  // For the view opcodes, that is the descriptor or the engine's timer id the view was handed.
  std::vector<int32_t> viewCalls(int32_t opcode) const {
    std::vector<int32_t> values;
    for (const auto& call : script().callsOf(opcode)) values.push_back(call.i1);
    return values;
  }
};

}  // namespace

// Each of the nine ids must give a non-null table, and the same pointer on a second query, so a
// host may keep it. Near misses get nullptr: a draft suffix, a trailing space, the empty string
// and a null id, which must be handled without a crash.
TEST_F(ClapFixture, AnswersItsNineExtensionsOnly) {
  for (const char* id : {CLAP_EXT_LATENCY, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_GUI,
                         CLAP_EXT_STATE, CLAP_EXT_VOICE_INFO, CLAP_EXT_POSIX_FD_SUPPORT, CLAP_EXT_TIMER_SUPPORT}) {
    const void* table = plug.plugin()->get_extension(plug.plugin(), id);
    EXPECT_NE(table, nullptr) << id;
    EXPECT_EQ(plug.plugin()->get_extension(plug.plugin(), id), table) << "a lasting table";
  }
  for (const char* id : std::vector<const char*>{"clap.voice-info.draft/0", "clap.thread-check", "clap.log", "clap.params ", "", nullptr})
    EXPECT_EQ(plug.plugin()->get_extension(plug.plugin(), id), nullptr) << (id ? id : "(null)");
}

TEST_F(ClapFixture, PortsAreOneStereoOutputAndOneNoteInput) {
  const auto* audio = plug.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
  EXPECT_EQ(audio->count(plug.plugin(), true), 0u);
  EXPECT_EQ(audio->count(plug.plugin(), false), 1u);
  clap_audio_port_info_t port;
  // Filling the record with 0xCD first means a field the plug-in forgot to write fails the checks
  // below instead of passing by chance.
  std::memset(&port, 0xCD, sizeof port);
  ASSERT_TRUE(audio->get(plug.plugin(), 0, false, &port));
  EXPECT_EQ(port.id, 0u);
  EXPECT_STREQ(port.name, "main");
  EXPECT_EQ(port.flags, static_cast<uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
  EXPECT_EQ(port.channel_count, 2u);
  EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
  EXPECT_EQ(port.in_place_pair, CLAP_INVALID_ID);
  // Only output index 0 exists, so asking for an input or for index 1 is refused.
  EXPECT_FALSE(audio->get(plug.plugin(), 0, true, &port));
  EXPECT_FALSE(audio->get(plug.plugin(), 1, false, &port));

  const auto* notes = plug.extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
  EXPECT_EQ(notes->count(plug.plugin(), true), 1u);
  EXPECT_EQ(notes->count(plug.plugin(), false), 0u);
  clap_note_port_info_t input;
  std::memset(&input, 0xCD, sizeof input);
  ASSERT_TRUE(notes->get(plug.plugin(), 0, true, &input));
  EXPECT_EQ(input.id, 0u);
  // MIDI 2.0 is not offered: the engine has no use for its records.
  EXPECT_EQ(input.supported_dialects,
            static_cast<uint32_t>(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE));
  EXPECT_EQ(input.preferred_dialect, static_cast<uint32_t>(CLAP_NOTE_DIALECT_CLAP));
  EXPECT_STREQ(input.name, "My Port Name");
  // Mirror of the audio ports: the single note port is an input, so an output or index 1 is
  // refused.
  EXPECT_FALSE(notes->get(plug.plugin(), 0, false, &input));
  EXPECT_FALSE(notes->get(plug.plugin(), 1, true, &input));

  EXPECT_EQ(plug.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(plug.plugin()), 0u);
}

TEST_F(Extensions, VoiceInfoFollowsTheEngine) {
  const auto* voices = plug.extension<clap_plugin_voice_info_t>(CLAP_EXT_VOICE_INFO);
  clap_voice_info_t info{};
  ASSERT_TRUE(voices->get(plug.plugin(), &info));
  EXPECT_EQ(info.voice_count, 6u);
  EXPECT_EQ(info.voice_capacity, 6u);
  EXPECT_EQ(info.flags, static_cast<uint64_t>(CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES));
  // The engine reports 3 voices through its host callback, with the count as the third argument.
  // The plug-in tells the host once and afterwards answers the new count; the capacity is not
  // checked again here.
  EXPECT_EQ(callEngineHost(HOSTOP_VOICE_COUNT, 0, 3), 0);
  EXPECT_EQ(host.calls, std::vector<std::string>{"voice_info_changed"});
  ASSERT_TRUE(voices->get(plug.plugin(), &info));
  EXPECT_EQ(info.voice_count, 3u);
}

TEST_F(Extensions, EditorDescriptorIsWatchedForReadingOnly) {
  // The engine's descriptor 17 is registered with the host; the recorded text holds the descriptor
  // and the flag mask that was asked for.
  EXPECT_EQ(callEngineHost(HOSTOP_ADD_FD, 17), 0);
  EXPECT_EQ(host.calls, std::vector<std::string>{"register_fd:17:5"});
  // When the host reports the descriptor ready, the plug-in hands it to the view through
  // ENGINE_OP_VIEW_FD, with the descriptor as i1.
  plug.extension<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT)->on_fd(plug.plugin(), 17, CLAP_POSIX_FD_READ);
  EXPECT_EQ(viewCalls(ENGINE_OP_VIEW_FD), std::vector<int32_t>{17});
  EXPECT_EQ(callEngineHost(HOSTOP_REMOVE_FD, 17), 0);
  EXPECT_EQ(host.calls.back(), "unregister_fd:17");
}

TEST_F(Extensions, TimersMapHostIdsToEngineIds) {
  const auto* timers = plug.extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
  // Engine timer ids 4 and 9 ask for periods 33 and 100. The host hands out its own ids, and the
  // plug-in keeps the mapping from host id back to engine id.
  EXPECT_EQ(callEngineHost(HOSTOP_START_TIMER, 4, 33), 0);
  EXPECT_EQ(callEngineHost(HOSTOP_START_TIMER, 9, 100), 0);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"register_timer:33", "register_timer:100"}));
  // Host ids 100 and 101 deliver to engine timers 4 and 9; 555 was never issued and is dropped.
  timers->on_timer(plug.plugin(), 100);
  timers->on_timer(plug.plugin(), 101);
  timers->on_timer(plug.plugin(), 555);
  EXPECT_EQ(viewCalls(ENGINE_OP_VIEW_TIMER), (std::vector<int32_t>{4, 9}));

  // Only the first stop of timer 4 unregisters its host id. A second stop, and a stop of timer 12
  // that never started, still answer 0 but call nothing.
  EXPECT_EQ(callEngineHost(HOSTOP_STOP_TIMER, 4), 0);
  EXPECT_EQ(callEngineHost(HOSTOP_STOP_TIMER, 4), 0);
  EXPECT_EQ(callEngineHost(HOSTOP_STOP_TIMER, 12), 0);
  EXPECT_EQ(host.callsStartingWith("unregister"), std::vector<std::string>{"unregister_timer:100"});
  // The host id of a stopped timer no longer reaches the view.
  timers->on_timer(plug.plugin(), 100);
  EXPECT_EQ(viewCalls(ENGINE_OP_VIEW_TIMER).size(), 2u);
}

TEST_F(Extensions, TimerTheHostRefusedIsNotMapped) {
  // With the host refusing, no mapping is stored. Neither the id the host would have issued next
  // nor CLAP_INVALID_ID reaches the view, and stopping the timer unregisters nothing.
  host.refuseTimers = true;
  EXPECT_EQ(callEngineHost(HOSTOP_START_TIMER, 4, 33), 0);
  const clap_id wouldBeId = host.nextTimerId;
  plug.extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT)->on_timer(plug.plugin(), wouldBeId);
  plug.extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT)->on_timer(plug.plugin(), CLAP_INVALID_ID);
  EXPECT_TRUE(viewCalls(ENGINE_OP_VIEW_TIMER).empty());
  EXPECT_EQ(callEngineHost(HOSTOP_STOP_TIMER, 4), 0);
  EXPECT_TRUE(host.callsStartingWith("unregister").empty());
}

struct AnswerCase {
  int32_t id;
  int32_t answer;
};

TEST_F(Extensions, AnswersTheIdsItKnows) {
  // Known ids answer 0 and all others, including 0 and -1, answer 2; none of them calls the host.
  // A null instance pointer answers 2 even for a known id.
  const AnswerCase cases[] = {{HOSTOP_LATENCY_CHANGED, 0}, {8197, 0}, {8202, 2}, {8203, 2},  {HOSTOP_MESSAGE_BOX, 0},
                              {8193, 2},                   {8208, 2}, {0, 2},    {-1, 2}};
  for (const AnswerCase& c : cases) EXPECT_EQ(callEngineHost(c.id), c.answer) << c.id;
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(my_plug_host_opcode(HOSTOP_RESIZE, nullptr, nullptr, 1, 2, 0, 0.0f, nullptr), 2) << "no instance";
}

TEST_F(ClapFixture, EngineCallsWithoutHostExtensionsAreAnsweredQuietly) {
  // The host offers no extensions, so init finds none to keep; each engine call still answers 0
  // and nothing reaches the host.
  host.offered.clear();
  ASSERT_TRUE(plug.init());
  for (int32_t id : {HOSTOP_RESIZE, HOSTOP_VOICE_COUNT, HOSTOP_ADD_FD, HOSTOP_REMOVE_FD, HOSTOP_START_TIMER,
                     HOSTOP_STOP_TIMER, HOSTOP_BEGIN_EDIT, HOSTOP_END_EDIT})
    EXPECT_EQ(callEngineHost(id, 1, 2), 0) << id;
  EXPECT_TRUE(host.calls.empty());
}
