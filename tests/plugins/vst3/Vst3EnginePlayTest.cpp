// The VST 3 plug-in played end to end in the project's test host, with the stand-in
// engine and the console instrument behind it: chords, state saved right after an edit,
// and a block with more events than the engine takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "EnginePlayChecks.h"
#include "GatewaySandbox.h"
#include "HostedPlugin.h"
#include "PlugController.h"
#include "PlugIds.h"
#include "ScopedEnv.h"
#include "StateReload.h"
#include "ToneEnergy.h"
#include "vst3/ModuleExports.h"
#include "vst3/Strings.h"

namespace {

// Allocations made by this thread while counting is on.
thread_local bool g_counting = false;
thread_local size_t g_allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using gateway_test::kChordKeys;
using testing_support::peakOf;

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;

class Vst3EnginePlay : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plug.create(zelvane::kProcessorClassId.data(), error)) << error;
    ASSERT_TRUE(plug.start(kRate, kBlock));
  }

  // Renders `seconds`; the events go with the first block. The left channel.
  std::vector<float> play(double seconds, vst3host::EventList* events = nullptr) {
    std::vector<float> left;
    for (int32 done = 0; done < static_cast<int32>(seconds * kRate); done += kBlock) {
      EXPECT_EQ(plug.process(kBlock, nullptr, events), kResultOk);
      if (events) events->clear();
      const std::vector<float>& out = plug.output(0, 0);
      left.insert(left.end(), out.begin(), out.begin() + kBlock);
    }
    return left;
  }

  gateway_test::GatewaySandbox sandbox{KORVIX_CADENZO_TESTING_ENGINE};
  testing_support::ScopedEnv instrument{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY};
  IPtr<vst3host::HostApplication> hostApp =
      IPtr<vst3host::HostApplication>::adopt(new vst3host::HostApplication(u"korvix test host"));
  IPtr<IPluginFactory> factory = IPtr<IPluginFactory>::adopt(GetPluginFactory());
  vst3host::HostedPlugin plug{factory.get(), hostApp->unknownCast()};
};

// C, E and G together. Some hosts give every note id 0: every note must still sound, and
// every note must end with its own note off.
TEST_F(Vst3EnginePlay, EveryNoteOfAChordSoundsAndEndsWhateverItsId) {
  for (const gateway_test::ChordIds& c : gateway_test::kChordIdCases) {
    SCOPED_TRACE(c.name);
    vst3host::EventList events;
    for (int i = 0; i < 3; ++i) events.addNoteOn(0, 0, kChordKeys[i], 0.8f, c.ids[i]);
    const std::vector<float> chord = play(0.5, &events);
    ASSERT_NO_FATAL_FAILURE(gateway_test::expectEveryChordNoteSounds(chord, kRate));

    for (int i = 0; i < 3; ++i) events.addNoteOff(0, 0, kChordKeys[i], 0.0f, c.ids[i]);
    const std::vector<float> after = play(1.0, &events);
    EXPECT_LT(peakOf(after, after.size() - static_cast<size_t>(kRate / 4)), 1e-3);
  }
}

// The engine's parameters as the host lists them (Bypass and the MIDI parameters are the
// plug-in's own).
std::vector<ParameterInfo> engineParameters(IEditController* controller) {
  std::vector<ParameterInfo> list;
  for (int32 i = 0; i < controller->getParameterCount(); ++i) {
    ParameterInfo info{};
    if (controller->getParameterInfo(i, info) == kResultOk && info.id < zelvane::PlugController::kBypassId)
      list.push_back(info);
  }
  return list;
}

// A fresh instance holds every parameter at the default it declares, so that a host's
// reset to defaults changes nothing.
TEST_F(Vst3EnginePlay, EveryParameterStartsAtItsDefault) {
  IEditController* controller = plug.controller();
  const std::vector<ParameterInfo> list = engineParameters(controller);
  ASSERT_GT(list.size(), 200u);
  for (const ParameterInfo& info : list)
    EXPECT_NEAR(info.defaultNormalizedValue, controller->getParamNormalized(info.id), 1e-6)
        << Steinberg::utf16ToUtf8(info.title) << " (" << info.id << ")";
}

TEST_F(Vst3EnginePlay, AResetToDefaultsKeepsTheSound) {
  const std::vector<ParameterInfo> list = engineParameters(plug.controller());
  auto playA4 = [&] {
    vst3host::EventList events;
    events.addNoteOn(0, 0, 69, 0.8f, -1);
    const std::vector<float> held = play(0.5, &events);
    events.addNoteOff(0, 0, 69, 0.0f, -1);
    play(0.5, &events);
    return held;
  };
  auto resetToDefaults = [&] {
    vst3host::ParameterChanges changes;
    for (const ParameterInfo& info : list) changes.add(info.id, 0, info.defaultNormalizedValue);
    ASSERT_EQ(plug.process(kBlock, &changes), kResultOk);
  };
  gateway_test::expectResetToDefaultsKeepsTheSound(playA4, resetToDefaults, kRate);
}

// A host may save right after a parameter change it handed the processor, without a
// block in between: the state has the change.
TEST_F(Vst3EnginePlay, AStateSavedRightAfterAnEditHasIt) {
  IEditController* controller = plug.controller();
  ParamID edited = 0;
  ParamValue value = 0.0;
  for (int32 i = 0; i < controller->getParameterCount(); ++i) {
    ParameterInfo info{};
    if (controller->getParameterInfo(i, info) != kResultOk || info.id >= 9000 || info.stepCount != 0) continue;
    edited = info.id;
    value = info.defaultNormalizedValue < 0.5 ? 0.9 : 0.1;
    break;
  }
  plug.stop();  // not processing: the host hands the change over in a block of no frames
  vst3host::ParameterChanges changes;
  changes.add(edited, 0, value);
  ASSERT_EQ(plug.process(0, &changes), kResultOk);
  vst3host::HostedPlugin loaded(factory.get(), hostApp->unknownCast());
  ASSERT_TRUE(vst3_test::reloadState(plug, loaded));
  EXPECT_NEAR(loaded.controller()->getParamNormalized(edited), value, 1e-3) << "parameter " << edited;
}

// More events than the engine takes in one block: cut, and still nothing allocated on the
// audio thread.
TEST_F(Vst3EnginePlay, AnOverfullBlockAllocatesNothing) {
  vst3host::EventList events;
  for (int i = 0; i < 3000; ++i) events.addNoteOn(i % kBlock, 0, static_cast<int16>(40 + i % 40), 0.5f, -1);
  play(0.1);  // whatever the first blocks set up
  g_counting = true;
  g_allocations = 0;
  const tresult result = plug.process(kBlock, nullptr, &events);
  g_counting = false;
  EXPECT_EQ(result, kResultOk);
  EXPECT_EQ(g_allocations, 0u);
}

// A music file the instrument cannot play in full, opened through the plug-in's engine:
// the user is told why.
TEST_F(Vst3EnginePlay, TheUserIsToldWhyAFileIsNotPlayed) {
  auto* controller = static_cast<zelvane::PlugController*>(plug.controller());
  zelvane::OVKAWrapper* wrapper = controller->engineWrapper();
  ASSERT_NE(wrapper, nullptr);
  gateway_test::expectTheUserIsToldWhyFilesAreNotPlayed(
      sandbox, zelvane::HOST_KIND_VST3, [&](const std::string& path) { return wrapper->openFile(path.c_str()); });
}

}  // namespace
