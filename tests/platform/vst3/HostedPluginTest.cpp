// Loads the tiny test plug-in bundle and drives it end to end as a host would.
#include "HostedPlugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "TinySynthIds.h"
#include "Vst3Module.h"
#include "vst3/IMidiMapping.h"
#include "vst3/IPlugView.h"

namespace {

using namespace vst3host;
using namespace tinysynth;

// Loads the bundle for each test and gives the factory the host context before any plug-in is
// created, so that objects the plug-in makes through the host, such as the editor's timer, land on
// this fixture's run loop.
class HostedPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp keeps the test body from running on an unloaded module.
    ASSERT_TRUE(module.load(TINY_SYNTH_BUNDLE, error)) << error;
    // setHostContext exists only on IPluginFactory3, so the factory is queried for it, and adopt
    // takes the reference the query added.
    IPtr<IPluginFactory3> f3 = IPtr<IPluginFactory3>::adopt(queryAs<IPluginFactory3>(module.factory()));
    ASSERT_TRUE(f3);
    EXPECT_EQ(f3->setHostContext(host->unknownCast()), kResultTrue);
  }

  // Uses EXPECT rather than ASSERT because ASSERT can only be used in functions returning void.
  std::unique_ptr<HostedPlugin> createPlugin() {
    auto plugin = std::make_unique<HostedPlugin>(module.factory(), host->unknownCast());
    std::string error;
    EXPECT_TRUE(plugin->create(kProcessorCid.data(), error)) << error;
    return plugin;
  }

  // The run loop is declared before the host that receives it, since members are built in
  // declaration order.
  IPtr<RunLoop> runLoop = IPtr<RunLoop>::adopt(new RunLoop);
  IPtr<HostApplication> host = IPtr<HostApplication>::adopt(new HostApplication(u"test host", runLoop.get()));
  Vst3Module module;  // declared last: unloaded before the host objects go
};

// dlsym on the handle finds only exported names: the three entry points must be there and the
// other names must stay hidden.
TEST_F(HostedPluginTest, BundleExportsOnlyItsThreeEntries) {
  void* handle = module.handle();
  for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit"})
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  for (const char* name : {"InitModule", "DeinitModule", "_ZN9Steinberg3Vst11AudioEffectC2Ev"})
    EXPECT_EQ(dlsym(handle, name), nullptr) << name;
}

TEST_F(HostedPluginTest, FactoryListsTheClassesInOrder) {
  // The factory order is processor, then controller, then compatibility class.
  const std::vector<PClassInfo2> classes = module.classes();
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_TRUE(idEqual(classes[0].cid, kProcessorCid));
  EXPECT_STREQ(classes[0].category, "Audio Module Class");
  EXPECT_STREQ(classes[0].subCategories, "Instrument|Synth");
  EXPECT_STREQ(classes[1].category, "Component Controller Class");
  EXPECT_STREQ(classes[2].category, "Plugin Compatibility Class");
  EXPECT_STREQ(classes[2].sdkVersion, "VST 3.7.9");
  TUID cid;
  // findClass looks up by category string, and an unknown category returns false.
  ASSERT_TRUE(module.findClass("Component Controller Class", cid));
  EXPECT_TRUE(idEqual(cid, kControllerCid));
  EXPECT_FALSE(module.findClass("No Such Class", cid));
}

TEST_F(HostedPluginTest, ProcessorAndControllerAreConnectedThroughTheHost) {
  auto plugin = createPlugin();
  // The processor and controller are separate objects here.
  EXPECT_FALSE(plugin->singleObject());
  ASSERT_NE(plugin->controller(), nullptr);
  // The controller greeted the processor on connect and was answered.
  EXPECT_EQ(plugin->controller()->getParamNormalized(kLinked), 1.0);
  // Each proxy logs the id of every message it passed on, one TextMessage each way, and the host
  // built two messages in total.
  EXPECT_EQ(plugin->processorProxy()->forwardedIds, std::vector<std::string>{"TextMessage"});
  EXPECT_EQ(plugin->controllerProxy()->forwardedIds, std::vector<std::string>{"TextMessage"});
  EXPECT_EQ(host->messagesCreated, 2);
}

TEST_F(HostedPluginTest, ControllerParametersAcrossTheModuleBoundary) {
  auto plugin = createPlugin();
  IEditController* c = plugin->controller();
  ASSERT_EQ(c->getParameterCount(), 5);
  ParameterInfo info{};
  // Index 2 holds Mode, a two-step list whose normalized 0.5 names Square.
  ASSERT_EQ(c->getParameterInfo(2, info), kResultTrue);
  EXPECT_EQ(info.id, kMode);
  EXPECT_EQ(std::u16string(info.title), u"Mode");
  EXPECT_EQ(info.stepCount, 2);
  EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
  String128 text;
  EXPECT_EQ(c->getParamStringByValue(kMode, 0.5, text), kResultTrue);
  EXPECT_EQ(std::u16string(text), u"Square");
  // kSteps spans 0 to 7, so 3/7 prints as 3 and 1.0 converts to 7.
  EXPECT_EQ(c->getParamStringByValue(kSteps, 3.0 / 7.0, text), kResultTrue);
  EXPECT_EQ(std::u16string(text), u"3");
  EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(kSteps, 1.0), 7.0);

  // IMidiMapping is reached by querying the controller across the module boundary.
  IPtr<IMidiMapping> mapping = IPtr<IMidiMapping>::adopt(queryAs<IMidiMapping>(c));
  ASSERT_TRUE(mapping);
  // id starts at a value other than kGain so the check proves the call wrote it.
  ParamID id = 99;
  // Controller number 7 on bus 0, channel 0 maps to kGain, while controller 1 has no assignment.
  EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 7, id), kResultTrue);
  EXPECT_EQ(id, kGain);
  EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 1, id), kResultFalse);
}

// A host written in C sees only tables of function addresses: call by slot index.
TEST_F(HostedPluginTest, MethodsAreReachedByTheirSlotIndex) {
  auto plugin = createPlugin();
  // Reads the object's first word as a pointer to its function table and returns the entry at
  // index.
  auto slot = [](void* object, int index) { return (*static_cast<void***>(object))[index]; };

  void* component = plugin->component();
  // Slot 7 of IComponent is getBusCount, as InterfaceSlotsTest pins; the plug-in has one audio
  // output bus and one event input bus.
  auto getBusCount = reinterpret_cast<int32 (*)(void*, int32, int32)>(slot(component, 7));
  EXPECT_EQ(getBusCount(component, kAudio, kOutput), 1);
  EXPECT_EQ(getBusCount(component, kEvent, kInput), 1);

  void* controller = plugin->controller();
  // Slots 8 and 14 of IEditController are getParameterCount and getParamNormalized.
  auto getParameterCount = reinterpret_cast<int32 (*)(void*)>(slot(controller, 8));
  EXPECT_EQ(getParameterCount(controller), 5);
  auto getParamNormalized = reinterpret_cast<double (*)(void*, uint32)>(slot(controller, 14));
  EXPECT_EQ(getParamNormalized(controller, kGain), 0.5);

  // queryInterface (slot 0) and release (slot 2) through a second sub-object.
  auto queryInterface = reinterpret_cast<tresult (*)(void*, const char*, void**)>(slot(controller, 0));
  void* point = nullptr;
  // The IConnectionPoint answer is a different sub-object, and querying it back for
  // IEditController returns the original pointer.
  ASSERT_EQ(queryInterface(controller, IConnectionPoint::iid.data(), &point), kResultOk);
  EXPECT_NE(point, controller);
  void* again = nullptr;
  auto queryThroughPoint = reinterpret_cast<tresult (*)(void*, const char*, void**)>(slot(point, 0));
  ASSERT_EQ(queryThroughPoint(point, IEditController::iid.data(), &again), kResultOk);
  EXPECT_EQ(again, controller);
  // Each pointer through its own table: the slots of a second sub-object adjust `this`.
  for (void* object : {again, point}) reinterpret_cast<uint32 (*)(void*)>(slot(object, 2))(object);
}

TEST_F(HostedPluginTest, ProcessAppliesParameterChangesAndEventsAtTheirOffsets) {
  auto plugin = createPlugin();
  ASSERT_TRUE(plugin->start(48000.0, 64));
  // The processor asks the host for no process-context fields.
  EXPECT_EQ(plugin->contextRequirements(), 0u);
  IPtr<ParameterChanges> changes = IPtr<ParameterChanges>::adopt(new ParameterChanges);
  changes->add(kGain, 0, 0.9);
  changes->add(kGain, 10, 0.25);  // the last point counts
  IPtr<EventList> events = IPtr<EventList>::adopt(new EventList);
  // The note sounds from frame 8 until frame 40, and the last gain point gives 0.25, so frames 8
  // to 39 hold 0.25 and every other frame in the block is 0.
  events->addNoteOn(8, 0, 60, 1.0f, 7);
  events->addNoteOff(40, 0, 60, 0.0f, 7);
  ASSERT_EQ(plugin->process(48, changes.get(), events.get()), kResultOk);
  // Both output channels of bus 0 are expected to carry the same samples.
  for (int32 c = 0; c < 2; ++c) {
    const std::vector<float>& out = plugin->output(0, c);
    EXPECT_EQ(out[7], 0.0f);
    EXPECT_EQ(out[8], 0.25f);
    EXPECT_EQ(out[39], 0.25f);
    EXPECT_EQ(out[40], 0.0f);
    EXPECT_EQ(out[47], 0.0f);
    EXPECT_EQ(out[48], 1e9f);  // beyond the block: untouched
  }
  // A parameter flush: no frames, no outputs written, still answered.
  EXPECT_EQ(plugin->process(0, changes.get(), nullptr), kResultOk);
  plugin->stop();
}

// The first plug-in lives in its own scope, so it is destroyed after saving and before a second
// instance is built from the same module.
TEST_F(HostedPluginTest, StateRoundTripsIntoANewInstance) {
  std::vector<uint8> state;
  {
    auto plugin = createPlugin();
    ASSERT_TRUE(plugin->start(44100.0, 32));
    IPtr<ParameterChanges> changes = IPtr<ParameterChanges>::adopt(new ParameterChanges);
    changes->add(kGain, 0, 0.75);
    // Processing applies the 0.75 gain change before saveState reads the state.
    plugin->process(16, changes.get());
    ASSERT_TRUE(plugin->saveState(state));
    // The saved state is a single double, and it brings back the gain.
    EXPECT_EQ(state.size(), sizeof(double));
  }
  auto restored = createPlugin();
  EXPECT_EQ(restored->controller()->getParamNormalized(kGain), 0.5);  // the default
  // Loading the state also updates the controller's view of the gain, not only the processor.
  ASSERT_TRUE(restored->loadState(state));
  EXPECT_EQ(restored->controller()->getParamNormalized(kGain), 0.75);
  ASSERT_TRUE(restored->start(44100.0, 32));
  IPtr<EventList> events = IPtr<EventList>::adopt(new EventList);
  events->addNoteOn(0, 0, 64, 0.5f);
  restored->process(8, nullptr, events.get());
  // A note at frame 0 under the restored gain produces 0.75, so the loaded value reached the
  // processor.
  EXPECT_EQ(restored->output(0, 1)[3], 0.75f);
  EXPECT_FALSE(restored->loadState({1, 2, 3}));  // too short for the processor
}

TEST_F(HostedPluginTest, EditorTimerRunsOnTheHostRunLoopAndResizesThroughTheFrame) {
  auto plugin = createPlugin();
  // createView answers only the editor view type; any other name gives null.
  IPtr<IPlugView> view = IPtr<IPlugView>::adopt(plugin->controller()->createView(kEditorViewType));
  ASSERT_TRUE(view);
  EXPECT_EQ(plugin->controller()->createView("other"), nullptr);
  IPtr<PlugFrame> frame = IPtr<PlugFrame>::adopt(new PlugFrame(runLoop.get()));
  EXPECT_EQ(view->setFrame(frame.get()), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultTrue);
  EXPECT_EQ(size.right, 200);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t{0x3c00001}), kPlatformTypeX11EmbedWindowID),
            kResultOk);
  ASSERT_EQ(runLoop->timerCount(), 1u);  // made through the factory's host context
  // Two timer ticks lead to one resize request to a width of 300, and the frame answers with
  // onSize, which sets the height to 150.
  runLoop->fireTimers();
  runLoop->fireTimers();
  ASSERT_EQ(frame->resizeRequests.size(), 1u);
  EXPECT_EQ(frame->resizeRequests[0].right, 300);
  view->getSize(&size);
  EXPECT_EQ(size.bottom, 150);  // the frame answered with onSize
  // removed unregisters the editor's timer from the run loop.
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(runLoop->timerCount(), 0u);
  // The frame is cleared only after the view has been removed.
  view->setFrame(nullptr);
}

TEST_F(HostedPluginTest, CompatibilityClassWritesItsJson) {
  void* obj = nullptr;
  // The compatibility class is created straight from the factory by class id and interface id, and
  // adopt takes the reference createInstance hands back.
  ASSERT_EQ(module.factory()->createInstance(kCompatibilityCid.data(), IPluginCompatibility::iid.data(), &obj),
            kResultOk);
  IPtr<IPluginCompatibility> compatibility = IPtr<IPluginCompatibility>::adopt(static_cast<IPluginCompatibility*>(obj));
  IPtr<MemoryStream> stream = IPtr<MemoryStream>::adopt(new MemoryStream);
  EXPECT_EQ(compatibility->getCompatibilityJSON(stream.get()), kResultOk);
  // The stream's bytes must equal the expected JSON text exactly.
  EXPECT_EQ(std::string(stream->bytes().begin(), stream->bytes().end()), kCompatibilityJson);
}

TEST(Vst3ModuleTest, ModuleEntryAndExitAreCounted) {
  // Opens the library directly, without Vst3Module, so the entry points can be called by hand.
  void* handle = dlopen(Vst3Module::sharedObjectPath(TINY_SYNTH_BUNDLE).c_str(), RTLD_LAZY);
  ASSERT_NE(handle, nullptr);
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
  // Entries and exits nest like a counter: two entries allow two exits, and a third exit fails.
  EXPECT_TRUE(entry(handle));
  EXPECT_TRUE(entry(handle));
  EXPECT_TRUE(exit());
  EXPECT_TRUE(exit());
  EXPECT_FALSE(exit());  // more exits than entries
  EXPECT_TRUE(entry(handle));
  EXPECT_TRUE(exit());
  dlclose(handle);
}

TEST(Vst3ModuleTest, BundlesThatCannotBeLoadedGiveAReason) {
  testing_support::TempDir dir;
  const std::string empty = (dir.path() / "Empty.vst3").string();
  std::filesystem::create_directories(empty);
  // The trailing slash is ignored, and the .so name comes from the bundle folder: Empty.vst3 gives
  // Contents/x86_64-linux/Empty.so.
  EXPECT_EQ(Vst3Module::sharedObjectPath(empty + "/"), empty + "/Contents/x86_64-linux/Empty.so");

  const std::string notALibrary = (dir.path() / "Broken.vst3").string();
  std::filesystem::create_directories(notALibrary + "/Contents/x86_64-linux");
  // Puts a file that is not a library at the expected path.
  dir.write("Broken.vst3/Contents/x86_64-linux/Broken.so", "not an ELF file");

  // Both a missing library and a file that is not ELF fail with an error containing cannot open
  // and leave no factory.
  for (const std::string& bundle : {empty, notALibrary}) {
    Vst3Module module;
    std::string error;
    EXPECT_FALSE(module.load(bundle, error)) << bundle;
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_EQ(module.factory(), nullptr);
  }
}

}  // namespace
