/*
 * Exercises the sampler's Instance and Module bases: the logged lifecycle of an Instance, how it
 * forwards idle listeners to its GUI and non-GUI idle generators, how the generators handle
 * repeated and null listeners, and the defaults that Module::init and the base Module hooks give.
 * Log lines are read through LogCapture as "level:text" strings, so expected text must match
 * exactly, including the object's address.
 */
#include "Instance.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Module.h"

using zelvane::Instance;

namespace {

// Renders the pointer as "0x" followed by lowercase hex with no padding, the form the lifecycle
// log lines are expected to carry; 32 bytes hold the 18 characters a 64-bit address can need.
std::string hexAddress(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  return text;
}

TEST(Instance, InitResetAndDestructionAreLoggedWithTheAddress) {
  testing_support::LogCapture log;
  auto* instance = new Instance();
  // Taken while the object is alive, since every expected line, the destructor's included, carries
  // this address.
  const std::string address = hexAddress(instance);
  EXPECT_EQ(instance->getDSPInfo(), nullptr);
  instance->init();
  ASSERT_NE(instance->getDSPInfo(), nullptr);
  EXPECT_EQ(instance->getDSPInfo()->sampleRate, 44100.0);
  EXPECT_EQ(instance->getDSPInfo()->blockSize, 512u);

  // Only resetStaticDSP logs its arguments, as a "with rate, size" line between its in and out
  // lines; setOffline logs nothing, as the expected list shows.
  instance->resetStaticDSP(48000, 256);
  EXPECT_EQ(instance->getDSPInfo()->sampleRate, 48000.0);
  EXPECT_EQ(instance->getDSPInfo()->blockSize, 256u);
  instance->setOffline(true);
  EXPECT_EQ(instance->getDSPInfo()->offline, 1);
  // Deleted explicitly rather than at scope exit, so the destructor's lines are logged before
  // entries() is read.
  delete instance;

  EXPECT_EQ(log.entries(), (std::vector<std::string>{
                               "I:Instance::init() " + address + " in",
                               "I:Instance::init() " + address + " out",
                               "I:Instance::resetStaticDSP() " + address + " in",
                               "I:with 48000, 256",
                               "I:Instance::resetStaticDSP() " + address + " out",
                               "I:Instance::dtor() " + address + " in",
                               "I:Instance::dtor() " + address + " out",
                           }));
}

// One object implements both listener interfaces so it can register with either generator; each
// counter records how often its callback ran.
struct CountingListener : zelvane::GUIIdleListener, zelvane::NonGUIIdleListener {
  int guiTicks = 0;
  int idleTicks = 0;
  void onGUIIdle(double) override { ++guiTicks; }
  void onIdle() override { ++idleTicks; }
};

TEST(Instance, IdleListenersAreForwardedToTheirGenerators) {
  Instance instance;
  instance.init();
  CountingListener listener;
  instance.addNonGUIIdleListener(&listener);
  instance.tickNonGUIIdle();
  EXPECT_EQ(listener.idleTicks, 1);
  // Removal reports whether the listener was found: true the first time, false once it is gone,
  // and false for a null pointer that was never added.
  EXPECT_TRUE(instance.removeNonGUIIdleListener(&listener));
  EXPECT_FALSE(instance.removeNonGUIIdleListener(&listener));
  instance.addGUIIdleListener(&listener);
  EXPECT_TRUE(instance.removeGUIIdleListener(&listener));
  EXPECT_FALSE(instance.removeGUIIdleListener(nullptr));
}

TEST(IdleGenerators, ListenerAddedTwiceIsRemovedOneOccurrenceAtATime) {
  zelvane::GUIIdleGenerator gui(60.0);
  zelvane::NonGUIIdleGenerator nonGui;
  CountingListener listener;
  gui.addListener(&listener);
  gui.addListener(&listener);
  gui.addListener(nullptr);
  EXPECT_TRUE(gui.removeListener(&listener));
  EXPECT_TRUE(gui.removeListener(&listener));
  EXPECT_FALSE(gui.removeListener(&listener));
  EXPECT_FALSE(gui.removeListener(nullptr));

  nonGui.addListener(&listener);
  nonGui.addListener(&listener);
  nonGui.addListener(nullptr);
  nonGui.tick();
  EXPECT_EQ(listener.idleTicks, 2) << "called once per occurrence, the null one ignored";
  EXPECT_TRUE(nonGui.removeListener(&listener));
  EXPECT_TRUE(nonGui.removeListener(&listener));
  EXPECT_FALSE(nonGui.removeListener(&listener));
}

TEST(IdleGenerators, GUITickBeforeAFullPeriodCallsNobody) {
  // One tick per hour: no test lasts that long.
  zelvane::GUIIdleGenerator gui(1.0 / 3600.0);
  CountingListener listener;
  gui.addListener(&listener);
  for (int i = 0; i < 5; ++i) gui.tick();
  EXPECT_EQ(listener.guiTicks, 0);
}

TEST(Module, BaseInitStoresContextAndSettingsAndRunsInitialize) {
  struct Probe : zelvane::Module {
    int initialized = 0;
    void initialize() override { ++initialized; }
  } probe;
  Instance instance;
  zelvane::DSPInfo info(48000, 64);
  EXPECT_TRUE(probe.init(&instance, &info));
  EXPECT_EQ(probe.getContext(), &instance);
  EXPECT_EQ(probe.getDSPInfo(), &info);
  EXPECT_EQ(probe.initialized, 1);
  void* data = nullptr;
  uint32_t size = 0;
  EXPECT_FALSE(probe.showUI(nullptr));
  EXPECT_FALSE(probe.saveChunk(&data, &size));
  EXPECT_FALSE(probe.loadChunk(nullptr, 0));
}

}  // namespace
