#include "AudioDevice.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "DSPInfo.h"
#include "DeviceSandbox.h"
#include "JackThru.h"

namespace devices_test {
namespace {

using zelvane::AudioDevice;

std::vector<FakeDevice> outputsTable() { return {{"Two", 0, 2, paALSA}, {"Eight", 0, 8, paALSA}, {"Both", 2, 2, paJACK}}; }

class AudioDeviceTest : public DeviceSandbox {};

TEST_F(AudioDeviceTest, PlayRunsTheGraphPerCallbackAndStopClosesTheStream) {
  FakePortAudio& pa = fake(outputsTable());
  start(&pa);
  addCountingInstrument();
  AudioDevice* device = createDevice(0);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->onPlay());
  EXPECT_TRUE(device->isPlaying());
  EXPECT_TRUE(waitUntil([&] { return counter.blocks >= 5; }, 5000));
  EXPECT_EQ(counter.lastFrames, 512u);
  EXPECT_TRUE(device->onStop());
  EXPECT_EQ(pa.closes, 1);
  const int after = counter.blocks;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counter.blocks, after);

  EXPECT_FALSE(device->onStop());
  EXPECT_EQ(lines("E:Two::onStop() Logic error").size(), 1u);
  EXPECT_EQ(lines("I:Two in its first callback").size(), 1u);
  delete device;
  EXPECT_TRUE(manager()->getAudioDeviceInfo(0)->free);
}

TEST_F(AudioDeviceTest, EveryRowIsClearedAndTheMixGoesToTheFirstPair) {
  FakePortAudio& pa = fake(outputsTable());
  start(&pa);
  addCountingInstrument();
  AudioDevice* device = createDevice(1);
  ASSERT_TRUE(device->setOutputStereoPair(2));  // reported only; the audio path ignores it
  EXPECT_EQ(device->getOutputStereoPair(), 2);
  EXPECT_TRUE(device->onPlay());
  EXPECT_TRUE(waitUntil([&] { return counter.blocks >= 4; }, 5000));
  EXPECT_TRUE(device->onStop());
  ASSERT_EQ(pa.lastOutput.size(), 8u);
  for (size_t c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    const float expected = c < 2 ? 0.25f : 0.0f;
    EXPECT_NEAR(pa.lastOutput[c][0], expected, 1e-6);
    EXPECT_NEAR(pa.lastOutput[c][511], expected, 1e-6);
  }
  delete device;
}

TEST_F(AudioDeviceTest, RefusalsOfPortAudioLeaveNoStream) {
  struct Case {
    const char* what;
    PaError open, start;
    int refusedRate;
    const char* line;
  };
  const Case cases[] = {
      {"format", paNoError, paNoError, 44100, "E:Pa_IsFormatSupported: Error number: -9997"},
      {"open", paDeviceUnavailable, paNoError, 0, "E:Pa_OpenStream: Error number: -9985"},
      {"start", paNoError, paInternalError, 0, "E:Pa_StartStream: Error number: -9986"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePortAudio& pa = fake(outputsTable());
    pa.openAnswer = c.open;
    pa.startAnswer = c.start;
    if (c.refusedRate) pa.refusedRates = {c.refusedRate};
    start(&pa);
    AudioDevice* device = createDevice(0);
    EXPECT_FALSE(device->onPlay());
    EXPECT_FALSE(device->isPlaying());
    double latency = -1;
    EXPECT_FALSE(device->getLatencyMs(&latency));
    EXPECT_EQ(pa.opens, pa.closes);
    EXPECT_EQ(lines(c.line).size(), 1u);
    delete device;
    TearDown();
  }
}

TEST_F(AudioDeviceTest, AStreamThatNeverCallsBackTimesOut) {
  FakePortAudio& pa = fake(outputsTable());
  pa.callbacks = 0;
  start(&pa);
  AudioDevice* device = createDevice(0);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(manager()->playStopRequest(&instance, true));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(4900));
  EXPECT_EQ(pa.opens, 1);
  EXPECT_EQ(pa.closes, 1);
  EXPECT_FALSE(manager()->isPlaying(&instance, true));
  EXPECT_EQ(lines("E:playReq TIMEOUT!!").size(), 1u);
  EXPECT_EQ(lines("E:Two, has refused to start Playing").size(), 1u);

  // A stream that does call back starts afterwards.
  pa.callbacks = -1;
  EXPECT_TRUE(manager()->playStopRequest(&instance, true));
  EXPECT_TRUE(manager()->playStopRequest(&instance, false));
  delete device;
}

TEST_F(AudioDeviceTest, AnswersAboutRatesSizesLatencyAndPairs) {
  FakePortAudio& pa = fake(outputsTable());
  pa.refusedRates = {64000, 192000};
  start(&pa);
  AudioDevice* device = createDevice(0);
  std::vector<int32_t> rates, sizes;
  EXPECT_TRUE(device->listAvailableSampleRates(rates));
  EXPECT_EQ(rates, (std::vector<int32_t>{22050, 44100, 48000, 88200, 96000}));
  EXPECT_TRUE(device->listAvailableBufferSizes(sizes));
  EXPECT_EQ(sizes, (std::vector<int32_t>{128, 256, 512, 1024, 2048, 4096}));

  double latency = -1;
  EXPECT_FALSE(device->getLatencyMs(&latency));
  EXPECT_EQ(latency, -1);
  EXPECT_TRUE(device->setOutputStereoPair(0));
  EXPECT_FALSE(device->setOutputStereoPair(1));  // needs four outputs
  EXPECT_TRUE(device->onPlay());
  EXPECT_TRUE(device->getLatencyMs(&latency));
  EXPECT_DOUBLE_EQ(latency, 12.5);
  EXPECT_FALSE(device->setOutputStereoPair(0));  // not while playing
  delete device;  // stops the stream
  EXPECT_EQ(pa.closes, 1);
}

TEST_F(AudioDeviceTest, SwitchingDevicesWhileStopped) {
  FakePortAudio& pa = fake(outputsTable());
  start(&pa);
  addCountingInstrument();
  zelvane::AudioDeviceFactory* factory = zelvane::Factory::getInstance()->getAudioDeviceFactory();
  AudioDevice* first = createDevice(0);
  EXPECT_THROW(
      {
        try {
          factory->createById(&instance, 1);
        } catch (const zelvane::InstantiationException& error) {
          EXPECT_STREQ(error.what(), "Only one audio device at the same time");
          throw;
        }
      },
      zelvane::InstantiationException);
  EXPECT_EQ(factory->createById(&instance, 0), nullptr);  // taken
  delete first;

  AudioDevice* second = createDevice(1);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(manager()->playStopRequest(&instance, true));
  EXPECT_TRUE(waitUntil([&] { return counter.blocks >= 2; }, 5000));
  EXPECT_EQ(pa.outputChannels, 8);
  EXPECT_TRUE(manager()->playStopRequest(&instance, false));
  delete second;
}

TEST_F(AudioDeviceTest, StreamsHaveNoInputSideEvenOnADuplexDevice) {
  FakePortAudio& pa = fake(outputsTable());
  start(&pa);
  AudioDevice* device = createDevice(2);  // "Both": two inputs, two outputs
  ASSERT_NE(device, nullptr);
  std::vector<int32_t> rates;
  EXPECT_TRUE(device->listAvailableSampleRates(rates));
  EXPECT_TRUE(device->onPlay());
  EXPECT_TRUE(device->onStop());
  EXPECT_EQ(pa.opens, 1);
  EXPECT_EQ(pa.inputSidesSeen, 0) << "no input is opened or asked about: nothing uses one";
  delete device;
}

TEST_F(AudioDeviceTest, LateBlocksAreCountedAndReportedAtTheStop) {
  FakePortAudio& pa = fake(outputsTable());
  pa.statusFlags = paOutputUnderflow;
  pa.callbacks = 3;
  start(&pa);
  addCountingInstrument();
  AudioDevice* device = createDevice(0);
  EXPECT_TRUE(device->onPlay());
  EXPECT_TRUE(waitUntil([&] { return counter.blocks == 3; }, 5000));
  EXPECT_TRUE(device->onStop());
  EXPECT_EQ(lines("W:Two: 3 blocks came too late for the device (output underflow)").size(), 1u);
  delete device;
}

// A device that goes away while playing: unplugged (PortAudio ends the stream and says
// so) or on a sound server that died (the stream just stops; closing it would wait for
// the dead server). Either way the context stops, the device is not started again until
// the devices are listed anew, and nothing waits on a dead server.
TEST_F(AudioDeviceTest, AStreamThatEndsOnItsOwnStopsTheContext) {
  struct Case {
    const char* name;
    bool reported;
    int closes;
  } cases[] = {{"unplugged", true, 1}, {"server gone", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortAudio& pa = fake(outputsTable());
    start(&pa);
    addCountingInstrument();
    AudioDevice* device = createDevice(0);
    ASSERT_TRUE(manager()->playStopRequest(&instance, true));
    std::string lost = "none";
    EXPECT_FALSE(manager()->stopLostDevices(&instance, lost)) << "a running stream is not lost";
    EXPECT_EQ(lost, "none");
    EXPECT_FALSE(device->streamLost());

    pa.endStream(c.reported);
    EXPECT_TRUE(device->streamLost());
    EXPECT_TRUE(manager()->stopLostDevices(&instance, lost));
    EXPECT_EQ(lost, "Two");
    EXPECT_FALSE(manager()->isPlaying(&instance, true));
    EXPECT_FALSE(device->isPlaying());
    EXPECT_EQ(pa.closes, c.closes);
    EXPECT_EQ(manager()->hasAbandonedStreams(), !c.reported);
    EXPECT_FALSE(manager()->stopLostDevices(&instance, lost)) << "said once";
    EXPECT_FALSE(manager()->playStopRequest(&instance, true)) << "the lost device is not started again";
    EXPECT_EQ(pa.opens, 1);

    delete device;
    TearDown();  // shuts PortAudio down, unless that would wait for the dead server
    EXPECT_EQ(pa.terminations, c.reported ? 1 : 0);
    EXPECT_EQ(pa.hungCloses, 0);
  }
}

TEST_F(AudioDeviceTest, TheDevicesAreListedAnewOnlyWhenNoneIsInUse) {
  FakePortAudio& pa = fake(outputsTable());
  start(&pa);
  zelvane::AudioDeviceFactory* factory = zelvane::Factory::getInstance()->getAudioDeviceFactory();
  AudioDevice* device = createDevice(0);
  pa.setTable({{"Two", 0, 2, paALSA}, {"New", 0, 2, paJACK}, {"Eight", 0, 8, paALSA}, {"Both", 2, 2, paJACK}});
  EXPECT_FALSE(manager()->rescanAudioDevices()) << "a device module still uses the old list";
  EXPECT_EQ(manager()->getAudioDeviceCount(), 3);
  delete device;

  EXPECT_TRUE(manager()->rescanAudioDevices());
  EXPECT_EQ(pa.terminations, 1);
  EXPECT_EQ(pa.initializations, 2);
  ASSERT_EQ(manager()->getAudioDeviceCount(), 4);
  EXPECT_EQ(manager()->getAudioDeviceInfo(1)->name, "New");
  factory->rebuildNames();
  std::vector<int32_t> ids;
  factory->listIds(ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 0, 1, 2})) << "AudioDuplex_0, then AudioOutput_0 to _2";
  AudioDevice* fresh = createDevice(1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(manager()->playStopRequest(&instance, true));
  EXPECT_TRUE(manager()->playStopRequest(&instance, false));
  delete fresh;
}

// Shutting PortAudio down, or opening a stream on a JACK device, once its JACK client
// lost the server would abort the program: PortAudio is then left running, the devices
// are not listed anew, and a JACK device is not started.
TEST_F(AudioDeviceTest, PortAudioIsLeftRunningWhenItsJACKServerIsGone) {
  FakePortAudio& pa = fake(outputsTable());
  start(&pa);
  pa.jackGone = true;
  EXPECT_FALSE(manager()->canRestartPortAudio());
  EXPECT_FALSE(manager()->rescanAudioDevices());
  EXPECT_EQ(pa.initializations, 1);
  AudioDevice* onJack = createDevice(2);  // "Both", a JACK device
  ASSERT_NE(onJack, nullptr);
  EXPECT_FALSE(onJack->onPlay());
  EXPECT_EQ(pa.opens, 0);
  EXPECT_EQ(lines("E:Both::onPlay() its JACK server is gone").size(), 1u);
  delete onJack;
  AudioDevice* onAlsa = createDevice(0);
  EXPECT_TRUE(onAlsa->onPlay()) << "other devices still play";
  EXPECT_TRUE(onAlsa->onStop());
  delete onAlsa;
  TearDown();
  EXPECT_EQ(pa.terminations, 0);
  EXPECT_EQ(lines("E:DeviceManager: PortAudio is left running, its JACK server is gone").size(), 2u);
}

// The same with a real server that goes away while nothing plays: found out, and the
// program lives on through the manager's end. In a process of its own, because PortAudio
// stays running there with a client that lost its server.
TEST_F(AudioDeviceTest, AJACKServerThatDiesWhileNothingPlaysIsFoundOut) {
  jack.emplace(48000, 256, "korvix-dies-" + std::to_string(getpid()));
  if (!jack->installed()) GTEST_SKIP() << "jackd is not installed";
  ASSERT_TRUE(jack->ready()) << "jackd did not start its dummy driver";
  EXPECT_EXIT(
      {
        start(nullptr, 48000, 256);
        if (findDevice("system", 7) < 0) std::exit(2);
        if (!manager()->canRestartPortAudio()) std::exit(3);
        jack->stop();
        if (!waitUntil([&] { return !manager()->canRestartPortAudio(); }, 5000)) std::exit(4);
        if (manager()->rescanAudioDevices()) std::exit(5);
        TearDown();  // would abort in PortAudio if it were shut down now
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// PortAudio's ALSA host API with every PCM going to the null device.
TEST_F(AudioDeviceTest, PlaysThroughTheALSANullDevice) {
  testing_support::TempDir home;
  std::ofstream(home.file(".asoundrc")) << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
  testing_support::ScopedEnv homeEnv("HOME", home.path().c_str());
  testing_support::ScopedEnv noServer("JACK_NO_START_SERVER", "1");
  start(nullptr);
  addCountingInstrument();
  const int index = findDevice("default", 5);
  if (index < 0) GTEST_SKIP() << "PortAudio lists no ALSA default device here";
  std::vector<int32_t> ids;
  zelvane::Factory::getInstance()->getAudioDeviceFactory()->listIds(ids);
  EXPECT_NE(std::find(ids.begin(), ids.end(), index), ids.end());
  AudioDevice* device = createDevice(index);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(manager()->playStopRequest(&instance, true));
  EXPECT_TRUE(waitUntil([&] { return counter.blocks >= 3; }, 5000));
  EXPECT_TRUE(manager()->playStopRequest(&instance, false));
  delete device;
}

// JACK's dummy driver paces the callbacks like a sound card: one block a period of 256
// frames at 48000 Hz, on a schedule that starts with the server. A busy machine only puts
// it behind that schedule, never ahead, so the blocks rendered can never outnumber the
// periods since the server started, however long any stall; a stream that ran unpaced
// outnumbers them within moments.
TEST_F(AudioDeviceTest, JACKDummyDriverPacesTheBlocks) {
  constexpr int kRate = 48000, kPeriod = 256;
  jack.emplace(kRate, kPeriod);
  if (!jack->installed()) GTEST_SKIP() << "jackd is not installed";
  ASSERT_TRUE(jack->ready()) << "jackd did not start its dummy driver";
  start(nullptr, kRate, kPeriod);
  addCountingInstrument();
  const int index = findDevice("system", 7);
  ASSERT_GE(index, 0) << "PortAudio lists no JACK device";
  const zelvane::AudioDeviceInfo* info = manager()->getAudioDeviceInfo(index);
  EXPECT_EQ(info->direction, 2);
  EXPECT_EQ(info->maxOutputChannels, 2);
  std::vector<zelvane::NamePair> names = zelvane::Factory::getInstance()->getAudioDeviceFactory()->listNames();
  EXPECT_NE(std::find_if(names.begin(), names.end(),
                         [](const zelvane::NamePair& pair) {
                           return pair.deviceName == "system" && pair.moduleName.starts_with("AudioDuplex_");
                         }),
            names.end());

  AudioDevice* device = createDevice(index);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(manager()->playStopRequest(&instance, true));
  // The periods the driver can have begun by then (its first begins as it starts), and one
  // for rounding.
  const auto mostBlocksBy = [&](std::chrono::steady_clock::time_point when) {
    return static_cast<int>(std::chrono::duration<double>(when - jack->startedAt()).count() * kRate / kPeriod) + 2;
  };
  // A second of blocks beyond all the driver may have run so far: a paced stream gets there
  // in its time (a loaded machine may give it a tenth of its periods), an unpaced one at once.
  const int target = mostBlocksBy(std::chrono::steady_clock::now()) + kRate / kPeriod;
  ASSERT_TRUE(waitUntil([&] { return counter.blocks >= target; }, 10000 + 10 * target * kPeriod / (kRate / 1000)))
      << "the blocks stopped coming at " << counter.blocks << " of " << target;
  const int rendered = counter.blocks;
  EXPECT_LE(rendered, mostBlocksBy(std::chrono::steady_clock::now())) << "more blocks than periods: not paced";
  // The program's JACK client carries the product's name and has outputs only. jack_lsp
  // is a JACK client too, which a loaded server may turn away now and then: the ports are
  // waited for.
  testing_support::ToolResult ports;
  waitUntil(
      [&] {
        ports = testing_support::runTool({"jack_lsp", "-s", jack->name()});
        return ports.output.find("korvix MD:out_1\n") != std::string::npos;
      },
      10000);
  EXPECT_NE(ports.output.find("korvix MD:out_0\n"), std::string::npos) << ports.output;
  EXPECT_NE(ports.output.find("korvix MD:out_1\n"), std::string::npos) << ports.output;
  EXPECT_EQ(ports.output.find("korvix MD:in"), std::string::npos) << ports.output;
  EXPECT_EQ(ports.output.find("PortAudio"), std::string::npos) << ports.output;
  EXPECT_TRUE(manager()->playStopRequest(&instance, false));
  EXPECT_EQ(counter.lastFrames, static_cast<uint32_t>(kPeriod));
  double latency = 0;
  EXPECT_FALSE(device->getLatencyMs(&latency));  // closed again
  delete device;
}

// What each port of the program's JACK client (PortAudio's) is connected to, in channel
// order; PortAudio names the ports of every new stream anew.
std::vector<std::set<std::string>> programConnections(const std::string& server) {
  std::vector<std::pair<int, std::set<std::string>>> ports;
  std::istringstream lines(testing_support::runTool({"jack_lsp", "-c", "-s", server}).output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("korvix MD:out_", 0) == 0)
      ports.push_back({std::stoi(line.substr(line.rfind('_') + 1)), {}});
    else if (!ports.empty() && line.rfind("   ", 0) == 0)
      ports.back().second.insert(line.substr(3));
    else if (!line.empty() && line[0] != ' ')
      ports.push_back({-1, {}});  // another client's port
  }
  std::erase_if(ports, [](const auto& port) { return port.first < 0; });
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::set<std::string>> connections;
  for (const auto& port : ports) connections.push_back(port.second);
  return connections;
}

// The JACK tools are clients too, which a loaded server may turn away now and then: what
// they show and do is waited for.
bool showsConnections(const std::string& server, const std::vector<std::set<std::string>>& expected) {
  return waitUntil([&] { return programConnections(server) == expected; }, 20000);
}
void jackTool(const std::string& server, const char* name, const std::string& from, const std::string& to) {
  testing_support::runTool({name, "-s", server, from, to});
}

// A stream on JACK stopped and started again (as for a new buffer size) gives its new
// ports the connections the old ones had when it stopped: one another program made is
// made again, one the user took away stays away.
TEST_F(AudioDeviceTest, AJACKStreamStartedAgainKeepsTheConnectionsOfItsPorts) {
  jack.emplace(48000, 256);
  if (!jack->installed()) GTEST_SKIP() << "jackd is not installed";
  ASSERT_TRUE(jack->ready()) << "jackd did not start its dummy driver";
  start(nullptr, 48000, 256);
  addCountingInstrument();
  const int index = findDevice("system", 7);
  ASSERT_GE(index, 0) << "PortAudio lists no JACK device";
  AudioDevice* device = createDevice(index);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(manager()->playStopRequest(&instance, true));
  const auto shows = [&](const std::vector<std::set<std::string>>& expected) {
    return showsConnections(jack->name(), expected);
  };
  const auto tool = [&](const char* name, const char* from, const char* to) { jackTool(jack->name(), name, from, to); };
  ASSERT_TRUE(shows({{"system:playback_1"}, {"system:playback_2"}})) << "PortAudio connects the playback ports";
  const std::vector<std::set<std::string>> users = {{"system:playback_1", "system:playback_2"}, {}};
  ASSERT_TRUE(waitUntil(
      [&] {
        tool("jack_connect", "korvix MD:out_0", "system:playback_2");
        tool("jack_disconnect", "korvix MD:out_1", "system:playback_2");
        return programConnections(jack->name()) == users;
      },
      20000));

  ASSERT_TRUE(manager()->playStopRequest(&instance, false));
  ASSERT_TRUE(manager()->playStopRequest(&instance, true));
  EXPECT_TRUE(shows(users));
  EXPECT_EQ(lines("I:JACK: the connections of korvix MD's ports are restored: 1 made again, 1 taken away").size(),
            1u);
  ASSERT_TRUE(manager()->playStopRequest(&instance, false));
  delete device;
}

// A stream that opens on another JACK device (another client offering inputs, as an
// effect does) plays into that device, as PortAudio links it, and no longer into the old
// one, while what another program linked to its ports (a recorder) stays linked.
TEST_F(AudioDeviceTest, AJACKStreamOnAnotherDeviceMovesThereAndKeepsOtherLinks) {
  jack.emplace(48000, 256);
  if (!jack->installed()) GTEST_SKIP() << "jackd is not installed";
  ASSERT_TRUE(jack->ready()) << "jackd did not start its dummy driver";
  testing_support::JackThru effect("effect"), recorder("recorder");
  ASSERT_TRUE(effect.ready() && recorder.ready()) << "jack_thru did not come up";
  start(nullptr, 48000, 256);
  addCountingInstrument();
  const int system = findDevice("system", 7), moved = findDevice("effect", 7);
  ASSERT_GE(system, 0);
  ASSERT_GE(moved, 0) << "PortAudio does not list the second client";
  AudioDevice* device = createDevice(system);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(manager()->playStopRequest(&instance, true));
  ASSERT_TRUE(waitUntil(
      [&] {
        jackTool(jack->name(), "jack_connect", "korvix MD:out_0", "recorder:input_1");
        return programConnections(jack->name()) ==
               std::vector<std::set<std::string>>{{"recorder:input_1", "system:playback_1"}, {"system:playback_2"}};
      },
      20000));
  ASSERT_TRUE(manager()->playStopRequest(&instance, false));
  delete device;  // as choosing another device does

  device = createDevice(moved);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(manager()->playStopRequest(&instance, true));
  EXPECT_TRUE(showsConnections(jack->name(), {{"effect:input_1", "recorder:input_1"}, {"effect:input_2"}}));
  EXPECT_EQ(lines("I:JACK: the connections of korvix MD's ports are restored: 1 made again, 0 taken away; moved "
                  "from system to effect")
                .size(),
            1u);
  ASSERT_TRUE(manager()->playStopRequest(&instance, false));
  delete device;
}

}  // namespace
}  // namespace devices_test
