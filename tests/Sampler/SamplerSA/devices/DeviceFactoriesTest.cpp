/*
 * Tests how the audio and MIDI device factories turn the device manager's records into module
 * names, list ids in name order and create modules. Each test fakes a PortAudio device table and
 * MIDI ports in the sandbox and calls start(). It then reaches the factories through the singleton
 * registry that Factory::getInstance() returns. Names are numbered per kind in index order, and
 * listings sort by module name. Creating a module records it in the manager and marks the device
 * taken. Factory::deleteInstance() drops the registry and its factories, so the next use builds
 * fresh names.
 */
#include "DeviceFactories.h"

#include "DeviceSandbox.h"
#include "MIDIDeviceModule.h"

namespace devices_test {
namespace {

using zelvane::NamePair;

class DeviceFactoriesTest : public DeviceSandbox {
 protected:
  // Reads the registry on every call, so after deleteInstance() it returns the new registry's
  // factory.
  zelvane::AudioDeviceFactory* factory() { return zelvane::Factory::getInstance()->getAudioDeviceFactory(); }
  std::vector<std::string> moduleNames() {
    std::vector<std::string> names;
    // Joining module and device name with "=" lets a whole listing be compared as one vector of
    // strings.
    for (const NamePair& pair : factory()->listNames()) names.push_back(pair.moduleName + "=" + pair.deviceName);
    return names;
  }
  std::vector<int32_t> ids() {
    std::vector<int32_t> result;
    factory()->listIds(result);
    return result;
  }
};

TEST_F(DeviceFactoriesTest, NamesCountPerKindInIndexOrderAndListInNameOrder) {
  // Each entry gives name, input channels and output channels, with an optional host API and flag.
  // Table order is the PortAudio index. Only Both, Out A and Out B get names.
  FakePortAudio& pa = fake({{"Out A", 0, 2},
                    {"Both", 2, 2},
                    {"Mic", 2, 0},
                    {"Out B", 0, 2},
                    {"Mono", 0, 1},
                    {"Gone", 0, 2, paALSA, true},
                    {"Old", 0, 2, paOSS}});
  start(&pa);
  // Both (index 1) is the only duplex device, so it is AudioDuplex_0. Out A (0) and Out B (3) are
  // AudioOutput_0 and _1 in index order. Mic, Mono, Gone and Old get no names. "AudioDuplex" sorts
  // before "AudioOutput".
  EXPECT_EQ(moduleNames(), (std::vector<std::string>{"AudioDuplex_0=Both", "AudioOutput_0=Out A",
                                                     "AudioOutput_1=Out B"}));
  // Ids follow the listing order: Both is 1, Out A is 0 and Out B is 3.
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 0, 3}));
  // Repeated factory() calls still initialise the factory only once.
  EXPECT_EQ(lines("I:Factory init AudioDeviceFactory").size(), 1u);
}

TEST_F(DeviceFactoriesTest, TenSortsBeforeTwo) {
  std::vector<std::string> names;
  std::vector<FakeDevice> table;
  for (int i = 0; i < 12; ++i) names.push_back("Out " + std::to_string(i));
  for (const std::string& name : names) table.push_back({name.c_str(), 0, 2});
  FakePortAudio& pa = fake(table);
  start(&pa);
  // Module names sort as strings, so AudioOutput_10 and _11 come before AudioOutput_2, which gives
  // ids 0, 1, 10, 11, 2, and so on.
  EXPECT_EQ(ids(), (std::vector<int32_t>{0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(DeviceFactoriesTest, CreationByIdNameAndDeviceName) {
  FakePortAudio& pa = fake({{"Out A", 0, 2}, {"Mic", 2, 0}, {"Out B", 0, 2}});
  start(&pa);
  // Index 1 is Mic, which has no outputs and so got no name to create from.
  EXPECT_EQ(factory()->createById(&instance, 1), nullptr);   // input only: no name
  EXPECT_EQ(factory()->createById(&instance, 42), nullptr);  // no such device
  EXPECT_EQ(factory()->createByModuleName(&instance, "AudioOutput_7"), nullptr);
  EXPECT_EQ(factory()->createByDeviceName(&instance, "Nobody"), nullptr);

  // Out B is AudioOutput_1 at index 2, because Mic takes no output number.
  auto* byName = dynamic_cast<zelvane::AudioDevice*>(factory()->createByModuleName(&instance, "AudioOutput_1"));
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->getId(), 2);
  EXPECT_EQ(byName->getContext(), &instance);
  EXPECT_EQ(byName->getOutputCount(), 2);
  EXPECT_EQ(manager()->getAudioDeviceInfo(2)->module, byName);
  // The context already holds Out B, so a second device for it throws instead of returning null.
  EXPECT_THROW(factory()->createByDeviceName(&instance, "Out A"), zelvane::InstantiationException);
  // Deleting the module frees the context's device, which lets the next creation succeed.
  delete byName;

  zelvane::Module* byDevice = factory()->createByDeviceName(&instance, "Out A");
  ASSERT_NE(byDevice, nullptr);
  EXPECT_EQ(static_cast<zelvane::AudioDevice*>(byDevice)->getId(), 0);
  delete byDevice;
}

TEST_F(DeviceFactoriesTest, ATakenDeviceIsNotNamedAgainAndTheRegistryEmptiesOnDeletion) {
  FakePortAudio& pa = fake({{"Out A", 0, 2}, {"Out B", 0, 2}});
  start(&pa);
  // Taking index 0 only shows in the names after clearNames() and buildNames(), which renumber Out
  // B as AudioOutput_0.
  manager()->acquireAudioDevice(0);
  factory()->clearNames();
  factory()->buildNames();
  EXPECT_EQ(moduleNames(), (std::vector<std::string>{"AudioOutput_0=Out B"}));
  EXPECT_EQ(factory()->createById(&instance, 0), nullptr);
  zelvane::Factory::deleteInstance();
  // The next use makes a new registry with fresh names.
  manager()->releaseAudioDevice(&instance, 0);
  // The fresh registry names from the current free state, so both devices are listed again after
  // the release.
  EXPECT_EQ(ids(), (std::vector<int32_t>{0, 1}));
}

class MIDIDeviceFactoryTest : public DeviceSandbox {
 protected:
  void startWithPorts() {
    // A false second field makes a port an output, as Synth is listed with "(out)".
    midi.setPorts({{"Keys"}, {"Synth", false}, {"Pads"}, {"korvix-MD"}});
    FakePortAudio& pa = fake({{"Out A", 0, 2}});
    start(&pa);
    // Creating the registry also creates the MIDI factory, which the last test relies on.
    zelvane::Factory::getInstance();
  }
  static zelvane::MIDIDeviceFactory* midiFactory() { return zelvane::MIDIDeviceFactory::getInstance(); }
  static std::vector<int32_t> ids(int32_t direction) {
    std::vector<int32_t> result;
    midiFactory()->listIds(result, direction);
    return result;
  }
};

TEST_F(MIDIDeviceFactoryTest, PortsAreNamedPerKindAndListedInNameOrder) {
  startWithPorts();
  std::vector<std::string> names;
  for (const NamePair& pair : midiFactory()->listNames()) names.push_back(pair.moduleName + "=" + pair.deviceName);
  // Inputs and outputs are numbered separately. "MIDIOuput" sorts before "MidiInput" because 'I'
  // precedes 'i' in byte order.
  EXPECT_EQ(names, (std::vector<std::string>{"MIDIOuput_0=Synth(out)", "MidiInput_0=Keys(in)",
                                             "MidiInput_1=Pads(in)", "MidiInput_2=korvix-MD(in)"}));
  EXPECT_EQ(lines("I:Factory init MIDIDeviceFactory").size(), 1u);
  struct Case {
    int32_t direction;
    std::vector<int32_t> ids;
  };
  // Direction 2 lists every port in name order, with output id 1 first. Direction 0 lists only
  // inputs and 1 only outputs. Directions 3 and -1 list nothing.
  for (const Case& c : {Case{2, {1, 0, 2, 3}}, Case{0, {0, 2, 3}}, Case{1, {1}}, Case{3, {}}, Case{-1, {}}}) {
    SCOPED_TRACE(c.direction);
    EXPECT_EQ(ids(c.direction), c.ids);
  }
}

TEST_F(MIDIDeviceFactoryTest, CreationGivesATakenPortNoSecondModule) {
  startWithPorts();
  EXPECT_EQ(midiFactory()->createById(&instance, 42), nullptr);
  // Id 2 is Pads, the second input, so its module is MidiInput_1.
  zelvane::MIDIDeviceModule* module = midiFactory()->createById(&instance, 2);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->getModuleName(), "MidiInput_1");
  EXPECT_EQ(module->getPortName(), "Pads(in)");
  EXPECT_EQ(module->getInputCount(), 1);
  EXPECT_EQ(module->getOutputCount(), 0);
  EXPECT_EQ(module->getDirection(), 0);
  EXPECT_EQ(module->getContext(), &instance);
  EXPECT_EQ(manager()->findMIDIDeviceInfo(2)->module, module);
  // init() opens the port, which the fake MIDI layer reports through isOpen().
  ASSERT_TRUE(module->init(&instance, instance.getDSPInfo()));
  EXPECT_TRUE(midi.isOpen(2));
  module->acquire();
  // Once the port is acquired, no second module is made for it.
  EXPECT_EQ(midiFactory()->createById(&instance, 2), nullptr);
  EXPECT_EQ(lines("I:MIDIDevice: MidiInput_1 is acquired").size(), 1u);
  // Deleting the module closes the port, frees its record and clears the record's module pointer.
  delete module;
  EXPECT_FALSE(midi.isOpen(2));
  EXPECT_TRUE(manager()->findMIDIDeviceInfo(2)->free);
  EXPECT_EQ(manager()->findMIDIDeviceInfo(2)->module, nullptr);
  // The freed port can be created again, and the result is deleted straight away.
  delete midiFactory()->createById(&instance, 2);
}

// Finding a port by the name the user sees, as the start-up choice of inputs does.
TEST_F(MIDIDeviceFactoryTest, ModulesByModuleNameAndByListedName) {
  startWithPorts();
  EXPECT_EQ(midiFactory()->createByModuleName(&instance, "MidiInput_9"), nullptr);
  EXPECT_EQ(midiFactory()->createByDeviceName(&instance, "korvix-MD"), nullptr);  // listed with "(in)"
  // Only the listed name with its "(in)" suffix matches, and it finds port id 3.
  std::unique_ptr<zelvane::Module> byListedName(midiFactory()->createByDeviceName(&instance, "korvix-MD(in)"));
  ASSERT_NE(byListedName, nullptr);
  EXPECT_EQ(static_cast<zelvane::MIDIDeviceModule*>(byListedName.get())->getId(), 3);
  std::unique_ptr<zelvane::Module> output(midiFactory()->createByModuleName(&instance, "MIDIOuput_0"));
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(static_cast<zelvane::MIDIDeviceModule*>(output.get())->getDirection(), 1);
}

TEST_F(MIDIDeviceFactoryTest, TheRegistryDeletesTheMIDIFactory) {
  startWithPorts();
  // peekInstance() reads the MIDI factory without creating one, so it can show that the registry's
  // deletion removed it.
  ASSERT_NE(zelvane::MIDIDeviceFactory::peekInstance(), nullptr);
  zelvane::Factory::deleteInstance();
  EXPECT_EQ(zelvane::MIDIDeviceFactory::peekInstance(), nullptr);
}

}  // namespace
}  // namespace devices_test
