// The device, settings and play commands over a scripted PortAudio.
#include <cmath>

#include "CommandSandbox.h"
#include "DeviceManager.h"
#include "ZVK/Dialogs.h"

namespace command_test {
namespace {

using devices_test::FakeDevice;

// Two hundred characters, longer than a listed name can hold: the list test expects only its first
// 127 to come back. The table keeps pointers into this string, which lives at namespace scope for
// the whole run.
const std::string kLongName(200, 'd');

// PortAudio index: 0 "Out" ALSA, 1 long name JACK duplex, 2 input only (unlisted),
// 3 ASIO, 4 DirectSound, 5 Core Audio, 6 WASAPI, 7 MME with eight outputs.
std::vector<FakeDevice> table() {
  // Each entry gives a name, input channels, output channels and host API. "Mic" has no outputs,
  // so the list leaves it out: eight PortAudio devices give seven listed entries.
  return {{"Out", 0, 2, paALSA},         {kLongName.c_str(), 2, 2, paJACK}, {"Mic", 2, 0, paALSA},
          {"Asio", 0, 2, paASIO},        {"DS", 0, 2, paDirectSound},       {"Core", 0, 2, paCoreAudio},
          {"Wasapi", 0, 2, paWASAPI},    {"Eight", 0, 8, paMME}};
}

// Each test starts with this scripted table installed and the engine initialized, with no audio
// device chosen yet.
class CommandsTest : public CommandSandbox {
 protected:
  void SetUp() override {
    // The fake must be installed before initialize(), because the engine takes its PortAudio at
    // KX_ENGINE_INITIALIZE. The fixture's vector owns the fake, so pa stays valid after a
    // shut-down.
    pa = &fake(table());
    initialize();
  }
  // The device id travels as the first integer argument; -1 clears the choice.
  int32_t selectDevice(int32_t id) { return command(KX_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, id); }
  int32_t currentDevice() {
    // -2 is neither a device id nor the -1 that means "none", so an answer that was never written
    // shows up in the comparison.
    int32_t id = -2;
    EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_GET, &id), KX_ENGINE_RESULT_OK);
    return id;
  }
  bool playing() {
    // 7 is neither 0 nor 1, so only an explicit write of 1 reports playing.
    uint8_t flag = 7;
    EXPECT_EQ(command(KX_ENGINE_AUDIO_ISPLAYING, &flag), KX_ENGINE_RESULT_OK);
    return flag == 1;
  }
  std::pair<int32_t, uint32_t> settings() {
    int32_t rate = 0;
    uint32_t block = 0;
    // The rate comes back through the void pointer and the block size through the uint32_t
    // pointer. Both are required, as the end of SettingsCheckRateAndBlockSize checks.
    EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &block), KX_ENGINE_RESULT_OK);
    return {rate, block};
  }
  // Repointed whenever a test shuts down and installs a new fake.
  devices_test::FakePortAudio* pa = nullptr;
};

TEST_F(CommandsTest, AudioDeviceListCountsThenFills) {
  uint32_t count = 99;
  // With no entry array and a count pointer, the command only counts.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_LIST, nullptr, &count), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(count, 7u);
  // With neither an array nor a count pointer there is nothing to answer, so it fails.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_LIST), KX_ENGINE_RESULT_FAILED);

  struct Case {
    uint32_t capacity;
    bool withOut;
    int32_t result;
    uint32_t written;
  };
  // Capacity 0 writes nothing and capacity 3 writes three. Capacity 50 writes all seven. Without a
  // count pointer, the result differs but the seven entries are still written.
  const Case cases[] = {{0, true, 0, 0}, {3, true, 0, 3}, {50, true, 0, 7}, {50, false, 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::vector<AudioDeviceListEntry> entries(10);
    // Zeroed, so an unwritten entry keeps an empty name. The check below then shows that exactly
    // the first `written` entries were filled and nothing past the capacity was touched.
    std::memset(entries.data(), 0, entries.size() * sizeof(AudioDeviceListEntry));
    // 99 is no valid count, so a count that is never written would be caught.
    uint32_t written = 99;
    EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_LIST, entries.data(), c.withOut ? &written : nullptr,
                      static_cast<int32_t>(c.capacity)),
              c.result);
    if (c.withOut) {
      EXPECT_EQ(written, c.written);
    }
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(entries[i].name[0] != '\0', i < c.written) << i;
  }

  std::vector<AudioDeviceListEntry> entries(7);
  std::memset(entries.data(), 0, entries.size() * sizeof(AudioDeviceListEntry));
  // A capacity of exactly seven: every listed device fits.
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_LIST, entries.data(), &count, 7), KX_ENGINE_RESULT_OK);
  struct Expected {
    int32_t id, hostApi;
    std::string name;
    uint8_t asio;
    int32_t outputs;
  };
  // Listed in module-name order: "AudioDuplex_0" before "AudioOutput_0" to "AudioOutput_5".
  const Expected expected[] = {{1, 22, kLongName.substr(0, 127), 0, 2},
                               {0, 20, "Out", 0, 2},   {3, 2, "Asio", 1, 2},   {4, 1, "DS", 0, 2},
                               {5, 10, "Core", 0, 2},  {6, 3, "Wasapi", 0, 2}, {7, 0, "Eight", 0, 8}};
  // The id is the PortAudio index and hostApi is a numeric host API code. The asio flag is set
  // only for the ASIO device. Every entry reports the fake's 48000 default rate.
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].id, expected[i].id);
    EXPECT_EQ(entries[i].hostApi, expected[i].hostApi);
    EXPECT_EQ(std::string(entries[i].name), expected[i].name);
    EXPECT_EQ(entries[i].asio, expected[i].asio);
    EXPECT_EQ(entries[i].defaultSampleRate, 48000);
    EXPECT_EQ(entries[i].outputChannels, expected[i].outputs);
  }
}

// A failed selection also drops the previous device. After selecting 0 and then the input-only 2,
// no device is chosen.
TEST_F(CommandsTest, SelectingAudioDevices) {
  EXPECT_EQ(currentDevice(), -1);
  EXPECT_EQ(selectDevice(7), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(currentDevice(), 7);
  EXPECT_EQ(selectDevice(0), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(currentDevice(), 0);
  EXPECT_EQ(selectDevice(2), KX_ENGINE_RESULT_FAILED) << "an input-only device makes no module";
  EXPECT_EQ(currentDevice(), -1) << "the previous device is gone";
  EXPECT_EQ(selectDevice(0), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(selectDevice(-1), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(currentDevice(), -1);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_GET), KX_ENGINE_RESULT_FAILED);
}

// Without a device, neither list has anything to offer.
TEST_F(CommandsTest, SampleRateAndBufferSizeLists) {
  uint32_t count = 0;
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST, nullptr, &count), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST, nullptr, &count), KX_ENGINE_RESULT_FAILED);
  // These rates are refused by the fake, so only the standard rates it accepts remain, in
  // ascending order.
  pa->refusedRates = {22050, 64000, 192000};
  ASSERT_EQ(selectDevice(0), KX_ENGINE_RESULT_OK);
  struct Case {
    int32_t command;
    std::vector<int32_t> values;
  };
  const Case cases[] = {{KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST, {44100, 48000, 88200, 96000}},
                        {KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST, {128, 256, 512, 1024, 2048, 4096}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(command(c.command, nullptr, &count), KX_ENGINE_RESULT_OK);
    ASSERT_EQ(count, c.values.size());
    // Two spare slots: count comes back as the number actually written, and the resize trims the
    // zeros the command left alone.
    std::vector<int32_t> values(count + 2, 0);
    ASSERT_EQ(command(c.command, values.data(), &count, static_cast<int32_t>(values.size())), KX_ENGINE_RESULT_OK);
    values.resize(count);
    EXPECT_EQ(values, c.values);
    // A short array takes the first values only.
    std::vector<int32_t> two(2, 0);
    // The count is cut to the capacity, here 2, and the first two values are kept.
    EXPECT_EQ(command(c.command, two.data(), &count, 2), KX_ENGINE_RESULT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(two, std::vector<int32_t>(c.values.begin(), c.values.begin() + 2));
  }
}

TEST_F(CommandsTest, SettingsCheckRateAndBlockSize) {
  // These are the defaults after initialization.
  EXPECT_EQ(settings(), std::make_pair(44100, 512u));
  // Without a device: a rate that is no standard rate falls back to 44100.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 50000, 256), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(settings(), std::make_pair(44100, 256u));
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 96000, 1024), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(settings(), std::make_pair(96000, 1024u));

  // A device that offers 44100 and 48000 only.
  pa->refusedRates = {22050, 64000, 88200, 96000, 192000};
  ASSERT_EQ(selectDevice(0), KX_ENGINE_RESULT_OK);
  // The requested rate is refused, so the command falls back to 44100, logs an error and still
  // answers OK.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 50000, 512), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(settings(), std::make_pair(44100, 512u));
  EXPECT_GE(find("E:KX_ENGINE_AUDIODEVICE_SETTINGS, current device does NOT support 50000Hz, reverting to 44100"), 0);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 48000, 128), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(settings(), std::make_pair(48000, 128u));

  // Block sizes nothing offers change nothing, with or without a device.
  for (const bool withDevice : {true, false}) {
    if (!withDevice) {
      ASSERT_EQ(selectDevice(-1), KX_ENGINE_RESULT_OK);
    }
    // Zero, negative, not a listed size (100, 513), above the largest (8192) and huge. Each one is
    // refused.
    for (const int32_t block : {0, -512, 1, 100, 513, 8192, 1 << 30}) {
      SCOPED_TRACE(block);
      // 44100 on its own would be accepted, yet the whole command fails: the rate stays 48000, so
      // a bad block size rejects the rate too.
      EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 44100, block), KX_ENGINE_RESULT_FAILED);
      EXPECT_EQ(settings(), std::make_pair(48000, 128u));
    }
  }

  // Nothing changes while playing.
  ASSERT_EQ(selectDevice(0), KX_ENGINE_RESULT_OK);
  // From here the device, the settings and offline mode are locked until audio stops.
  ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 44100, 512), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(selectDevice(-1), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(settings(), std::make_pair(48000, 128u));
  EXPECT_EQ(currentDevice(), 0);

  int32_t rate = 0;
  uint32_t block = 0;
  // Each of the two output pointers is required on its own.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, nullptr, &block), KX_ENGINE_RESULT_FAILED);
}

TEST_F(CommandsTest, StereoPairAndLatency) {
  int32_t pair = -1;
  float latency = 0.0f;
  // Without a device, setting a stereo pair is answered UNSUPPORTED rather than FAILED. Reading it
  // back, or reading latency, fails.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_UNSUPPORTED);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET, &pair), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_LATENCY_GET, &latency), KX_ENGINE_RESULT_FAILED);
  ASSERT_EQ(selectDevice(7), KX_ENGINE_RESULT_OK);  // eight outputs: pairs 0 to 3
  // Eight outputs give pairs 0 to 3, so pair 4 is out of range and fails, unlike the UNSUPPORTED
  // cases.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, nullptr, nullptr, 4), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, nullptr, nullptr, 3), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET, &pair), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(pair, 3);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_LATENCY_GET, &latency), KX_ENGINE_RESULT_FAILED) << "not playing";
  ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_LATENCY_GET, &latency), KX_ENGINE_RESULT_OK);
  // This is the latency the scripted stream reports once it is open.
  EXPECT_FLOAT_EQ(latency, 12.5f);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_LATENCY_GET), KX_ENGINE_RESULT_FAILED);
  // While playing, the pair cannot be changed, and the answer is UNSUPPORTED.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, nullptr, nullptr, 0), KX_ENGINE_RESULT_UNSUPPORTED);
}

TEST_F(CommandsTest, PlayAndStop) {
  // Start and stop both answer AUDIO_REFUSED, not FAILED, when they cannot act.
  EXPECT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_AUDIO_REFUSED) << "no device";
  EXPECT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_AUDIO_REFUSED);
  ASSERT_EQ(selectDevice(0), KX_ENGINE_RESULT_OK);
  addSignalInstrument();
  EXPECT_FALSE(playing());
  EXPECT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_AUDIO_REFUSED) << "not playing";
  EXPECT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  EXPECT_TRUE(playing());
  EXPECT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_AUDIO_REFUSED) << "already playing";
  // 512 is the default block size, so this waits until the signal instrument has rendered at least
  // ten blocks, giving up after 5000 ms.
  EXPECT_TRUE(devices_test::waitUntil([&] { return renderedFrames.load() >= 10 * 512; }, 5000));
  EXPECT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
  EXPECT_FALSE(playing());
  // Stopping closes the stream exactly once.
  EXPECT_EQ(pa->closes, 1);
  EXPECT_EQ(command(KX_ENGINE_AUDIO_ISPLAYING), KX_ENGINE_RESULT_FAILED);
}

TEST_F(CommandsTest, OfflineModeRendersWithoutADevice) {
  addSignalInstrument();
  // Only the value 1 turns offline mode on, as the end of this test shows.
  EXPECT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(context()->getDSPInfo()->offline, 1);
  // In offline mode start succeeds with no device chosen.
  EXPECT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  EXPECT_TRUE(playing());
  EXPECT_TRUE(devices_test::waitUntil([&] { return renderedFrames.load() >= 100 * 512; }, 5000));
  EXPECT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
  const uint64_t stoppedAt = renderedFrames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The frame counter stays still for 50 ms after the stop, so the offline render loop has ended.
  EXPECT_EQ(renderedFrames.load(), stoppedAt) << "blocks after the stop";
  // Back to real time: without a device nothing plays.
  EXPECT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 0), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(context()->getDSPInfo()->offline, 0);
  // Real-time mode needs a device again.
  EXPECT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_AUDIO_REFUSED);
  // Any value but 1 means real time.
  EXPECT_EQ(command(KX_ENGINE_OFFLINE_SET, nullptr, nullptr, 2), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(context()->getDSPInfo()->offline, 0);
}

TEST_F(CommandsTest, FixedAnswersAndMissingPointers) {
  struct Case {
    int32_t command;
    void* p;
    int32_t c;
    int32_t result;
    const char* logLine;  // null: the command writes none
  };
  const Case cases[] = {
      {265, nullptr, 0, KX_ENGINE_RESULT_UNSUPPORTED, nullptr},
      {1000, nullptr, 0, KX_ENGINE_RESULT_UNSUPPORTED, nullptr},
      {KX_ENGINE_IDLE, nullptr, 0, KX_ENGINE_RESULT_UNSUPPORTED, nullptr},
      {KX_ENGINE_AUDIODEVICE_SHOWPANEL, nullptr, 0, KX_ENGINE_RESULT_UNSUPPORTED, "I:KX_ENGINE_AUDIODEVICE_SHOWPANEL"},
      {KX_ENGINE_MIDI_LOAD, nullptr, 0, KX_ENGINE_RESULT_UNSUPPORTED, "I:KX_ENGINE_MIDI_LOAD"},
      {KX_ENGINE_INSTRUMENT_CHUNK_LOAD, nullptr, 4, KX_ENGINE_RESULT_FAILED, "I:KX_ENGINE_INSTRUMENT_CHUNK_LOAD"},
      {KX_ENGINE_INSTRUMENT_CHUNK_SAVE, nullptr, 0, KX_ENGINE_RESULT_FAILED, "I:KX_ENGINE_INSTRUMENT_CHUNK_SAVE"},
      {KX_ENGINE_VERSION, nullptr, 0, KX_ENGINE_RESULT_FAILED, "I:KX_ENGINE_VERSION"},
      {KX_ENGINE_RECORDING_FILE_SET, nullptr, 0, KX_ENGINE_RESULT_FAILED, "I:KX_ENGINE_RECORDING_FILE_SET"},
      {KX_ENGINE_RECORDING_STATE_GET, nullptr, 0, KX_ENGINE_RESULT_FAILED, nullptr},
      {KX_ENGINE_MIDI_POSITION_GET, nullptr, 0, KX_ENGINE_RESULT_FAILED, nullptr},
      {KX_ENGINE_MIDIDEVICE_GETUSED, nullptr, 0, KX_ENGINE_RESULT_FAILED, "I:KX_ENGINE_MIDIDEVICE_GETUSED"},
      {KX_ENGINE_APP_ARGUMENTS_SET, nullptr, 0, KX_ENGINE_RESULT_FAILED, "I:KX_ENGINE_APP_ARGUMENTS_SET"},
  };
  // The command lines only: the streamer and MIDI threads log on their own time.
  auto commandLines = [&] {
    std::vector<std::string> lines;
    for (const std::string& line : log())
      if (line.find("KX_ENGINE") != std::string::npos) lines.push_back(line);
    return lines;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The count is taken before the call, so lines[before] is the first command line this call
    // wrote.
    const size_t before = commandLines().size();
    // c.c is the third integer argument. For KX_ENGINE_INSTRUMENT_CHUNK_LOAD it is 4, a size
    // paired with a null pointer.
    EXPECT_EQ(command(c.command, c.p, nullptr, 0, 0, c.c), c.result);
    const std::vector<std::string> lines = commandLines();
    if (c.logLine) {
      ASSERT_GT(lines.size(), before);
      // The match is exact: just the level prefix and the command name, nothing more.
      EXPECT_EQ(lines[before], c.logLine);
    } else {
      EXPECT_EQ(lines.size(), before);
    }
  }
  char chunk[4] = {};
  // A real buffer with size 0 fails as well.
  EXPECT_EQ(command(KX_ENGINE_INSTRUMENT_CHUNK_LOAD, chunk, nullptr, 0, 0, 0), KX_ENGINE_RESULT_FAILED);
  // "v2.116" is six characters, so seven bytes hold it exactly with its terminator.
  char version[7];
  EXPECT_EQ(command(KX_ENGINE_VERSION, version), KX_ENGINE_RESULT_OK);
  EXPECT_STREQ(version, "v2.116");
  double position = -1.0;
  EXPECT_EQ(command(KX_ENGINE_MIDI_POSITION_GET, &position), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(position, 0.0);
  // Here the first integer is 12345 and the second is -1. KX_ENGINE_MIDIDEVICE_GET with the same
  // 12345 then reads -1 back.
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, 12345, -1), KX_ENGINE_RESULT_OK);
  int32_t midiDevice = 0;
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_GET, &midiDevice, nullptr, 12345), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(midiDevice, -1);
}

TEST_F(CommandsTest, InstrumentAddAnswersUnsupportedYetFillsSlotZero) {
  // The command answers UNSUPPORTED, yet slot 0 ends up holding an instrument, as the next lines
  // show.
  EXPECT_EQ(command(KX_ENGINE_INSTRUMENT_ADD), KX_ENGINE_RESULT_UNSUPPORTED);
  bool shown = true;
  EXPECT_TRUE(zelvane::GraphManager::getInstance()->isInstrumentUIShown(0, &shown));
  EXPECT_EQ(command(KX_ENGINE_INSTRUMENT_REMOVE, nullptr, nullptr, 0), KX_ENGINE_RESULT_OK);
  // The slot is empty after the first removal, so the second removal fails.
  EXPECT_EQ(command(KX_ENGINE_INSTRUMENT_REMOVE, nullptr, nullptr, 0), KX_ENGINE_RESULT_FAILED);
}

// A device or sound server that came after start-up is found when the devices are
// listed anew; the device in use stays chosen under its new id.
TEST_F(CommandsTest, RescanListsTheDevicesAnewAndKeepsTheDeviceInUse) {
  ASSERT_EQ(selectDevice(7), KX_ENGINE_RESULT_OK);  // "Eight"
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, nullptr, nullptr, 2), KX_ENGINE_RESULT_OK);
  // Prepending a device moves every old index up by one, so "Eight" becomes 8.
  std::vector<FakeDevice> later = table();
  later.insert(later.begin(), {"Late JACK", 0, 2, paJACK});
  pa->setTable(later);
  uint32_t count = 0;
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_LIST, nullptr, &count), KX_ENGINE_RESULT_OK);
  // The device list is kept as it was until a rescan, even though the fake's table already
  // changed.
  EXPECT_EQ(count, 7u) << "not before the devices are listed again";

  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_RESCAN), KX_ENGINE_RESULT_OK);
  EXPECT_GE(find("I:KX_ENGINE_AUDIODEVICE_RESCAN"), 0);
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_LIST, nullptr, &count), KX_ENGINE_RESULT_OK);
  // Nine devices minus the input-only "Mic".
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(currentDevice(), 8) << "\"Eight\" moved up by one";
  int32_t pair = -1;
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET, &pair), KX_ENGINE_RESULT_OK);
  // The stereo pair chosen before the rescan survives it.
  EXPECT_EQ(pair, 2);
  ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  // The stream opens all eight outputs of the moved device.
  EXPECT_EQ(pa->outputChannels, 8);
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_RESCAN), KX_ENGINE_RESULT_FAILED) << "not while playing";
  ASSERT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);

  // The device in use is gone from the new list: none is chosen.
  pa->setTable({{"Out", 0, 2, paALSA}});
  // The rescan still succeeds when the chosen device is gone; the choice is just cleared and an
  // error is logged.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_RESCAN), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(currentDevice(), -1);
  EXPECT_GE(find("E:KX_ENGINE_AUDIODEVICE_RESCAN: Eight is gone"), 0);
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_LIST, nullptr, &count), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(count, 1u);
}

// PortAudio numbers the JACK ports of each stream on from the last one's (out_2, out_3)
// until it is started anew, which a patchbay or a script naming out_0 would lose: a JACK
// stream opened again gets PortAudio started anew first, with the same device and
// settings. Not for the first stream, nor for another host API, nor when PortAudio cannot
// be started anew (its JACK server is gone).
TEST_F(CommandsTest, AJACKStreamOpenedAgainStartsPortAudioAnewFirst) {
  const struct {
    const char* name;
    int32_t device;
    bool serverGone;
    int restarts;  // of PortAudio, for the two streams after the first
  } cases[] = {
      {"JACK", 1, false, 2},
      {"ALSA", 0, false, 0},
      {"JACK, server gone", 1, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh engine and a new fake whose counters start at zero. The
    // earlier fakes stay owned by the fixture.
    command(KX_ENGINE_SHUTDOWN);
    pa = &fake(table());
    initialize();
    ASSERT_EQ(selectDevice(c.device), KX_ENGINE_RESULT_OK);
    ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, 48000, 256), KX_ENGINE_RESULT_OK);
    ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
    EXPECT_EQ(pa->initializations, 1) << "the first stream's ports start at out_0";
    // Set after the first start, so the first stream always opens normally.
    pa->jackGone = c.serverGone;
    for (int again = 0; again < 2; ++again) {
      ASSERT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
      // The start is attempted even when the server is gone; its result decides whether the loop
      // goes on.
      const bool plays = command(KX_ENGINE_AUDIO_START) == KX_ENGINE_RESULT_OK;
      EXPECT_EQ(plays, !c.serverGone) << "a JACK device does not start without its server";
      EXPECT_EQ(currentDevice(), c.device);
      // After a failed start there is nothing to stop, so the loop ends.
      if (!plays) break;
    }
    // Each of the two reopened JACK streams adds one initialization and one termination. ALSA and
    // the failed case add none.
    EXPECT_EQ(pa->initializations, 1 + c.restarts);
    EXPECT_EQ(pa->terminations, c.restarts);
    // The device and settings chosen before survive each restart unchanged.
    EXPECT_EQ(settings(), (std::pair<int32_t, uint32_t>{48000, 256}));
    EXPECT_EQ(count("I:JACK: PortAudio is started anew so that the ports keep their names"), c.restarts);
    // Cleared before the next case shuts down the engine on this fake.
    pa->jackGone = false;
  }
}

// A stream that opens right after the devices were listed anew (PortAudio started anew)
// needs no second start.
TEST_F(CommandsTest, AJACKStreamAfterARescanOpensWithoutAnotherRestart) {
  ASSERT_EQ(selectDevice(1), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_AUDIODEVICE_RESCAN), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  // The first initialization plus the one from the rescan; the start after the rescan does not
  // restart PortAudio a third time.
  EXPECT_EQ(pa->initializations, 2);
  EXPECT_EQ(currentDevice(), 1);
  ASSERT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_OK);
}

// The idle turn notices a device that stopped on its own: audio stops as a stop request
// would and the user is told which device it was.
TEST_F(CommandsTest, IdleStopsAudioWhenTheDeviceVanishedAndSaysSo) {
  // The first pass ends the stream as a reported failure, the second as if the server were gone.
  // Only the second needs a fresh engine, because the first pass leaves audio stopped.
  for (const bool reported : {true, false}) {
    SCOPED_TRACE(reported ? "unplugged" : "server gone");
    if (!reported) {
      command(KX_ENGINE_SHUTDOWN);
      pa = &fake(table());
      initialize();
    }
    ASSERT_EQ(selectDevice(0), KX_ENGINE_RESULT_OK);
    addSignalInstrument();
    ASSERT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
    // The idle command answers UNSUPPORTED but still checks the running device.
    EXPECT_EQ(command(KX_ENGINE_IDLE), KX_ENGINE_RESULT_UNSUPPORTED);
    EXPECT_TRUE(playing()) << "a running device is left alone";
    // Cleared, so any message box found later comes from the vanished device.
    zelvane::g_messageBoxProcess.reset();

    pa->endStream(reported);
    EXPECT_EQ(command(KX_ENGINE_IDLE), KX_ENGINE_RESULT_UNSUPPORTED);
    EXPECT_FALSE(playing());
    EXPECT_GE(find("E:DeviceManager: Out stopped on its own"), 0);
    ASSERT_NE(zelvane::g_messageBoxProcess, nullptr);
    EXPECT_EQ(zelvane::g_messageBoxProcess->title, "korvix MD");
    EXPECT_NE(zelvane::g_messageBoxProcess->text.find("The audio device \"Out\" stopped working"), std::string::npos)
        << zelvane::g_messageBoxProcess->text;
    const std::string next = reported ? "Choose an audio device in Application > Preferences."
                                      : "Start the program again to play through it once it is back.";
    EXPECT_NE(zelvane::g_messageBoxProcess->text.find(next), std::string::npos);
    // After the vanish no device is chosen, so start is refused.
    EXPECT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_AUDIO_REFUSED);
    // A rescan works after an unplugged device but fails once the server is gone.
    EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_RESCAN), reported ? KX_ENGINE_RESULT_OK : KX_ENGINE_RESULT_FAILED);
    // Stopping a dead stream must not wait on it.
    EXPECT_EQ(pa->hungCloses, 0);
  }
  command(KX_ENGINE_SHUTDOWN);
  EXPECT_EQ(pa->hungCloses, 0) << "shut-down waits for no dead server";
}

// An exception inside a command becomes a failure instead of leaving engineCommand.
TEST_F(CommandsTest, ExceptionsBecomeFailures) {
  // Reserving an audio device directly makes the next selection throw inside the command. The
  // wrapper turns that into FAILED and a log line naming the command by its number.
  ASSERT_TRUE(zelvane::DeviceManager::getInstance()->allocateAudioDevice(context(), 4));
  EXPECT_EQ(selectDevice(0), KX_ENGINE_RESULT_FAILED);
  EXPECT_GE(find("E:engineCommand 281 failed: Only one audio device at the same time"), 0);
  EXPECT_EQ(currentDevice(), -1);
  // Once the reservation is released, the same selection succeeds.
  zelvane::DeviceManager::getInstance()->releaseAudioDevice(context(), 4);
  EXPECT_EQ(selectDevice(0), KX_ENGINE_RESULT_OK);
}

}  // namespace
}  // namespace command_test
