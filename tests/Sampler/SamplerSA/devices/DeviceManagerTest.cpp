/*
 * Tests how DeviceManager turns a PortAudio device table into one AudioDeviceInfo per index. They
 * also cover allocating and releasing devices per context, play and stop requests, offline
 * rendering and the MIDI port table. Each test fakes PortAudio answers and MIDI ports in the
 * sandbox and calls start(). It then checks the records and the exact lines written to the sandbox
 * log. Play and stop requests run between lock lines tagged PSR, whose "sc" value is 1 when the
 * request was carried out and 0 when it was refused.
 */
#include "DeviceManager.h"

#include <algorithm>

#include "DSPInfo.h"
#include "DeviceSandbox.h"

namespace devices_test {
namespace {

using zelvane::AudioDeviceInfo;

// Every kind of device the enumeration tells apart, in PortAudio index order.
std::vector<FakeDevice> mixedTable() {
  return {
      {"Out A", 0, 2, paALSA},          // 0 output
      {"Both", 2, 2, paJACK},           // 1 duplex
      {"Mic", 2, 0, paALSA},            // 2 input only
      {"Gone", 0, 2, paALSA, true},     // 3 no information
      {"Mono", 0, 1, paALSA},           // 4 mono output
      {"Broken", 0, 0, paALSA},         // 5 no channels
      {"Old", 2, 2, paOSS},             // 6 unsupported host API
      {"Eight", 0, 8, paALSA},          // 7 output
  };
}

class DeviceManagerTest : public DeviceSandbox {};

TEST_F(DeviceManagerTest, EnumerationKeepsEveryIndexAndListsOnlyUsableOutputs) {
  FakePortAudio& pa = fake(mixedTable());
  start(&pa);
  ASSERT_EQ(manager()->getAudioDeviceCount(), 8);
  struct Expected {
    const char* name;
    int direction, inputIndex, outputIndex, kind;
    bool usable, listed;
  };
  // Direction is 0 for input-only or unusable, 1 for output and 2 for duplex. inputIndex and
  // outputIndex equal the device index where that side exists, otherwise -1. Gone and Old keep
  // empty names and kind 0. Broken is renamed with "(BAD)". Only Out A, Both and Eight are listed.
  const Expected expected[] = {
      {"Out A", 1, -1, 0, 5, true, true},   {"Both", 2, 1, 1, 7, true, true},
      {"Mic", 0, 2, -1, 5, true, false},    {"", 0, -1, -1, 0, false, false},
      {"Mono", 1, -1, 4, 5, false, false},  {"Broken(BAD)", 0, -1, -1, 5, true, false},
      {"", 0, -1, -1, 0, false, false},     {"Eight", 1, -1, 7, 5, true, true},
  };
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const AudioDeviceInfo* info = manager()->getAudioDeviceInfo(i);
    EXPECT_EQ(info->name, expected[i].name);
    EXPECT_EQ(info->direction, expected[i].direction);
    EXPECT_EQ(info->inputIndex, expected[i].inputIndex);
    EXPECT_EQ(info->outputIndex, expected[i].outputIndex);
    EXPECT_EQ(info->hostApiKind, expected[i].kind);
    EXPECT_EQ(info->usable, expected[i].usable);
    EXPECT_EQ(info->listed, expected[i].listed);
    // Every record starts free, whether or not it is usable.
    EXPECT_TRUE(info->free);
  }
  EXPECT_EQ(manager()->getAudioDeviceInfo(5)->portAudioName, "Broken");
  EXPECT_EQ(manager()->getAudioDeviceInfo(7)->maxOutputChannels, 8);
  EXPECT_DOUBLE_EQ(manager()->getAudioDeviceInfo(0)->defaultSampleRate, 48000.0);

  const std::vector<std::string> errors = lines("E:");
  // Each of these lines must appear among the error lines, in any order.
  for (const char* line : {"E:Dev:3 pointer is null! skipping device", "E:This device is way screwed up!",
                           "E:Dev:6 unsupported host API(7) skipping"})
    EXPECT_NE(std::find(errors.begin(), errors.end(), line), errors.end()) << line;
  EXPECT_EQ(lines("mono output device, do not use!").size(), 1u);
  EXPECT_EQ(lines("I:Name = Eight Max Inputs   = 0, Max Outputs = 8").size(), 1u);
}

TEST_F(DeviceManagerTest, FailedInitialisationLeavesNoAudioDevice) {
  FakePortAudio& pa = fake(mixedTable());
  // When Pa_Initialize fails, no audio device is recorded, yet the log still holds the "Passed"
  // line and a device count error.
  pa.initializeAnswer = paInsufficientMemory;
  start(&pa);
  EXPECT_EQ(manager()->getAudioDeviceCount(), 0);
  EXPECT_EQ(lines("E:Pa_Initialize Error number: -9992").size(), 1u);
  EXPECT_EQ(lines("I:Passed Pa_Initialize()").size(), 1u);
  EXPECT_EQ(lines("E:ERROR: Pa_CountDevices returned").size(), 1u);
}

TEST_F(DeviceManagerTest, NoDevicesAtAll) {
  FakePortAudio& pa = fake({});
  start(&pa);
  EXPECT_EQ(manager()->getAudioDeviceCount(), 0);
  EXPECT_EQ(lines("I:Found 0 :").size(), 1u);
  std::vector<int32_t> ids;
  zelvane::Factory::getInstance()->getAudioDeviceFactory()->listIds(ids);
  EXPECT_TRUE(ids.empty());
}

TEST_F(DeviceManagerTest, OneDevicePerContextAndOnlyWithOutputs) {
  FakePortAudio& pa = fake(mixedTable());
  start(&pa);
  // Allocation refuses a device without outputs, and a context holds at most one device.
  EXPECT_FALSE(manager()->allocateAudioDevice(&instance, 2));  // no outputs
  EXPECT_TRUE(manager()->allocateAudioDevice(&instance, 0));
  EXPECT_FALSE(manager()->allocateAudioDevice(&instance, 7));  // already holds one
  manager()->acquireAudioDevice(0);
  EXPECT_FALSE(manager()->getAudioDeviceInfo(0)->free);

  // Releasing another device only frees that device.
  manager()->acquireAudioDevice(7);
  // Releasing index 7, which the context never allocated, frees only 7. The context still holds 0,
  // so allocating 7 fails.
  manager()->releaseAudioDevice(&instance, 7);
  EXPECT_TRUE(manager()->getAudioDeviceInfo(7)->free);
  EXPECT_FALSE(manager()->allocateAudioDevice(&instance, 7));

  manager()->releaseAudioDevice(&instance, 0);
  EXPECT_TRUE(manager()->getAudioDeviceInfo(0)->free);
  // Once its own device is released, the context can allocate another.
  EXPECT_TRUE(manager()->allocateAudioDevice(&instance, 7));

  // A context that is gone may still give its device back.
  zelvane::Instance gone;
  manager()->acquireAudioDevice(1);
  // The release is accepted from an Instance that never allocated the device.
  manager()->releaseAudioDevice(&gone, 1);
  EXPECT_TRUE(manager()->getAudioDeviceInfo(1)->free);
}

TEST_F(DeviceManagerTest, PlayAndStopAreRefusedTwiceBetweenTheLockLines) {
  FakePortAudio& pa = fake(mixedTable());
  start(&pa);
  zelvane::AudioDevice* device = createDevice(0);
  ASSERT_NE(device, nullptr);
  // A stop while not playing is refused; the log shows it with sc:0.
  EXPECT_FALSE(manager()->playStopRequest(&instance, false));
  EXPECT_TRUE(manager()->playStopRequest(&instance, true));
  EXPECT_TRUE(manager()->isPlaying(&instance, true));
  EXPECT_FALSE(manager()->playStopRequest(&instance, true));
  EXPECT_TRUE(manager()->isPlaying(&instance, true));
  // The refused second play opens no second stream.
  EXPECT_EQ(pa.opens, 1);
  EXPECT_TRUE(manager()->playStopRequest(&instance, false));
  EXPECT_FALSE(manager()->isPlaying(&instance, false));

  std::vector<std::string> psr;
  for (const std::string& line : log.entries())
    if (line.find("PSR") != std::string::npos || line.starts_with("E:no ")) psr.push_back(line);
  const std::vector<std::string> expected = {
      "I:###### PSR LOCK ACQUIRED ######", "E:no stop when not playing", "I:###### PSR LOCK RELEASED ###### sc:0",
      "I:###### PSR LOCK ACQUIRED ######", "I:###### PSR LOCK RELEASED ###### sc:1",
      "I:###### PSR LOCK ACQUIRED ######", "E:no play when playing", "I:###### PSR LOCK RELEASED ###### sc:0",
      "I:###### PSR LOCK ACQUIRED ######", "I:###### PSR LOCK RELEASED ###### sc:1"};
  EXPECT_EQ(psr, expected);
  delete device;
}

TEST_F(DeviceManagerTest, FailedStartLeavesTheContextStopped) {
  FakePortAudio& pa = fake(mixedTable());
  // When opening the stream fails, the play request is refused and the context stays stopped.
  pa.openAnswer = paDeviceUnavailable;
  start(&pa);
  zelvane::AudioDevice* device = createDevice(0);
  EXPECT_FALSE(manager()->playStopRequest(&instance, true));
  EXPECT_FALSE(manager()->isPlaying(&instance, true));
  delete device;
}

TEST_F(DeviceManagerTest, OfflineStopWithAnIdleThreadKeepsPlaying) {
  FakePortAudio& pa = fake(mixedTable());
  start(&pa);
  addCountingInstrument();
  instance.setOffline(true);
  // Offline play is refused until setOffline() has made an offline thread.
  EXPECT_FALSE(manager()->playStopRequest(&instance, true));  // no offline thread yet
  manager()->setOffline(&instance, true);
  EXPECT_TRUE(manager()->playStopRequest(&instance, true));
  // Counted blocks show that the offline thread is rendering.
  EXPECT_TRUE(waitUntil([&] { return counter.blocks > 10; }, 5000));
  // A fresh offline thread is not playing: the stop is refused and the state stays.
  manager()->setOffline(&instance, true);
  EXPECT_FALSE(manager()->playStopRequest(&instance, false));
  EXPECT_TRUE(manager()->isPlaying(&instance, true));
  manager()->setOffline(&instance, false);
  const int after = counter.blocks;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Once offline mode is off, no more blocks are rendered over 20 ms.
  EXPECT_EQ(counter.blocks, after);
}

TEST_F(DeviceManagerTest, MIDITableStaysEmptyUntilPortsAreRegistered) {
  // This sequencer failure text is passed through unchanged into the warning below.
  midi.sequencer = "the ALSA MIDI sequencer (/dev/snd/seq) could not be opened: Permission denied";
  FakePortAudio& pa = fake(mixedTable());
  start(&pa);
  // Why there is nothing to choose from is in the log.
  EXPECT_EQ(lines("W:No MIDI input"),
            (std::vector<std::string>{"W:No MIDI input is available: the ALSA MIDI sequencer (/dev/snd/seq) could "
                                      "not be opened: Permission denied"}));
  std::vector<zelvane::MIDIDeviceInfo*> infos;
  manager()->listMIDIDeviceInfos(infos);
  EXPECT_TRUE(infos.empty());
  EXPECT_EQ(manager()->findMIDIDeviceInfo(3), nullptr);
  // Releasing an id that has no record is accepted and writes no DeviceManager line.
  manager()->releaseMIDIDevice(3);
  // The MIDI worker logs from its own thread, so only this call's line is looked for.
  EXPECT_TRUE(lines("DeviceManager : ").empty());
  manager()->pollMIDIInputs();
}

// A flat copy of a MIDIDeviceInfo for comparison. Its name pointers point into the manager's
// records and stay valid only while those records do.
struct MIDIRecord {
  int32_t id;
  const char* uniqueName;
  const char* listedName;
  int32_t direction, isInput, isOutput;
};

// Also checks that every listed record is present, free, has no module and is found again by its
// id.
std::vector<MIDIRecord> midiTable() {
  std::vector<zelvane::MIDIDeviceInfo*> infos;
  zelvane::DeviceManager::getInstance()->listMIDIDeviceInfos(infos);
  std::vector<MIDIRecord> result;
  for (const zelvane::MIDIDeviceInfo* info : infos) {
    EXPECT_TRUE(info->present);
    EXPECT_TRUE(info->free);
    EXPECT_EQ(info->module, nullptr);
    EXPECT_EQ(zelvane::DeviceManager::getInstance()->findMIDIDeviceInfo(info->portMidiId), info);
    result.push_back({info->portMidiId, info->uniqueName.c_str(), info->listedName.c_str(), info->direction,
                      info->isInput, info->isOutput});
  }
  return result;
}

// Compares names by content rather than by pointer.
bool operator==(const MIDIRecord& a, const MIDIRecord& b) {
  return a.id == b.id && std::string(a.uniqueName) == b.uniqueName && std::string(a.listedName) == b.listedName &&
         a.direction == b.direction && a.isInput == b.isInput && a.isOutput == b.isOutput;
}

// GoogleTest uses this to print records in failure messages.
void PrintTo(const MIDIRecord& r, std::ostream* out) {
  *out << r.id << ":" << r.uniqueName << "/" << r.listedName << " d" << r.direction << " i" << r.isInput << " o"
       << r.isOutput;
}

TEST_F(DeviceManagerTest, MIDIPortsAreRecordedByIdWithListedNamesPerDirection) {
  midi.setPorts({{"P"}, {"P", false}, {"P_1"}, {"Keys"}});
  FakePortAudio& pa = fake(mixedTable());
  start(&pa);
  // An input and an output may share the name "P". Each listed name adds "(in)" or "(out)".
  EXPECT_EQ(midiTable(), (std::vector<MIDIRecord>{{0, "P", "P(in)", 0, 1, 0},
                                                  {1, "P", "P(out)", 1, 0, 1},
                                                  {2, "P_1", "P_1(in)", 0, 1, 0},
                                                  {3, "Keys", "Keys(in)", 0, 1, 0}}));
  // Ids stop at the port count.
  EXPECT_EQ(manager()->findMIDIDeviceInfo(4), nullptr);
  EXPECT_EQ(lines("I:MIDI_"), (std::vector<std::string>{"I:MIDI_0 interf:** P(in)", "I:MIDI_1 interf:** P(out)",
                                                        "I:MIDI_2 interf:** P_1(in)",
                                                        "I:MIDI_3 interf:** Keys(in)"}));
  EXPECT_EQ(lines("I:Now enumerating MIDI Devices...").size(), 1u);
  EXPECT_TRUE(lines("W:No MIDI input").empty());
}

// Names once given stay taken for the manager's life: meeting the same ports again
// numbers them on from the names already in use.
TEST_F(DeviceManagerTest, TakenMIDINamesGetTheNextFreeNumber) {
  midi.setPorts({{"P"}, {"P", false}, {"P_1"}});
  FakePortAudio& pa = fake({{"Out A", 0, 2}});
  start(&pa);
  // A second init() meets the same ports while their names are still taken.
  manager()->init();
  // Input P finds P and P_1 taken by inputs and becomes P_2. Output P finds P taken only among
  // outputs and becomes P_1. Input P_1 becomes P_1_1.
  EXPECT_EQ(midiTable(), (std::vector<MIDIRecord>{{0, "P_2", "P_2(in)", 0, 1, 0},
                                                  {1, "P_1", "P_1(out)", 1, 0, 1},
                                                  {2, "P_1_1", "P_1_1(in)", 0, 1, 0}}));
}

TEST_F(DeviceManagerTest, MIDIPortsAreRecordedWhenPortAudioFails) {
  midi.setPorts({{"Keys"}});
  FakePortAudio& pa = fake(mixedTable());
  // A PortAudio failure still leaves the MIDI ports recorded.
  pa.initializeAnswer = paInternalError;
  start(&pa);
  EXPECT_EQ(manager()->getAudioDeviceCount(), 0);
  EXPECT_EQ(midiTable(), (std::vector<MIDIRecord>{{0, "Keys", "Keys(in)", 0, 1, 0}}));
}

TEST_F(DeviceManagerTest, ReleasingAMIDIPortFreesItAndIsLogged) {
  midi.setPorts({{"Keys"}});
  FakePortAudio& pa = fake(mixedTable());
  start(&pa);
  manager()->acquireMIDIDevice(0);
  EXPECT_FALSE(manager()->findMIDIDeviceInfo(0)->free);
  manager()->releaseMIDIDevice(0);
  EXPECT_TRUE(manager()->findMIDIDeviceInfo(0)->free);
  // The release is logged with the port's listed name.
  EXPECT_EQ(lines("I:DeviceManager : "), (std::vector<std::string>{"I:DeviceManager : Keys(in) was deallocated"}));
}

}  // namespace
}  // namespace devices_test
