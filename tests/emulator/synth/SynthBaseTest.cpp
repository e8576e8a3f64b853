/*
 * Exercises SynthBase's modulation matrix. Route text lines of KEY=VALUE pairs are matched to
 * instrument, layer, voice-manager and step-slot destinations. They are then bound to sources in
 * the per-block LayerModSources, the MPE zones or the step-modulator runtimes. TestSynth provides
 * the managers and six-voice layers and records each hook SynthBase calls. MatrixFixture wires in
 * the parameters, timer list and sync, then builds the action lists before any text is set. Later
 * tests follow how step slots schedule runtimes on the timer list and respond to note starts and
 * releases.
 */
#include "synth/SynthBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RecordingListeners.h"
#include "RecordingVoiceListeners.h"
#include "StepTestSupport.h"
#include "instrument/QuantumManager.h"
#include "synth/LayerManager.h"
#include "synth/VoiceManager.h"

using namespace QNT;
using synth_test::RecordingActionListener;

namespace {

// Builds the ParameterInfo with zero for the other constructor values, then overrides index and
// flags. Hidden's index of −1 leaves it with no action list.
zelvane::ParameterInfo parameter(const char* name, int16_t id, uint8_t flags, uint8_t modes, float min, float max) {
  zelvane::ParameterInfo info(name, 0, modes, 0, min, max, 0.0f);
  info.index = id;
  info.flags = flags;
  return info;
}

// The instrument's parameters, by position.
enum Param : uint16_t { kVolume, kPan, kHidden, kSpecial, kZoned, kNormalised, kSpecialLayer };

// The order must match the Param enum, because tests index parameterActions by those positions.
// Special and L02 Amp share modes 0x82, and both are passed to bindSpecialRoute.
std::vector<zelvane::ParameterInfo> instrumentParameters() {
  return {
      parameter("Volume", 0, 0x00, 0x0F, 0, 127),
      parameter("Pan", 1, SynthBase::kFlagPerVoice, 0x0F, -1, 1),
      parameter("Hidden", -1, 0x00, 0x0F, 0, 1),
      parameter("Special", 3, 0x00, 0x82, 0, 1),
      parameter("Zoned", 4, SynthBase::kFlagZoneMask, 0x0F, 0, 127),
      parameter("Normalised", 5, SynthBase::kFlagNormalise, 0x0F, 0, 100),
      parameter("L02 Amp", 6, 0x00, 0x82, 0, 1),
  };
}

// Six voices per layer is why per-voice destinations get six actions.
std::unique_ptr<PatchBase> sixVoicePatch() {
  auto patch = std::make_unique<PatchBase>();
  for (uint64_t i = 0; i < LayerManager::kLayerCount; ++i) {
    patch->layers[i] = std::make_unique<LayerBase>(i);
    patch->layers[i]->voiceCount = 6;
  }
  return patch;
}

// A synth controller reduced to what the matrix needs: ten voice managers, the layers,
// and hooks that record what they are told.
class TestSynth : public SynthBase {
 public:
  // One routeBound call. The defaulted == lets whole recorded vectors be compared.
  struct Bound {
    int32_t kind;
    uint64_t index;
    uint64_t type;
    bool operator==(const Bound&) const = default;
  };

  TestSynth() {
    for (uint64_t m = 0; m < kBlocks; ++m) {
      managers[m].managerIndex = static_cast<int64_t>(m);
      voiceListeners[m].expectedManager = static_cast<int64_t>(m);
      // Each manager gets its own recording listener, and every manager is initialised before the
      // layers.
      managers[m].init(&voiceListeners[m], 7);
    }
    layers.setPatch(sixVoicePatch());
    layers.init(&layerListener, 0);
  }

  VoiceManager* voiceManager(uint64_t index) override { return &managers[index]; }
  LayerManager* layerManager() override { return &layers; }
  void onVoiceCountChanged(uint64_t layer) override { countChanges.push_back(layer); }
  float getFrequency(uint64_t, uint64_t) override { return 440.0f; }
  void setParameter(uint16_t, float) override {}
  void setChannelMode(int32_t mode) override { channelMode = mode; }
  void setFixedNote(uint8_t) override {}
  void instrumentSettingA(uint32_t, zelvane::Mutex&, double) override {}
  void instrumentSettingB(uint32_t, zelvane::Mutex&, double) override {}
  // A null text is recorded as "(null)", so the empty-text test can see that the null was passed
  // on.
  void routeTextChanged(const char* text) override { texts.push_back(text ? text : "(null)"); }
  bool bindSpecialRoute(const ModRoute& route) override {
    specialRoutes.push_back(route.destination);
    // specialAnswer decides whether the hook takes the route. While it is false, SynthBase still
    // binds the route to the voice and layer destinations.
    return specialAnswer;
  }
  void routeBound(int32_t kind, uint64_t index, uint64_t type) override { bound.push_back({kind, index, type}); }

  // Declared before managers, so the listeners are built before the managers that point at them
  // and destroyed after them.
  std::array<synth_test::RecordingVoiceListener, kBlocks> voiceListeners;
  std::array<VoiceManager, kBlocks> managers;
  synth_test::RecordingLayerListener layerListener;
  LayerManager layers;
  std::vector<uint64_t> countChanges;
  std::vector<std::string> texts;
  std::vector<std::string> specialRoutes;
  std::vector<Bound> bound;
  bool specialAnswer = false;
};

class MatrixFixture : public testing::Test {
 protected:
  // The parameters, timers and sync must be in place before buildParameterActions. It sizes the
  // action lists from the parameters, and step actions later pick up the timers and sync.
  void SetUp() override {
    synth.parameters = instrumentParameters();
    synth.timers = &timers;
    synth.sync = &sync;
    synth.buildParameterActions(&owner, nullptr);
  }

  // Every text in these tests is set with type 7, which the matrix stores as routeTextType.
  void setText(const char* text) { synth.setModulationMatrix(text, 7); }
  std::vector<ParameterAction>& actions(Param p) { return synth.parameterActions[p]; }
  std::span<ParameterAction> layerActions(const char* name) {
    int64_t layer = 0;
    // findLayerDestination also reports a layer through its reference argument, which this helper
    // discards.
    return synth.layers.findLayerDestination(name, layer);
  }
  // Entries of the timer list with the id.
  size_t timersWithId(uint64_t id) const {
    const auto& entries = timers.entries();
    return static_cast<size_t>(
        std::count_if(entries.begin(), entries.end(), [id](const zelvane::QuantumEntry& e) { return e.id == id; }));
  }
  // Attaches count step blocks (or curve blocks) as the engine would.
  void attachBlocks(size_t count, bool curves = false) {
    for (size_t i = 0; i < count; ++i) {
      // Each step block starts with steps 1, 2 and 3. A curve block carries one hold point at
      // level 0.5.
      blockMemory.push_back(curves ? synth_test::curveBlock({{0, 0.5f, 0, kShapeHold}}) : synth_test::stepBlock({1, 2, 3}));
      // Stores a raw pointer into the inner vector's buffer, which blockMemory owns for the rest
      // of the test. Entry i gets block index i and starts unused.
      synth.stepBlocks.push_back({blockMemory.back().data(), i, false});
    }
  }

  zelvane::QuantumManager timers{64};
  synth_test::FakeSync sync;
  RecordingActionListener owner;
  TestSynth synth;
  std::vector<std::vector<uint8_t>> blockMemory = std::vector<std::vector<uint8_t>>();

 public:
  MatrixFixture() { blockMemory.reserve(32); }
};

}  // namespace

// --- Parameter lookup and action lists -------------------------------------------------

TEST_F(MatrixFixture, FindParameterComparesTheUpperCaseOfStoredNames) {
  // index starts at 1 so the checks show that a hit writes the position and a miss writes 0xFFFF.
  uint16_t index = 1;
  EXPECT_EQ(synth.findParameter(3, "PAN", index), &synth.parameters[kPan]);
  EXPECT_EQ(index, kPan);
  // The query is compared with the upper-cased stored names, but the query itself is not
  // upper-cased, so "Pan" misses.
  EXPECT_EQ(synth.findParameter(3, "Pan", index), nullptr);
  EXPECT_EQ(index, 0xFFFF);
  // With a first argument of 2, the same name misses.
  EXPECT_EQ(synth.findParameter(2, "PAN", index), nullptr);
}

TEST_F(MatrixFixture, ActionListsFollowTheParameterFlags) {
  // Volume has one shared action, per-voice Pan has one per voice, and Hidden has none.
  EXPECT_EQ(actions(kVolume).size(), 1u);
  EXPECT_EQ(actions(kPan).size(), 6u);
  EXPECT_EQ(actions(kHidden).size(), 0u);
  // A per-voice action carries its voice as index and the parameter's position as type.
  EXPECT_EQ(actions(kPan)[4].index(), 4u);
  EXPECT_EQ(actions(kPan)[4].type(), kPan);
}

// --- Destinations ----------------------------------------------------------------------

TEST_F(MatrixFixture, LowerCaseLineRoutesAControllerToALayer) {
  // Keys and values are accepted in lower case, while routeText keeps the text exactly as given.
  setText("source=cc1;destination=l01 amp");
  EXPECT_EQ(synth.routeText, "source=cc1;destination=l01 amp");
  EXPECT_EQ(synth.routeTextType, 7u);
  std::span<ParameterAction> amp = layerActions("L01 AMP");
  // L01 AMP has one action per voice of the first layer, and each action gets the route.
  ASSERT_EQ(amp.size(), 6u);
  for (ParameterAction& action : amp) {
    ASSERT_EQ(action.routes().size(), 1u);
    EXPECT_EQ(action.routes()[0].source, synth.blocks[0].controller(1));
  }
  ASSERT_EQ(synth.bound.size(), 1u);
  // The route is announced once, for layer kind and layer 0.
  EXPECT_EQ(synth.bound[0].kind, TestSynth::kBoundLayer);
  EXPECT_EQ(synth.bound[0].index, 0u);
}

TEST_F(MatrixFixture, InstrumentParameterTakesTheRouteNumbers) {
  // SOURCE_FUNC=CUBE ends up as sourceCurve 4, and MATH=SCALE ends up as the action's kScale mode.
  setText("SOURCE=CC7;DESTINATION=VOLUME;AMOUNT=0.5;OFFSET=0.1;MIN=0.2;MAX=0.9;SOURCE_FUNC=CUBE;MATH=SCALE");
  ASSERT_EQ(actions(kVolume)[0].routes().size(), 1u);
  const RouteEntry& e = actions(kVolume)[0].routes()[0];
  EXPECT_EQ(e.source, synth.blocks[0].controller(7));
  // Without a CONTROL key, the route has no control source.
  EXPECT_EQ(e.control, nullptr);
  EXPECT_EQ(e.amount, 0.5f);
  EXPECT_EQ(e.offset, 0.1f);
  EXPECT_EQ(e.min, 0.2f);
  EXPECT_EQ(e.max, 0.9f);
  EXPECT_EQ(e.sourceCurve, 4);
  EXPECT_EQ(e.block, 0u);
  EXPECT_EQ(actions(kVolume)[0].mode(), ParameterAction::kScale);
  // Announced as kind 0 with index 0 and the parameter position as type.
  EXPECT_EQ(synth.bound, (std::vector<TestSynth::Bound>{{0, 0, kVolume}}));
}

TEST_F(MatrixFixture, PerVoiceAndSharedDestinationsReadTheirSources) {
  // Three lines target PAN and two target VOLUME. Each Pan action keeps its routes in text order.
  setText("SOURCE=POLYVEL;DESTINATION=PAN\nSOURCE=POLYVEL;DESTINATION=VOLUME\n"
          "SOURCE=EXP_PAN;DESTINATION=PAN\nSOURCE=EXP_PAN;DESTINATION=VOLUME\n"
          "SOURCE=PB;DESTINATION=PAN;CONTROL=POLYKEY");
  LayerModSources& block = synth.blocks[0];
  for (size_t v = 0; v < 6; ++v) {
    const auto& routes = actions(kPan)[v].routes();
    ASSERT_EQ(routes.size(), 3u) << v;
    // On a per-voice destination, POLYVEL reads voice v's velocity and EXP_PAN reads
    // expressions[1][v]. PB reads the shared pitch bend, with voice v's key as control.
    EXPECT_EQ(routes[0].source, &block.voices[v].velocity);
    EXPECT_EQ(routes[1].source, &block.expressions[1][v]);
    EXPECT_EQ(routes[2].source, &block.pitchBend);
    EXPECT_EQ(routes[2].control, &block.voices[v].key);
  }
  const auto& shared = actions(kVolume)[0].routes();
  ASSERT_EQ(shared.size(), 1u) << "note expressions are no source for a shared destination";
  // On the shared Volume, POLYVEL falls back to the block-wide velocity.
  EXPECT_EQ(shared[0].source, &block.velocity);
}

TEST_F(MatrixFixture, ControllerSourcesAreCreatedInactiveAndWokenWhenTheyHoldAValue) {
  // Controller 2 is created and given a value before the text is set.
  synth.blocks[0].createController(2)->publish(0.5f);
  setText("SOURCE=CC1;DESTINATION=VOLUME\nSOURCE=CC2;DESTINATION=PAN\nSOURCE=CC;DESTINATION=NORMALISED");
  ASSERT_NE(synth.blocks[0].controller(1), nullptr);
  EXPECT_FALSE(synth.blocks[0].controller(1)->isActive());
  // Controller 1 was never given a value, so it stays inactive after binding.
  EXPECT_TRUE(synth.blocks[0].controller(2)->isActive()) << "a rebuild deactivates, binding wakes it again";
  EXPECT_TRUE(actions(kNormalised)[0].routes().empty()) << "CC alone names no controller";
}

TEST_F(MatrixFixture, LayerChannelModesBindPerLayerBlockWithinTheZoneMask) {
  const struct {
    int32_t mode;
    const char* text;
    std::vector<uint64_t> blocks;
  } cases[] = {
      {3, "SOURCE=CC1;DESTINATION=ZONED;TRIGGER_ZONE=3", {3}},
      {4, "SOURCE=CC1;DESTINATION=ZONED;TRIGGER_ZONE=16", {}},
      {3, "SOURCE=CC1;DESTINATION=ZONED", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {3, "SOURCE=CC1;DESTINATION=VOLUME;TRIGGER_ZONE=3", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {1, "SOURCE=CC1;DESTINATION=ZONED;TRIGGER_ZONE=3", {0}},
      {2, "SOURCE=CC1;DESTINATION=ZONED;TRIGGER_ZONE=16", {0}},
      {5, "SOURCE=CC1;DESTINATION=ZONED", {0, 1}},
      {0, "SOURCE=CC1;DESTINATION=ZONED", {}},
  };
  // Layers alternate between MPE zone 0 and zone 1 by parity.
  for (uint64_t k = 0; k < SynthBase::kBlocks; ++k) synth.layerMpeZone[k] = static_cast<int64_t>(k % 2);
  for (const auto& c : cases) {
    synth.channelMode = c.mode;
    const Param p = std::strstr(c.text, "VOLUME") ? kVolume : kZoned;
    // Each case sets a new text on the same action list, so only the current case's routes remain.
    setText(c.text);
    std::vector<uint64_t> blocks;
    for (const RouteEntry& e : actions(p)[0].routes()) blocks.push_back(e.block);
    // Zoned carries kFlagZoneMask and Volume does not. Mode 3 with TRIGGER_ZONE=3 binds only block
    // 3, and without a zone it binds all ten blocks. Modes 1 and 2 bind block 0, mode 5 binds
    // blocks 0 and 1, and modes 0 and 4 bind none.
    EXPECT_EQ(blocks, c.blocks) << c.mode << ": " << c.text;
  }
}

TEST_F(MatrixFixture, LayerDestinationsTakeTheirBlockFromTheChannelMode) {
  const struct {
    int32_t mode;
    std::vector<uint64_t> blocks;
  } cases[] = {{1, {0}}, {3, {2}}, {4, {2}}, {5, {1}}, {7, {}}};
  // L03 is layer 2. Its zone value of 1 is the block that mode 5 binds below.
  synth.layerMpeZone[2] = 1;
  for (const auto& c : cases) {
    synth.channelMode = c.mode;
    setText("SOURCE=CC1;DESTINATION=L03 DETUNE");
    std::vector<uint64_t> blocks;
    for (const RouteEntry& e : layerActions("L03 DETUNE")[0].routes()) blocks.push_back(e.block);
    // Mode 1 uses block 0, modes 3 and 4 use the layer's own block 2, mode 5 uses block 1, and
    // mode 7 binds nothing.
    EXPECT_EQ(blocks, c.blocks) << c.mode;
  }
}

TEST_F(MatrixFixture, VoiceDestinationsReachOneOrEveryVoiceManager) {
  synth.channelMode = 1;
  // In mode 1 only manager 0 gets the voice route.
  setText("SOURCE=PB;DESTINATION=VOICE DETUNE");
  EXPECT_EQ(synth.managers[0].findVoiceParameters("VOICE DETUNE")[0].routes().size(), 1u);
  EXPECT_TRUE(synth.managers[1].findVoiceParameters("VOICE DETUNE")[0].routes().empty());
  synth.channelMode = 3;
  setText("SOURCE=PB;DESTINATION=VOICE DETUNE");
  for (uint64_t m = 0; m < SynthBase::kBlocks; ++m) {
    const auto& routes = synth.managers[m].findVoiceParameters("VOICE DETUNE")[0].routes();
    ASSERT_EQ(routes.size(), 1u) << m;
    // In mode 3 every manager gets the route, and each reads its own block's pitch bend.
    EXPECT_EQ(routes[0].source, &synth.blocks[m].pitchBend);
  }
  EXPECT_TRUE(synth.bound.empty()) << "voice destinations are not announced";
}

TEST_F(MatrixFixture, StepSlotDestinationsBindEveryZone) {
  synth.channelMode = 1;
  setText("SOURCE=CC1;DESTINATION=STEP2 SPEED\nSOURCE=CC1;DESTINATION=STEP2 FOO");
  for (uint64_t k = 0; k < SynthBase::kBlocks; ++k) {
    // Slot 2's speed list in zone k. The unknown STEP2 FOO line adds nothing here and is not
    // announced.
    std::span<ParameterAction> speed = synth.slots[2].zone(k).actions(AutomSlotZone::kSpeedList);
    ASSERT_EQ(speed[5].routes().size(), 1u) << k;
    EXPECT_EQ(speed[5].routes()[0].block, k) << "the zone's own block, whatever the mode";
    EXPECT_EQ(speed[5].routes()[0].source, synth.blocks[k].controller(1));
  }
  // One announcement per zone, all with kind 1, slot 2 and type kSlotSpeed.
  ASSERT_EQ(synth.bound.size(), 10u);
  EXPECT_EQ(synth.bound[0], (TestSynth::Bound{1, 2, kSlotSpeed}));
}

TEST_F(MatrixFixture, SpecialParametersGoToTheHookAndElseToVoiceAndLayer) {
  setText("SOURCE=CC1;DESTINATION=SPECIAL\nSOURCE=CC1;DESTINATION=L02 AMP");
  // With the hook refusing, both names still reach it in text order.
  EXPECT_EQ(synth.specialRoutes, (std::vector<std::string>{"SPECIAL", "L02 AMP"}));
  EXPECT_EQ(layerActions("L02 AMP")[0].routes().size(), 1u) << "a refused special route still reaches the layer";
  // The instrument parameter named L02 Amp gets no route. Only the layer destination does.
  EXPECT_TRUE(actions(kSpecialLayer)[0].routes().empty());

  synth.specialAnswer = true;
  synth.bound.clear();
  setText("SOURCE=CC1;DESTINATION=L02 AMP");
  // Once the hook accepts, the layer gets no route and nothing is announced.
  EXPECT_TRUE(layerActions("L02 AMP")[0].routes().empty());
  EXPECT_TRUE(synth.bound.empty());
}

TEST_F(MatrixFixture, MpeSourcesExistOnlyForTheTwoZones) {
  synth.channelMode = 5;
  synth.layerMpeZone.fill(1);
  setText("SOURCE=MPE_PB;DESTINATION=PAN\nSOURCE=MPE_CC74;DESTINATION=L01 AMP");
  for (size_t v = 0; v < 6; ++v) {
    ASSERT_EQ(actions(kPan)[v].routes().size(), 1u);
    // In mode 5 with every layer in zone 1, MPE_PB reads zone 1's bend for voice v and MPE_CC74
    // reads its timbre.
    EXPECT_EQ(actions(kPan)[v].routes()[0].source, &synth.mpe[1].bend[v]);
    EXPECT_EQ(layerActions("L01 AMP")[v].routes()[0].source, &synth.mpe[1].timbre[v]);
  }
  synth.channelMode = 3;
  synth.layerMpeZone.fill(0);
  setText("SOURCE=MPE_PB;DESTINATION=L03 AMP\nSOURCE=MPE_PB;DESTINATION=L02 AMP");
  EXPECT_TRUE(layerActions("L03 AMP")[0].routes().empty()) << "block 2 has no MPE zone";
  // In mode 3, block 1 reads mpe[1] although layerMpeZone is all zeros, while block 2 gets no MPE
  // source.
  EXPECT_EQ(layerActions("L02 AMP")[0].routes()[0].source, &synth.mpe[1].bend[0]);
}

TEST_F(MatrixFixture, TheSameSourceAndDestinationTwiceLeaveOneRoute) {
  setText("SOURCE=CC1;DESTINATION=VOLUME;AMOUNT=0.5\nsource=cc1;destination=volume;amount=0.25");
  ASSERT_EQ(actions(kVolume)[0].routes().size(), 1u);
  // The later line replaces the earlier route, so the amount comes from the second line.
  EXPECT_EQ(actions(kVolume)[0].routes()[0].amount, 0.25f);
}

// A matrix prepared ahead binds from its own room, and what it replaces (the text, the
// step-modulator actions) stays in it, to be freed where it was prepared.
TEST_F(MatrixFixture, APreparedMatrixKeepsWhatItsBindingReplaced) {
  attachBlocks(1);
  setText("SOURCE=STEP0;DESTINATION=VOLUME");
  // stepAction takes the block first and the slot second.
  const ModAction* before = synth.stepAction(0, 0);
  ASSERT_NE(before, nullptr);
  SynthBase::PreparedMatrix prepared = synth.prepareModulationMatrix("SOURCE=STEP0;DESTINATION=PAN", 7);
  EXPECT_EQ(synth.stepAction(0, 0), before) << "preparing changes nothing";
  synth.setModulationMatrix(prepared);
  EXPECT_EQ(synth.routeText, "SOURCE=STEP0;DESTINATION=PAN");
  // The old action is held in the prepared room, so it stays alive for as long as prepared does.
  EXPECT_EQ(prepared.room.replacedStepActions[0].get(), before);
  const ModAction* after = synth.stepAction(0, 0);
  ASSERT_NE(after, nullptr);
  ASSERT_EQ(after->voices.size(), 6u);
  // All six Pan actions now read the new action's six runtimes.
  for (size_t v = 0; v < 6; ++v) EXPECT_EQ(actions(kPan)[v].routes()[0].source, after->voices[v].get());
}

// A matrix prepared before the channel mode or the step blocks changed still binds as
// its text binds now (only without its room).
TEST_F(MatrixFixture, APreparedMatrixBindsAsItsTextWhateverChangedSince) {
  attachBlocks(1);
  const char* text = "SOURCE=STEP1;DESTINATION=L02 AMP\nSOURCE=CC5;DESTINATION=L01 DETUNE";
  SynthBase::PreparedMatrix prepared = synth.prepareModulationMatrix(text, 7);
  synth.channelMode = 3;
  // The second attachBlocks call adds two more entries, so STEP1 now finds a block while mode 3 is
  // in force.
  attachBlocks(2);
  synth.setModulationMatrix(prepared);
  // In mode 3, L02 maps to block 1, so block 0 gets no slot-1 action.
  EXPECT_EQ(synth.stepAction(0, 1), nullptr);
  const ModAction* step = synth.stepAction(1, 1);
  ASSERT_NE(step, nullptr) << "the second layer's block in channel mode 3";
  ASSERT_EQ(step->voices.size(), 6u);
  for (size_t v = 0; v < 6; ++v) EXPECT_EQ(layerActions("L02 AMP")[v].routes()[0].source, step->voices[v].get());
  ASSERT_EQ(layerActions("L01 DETUNE")[0].routes().size(), 1u);
  EXPECT_EQ(layerActions("L01 DETUNE")[0].routes()[0].source, synth.blocks[0].controller(5));
}

TEST_F(MatrixFixture, EmptyTextRemovesEveryRouteAndStepAction) {
  attachBlocks(1);
  synth.setStepModulatorActive(0, true);
  setText("SOURCE=CC1;DESTINATION=VOLUME\nSOURCE=STEP0;DESTINATION=PAN\nSOURCE=PB;DESTINATION=L01 AMP");
  ASSERT_NE(synth.stepAction(0, 0), nullptr);
  // Six runtimes are scheduled with id 0, which is block 0 × 256 + slot 0.
  ASSERT_EQ(timersWithId(0), 6u);
  // The empty string and null each clear all routes, step actions, scheduled runtimes and in-use
  // marks.
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    synth.setModulationMatrix(empty, 3);
    EXPECT_TRUE(synth.routeText.empty());
    // The type stays 7 because a type is stored only together with a text.
    EXPECT_EQ(synth.routeTextType, 7u) << "the type comes only with a text";
    EXPECT_TRUE(actions(kVolume)[0].routes().empty());
    EXPECT_TRUE(actions(kPan)[0].routes().empty());
    EXPECT_TRUE(layerActions("L01 AMP")[0].routes().empty());
    EXPECT_EQ(synth.stepAction(0, 0), nullptr);
    EXPECT_EQ(timersWithId(0), 0u);
    EXPECT_FALSE(synth.stepBlocks[0].inUse);
  }
  // The null is passed on to routeTextChanged as it is.
  EXPECT_EQ(synth.texts.back(), "(null)");
}

// --- Step sources ----------------------------------------------------------------------

TEST_F(MatrixFixture, StepSourcesNeedTheirEntryAndSlot) {
  // STEPn needs an entry with index n and a slot n. Slot 15 does not exist, a destination with no
  // actions binds nothing, and a step CONTROL is dropped.
  const struct {
    const char* text;
    size_t entries;
    bool bound;
    const char* why;
  } cases[] = {
      {"SOURCE=STEP2;DESTINATION=VOLUME", 3, true, "entry 2 exists"},
      {"SOURCE=STEP2;DESTINATION=VOLUME", 2, false, "STEP2 needs three entries"},
      {"SOURCE=STEP;DESTINATION=VOLUME", 3, false, "STEP alone is unknown"},
      {"SOURCE=STEP15;DESTINATION=VOLUME", 16, false, "no slot 15"},
      {"SOURCE=STEP2;DESTINATION=HIDDEN", 3, false, "no actions"},
      {"SOURCE=STEP2;CONTROL=STEP1;DESTINATION=VOLUME", 3, true, "a step control is ignored"},
  };
  for (const auto& c : cases) {
    // Clearing the entries between cases keeps each case's entry count exact.
    synth.stepBlocks.clear();
    attachBlocks(c.entries);
    setText(c.text);
    const Param p = std::strstr(c.text, "HIDDEN") ? kHidden : kVolume;
    // The size check guards Hidden, whose action list is empty.
    const bool any = !actions(p).empty() && !actions(p)[0].routes().empty();
    EXPECT_EQ(any, c.bound) << c.why;
    if (!c.bound) continue;
    ModAction* action = synth.stepAction(0, 2);
    ASSERT_NE(action, nullptr) << c.why;
    // Volume is shared, so slot 2 gets a single runtime.
    ASSERT_EQ(action->voices.size(), 1u);
    EXPECT_EQ(actions(p)[0].routes()[0].source, action->voices[0].get());
    EXPECT_EQ(actions(p)[0].routes()[0].control, nullptr);
    EXPECT_TRUE(synth.stepBlocks[2].inUse);
    // The runtime uses slot 2's zone for block 0, plus the fixture's sync and timers.
    EXPECT_EQ(action->zone, &synth.slots[2].zone(0));
    EXPECT_EQ(action->sync, &sync);
    EXPECT_EQ(action->timers, &timers);
  }
}

TEST_F(MatrixFixture, StepEntryWithoutABlockIsMarkedButBindsNothing) {
  attachBlocks(1);
  synth.stepBlocks.push_back({nullptr, 1, false});
  setText("SOURCE=STEP1;DESTINATION=VOLUME");
  // The entry is marked in use although there is no block, yet no action or route is made.
  EXPECT_TRUE(synth.stepBlocks[1].inUse);
  EXPECT_EQ(synth.stepAction(0, 1), nullptr);
  EXPECT_TRUE(actions(kVolume)[0].routes().empty());
}

TEST_F(MatrixFixture, TheFirstRouteOfAStepSourceDecidesItsRuntimes) {
  attachBlocks(2);
  blockMemory.push_back(synth_test::curveBlock({{0, 0.5f, 0, kShapeHold}}));
  synth.stepBlocks.push_back({blockMemory.back().data(), 2, false});
  setText("SOURCE=STEP0;DESTINATION=PAN\nSOURCE=STEP0;DESTINATION=VOLUME\n"
          "SOURCE=STEP1;DESTINATION=VOLUME\nSOURCE=STEP1;DESTINATION=PAN\n"
          "SOURCE=STEP2;DESTINATION=PAN");
  ModAction* perVoice = synth.stepAction(0, 0);
  ModAction* single = synth.stepAction(0, 1);
  // STEP0 is first routed to per-voice Pan, so it gets six runtimes. Its later Volume route then
  // reads runtime 0.
  ASSERT_EQ(perVoice->voices.size(), 6u);
  ASSERT_EQ(single->voices.size(), 1u);
  for (size_t v = 0; v < 6; ++v) {
    EXPECT_EQ(actions(kPan)[v].routes()[0].source, perVoice->voices[v].get());
    // STEP1 is first routed to shared Volume, so it gets one runtime. All six Pan voices then read
    // that runtime 0.
    EXPECT_EQ(actions(kPan)[v].routes()[1].source, single->voices[0].get()) << "runtime 0 beyond the count";
  }
  EXPECT_EQ(actions(kVolume)[0].routes()[0].source, perVoice->voices[0].get());
  // STEP2 uses the curve block, and its runtime is bipolar because Pan's minimum is −1.
  EXPECT_EQ(synth.stepAction(0, 2)->voices[0]->kind(), Modulator::kBipolar) << "Pan reaches below 0";
}

TEST_F(MatrixFixture, RawStepRoutesAreNormalisedWhereTheDestinationAsks) {
  attachBlocks(1);
  const struct {
    const char* text;
    Param p;
    bool normalise;
  } cases[] = {
      {"SOURCE=STEP0;DESTINATION=NORMALISED", kNormalised, true},
      {"SOURCE=STEP0;DESTINATION=NORMALISED;MATH=ACCUM", kNormalised, false},
      {"SOURCE=STEP0;DESTINATION=VOLUME", kVolume, false},
      {"SOURCE=CC1;DESTINATION=NORMALISED", kNormalised, false},
  };
  for (const auto& c : cases) {
    setText(c.text);
    ASSERT_EQ(actions(c.p)[0].routes().size(), 1u) << c.text;
    // Only a plain step source on a kFlagNormalise destination is normalised. MATH=ACCUM and
    // controller sources are not.
    EXPECT_EQ(actions(c.p)[0].routes()[0].normalise, c.normalise) << c.text;
  }
}

TEST_F(MatrixFixture, SettingTheTextWritesDefaultsIntoBlocksNotInUse) {
  attachBlocks(2);
  // Byte 64 lies in the step area of both step blocks, so the defaults would clear it.
  blockMemory[0][64] = 9;
  blockMemory[1][64] = 9;
  std::vector<uint8_t> wanted = synth_test::curveBlock({});
  std::vector<uint8_t> kept = synth_test::curveBlock({});
  // The 0x01 word at offset 12 is what lets defaults be written into this curve block.
  synth_test::put<uint32_t>(wanted, 12, 0x01);
  synth.curveBlocks.push_back({wanted.data(), 0, false});
  synth.curveBlocks.push_back({kept.data(), 1, false});
  setText("SOURCE=STEP1;DESTINATION=VOLUME");
  EXPECT_EQ(blockMemory[0][64], 0) << "unused step block reset";
  EXPECT_EQ(blockMemory[1][64], 9) << "the routed step block keeps its steps";
  EXPECT_EQ(curvePointCount(wanted.data()), 5u);
  // Both curve entries are unused, but only the block with the 0x01 word receives the five default
  // points.
  EXPECT_EQ(curvePointCount(kept.data()), 0u) << "written only when the block asks";
}

// --- Slots on the timer list -----------------------------------------------------------

TEST_F(MatrixFixture, SwitchingASlotOnTwiceSchedulesItsRuntimesOnce) {
  attachBlocks(3);
  synth.channelMode = 3;
  setText("SOURCE=STEP2;DESTINATION=L04 AMP");
  ASSERT_NE(synth.stepAction(3, 2), nullptr);
  // In mode 3, L04 maps to block 3, so the timer id is 3 × 256 + 2 = 770.
  EXPECT_EQ(timersWithId(3 * 256 + 2), 0u) << "a slot starts switched off";
  synth.setStepModulatorParameter(2, kSlotOnOff, 1.0);
  synth.setStepModulatorActive(2, true);
  // The slot needs both its on/off parameter and being active before its six runtimes are
  // scheduled.
  EXPECT_EQ(timersWithId(3 * 256 + 2), 6u);
  EXPECT_EQ(timers.entries().size(), 6u);
  EXPECT_TRUE(synth.stepAction(3, 2)->voices[5]->isActive());
  EXPECT_EQ(synth.getStepModulatorParameter(2, kSlotOnOff), 1.0f);

  setText("SOURCE=STEP2;DESTINATION=L04 AMP");
  // The rebuild drops the old runtimes from the list, so there are six, not twelve.
  EXPECT_EQ(timersWithId(3 * 256 + 2), 6u) << "a rebuild restarts the slot's new runtimes";

  synth.setStepModulatorParameter(2, kSlotOnOff, 0.0);
  // Switching the slot off removes its runtimes from the list and deactivates them.
  EXPECT_TRUE(timers.entries().empty());
  EXPECT_FALSE(synth.stepAction(3, 2)->voices[0]->isActive());
}

TEST_F(MatrixFixture, SlotOperationsIgnoreSlotsAboveFourteen) {
  synth.setStepModulatorParameter(15, kSlotSpeed, 2.0);
  synth.setStepModulatorActive(15, true);
  // Slot 15 is ignored by every operation, and its getter returns 0.
  EXPECT_EQ(synth.getStepModulatorParameter(15, kSlotOnOff), 0.0f);
  synth.setStepModulatorParameter(14, kSlotSwing, 25.0);
  // Swing is stored as a fraction: 25 reads back as 0.25.
  EXPECT_EQ(synth.getStepModulatorParameter(14, kSlotSwing), 0.25f);
  std::vector<zelvane::ParameterInfo> list;
  synth.collectStepModulatorParameters(list);
  // 90 entries for slots 0 through 14, ending with slot 14's Ramp.
  ASSERT_EQ(list.size(), 90u);
  const char* last = list.back().name;
  EXPECT_STREQ(last, "Step14 Ramp");
}

TEST_F(MatrixFixture, VoiceCountKeepsTheFirstRuntimesOnTheList) {
  attachBlocks(1);
  setText("SOURCE=STEP0;DESTINATION=PAN");
  synth.setStepModulatorActive(0, true);
  ASSERT_EQ(timersWithId(0), 6u);
  synth.setLayerVoiceCount(0, 2);
  // A voice count of 2 keeps runtimes 0 and 1 on the list and drops 2 to 5, with runtime 0 first.
  EXPECT_EQ(timersWithId(0), 2u);
  EXPECT_EQ(timers.entries()[0].timer, synth.stepAction(0, 0)->voices[0].get());
  synth.setLayerVoiceCount(0, 2);
  EXPECT_EQ(timersWithId(0), 2u);
  synth.setLayerVoiceCount(0, 6);
  EXPECT_EQ(timersWithId(0), 6u);
  // Each call for layer 0 is reported, including the repeat with the same count.
  EXPECT_EQ(synth.countChanges, (std::vector<uint64_t>{0, 0, 0}));
  synth.setLayerVoiceCount(10, 1);
  // Layer 10 is out of range, so the call is ignored and not reported.
  EXPECT_EQ(synth.countChanges.size(), 3u);
}

TEST_F(MatrixFixture, RebuildingTheActionListsKeepsTheRoutesSafe) {
  // A new activation rebuilds every action list while a text is set; the modulators must
  // not keep the addresses of the old actions.
  attachBlocks(1);
  setText("SOURCE=CC1;DESTINATION=VOLUME\nSOURCE=CC1;DESTINATION=PAN\nSOURCE=STEP0;DESTINATION=PAN");
  synth.setStepModulatorActive(0, true);
  // Twenty extra parameters change the action lists before the rebuild. The routes bound from the
  // stored text must then point at the rebuilt actions.
  for (int i = 0; i < 20; ++i) synth.parameters.push_back(parameter("Extra", 10, 0x10, 0x0F, 0, 1));
  synth.buildParameterActions(&owner, nullptr);
  synth.setLayerVoiceCount(0, 3);
  ASSERT_EQ(actions(kVolume)[0].routes().size(), 1u) << "bound again from the stored text";
  ASSERT_EQ(actions(kPan)[0].routes().size(), 2u);
  owner.reports.clear();
  synth.blocks[0].setController(1, 127);
  // 100 advances of 1000 ticks let the runtimes run, so Volume's new action reports to owner.
  for (int i = 0; i < 100; ++i) timers.advance(1000);
  ASSERT_FALSE(owner.reports.empty());
  EXPECT_EQ(owner.reports.front().type, kVolume);
  EXPECT_EQ(timersWithId(0), 3u);
}

// --- Notes -----------------------------------------------------------------------------

TEST_F(MatrixFixture, NoteStartsRestartTheSlotByTriggerMode) {
  attachBlocks(1);
  setText("SOURCE=STEP0;DESTINATION=PAN");
  synth.setStepModulatorActive(0, true);
  ModAction& action = *synth.stepAction(0, 0);
  auto advanced = [&] {
    // Every runtime is moved to position 7, so a restart shows up as position 0.
    for (auto& runtime : action.voices) runtime->position = 7;
  };
  const struct {
    int32_t mode;
    int32_t held;
    std::vector<uint64_t> restarted;  // positions back at 0
  } cases[] = {
      {0, 1, {2}}, {1, 2, {}}, {1, 1, {0, 1, 2, 3, 4, 5}}, {2, 5, {0, 1, 2, 3, 4, 5}}, {9, 1, {}},
  };
  for (const auto& c : cases) {
    synth.setStepModulatorParameter(0, kSlotTriggerMode, c.mode);
    advanced();
    synth.startStepModulators(0, 2, c.held);
    std::vector<uint64_t> restarted;
    for (uint64_t v = 0; v < 6; ++v)
      if (action.voices[v]->position == 0) restarted.push_back(v);
    EXPECT_EQ(restarted, c.restarted) << "mode " << c.mode << " held " << c.held;
    // The started voice's gate opens whatever the trigger mode.
    EXPECT_TRUE(action.voices[2]->gate);
  }
  synth.setStepModulatorParameter(0, kSlotTriggerMode, 0);
  synth.startStepModulators(0, 2, 1);
  EXPECT_EQ(timers.entries().front().timer, action.voices[2].get()) << "rescheduled to run at once";
  // In mode 0 the started runtime is moved to the head of the list, due now.
  EXPECT_EQ(timers.entries().front().due, timers.now());
}

TEST_F(MatrixFixture, SongPositionTriggerWaitsForTheNextStep) {
  attachBlocks(1);
  setText("SOURCE=STEP0;DESTINATION=VOLUME");
  synth.setStepModulatorActive(0, true);
  synth.setStepModulatorParameter(0, kSlotTriggerMode, 3);
  timers.setRate(1000.0);
  sync.position = 0.6f;  // step 2.4 of the bar, 0.125 s per step
  synth.startStepModulators(0, 0, 1);
  EXPECT_EQ(synth.stepAction(0, 0)->voices[0]->position, 3u);
  // Step 2.4 makes the next step 3, which is 0.6 step away. 0.6 × 0.125 s = 0.075 s, which at rate
  // 1000 is 75 ticks.
  EXPECT_EQ(timers.entries().front().due, timers.now() + 75);
}

TEST_F(MatrixFixture, ReleaseClearsTheGateOfPerVoiceOrLastVoices) {
  attachBlocks(2);
  setText("SOURCE=STEP0;DESTINATION=PAN\nSOURCE=STEP1;DESTINATION=VOLUME");
  ModAction& perVoice = *synth.stepAction(0, 0);
  ModAction& single = *synth.stepAction(0, 1);
  synth.setStepModulatorActive(0, true);
  synth.setStepModulatorActive(1, true);
  synth.startStepModulators(0, 3, 1);
  // true closes only voice 3's per-voice runtime.
  synth.releaseStepModulators(0, 3, true);
  EXPECT_FALSE(perVoice.voices[3]->gate);
  EXPECT_TRUE(single.voices[0]->gate) << "other voices still sound";
  synth.releaseStepModulators(0, 3, false);
  // false also closes the shared runtime.
  EXPECT_FALSE(single.voices[0]->gate);
}
