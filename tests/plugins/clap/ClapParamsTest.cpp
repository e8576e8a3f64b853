// The parameters extension: which engine parameters the host sees, their flags and
// values, the editor's edits as gesture sequences, and the flush in both directions.
#include <algorithm>
#include <map>

#include "ClapFixture.h"

using namespace clap_test;
using namespace zelvane;
using scripted_engine::Call;
using scripted_engine::script;

namespace {

// Builds an engine record through the constructor, with its two middle arguments zero, then sets
// the flags, which the constructor does not take.
ParameterInfo makeInfo(const char* name, int32_t type, uint8_t flags, float minValue, float maxValue,
                       float defaultValue) {
  ParameterInfo info(name, type, 0, 0, minValue, maxValue, defaultValue);
  info.flags = flags;
  return info;
}

// Engine parameters with gaps: only some are named and marked for the host.
class Params : public ClapFixture {
 protected:
  // Records are set up in the constructor, before SetUp starts the plug-in, so the first look at
  // the list already sees them. Indices 4, 6, 7 and 10 to 298 have no record. Index 1 (flags 0), 2
  // (null name) and 9 (empty name) have records but are not offered.
  Params() {
    table.emplace(0, makeInfo("Volume", ParameterInfo::Continuous, 0x01, 0.0f, 1.0f, 0.8f));
    table.emplace(1, makeInfo("Unmarked", ParameterInfo::Continuous, 0x00, 0.0f, 1.0f, 0.0f));
    table.emplace(2, makeInfo(nullptr, ParameterInfo::Continuous, 0x01, 0.0f, 1.0f, 0.0f));
    table.emplace(3, makeInfo("Wave", ParameterInfo::List, 0x12, 0.0f, 3.0f, 1.0f));
    table.emplace(5, makeInfo("Octave", ParameterInfo::Stepped, 0x01, -2.0f, 2.0f, 0.0f));
    ParameterInfo enable = makeInfo("Enable", ParameterInfo::Boolean, 0x01, 2.0f, 5.0f, 5.0f);
    enable.factor = 5.0f;  // the value that means on
    enable.offset = 2.0f;  // the value that means off
    table.emplace(8, enable);
    table.emplace(9, makeInfo("", ParameterInfo::Continuous, 0x01, 0.0f, 1.0f, 0.0f));
    table.emplace(299, makeInfo("Last", ParameterInfo::Continuous, 0x03, -1.0f, 1.0f, 0.0f));
    // Answers the engine's parameter-info opcode by writing a pointer to the stored record into
    // call.p1, or returns 1 when no record exists. std::map keeps each element at a fixed address,
    // so the pointer the plug-in hands out as the cookie stays valid while the fixture lives.
    script().opcodeAnswers[ENGINE_OP_GET_PARAM_INFO] = [this](const Call& call) {
      const auto entry = table.find(static_cast<uint32_t>(call.i1));
      if (entry == table.end()) return 1;
      *static_cast<ParameterInfo**>(call.p1) = &entry->second;
      return 0;
    };
  }
  void SetUp() override {
    ASSERT_TRUE(plug.start());
    // Fetched once after start; every test below reaches the extension through this pointer.
    params = plug.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
  }

  std::map<uint32_t, ParameterInfo> table;
  const clap_plugin_params_t* params = nullptr;
};

}  // namespace

// ---- The list ----

TEST_F(Params, OfferNamedMarkedParametersUnderTheirEngineIndex) {
  // Five of the eight records pass: 0, 3, 5, 8 and 299.
  ASSERT_EQ(params->count(plug.plugin()), 5u);
  struct Expected {
    clap_id id;
    const char* name;
    uint32_t flags;
    double min, max, defaultValue;
  };
  // Expected entries are in list order, which follows engine index. Every entry carries 0x8020.
  // Stepped, List and Boolean records add the low bit, and Wave adds 0x0C00 as well, while Last's
  // engine flags 0x03 add nothing over Volume's 0x01. Enable's range stays 2 to 5 while its
  // default of 5, the on value, is reported as 1. Volume's default is 0.8f because the engine
  // holds floats.
  const Expected expected[] = {
      {0, "Volume", 0x8020, 0.0, 1.0, 0.8f},  {3, "Wave", 0x8C21, 0.0, 3.0, 1.0},
      {5, "Octave", 0x8021, -2.0, 2.0, 0.0},  {8, "Enable", 0x8021, 2.0, 5.0, 1.0},
      {299, "Last", 0x8020, -1.0, 1.0, 0.0},
  };
  for (uint32_t position = 0; position < 5; ++position) {
    const Expected& e = expected[position];
    clap_param_info_t info;
    // 0xAB filler makes an unwritten name or module field fail the string checks.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(params->get_info(plug.plugin(), position, &info)) << position;
    EXPECT_EQ(info.id, e.id);
    EXPECT_STREQ(info.name, e.name);
    EXPECT_EQ(info.flags, e.flags) << e.name;
    // The cookie is the address of the record the engine answered with, so a host passing it back
    // leads straight to that record.
    EXPECT_EQ(info.cookie, &table.at(e.id));
    EXPECT_STREQ(info.module, "");
    EXPECT_DOUBLE_EQ(info.min_value, e.min);
    EXPECT_DOUBLE_EQ(info.max_value, e.max);
    EXPECT_DOUBLE_EQ(info.default_value, e.defaultValue) << e.name;
  }
  clap_param_info_t info;
  // Position 5 is one past the end, and a null output record is refused rather than written.
  EXPECT_FALSE(params->get_info(plug.plugin(), 5, &info));
  EXPECT_FALSE(params->get_info(plug.plugin(), 0, nullptr));
  const std::vector<std::string> log = logEntries();
  // The count and the five lookups together write the build line once, so the list is built a
  // single time and reused.
  EXPECT_EQ(std::count(log.begin(), log.end(), "I:prepHostParams()"), 1) << "built once";
}

TEST_F(Params, LongNamesAreCutToTheField) {
  // A 300-character name is cut to 255 characters plus the terminator, the size of the 256-byte
  // CLAP name field.
  const std::string longName(300, 'n');
  table.at(0).setName(longName.c_str());
  clap_param_info_t info;
  ASSERT_TRUE(params->get_info(plug.plugin(), 0, &info));
  EXPECT_EQ(std::string(info.name), longName.substr(0, 255));
}

TEST_F(Params, ValuesAndTextsComeFromTheEngine) {
  // Values are set directly on the scripted engine and get_value reads them back; Enable's stored
  // 5, its on value, reads as 1.
  engineInstance()->parameters[3] = 2.0f;
  engineInstance()->parameters[8] = 5.0f;
  double value = -1.0;
  EXPECT_TRUE(params->get_value(plug.plugin(), 3, &value));
  EXPECT_DOUBLE_EQ(value, 2.0);
  EXPECT_TRUE(params->get_value(plug.plugin(), 8, &value));
  EXPECT_DOUBLE_EQ(value, 1.0) << "booleans read as 0 or 1";

  char text[64] = "unchanged";
  // Any text other than the preset one shows that the call wrote to the buffer.
  EXPECT_TRUE(params->value_to_text(plug.plugin(), 0, 0.5, text, sizeof text));
  EXPECT_STRNE(text, "unchanged");
  EXPECT_FALSE(params->value_to_text(plug.plugin(), 4, 0.5, text, sizeof text)) << "no engine record";
  // A zero-size buffer is refused before anything is written.
  EXPECT_FALSE(params->value_to_text(plug.plugin(), 0, 0.5, text, 0));
}

// What value_to_text shows, text_to_value reads back (to a value that shows the same).
TEST_F(Params, TextsReadBackAsTheirValues) {
  struct Case {
    clap_id id;
    double value;
    const char* text;
  } cases[] = {
      {0, 0.25, "0.250000"}, {5, -2.0, "-2"}, {5, 1.0, "1"}, {8, 1.0, "True"}, {8, 0.0, "False"},
  };
  // Continuous values print with six decimals, Stepped ones as whole numbers and Boolean ones as
  // True or False, and each text parses back to the value it came from.
  for (const Case& c : cases) {
    char text[64] = {};
    ASSERT_TRUE(params->value_to_text(plug.plugin(), c.id, c.value, text, sizeof text)) << c.id;
    EXPECT_STREQ(text, c.text);
    double value = -99.0;
    ASSERT_TRUE(params->text_to_value(plug.plugin(), c.id, text, &value)) << text;
    EXPECT_DOUBLE_EQ(value, c.value) << text;
  }
  double value = -99.0;
  // Surrounding spaces are accepted, and the value is clamped to Octave's range, so 7 becomes 2.
  EXPECT_TRUE(params->text_to_value(plug.plugin(), 5, " 7 ", &value));
  EXPECT_DOUBLE_EQ(value, 2.0) << "kept within the range";
  // Empty text, words, trailing characters and "nan" are all refused.
  for (const char* nonsense : {"", "loud", "1x", "nan"})
    EXPECT_FALSE(params->text_to_value(plug.plugin(), 0, nonsense, &value)) << nonsense;
  EXPECT_FALSE(params->text_to_value(plug.plugin(), 4, "0.5", &value)) << "no engine record";
  EXPECT_FALSE(params->text_to_value(plug.plugin(), 0, nullptr, &value));
}

// ---- Edits from the engine's editor ----

struct EngineCall {
  // One engine callback call holds the opcode, parameter index, value, silent flag and the i1
  // selector; the defaults let a case give just the opcode and index.
  int32_t id;
  int32_t index;
  float value = 0.0f;
  int32_t silent = 0;
  int32_t i1 = 0;
};

struct GestureCase {
  const char* name;
  std::vector<EngineCall> calls;
  std::vector<std::string> expected;
};

class Gestures : public Params, public testing::WithParamInterface<GestureCase> {};

TEST_P(Gestures, ReachTheHostAsCompleteSequences) {
  const GestureCase& c = GetParam();
  for (const EngineCall& call : c.calls) {
    // Only value edits pass a record pointer, the one for their index. An index with no record
    // passes null, which the ParameterWithoutRecordIsDropped case relies on.
    void* info = call.id == HOSTOP_PARAM_EDIT && table.count(call.index) ? &table.at(call.index) : nullptr;
    EXPECT_EQ(callEngineHost(call.id, call.i1, call.index, call.silent, call.value, info), 0);
  }
  // The first block hands the queued gesture events to the host's output list. The second block
  // must add none, since out is not cleared between blocks.
  plug.process(in);
  EXPECT_EQ(plug.out.summary(), c.expected);
  plug.process(in);
  EXPECT_EQ(plug.out.summary().size(), c.expected.size()) << "the queue is emptied";
}

// A value edit outside a gesture is wrapped in its own begin and end. An edit or begin of another
// parameter first ends the open gesture. A second begin of the same parameter and an end of
// another are ignored. A silent edit sends no value but still closes an open gesture. A nonzero i1
// is ignored, and a parameter list change ends the open gesture. Boolean engine value 5 goes out
// as 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Gestures,
    testing::Values(
        GestureCase{"BeginValueEnd",
                    {{HOSTOP_BEGIN_EDIT, 3}, {HOSTOP_PARAM_EDIT, 3, 0.25f}, {HOSTOP_END_EDIT, 3}},
                    {"begin:3", "value:3=0.25", "end-edit:3"}},
        GestureCase{"ValueWhileAnotherIsEdited",
                    {{HOSTOP_BEGIN_EDIT, 3}, {HOSTOP_PARAM_EDIT, 5, 1.0f}},
                    {"begin:3", "end-edit:3", "begin:5", "value:5=1", "end-edit:5"}},
        GestureCase{"LoneValue", {{HOSTOP_PARAM_EDIT, 5, -1.0f}}, {"begin:5", "value:5=-1", "end-edit:5"}},
        GestureCase{"BooleanValue", {{HOSTOP_PARAM_EDIT, 8, 5.0f}}, {"begin:8", "value:8=1", "end-edit:8"}},
        GestureCase{"SilentValue", {{HOSTOP_PARAM_EDIT, 5, 1.0f, 1}}, {}},
        GestureCase{"SilentValueClosesABegunGesture",
                    {{HOSTOP_BEGIN_EDIT, 3}, {HOSTOP_PARAM_EDIT, 3, 1.0f, 1}, {HOSTOP_END_EDIT, 3}},
                    {"begin:3", "end-edit:3"}},
        GestureCase{"SilentValueOfAnotherClosesABegunGesture",
                    {{HOSTOP_BEGIN_EDIT, 3}, {HOSTOP_PARAM_EDIT, 5, 1.0f, 1}},
                    {"begin:3", "end-edit:3"}},
        GestureCase{"EditWithAnotherSelectorIsIgnored", {{HOSTOP_PARAM_EDIT, 5, 1.0f, 0, 1}}, {}},
        GestureCase{"BeginTwiceThenAnother",
                    {{HOSTOP_BEGIN_EDIT, 3}, {HOSTOP_BEGIN_EDIT, 3}, {HOSTOP_BEGIN_EDIT, 5}},
                    {"begin:3", "end-edit:3", "begin:5"}},
        GestureCase{"EndOfAnotherIsIgnored", {{HOSTOP_BEGIN_EDIT, 3}, {HOSTOP_END_EDIT, 5}}, {"begin:3"}},
        GestureCase{"ParameterListChangeEndsTheEdit",
                    {{HOSTOP_BEGIN_EDIT, 3}, {HOSTOP_PARAMS_CHANGED, 0}},
                    {"begin:3", "end-edit:3"}},
        GestureCase{"ParameterWithoutRecordIsDropped", {{HOSTOP_PARAM_EDIT, 7, 1.0f}}, {}}),
    [](const testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.name); });

TEST_F(Params, EditEventsAreWellFormed) {
  // One value edit of 299 outside a gesture queues begin, value and end.
  callEngineHost(HOSTOP_PARAM_EDIT, 0, 299, 0, 0.5f);
  EXPECT_EQ(host.callsStartingWith("request_flush").size(), 3u) << "one request per queued event";
  plug.process(in);
  ASSERT_EQ(plug.out.events.size(), 3u);
  const auto begin = plug.out.events[0].as<clap_event_param_gesture_t>();
  // Header sizes 20 and 56 are checked against the gesture and value events, and time 0 places
  // each event at the block start.
  EXPECT_EQ(begin.header.size, 20u);
  EXPECT_EQ(begin.header.flags, 0u);
  EXPECT_EQ(begin.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
  const auto value = plug.out.events[1].as<clap_event_param_value_t>();
  EXPECT_EQ(value.header.size, 56u);
  EXPECT_EQ(value.header.time, 0u);
  EXPECT_EQ(value.param_id, 299u);
  EXPECT_EQ(value.cookie, &table.at(299));
  // The -1 fields mark the value as not tied to any note, port, channel or key.
  EXPECT_EQ(value.note_id, -1);
  EXPECT_EQ(value.port_index, -1);
  EXPECT_EQ(value.channel, -1);
  EXPECT_EQ(value.key, -1);
  EXPECT_DOUBLE_EQ(value.value, 0.5);
}

// The host may flush from inside its request: the queue must be free by then.
TEST_F(Params, HostFlushingFromItsRequestGetsTheEvent) {
  const InputEvents none;
  // The host flushes from inside request_flush, so the event is already queued when the request is
  // made. out keeps accumulating across these flushes, so the second check still holds begin:3.
  host.onRequestFlush = [&] { plug.flush(none); };
  callEngineHost(HOSTOP_BEGIN_EDIT, 0, 3);
  EXPECT_EQ(plug.out.summary(), std::vector<std::string>{"begin:3"});
  callEngineHost(HOSTOP_PARAM_EDIT, 0, 3, 0, 2.0f);
  EXPECT_EQ(plug.out.summary(), (std::vector<std::string>{"begin:3", "value:3=2", "end-edit:3"}));
}

// ---- Flush from the host ----

// A flushed value is the engine's at once, processing or not: read back and saved at
// once, and handed to the instrument at the start of the next block. Other flushed
// events wait for the next block, at its start.
TEST_F(Params, FlushedValuesReachTheEngineAtOnce) {
  InputEvents flushed;
  // Arguments are paramValue(id, value, time). Enable's 0 is stored as its offset, 2, which is the
  // off value.
  flushed.add(paramValue(3, 2.0, 20));
  flushed.add(paramValue(8, 0.0, 20));
  plug.flush(flushed);
  EXPECT_FLOAT_EQ(engineInstance()->parameters[3], 2.0f);
  EXPECT_FLOAT_EQ(engineInstance()->parameters[8], 2.0f) << "a switch's 0 is its off value";
  double value = -1.0;
  ASSERT_TRUE(params->get_value(plug.plugin(), 3, &value));
  EXPECT_DOUBLE_EQ(value, 2.0);
  flushed.clear();
  // A modulation is not a value: flushing it leaves the engine unchanged and runs no block, so it
  // waits.
  flushed.add(paramMod(5, 0.25, -1, 9));
  plug.flush(flushed);
  EXPECT_TRUE(blocks.empty());

  in.add(paramValue(0, 1.0, 7));
  plug.process(in);
  // The next block carries the flushed modulation first, moved from its time 9 to offset 0, then
  // the block's own value at offset 7. The flushed values for 3 and 8 are not in the block's event
  // list.
  ASSERT_EQ(lastEvents().size(), 2u);
  EXPECT_EQ(lastEvents()[0].kind, ENGINE_EVENT_PARAM_MOD);
  EXPECT_EQ(lastEvents()[0].sampleOffset, 0u);
  EXPECT_EQ(lastEvents()[1].key, 0);
  EXPECT_EQ(lastEvents()[1].sampleOffset, 7u);

  plug.process(InputEvents{});
  EXPECT_TRUE(lastEvents().empty()) << "carried once";
}

TEST_F(Params, FlushWhileDeactivatedIsTheEnginesAtOnce) {
  // While deactivated, a flushed value still lands in the engine and reads back; after
  // reactivation the first block carries no replay of it.
  plug.deactivate();
  InputEvents flushed;
  flushed.add(paramValue(5, -2.0));
  plug.flush(flushed);
  EXPECT_FLOAT_EQ(engineInstance()->parameters[5], -2.0f);
  double value = 0.0;
  ASSERT_TRUE(params->get_value(plug.plugin(), 5, &value));
  EXPECT_DOUBLE_EQ(value, -2.0);
  ASSERT_TRUE(plug.activate());
  ASSERT_TRUE(plug.startProcessing());
  plug.process(InputEvents{});
  EXPECT_TRUE(lastEvents().empty());
}

// ---- Parameter list changes ----

TEST_F(Params, ListChangeRescansAtOnceOnlyWhileDeactivated) {
  // While active, a list change marks the state dirty and asks the host for a restart. The rescan
  // waits for deactivation and is then cleared, so a second deactivation rescans nothing.
  EXPECT_EQ(callEngineHost(HOSTOP_PARAMS_CHANGED), 0);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"mark_dirty", "request_restart"}));
  plug.deactivate();
  EXPECT_EQ(host.calls.back(), "rescan:9");
  plug.activate();
  plug.deactivate();
  EXPECT_EQ(host.callsStartingWith("rescan").size(), 1u) << "a pending rescan runs once";

  host.calls.clear();
  // With the plug-in now deactivated, the rescan follows the dirty mark at once.
  EXPECT_EQ(callEngineHost(HOSTOP_PARAMS_CHANGED), 0);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"mark_dirty", "rescan:9"}));
}

TEST_F(ClapFixture, ListChangeWithoutHostExtensionsCallsNothing) {
  // With no host extensions offered, the list change and a value edit are taken without any host
  // call, and deactivation has no pending rescan to run.
  host.offered.clear();
  ASSERT_TRUE(plug.start());
  EXPECT_EQ(callEngineHost(HOSTOP_PARAMS_CHANGED), 0);
  EXPECT_EQ(callEngineHost(HOSTOP_PARAM_EDIT, 0, 3, 0, 1.0f), 0);
  plug.deactivate();
  EXPECT_TRUE(host.calls.empty());
}
