/*
 * Exercises the synth controller's parameter lookup, its init and activation steps, and the master
 * settings it passes to every voice manager. Each test builds a fresh ControllerRig from the
 * fixture header. The tests then drive the controller through its own methods or through its
 * MasterSettingsListener interface, and read the results back from the rig's managers, layers and
 * timer list. The setup order matters in several tests: parameters or the modulation matrix are
 * stored first, and then init is called so that it builds actions and routes from them.
 */
#include "synth/SynthController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "SynthControllerFixture.h"

using namespace QNT;
using synth_test::ControllerRig;

namespace {

// Builds a parameter record from a name, an index and flags, with every other constructor argument
// fixed, so each test varies only what the controller keys on.
zelvane::ParameterInfo parameter(const char* name, int16_t id, uint8_t flags) {
  zelvane::ParameterInfo info(name, 0, 0x0F, 0, 0.0f, 127.0f, 0.0f);
  info.index = id;
  info.flags = flags;
  return info;
}

// Counts the entries in the timer list that carry the layer manager's timer id, so a test can
// detect a timer that was registered twice.
size_t layerTimerEntries(const zelvane::QuantumManager& timers) {
  const auto& entries = timers.entries();
  return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const zelvane::QuantumEntry& e) {
    return e.id == LayerManager::kTimerId;
  }));
}

}  // namespace

TEST(SynthControllerLookup, UpperCaseNameFindsAnyStoredCase) {
  ControllerRig rig;
  rig.synth.parameters = {parameter("Volume", 0, 0), parameter("A:OP4 Level", 1, 0)};
  uint16_t index = 7;
  // The first argument is the name's length, 11 for "A:OP4 LEVEL". A query in upper case matches
  // "A:OP4 Level" and writes its slot, 1, over the 7 the index started with.
  EXPECT_EQ(rig.synth.findParameter(11, "A:OP4 LEVEL", index), &rig.synth.parameters[1]);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(rig.synth.findParameter(11, "A:OP4 Level", index), nullptr) << "only the stored name is upper-cased";
  // A failed lookup is expected to overwrite the index with kNoParameter rather than leave the old
  // value in place.
  EXPECT_EQ(index, SynthParams::kNoParameter);
  EXPECT_EQ(rig.synth.findParameter(4, "NONE", index), nullptr);
  EXPECT_EQ(index, SynthParams::kNoParameter);
}

TEST(SynthControllerLifecycle, InitGivesActionsByFlagAndId) {
  ControllerRig rig;
  // The three records cover a plain parameter, a per-voice one and a per-voice one with no id
  // (-1), so each branch of action building is reached once.
  rig.synth.parameters = {parameter("Plain", 0, 0), parameter("Per Voice", 1, SynthBase::kFlagPerVoice),
                          parameter("No Id", -1, SynthBase::kFlagPerVoice)};
  rig.synth.init(&rig.actionListener, &rig.layerListener, nullptr, 1);
  ASSERT_EQ(rig.synth.parameterActions.size(), 3u);
  EXPECT_EQ(rig.synth.parameterActions[0].size(), 1u);
  // A per-voice parameter is expected to get one action per voice, six here, while the record with
  // id -1 gets none at all.
  EXPECT_EQ(rig.synth.parameterActions[1].size(), 6u);
  EXPECT_EQ(rig.synth.parameterActions[2].size(), 0u);
  // The last init argument is expected to be stored unchanged as compatFlags.
  EXPECT_EQ(rig.synth.compatFlags, 1);
}

TEST(SynthControllerLifecycle, RepeatedActivationsKeepOneLayerTimer) {
  ControllerRig rig;  // the first activation
  // Together with the activation the rig makes, this runs init three times, and the layer timer
  // must still appear only once.
  for (int i = 0; i < 2; ++i) rig.synth.init(&rig.actionListener, &rig.layerListener, nullptr, 0);
  EXPECT_EQ(layerTimerEntries(rig.timers), 1u);
}

TEST(SynthControllerLifecycle, InitKeepsLayerRoutesOfTheStoredText) {
  ControllerRig rig;
  // The matrix text is stored before init, so this checks that init keeps the routes parsed from
  // the stored text rather than discarding them.
  rig.synth.setModulationMatrix("source=cc1;destination=L01 AMP", 7);
  rig.synth.init(&rig.actionListener, &rig.layerListener, nullptr, 0);
  int64_t layer = -1;
  std::span<ParameterAction> amp = rig.synth.layerManager()->findLayerDestination("L01 AMP", layer);
  ASSERT_FALSE(amp.empty());
  EXPECT_EQ(amp[0].routes().size(), 1u);
}

TEST(SynthControllerSettings, BendRangeReachesAllManagersAndMinusOneMeansTwoSemitones) {
  ControllerRig rig;
  MasterSettingsListener& settings = rig.synth;
  struct Case {
    float given;
    float expected;
  } cases[] = {{-1.0f, 200.0f}, {1200.0f, 1200.0f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    settings.setBendRange(c.given);
    for (uint64_t m = 0; m < SynthBase::kBlocks; ++m) EXPECT_EQ(rig.manager(m).bendRange, c.expected) << c.given;
  }
}

TEST(SynthControllerSettings, PlainSettersReachAllTenManagers) {
  ControllerRig rig;
  MasterSettingsListener& settings = rig.synth;
  settings.setMonoRetrigger(true);
  settings.setMonoKeyOn(true);
  settings.setVelocitySensitivity(0.25f);
  settings.setAllVoiceCounts(3);
  settings.setFixedNote(48);
  for (uint64_t m = 0; m < SynthBase::kBlocks; ++m) {
    EXPECT_TRUE(rig.manager(m).monoRetrigger);
    EXPECT_TRUE(rig.manager(m).monoKeyOn);
    EXPECT_EQ(rig.manager(m).velocitySensitivity, 0.25f);
    EXPECT_EQ(rig.manager(m).voiceCount(), 3u);
  }
  EXPECT_EQ(rig.synth.fixedNote, 48);
}

TEST(SynthControllerSettings, SameChannelModeResetsVoicesButKeepsRoutes) {
  ControllerRig rig;
  rig.synth.setModulationMatrix("source=cc1;destination=L01 AMP", 7);
  rig.midi(0x90, 60, 100);
  ASSERT_EQ(rig.synth.getActiveVoiceCount(0), 1);
  int64_t layer = -1;
  // The destination is found through the layer manager so that the same action object can be
  // checked again after the mode change.
  ParameterAction& amp = rig.synth.layerManager()->findLayerDestination("L01 AMP", layer)[0];
  const RouteEntry* before = amp.routes().data();
  ASSERT_EQ(amp.routes().size(), 1u);

  rig.synth.setChannelMode(1);
  EXPECT_EQ(rig.synth.getActiveVoiceCount(0), 0);
  EXPECT_EQ(rig.synth.previousNote(0), SynthController::kNoPreviousNote);
  ASSERT_EQ(amp.routes().size(), 1u);
  // Comparing the route buffer's address detects whether the routes were rebuilt, which the test
  // requires not to happen when the mode is set to 1 again.
  EXPECT_EQ(amp.routes().data(), before) << "routes were rebuilt";
}

TEST(SynthControllerLifecycle, ResetAllVoicesStopsEveryManager) {
  ControllerRig rig;
  // In mode 3, status 0x90 reaches manager 0 and 0x92 reaches manager 2, so two separate managers
  // are sounding when the reset is called.
  rig.synth.setChannelMode(3);
  rig.midi(0x90, 60, 100);
  rig.midi(0x92, 61, 100);
  EXPECT_TRUE(rig.synth.resetAllVoices());
  EXPECT_EQ(rig.synth.getActiveVoiceCount(0), 0);
  EXPECT_EQ(rig.synth.getActiveVoiceCount(2), 0);
}

TEST(SynthControllerLifecycle, VoiceParametersComeFromManagerZero) {
  ControllerRig rig;
  std::vector<zelvane::ParameterInfo> list;
  rig.synth.collectVoiceParameters(list);
  // Manager 0 is expected to supply three voice parameter records.
  ASSERT_EQ(list.size(), 3u);
  uint16_t index = 0;
  rig.synth.parameters = list;
  // Once the collected records are used as the synth's parameters, the upper-case name, 15
  // characters long, must be found through the usual lookup.
  EXPECT_NE(rig.synth.findParameter(15, "VOICE AMPLITUDE", index), nullptr);
}
