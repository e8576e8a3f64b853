// The controller's parameter list, titles in flat and unit mode, value types, units,
// program lists and the MIDI-controller mapping.
#include <memory>

#include "ControllerFixture.h"
#include "StateReload.h"
#include "vst3/IMidiMapping.h"
#include "vst3/IUnitInfo.h"

using namespace vst3_test;
using zelvane::PlugController;
using EP = zelvane::ParameterInfo;

namespace {

// 16 channels x 128 controllers (ids 10000..12047), plus 16 channel-aftertouch ids (12048..12063),
// plus 16 pitch-bend ids (12064..12079).
constexpr int32 kMidiParameters = 2080;

// Engine names whose prefixes the controller turns into groups. The flat-title and unit-tree tests
// below show what each one becomes; "Master" has no prefix and stays as it is.
const std::vector<EngineParameter> kGroupedNames = {
    {"A:OP4 Attack"}, {"A:OP2 Decay"}, {"L01 Volume"}, {"L02 Volume"},
    {"L07 Tone"},     {"Master"},      {"Main Gain"}, {"L10 Rate"},
};

// Queries IUnitInfo and adopts the returned reference, so callers hold it in an IPtr and never
// release it by hand.
IPtr<IUnitInfo> unitInfoOf(IEditController* controller) {
  return IPtr<IUnitInfo>::adopt(queryAs<IUnitInfo>(controller));
}

class Parameters : public ControllerFixture {};

TEST_F(Parameters, BeforeTheHandshakeTheCountIsTheEnginesAndNothingIsListed) {
  // An initialised controller that never got the component handshake. It reports the engine's 300
  // parameters as its count but lists none of them. It has only the root unit, reads 0 as a value,
  // and refresh reports no change.
  auto controller = IPtr<IEditController>::adopt(static_cast<IEditController*>(PlugController::createInstance(nullptr)));
  ASSERT_EQ(controller->initialize(hostApp->unknownCast()), kResultOk);
  EXPECT_EQ(controller->getParameterCount(), 300);
  Vst::ParameterInfo info{};
  for (int32 index : {0, 1, 299}) EXPECT_EQ(controller->getParameterInfo(index, info), kResultFalse);
  EXPECT_EQ(unitInfoOf(controller.get())->getUnitCount(), 1);
  EXPECT_EQ(controller->getParamNormalized(3), 0.0);
  EXPECT_FALSE(static_cast<PlugController*>(controller.get())->refreshParameters());
  controller->terminate();
}

TEST_F(Parameters, ListsBypassEngineParametersThenTheMidiParameters) {
  // The nullptr name leaves engine index 1 out of the list, yet the other engine parameters keep
  // their engine index as their id.
  describe({{"Cutoff"}, {nullptr}, {"Level"}});
  ASSERT_TRUE(create());
  ASSERT_EQ(plug.controller()->getParameterCount(), 1 + 2 + kMidiParameters);

  struct Expect {
    int32 index;
    ParamID id;
    const char* title;
    int32 stepCount;
    int32 flags;
  };
  // Order: bypass at id 9000, then the named engine parameters, then the MIDI parameters. Those
  // start with channel aftertouch at index 3 and pitch bend at 19, then controllers from 35, each
  // at id 10000 + 128 x channel + number. Ch02 CC007 therefore sits at index 35 + 263 with id
  // 10263. MIDI parameters are stepCount 1 and not automatable.
  const Expect table[] = {
      {0, 9000, "Bypass", 1, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass},
      {1, 0, "Cutoff", 0, Vst::ParameterInfo::kCanAutomate},
      {2, 2, "Level", 0, Vst::ParameterInfo::kCanAutomate},  // index 1 has no name: skipped
      {3, 12048, "Ch00 - ChanAft", 1, 0},
      {18, 12063, "Ch15 - ChanAft", 1, 0},
      {19, 12064, "Ch00 - PitchBend", 1, 0},
      {35, 10000, "Ch00 - CC000", 1, 0},
      {35 + 128 * 2 + 7, 10263, "Ch02 - CC007", 1, 0},
      {3 + kMidiParameters - 1, 12047, "Ch15 - CC127", 1, 0},
  };
  for (const Expect& e : table) {
    Vst::ParameterInfo info{};
    ASSERT_EQ(plug.controller()->getParameterInfo(e.index, info), kResultTrue) << e.index;
    EXPECT_EQ(info.id, e.id) << e.index;
    EXPECT_EQ(utf16ToUtf8(info.title), e.title) << e.index;
    EXPECT_EQ(info.stepCount, e.stepCount) << e.index;
    EXPECT_EQ(info.flags, e.flags) << e.index;
    EXPECT_EQ(info.unitId, kRootUnitId) << e.index;
  }
  Vst::ParameterInfo past{};
  // Index 3 + 2080 is one past the last MIDI parameter.
  EXPECT_EQ(plug.controller()->getParameterInfo(3 + kMidiParameters, past), kResultFalse);
  // The list is built once.
  EXPECT_EQ(plug.controller()->getParameterCount(), 1 + 2 + kMidiParameters);
}

TEST_F(Parameters, ValueTypesBecomeParameterKinds) {
  // Continuous keeps stepCount 0, and its default is normalised over the range: (6 - -12) / 24 =
  // 0.75. Stepped 0..7 gets 7 steps and 2/7. Boolean gets 1 step. A list with item text "A|B|C"
  // gets 2 steps and kIsList. A list without item text and the unknown type 9 are both left out,
  // so 5 engine entries remain.
  describe({
      {"Plain", EP::Continuous, 0.0f, 1.0f, 0.25f},
      {"Ranged", EP::Continuous, -12.0f, 12.0f, 6.0f},
      {"Steps", EP::Stepped, 0.0f, 7.0f, 2.0f},
      {"Switch", EP::Boolean, 0.0f, 1.0f, 1.0f},
      {"Wave", EP::List, 0.0f, 2.0f, 0.0f, "A|B|C"},
      {"NoItems", EP::List},
      {"Unknown", 9},
  });
  ASSERT_TRUE(create());
  ASSERT_EQ(plug.controller()->getParameterCount(), 1 + 5 + kMidiParameters) << "no list text, unknown type: none";

  struct Expect {
    int32 index;
    int32 stepCount;
    int32 flags;
    double defaultNormalized;
  };
  const Expect table[] = {
      {1, 0, Vst::ParameterInfo::kCanAutomate, 0.25},
      {2, 0, Vst::ParameterInfo::kCanAutomate, 0.75},
      {3, 7, Vst::ParameterInfo::kCanAutomate, 2.0 / 7.0},
      {4, 1, Vst::ParameterInfo::kCanAutomate, 1.0},
      {5, 2, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsList, 0.0},
  };
  for (const Expect& e : table) {
    Vst::ParameterInfo info{};
    ASSERT_EQ(plug.controller()->getParameterInfo(e.index, info), kResultTrue);
    EXPECT_EQ(info.stepCount, e.stepCount) << e.index;
    EXPECT_EQ(info.flags, e.flags) << e.index;
    EXPECT_NEAR(info.defaultNormalizedValue, e.defaultNormalized, 1e-6) << e.index;
  }
  String128 text{};
  // Id 4 is the "Wave" list; normalised 1.0 selects its last item.
  ASSERT_EQ(plug.controller()->getParamStringByValue(4, 1.0, text), kResultOk);
  EXPECT_EQ(utf16ToUtf8(text), "C");
  // Plain values use each parameter's own range: "Ranged" maps 1.0 to 12, and "Steps" maps 1.0 to
  // 7.
  EXPECT_NEAR(plug.controller()->normalizedParamToPlain(1, 1.0), 12.0, 1e-9);
  EXPECT_NEAR(plug.controller()->normalizedParamToPlain(2, 1.0), 7.0, 1e-9);
}

TEST_F(Parameters, FlatTitlesReplaceTheGroupPrefixAndUseTheRootUnit) {
  // With the fixture's default host name the controller stays flat. It writes each expanded prefix
  // into the title and keeps every parameter, and the unit count, in the root unit.
  describe(kGroupedNames);
  ASSERT_TRUE(create());
  ASSERT_TRUE(controller()->usesFlatTitles());
  // Asking for the count first makes the controller build its list, which the title lookups below
  // read.
  plug.controller()->getParameterCount();
  const char* expected[] = {"A:Operator 4 : Attack", "A:Operator 2 : Decay", "FM:1 : Volume", "FM:2 : Volume",
                            "Square:1 : Tone",       "Master",               "Main : Gain",   "Noise : Rate"};
  for (int32 i = 0; i < 8; ++i) {
    EXPECT_EQ(title(1 + i), expected[i]);
    Vst::ParameterInfo info{};
    plug.controller()->getParameterInfo(1 + i, info);
    EXPECT_EQ(info.unitId, kRootUnitId);
  }
  EXPECT_EQ(unitInfoOf(plug.controller())->getUnitCount(), 1);
}

TEST_F(Parameters, TitlesLongerThan127BytesAreCut) {
  // "L07 " expands to "Square:1 : ", which is 11 bytes. Only 116 of the x's then fit in the
  // 127-byte limit.
  static const std::string longName = "L07 " + std::string(200, 'x');
  describe({{longName.c_str()}});
  ASSERT_TRUE(create());
  plug.controller()->getParameterCount();
  EXPECT_EQ(title(1), "Square:1 : " + std::string(127 - 11, 'x'));
}

// Reports a host name the controller recognises, which switches it from flat titles to a tree of
// units.
class UnitHost : public ControllerFixture {
 protected:
  UnitHost() : ControllerFixture(u"PreSonus VST3 Host 6") {}

  // Collects every unit in index order and checks that one past the end and -1 are both refused.
  std::vector<UnitInfo> units() {
    IPtr<IUnitInfo> unitInfo = unitInfoOf(plug.controller());
    std::vector<UnitInfo> list;
    for (int32 i = 0; i < unitInfo->getUnitCount(); ++i) {
      UnitInfo info{};
      EXPECT_EQ(unitInfo->getUnitInfo(i, info), kResultOk) << i;
      list.push_back(info);
    }
    UnitInfo past{};
    EXPECT_EQ(unitInfo->getUnitInfo(unitInfo->getUnitCount(), past), kResultFalse);
    EXPECT_EQ(unitInfo->getUnitInfo(-1, past), kResultFalse);
    return list;
  }
};

TEST_F(UnitHost, GroupsParametersInATreeOfUnits) {
  // In unit mode each prefix becomes a unit and the title keeps only the rest of the name. A
  // parameter without a prefix, "Master", stays in the root unit 0.
  describe(kGroupedNames);
  ASSERT_TRUE(create());
  ASSERT_FALSE(controller()->usesFlatTitles());
  plug.controller()->getParameterCount();

  const auto list = units();
  struct Expect {
    int32 id;
    int32 parent;
    const char* name;
  };
  // Creation order follows the engine indices: A, Operator 4, Operator 2, FM, 1, 2, ...
  const Expect expected[] = {{0, -1, "Root Unit"}, {1, 0, "A"},  {2, 1, "Operator 4"}, {3, 1, "Operator 2"},
                             {4, 0, "FM"},         {5, 4, "1"},  {6, 4, "2"},          {7, 0, "Square"},
                             {8, 7, "1"},          {9, 0, "Main"}, {10, 0, "Noise"}};
  ASSERT_EQ(list.size(), std::size(expected));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].id, expected[i].id) << i;
    EXPECT_EQ(list[i].parentUnitId, expected[i].parent) << i;
    EXPECT_EQ(utf16ToUtf8(list[i].name), expected[i].name) << i;
    EXPECT_EQ(list[i].programListId, kNoProgramListId) << i;
  }

  const std::pair<const char*, int32> titles[] = {{"Attack", 2}, {"Decay", 3},  {"Volume", 5}, {"Volume", 6},
                                                 {"Tone", 8},   {"Master", 0}, {"Gain", 9},   {"Rate", 10}};
  for (int32 i = 0; i < 8; ++i) {
    Vst::ParameterInfo info{};
    ASSERT_EQ(plug.controller()->getParameterInfo(1 + i, info), kResultTrue);
    EXPECT_EQ(utf16ToUtf8(info.title), titles[i].first) << i;
    EXPECT_EQ(info.unitId, titles[i].second) << i;
  }
}

TEST_F(UnitHost, RefreshKeepsUnitTitlesAndReportsOnlyValueChanges) {
  describe(kGroupedNames);
  ASSERT_TRUE(create());
  plug.controller()->getParameterCount();
  // The first refresh pulls the engine's values into the cache. A second refresh with unchanged
  // values must return false, and the short unit titles must survive it.
  controller()->refreshParameters();  // takes the engine's values into the cache
  EXPECT_FALSE(controller()->refreshParameters()) << "titles alone never count as a change";
  EXPECT_EQ(title(1), "Attack");
  EXPECT_EQ(title(6), "Master");
  // Changing one engine value is enough to make refresh report a change, and the controller then
  // returns the new value.
  engineInstance()->parameters[2] = 0.5f;
  EXPECT_TRUE(controller()->refreshParameters());
  EXPECT_FLOAT_EQ(plug.controller()->getParamNormalized(2), 0.5f);
}

TEST(UnitHostNames, OnlyKnownHostNamePrefixesGetUnitMode) {
  // The match is on the start of the name: the known names and longer names that begin with them
  // enter unit mode. A shorter fragment, unknown names and the empty name stay flat.
  // applicationName returns the host's name as UTF-8 either way.
  const std::pair<std::u16string, bool> table[] = {
      {u"PreSonus VST3 Host", true}, {u"PreSonus VST3 Host x64", true}, {u"Zelvane Tarrow 2", true},
      {u"PreSonus", false},          {u"korvix test host", false},       {u"", false},
  };
  for (const auto& [name, unitMode] : table) {
    auto host = IPtr<vst3host::HostApplication>::adopt(new vst3host::HostApplication(name));
    // createInstance returns an FUnknown, so the cast goes through IEditController to reach
    // PlugController. There is no IPtr here, so release drops the one created reference.
    auto* controller = static_cast<PlugController*>(static_cast<IEditController*>(PlugController::createInstance(nullptr)));
    controller->initialize(host->unknownCast());
    EXPECT_EQ(controller->usesFlatTitles(), !unitMode) << utf16ToUtf8(name.c_str());
    EXPECT_EQ(controller->applicationName(), utf16ToUtf8(name.c_str()));
    controller->terminate();
    controller->release();
  }
}

TEST(UnitHostNames, WithoutAHostApplicationTitlesStayFlat) {
  // Without a host context the controller has no name to match, so titles stay flat and the
  // application name is empty.
  auto* controller = static_cast<PlugController*>(static_cast<IEditController*>(PlugController::createInstance(nullptr)));
  controller->initialize(nullptr);
  EXPECT_TRUE(controller->usesFlatTitles());
  EXPECT_EQ(controller->applicationName(), "");
  controller->terminate();
  controller->release();
}

TEST_F(Parameters, MidiControllersMapToTheMidiParameters) {
  ASSERT_TRUE(create());
  auto mapping = IPtr<IMidiMapping>::adopt(queryAs<IMidiMapping>(plug.controller()));
  ASSERT_TRUE(mapping);
  struct Case {
    int16 channel;
    CtrlNumber controller;
    tresult result;
    ParamID id;
  };
  // Controller n on channel c maps to 10000 + 128c + n, so (2, 7) gives 10263. Aftertouch maps to
  // 12048 + c and pitch bend to 12064 + c. Other controller numbers above 127, negative numbers
  // and channels outside 0..15 are refused, including pitch bend on channel 16.
  const Case table[] = {
      {2, 7, kResultOk, 10263},     {2, kAfterTouch, kResultOk, 12050}, {2, kPitchBend, kResultOk, 12066},
      {0, 0, kResultOk, 10000},     {15, 127, kResultOk, 12047},        {2, 130, kResultFalse, 0},
      {2, -1, kResultFalse, 0},     {16, 7, kResultFalse, 0},           {-1, 7, kResultFalse, 0},
      {16, kPitchBend, kResultFalse, 0},
  };
  for (const Case& c : table) {
    ParamID id = 0;
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, c.channel, c.controller, id), c.result)
        << c.channel << "/" << c.controller;
    if (c.result == kResultOk) {
      EXPECT_EQ(id, c.id) << c.channel << "/" << c.controller;
    }
  }
}

TEST_F(Parameters, ProgramListsAndTheOtherUnitAnswers) {
  ASSERT_TRUE(create());
  IPtr<IUnitInfo> units = unitInfoOf(plug.controller());
  // There are 16 program lists with ids 0..15, each holding 128 programs and named "ProgramList
  // n". A program's name is formed from its index.
  EXPECT_EQ(units->getProgramListCount(), 16);
  ProgramListInfo list{};
  ASSERT_EQ(units->getProgramListInfo(15, list), kResultOk);
  EXPECT_EQ(list.id, 15);
  EXPECT_EQ(utf16ToUtf8(list.name), "ProgramList 15");
  EXPECT_EQ(list.programCount, 128);
  EXPECT_EQ(units->getProgramListInfo(16, list), kResultFalse);
  EXPECT_EQ(units->getProgramListInfo(-1, list), kResultFalse);
  String128 name{};
  ASSERT_EQ(units->getProgramName(3, 200, name), kResultOk);
  EXPECT_EQ(utf16ToUtf8(name), "Program 200");
  EXPECT_EQ(units->getProgramName(16, 0, name), kResultFalse);
  // Of the unit calls, only selecting the root unit succeeds; program info, pitch names,
  // unit-by-bus and program data all answer kResultFalse.
  EXPECT_EQ(units->getProgramInfo(0, 0, "x", name), kResultFalse);
  EXPECT_EQ(units->hasProgramPitchNames(0, 0), kResultFalse);
  EXPECT_EQ(units->getProgramPitchName(0, 0, 60, name), kResultFalse);
  EXPECT_EQ(units->getSelectedUnit(), kRootUnitId);
  EXPECT_EQ(units->selectUnit(0), kResultOk);
  EXPECT_EQ(units->selectUnit(1), kResultFalse);
  UnitID unit = 5;
  EXPECT_EQ(units->getUnitByBus(kAudio, kOutput, 0, 0, unit), kResultFalse);
  EXPECT_EQ(units->setUnitProgramData(0, 0, nullptr), kResultFalse);
}

TEST_F(Parameters, BypassFromTheComponentStateIsReported) {
  ASSERT_TRUE(create());
  for (const bool built : {false, true}) {  // a state may come before the parameter list
    if (built) plug.controller()->getParameterCount();
    // Bypass comes from the first four bytes of the component state. {1,0,0,0} turns it on, and
    // any bytes after them are ignored. A stream shorter than four bytes, including an empty one,
    // leaves bypass at 0.
    const std::pair<std::vector<uint8>, double> table[] = {
        {{1, 0, 0, 0, 9, 9}, 1.0}, {{0, 0, 0, 0}, 0.0}, {{1, 0, 0, 0}, 1.0}, {{1, 0}, 0.0}, {{}, 0.0}};
    for (const auto& [bytes, bypass] : table) {
      auto stream = IPtr<vst3host::MemoryStream>::adopt(new vst3host::MemoryStream(bytes));
      EXPECT_EQ(plug.controller()->setComponentState(stream.get()), kResultOk);
      EXPECT_EQ(plug.controller()->getParamNormalized(9000), bypass) << built;
      if (built) {
        // Once the list exists, the base EditController's stored value must agree with what the
        // controller reports.
        EXPECT_EQ(controller()->EditController::getParamNormalized(9000), bypass);
      }
    }
  }
  EXPECT_EQ(plug.controller()->setComponentState(nullptr), kResultFalse);
  // The host's own changes are reported too.
  EXPECT_EQ(plug.controller()->setParamNormalized(9000, 1.0), kResultTrue);
  EXPECT_EQ(plug.controller()->getParamNormalized(9000), 1.0);
}

// A bypassed instance saved and loaded into a new one shows Bypass on in the host.
TEST_F(Parameters, BypassPersistsThroughTheState) {
  // Processing a block with a bypass point of 1.0 sets the processor's bypass before the state is
  // saved.
  ASSERT_TRUE(createAndStart());
  vst3host::ParameterChanges changes;
  changes.add(9000, 0, 1.0);
  ASSERT_EQ(plug.process(64, &changes), kResultOk);
  // A second instance from the same factory receives the saved component and controller states
  // through reloadState.
  vst3host::HostedPlugin loaded(factory.get(), hostApp->unknownCast());
  ASSERT_TRUE(reloadState(plug, loaded));
  EXPECT_EQ(loaded.controller()->getParamNormalized(9000), 1.0);
  EXPECT_TRUE(static_cast<zelvane::PlugProcessor*>(loaded.component())->bypassed());
}

TEST_F(Parameters, ValuesComeFromTheEngine) {
  ASSERT_TRUE(create());
  plug.controller()->getParameterCount();
  // The engine values are normalised over each parameter's range, so a raw 5 on a 0..10 parameter
  // reads 0.5. The MIDI id 10000 is not backed by an engine value and reads 0.
  engineInstance()->parameters[5] = 0.75f;
  engineInstance()->parameters[0] = 5.0f;  // the engine's Cutoff runs 0..10
  EXPECT_FLOAT_EQ(plug.controller()->getParamNormalized(5), 0.75f);
  EXPECT_FLOAT_EQ(plug.controller()->getParamNormalized(0), 0.5f);
  EXPECT_EQ(plug.controller()->getParamNormalized(10000), 0.0);
}

}  // namespace
