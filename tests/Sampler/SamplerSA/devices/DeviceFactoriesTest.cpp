#include "DeviceFactories.h"

#include "DeviceSandbox.h"

namespace devices_test {
namespace {

using zelvane::NamePair;

class DeviceFactoriesTest : public DeviceSandbox {
 protected:
  zelvane::AudioDeviceFactory* factory() { return zelvane::Factory::getInstance()->getAudioDeviceFactory(); }
  std::vector<std::string> moduleNames() {
    std::vector<std::string> names;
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
  FakePortAudio& pa = fake({{"Out A", 0, 2},
                    {"Both", 2, 2},
                    {"Mic", 2, 0},
                    {"Out B", 0, 2},
                    {"Mono", 0, 1},
                    {"Gone", 0, 2, paALSA, true},
                    {"Old", 0, 2, paOSS}});
  start(&pa);
  EXPECT_EQ(moduleNames(), (std::vector<std::string>{"AudioDuplex_0=Both", "AudioOutput_0=Out A",
                                                     "AudioOutput_1=Out B"}));
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 0, 3}));
  EXPECT_EQ(lines("I:Factory init AudioDeviceFactory").size(), 1u);
}

TEST_F(DeviceFactoriesTest, TenSortsBeforeTwo) {
  std::vector<std::string> names;
  std::vector<FakeDevice> table;
  for (int i = 0; i < 12; ++i) names.push_back("Out " + std::to_string(i));
  for (const std::string& name : names) table.push_back({name.c_str(), 0, 2});
  FakePortAudio& pa = fake(table);
  start(&pa);
  EXPECT_EQ(ids(), (std::vector<int32_t>{0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(DeviceFactoriesTest, CreationByIdNameAndDeviceName) {
  FakePortAudio& pa = fake({{"Out A", 0, 2}, {"Mic", 2, 0}, {"Out B", 0, 2}});
  start(&pa);
  EXPECT_EQ(factory()->createById(&instance, 1), nullptr);   // input only: no name
  EXPECT_EQ(factory()->createById(&instance, 42), nullptr);  // no such device
  EXPECT_EQ(factory()->createByModuleName(&instance, "AudioOutput_7"), nullptr);
  EXPECT_EQ(factory()->createByDeviceName(&instance, "Nobody"), nullptr);

  auto* byName = dynamic_cast<zelvane::AudioDevice*>(factory()->createByModuleName(&instance, "AudioOutput_1"));
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->getId(), 2);
  EXPECT_EQ(byName->getContext(), &instance);
  EXPECT_EQ(byName->getOutputCount(), 2);
  EXPECT_EQ(manager()->getAudioDeviceInfo(2)->module, byName);
  EXPECT_THROW(factory()->createByDeviceName(&instance, "Out A"), zelvane::InstantiationException);
  delete byName;

  zelvane::Module* byDevice = factory()->createByDeviceName(&instance, "Out A");
  ASSERT_NE(byDevice, nullptr);
  EXPECT_EQ(static_cast<zelvane::AudioDevice*>(byDevice)->getId(), 0);
  delete byDevice;
}

TEST_F(DeviceFactoriesTest, ATakenDeviceIsNotNamedAgainAndTheRegistryEmptiesOnDeletion) {
  FakePortAudio& pa = fake({{"Out A", 0, 2}, {"Out B", 0, 2}});
  start(&pa);
  manager()->acquireAudioDevice(0);
  factory()->clearNames();
  factory()->buildNames();
  EXPECT_EQ(moduleNames(), (std::vector<std::string>{"AudioOutput_0=Out B"}));
  EXPECT_EQ(factory()->createById(&instance, 0), nullptr);
  zelvane::Factory::deleteInstance();
  // The next use makes a new registry with fresh names.
  manager()->releaseAudioDevice(&instance, 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{0, 1}));
}

}  // namespace
}  // namespace devices_test
