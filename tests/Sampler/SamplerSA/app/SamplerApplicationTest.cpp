// Restoring and saving the device choice through the host core's commands, and the
// documents: what is asked of the host core, what lands in the preferences, what is
// logged and shown.
#include "SamplerApplication.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "AppSandbox.h"

using namespace app_test;
using zelvane::samplerapp::SamplerApplication;

namespace {

// Compares whole lines, so a log line with anything added before or after it does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Reads the file whole, byte for byte; a file that cannot be opened gives an empty string.
std::string ProgramRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dialog tool runs in the background: wait for its n-th command line.
std::vector<std::string> waitForDialogs(const AppSandbox& sandbox, size_t count) {
  // At most 200 polls 10 ms apart, about two seconds; whatever was recorded by then is returned,
  // so the caller checks the count itself.
  for (int i = 0; i < 200 && sandbox.dialogs().size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return sandbox.dialogs();
}

// Each test gets its own sandbox and an application that sends its commands to fakeCommand, which
// answers from the shared FakeHostCore configured here. The sandbox is declared first, so it
// exists before the application is made and outlives it.
class SamplerApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each audio device gives an id, an API number, a name, its sample rates and its block sizes;
    // the name "system" appears on API 22 with id 5 and on API 20 with id 7, so the name alone
    // does not pick one. MIDI inputs give an index and a name.
    core().audio = {{3, 20, "hw:0", {44100, 48000}, {256, 512}},
                    {5, 22, "system", {48000}, {128, 1024}},
                    {7, 20, "system", {96000}, {64}}};
    core().midi = {{0, "Midi Through Port-0"}, {2, "USB Keys"}};
  }
  // Static and shared by every application made in a test; after FakeHostCore::reset, tests call
  // SetUp again or fill the lists themselves.
  static FakeHostCore& core() { return AppSandbox::core(); }
  AppSandbox sandbox;
  SamplerApplication app{&fakeCommand};
};

TEST_F(SamplerApplicationTest, FirstRunTakesTheDefaultsAndShowsTheFirstUseBox) {
  // With no stored preferences the first audio device is taken, id 3, at 48000 Hz with 512-frame
  // blocks, on stereo pair 0.
  ASSERT_TRUE(app.restoreDevices());
  EXPECT_EQ(app.getConfigName(), "Zelvane/korvix MDSA");
  EXPECT_EQ(core().callsOf(KX_ENGINE_INITIALIZE).size(), 1u);
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SET), (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SET, 3, 0, 0}}));
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS),
            (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SETTINGS, 48000, 512, 0}}));
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET),
            (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, 0, 0, 0}}));
  // No input carries the product's name: the first one serves, not remembered.
  EXPECT_EQ(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE), (std::vector<Call>{{KX_ENGINE_MIDIDEVICE_ENABLE, 0, 1, 0}}));
  EXPECT_TRUE(contains(sandbox.log(), "I:did not find a driver whose name matches the Cadenzo product: korvix MD "
                                      "reverting to first available"));
  // Then audio, the instrument and its editor, in this order, once.
  const std::vector<int32_t> commands = core().commands();
  // Only the last three commands are compared, because the device setup before them is checked on
  // its own above.
  const std::vector<int32_t> tail(commands.end() - 3, commands.end());
  EXPECT_EQ(tail, (std::vector<int32_t>{KX_ENGINE_AUDIO_START, KX_ENGINE_INSTRUMENT_ADD, KX_ENGINE_INSTRUMENT_GUI_SHOW}));
  EXPECT_TRUE(app.isEngineStarted());

  // The first run writes firstUse as 0 and leaves no listing guard key behind once the lists have
  // been read.
  const nlohmann::json prefs = AppSandbox::preferences();
  EXPECT_EQ(prefs.value("firstUse", -1), 0);
  EXPECT_FALSE(prefs.contains("listingaudiodevices"));
  EXPECT_FALSE(prefs.contains("listingmididevices"));
  // The box comes from the dialog tool running in the background, so the test waits for its
  // command line instead of reading the record at once.
  const auto boxes = waitForDialogs(sandbox, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("This is the first time you are running this application. Please go to Preferences to "
                          "set your Audio and MIDI devices."),
            std::string::npos);
  EXPECT_NE(boxes[0].find("korvix MD"), std::string::npos) << "titled with the product name";
}

// Matching is case sensitive and needs "korvix" and "MD" joined by a hyphen, an underscore or a
// space, anywhere in the name: "USB korvix MD Port 1" matches, while "Korvix MD", "korvix-md" and
// "korvixMD" do not.
TEST_F(SamplerApplicationTest, InputsNamedAfterTheProductAreEnabledAndRemembered) {
  struct Case {
    const char* name;
    bool matches;
  } cases[] = {
      {"korvix-MD", true},        {"korvix_MD", true},      {"USB korvix MD Port 1", true},
      {"Korvix MD", false},       {"korvix-md", false},     {"korvixMD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The core is shared across the loop, so it is reset and given the two inputs anew for each
    // case.
    FakeHostCore::reset();
    core().midi = {{0, "Midi Through Port-0"}, {4, c.name}};
    SamplerApplication fresh(&fakeCommand);
    fresh.restoreDevices();
    // A matching input at index 4 is enabled with the last argument 1, remembered; otherwise input
    // 0 is enabled with 0, as on a first run.
    const std::vector<Call> expected = c.matches ? std::vector<Call>{{KX_ENGINE_MIDIDEVICE_ENABLE, 4, 1, 1}}
                                                 : std::vector<Call>{{KX_ENGINE_MIDIDEVICE_ENABLE, 0, 1, 0}};
    EXPECT_EQ(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE), expected);
    if (c.matches) {
      EXPECT_TRUE(contains(sandbox.log(), std::string("I:found a driver whose name matches the Cadenzo product: ") + c.name));
    }
  }
}

TEST_F(SamplerApplicationTest, EveryMatchingInputIsEnabledAndAFailureIsLogged) {
  // Two inputs match, at indices 1 and 6, with a non-matching one between them, and every enable
  // is set to fail.
  core().midi = {{1, "korvix-MD A"}, {2, "other"}, {6, "korvix_MD B"}};
  core().failing[KX_ENGINE_MIDIDEVICE_ENABLE] = KX_ENGINE_RESULT_MIDIDEVICE_FAILED;
  app.restoreDevices();
  // Both enables are tried although the first fails, and each failure is logged with its index.
  EXPECT_EQ(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE),
            (std::vector<Call>{{KX_ENGINE_MIDIDEVICE_ENABLE, 1, 1, 1}, {KX_ENGINE_MIDIDEVICE_ENABLE, 6, 1, 1}}));
  EXPECT_TRUE(contains(sandbox.log(), "E:cannot set midi device:1"));
  EXPECT_TRUE(contains(sandbox.log(), "E:cannot set midi device:6"));
}

TEST_F(SamplerApplicationTest, StoredChoiceIsRestored) {
  // A firstUse of 0 marks the run as not the first, so no first-use box comes.
  AppSandbox::setPreference("firstUse", 0);
  AppSandbox::setPreference("audiodevice", "system");
  AppSandbox::setPreference("audiodeviceapi", 20);
  AppSandbox::setPreference("samplerate", 96000);
  AppSandbox::setPreference("buffersize", 64);
  AppSandbox::setPreference("audiodevicestereopair", 1);
  AppSandbox::setPreference("nbmididevice", 1);
  AppSandbox::setPreference("mididevice00", "USB Keys");
  // The stored name "system" with API 20 selects id 7, not id 5, which carries the same name on
  // API 22; the stored input "USB Keys" is found at index 2 and enabled as remembered.
  app.restoreDevices();
  // Same name on two APIs: the stored API decides.
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SET), (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SET, 7, 0, 0}}));
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS),
            (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SETTINGS, 96000, 64, 0}}));
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET),
            (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, 1, 0, 0}}));
  EXPECT_EQ(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE), (std::vector<Call>{{KX_ENGINE_MIDIDEVICE_ENABLE, 2, 1, 1}}));
  EXPECT_TRUE(sandbox.dialogs().empty()) << "no first-use box";
}

TEST_F(SamplerApplicationTest, DevicesThatAreGoneFallBackToTheFirstForThisRunOnly) {
  AppSandbox::setPreference("firstUse", 0);
  AppSandbox::setPreference("audiodevice", "system");
  AppSandbox::setPreference("audiodeviceapi", 21);  // the name exists, but on other APIs
  AppSandbox::setPreference("nbmididevice", 2);
  AppSandbox::setPreference("mididevice00", "USB Keys");
  AppSandbox::setPreference("mididevice01", "Unplugged Synth");
  // No device named "system" exists on API 21, so the first device, id 3, plays; the second stored
  // input falls back as well.
  app.restoreDevices();
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SET), (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SET, 3, 0, 0}}));
  EXPECT_TRUE(contains(sandbox.log(), "E:Device :system is gone from this system, using default"));
  // The gone input takes the device of the step before it, not remembered.
  EXPECT_EQ(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE),
            (std::vector<Call>{{KX_ENGINE_MIDIDEVICE_ENABLE, 2, 1, 1}, {KX_ENGINE_MIDIDEVICE_ENABLE, 2, 1, 0}}));
  EXPECT_TRUE(contains(sandbox.log(), "E:Device :Unplugged Synth is gone from this system, using default"));
}

TEST_F(SamplerApplicationTest, NoStoredInputsEnablesNone) {
  // Unlike a first run, a stored count of zero means that no input at all is enabled.
  AppSandbox::setPreference("nbmididevice", 0);
  app.restoreDevices();
  EXPECT_TRUE(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE).empty());
}

TEST_F(SamplerApplicationTest, AFallbackInputIsSavedUnnamedAndComesBackRemembered) {
  AppSandbox::setPreference("firstUse", 0);
  app.restoreDevices();  // first input enabled, c = 0
  // The enabled input was not marked to be remembered, so the save counts one slot but writes no
  // name for it.
  ASSERT_TRUE(app.saveDevices());
  nlohmann::json prefs = AppSandbox::preferences();
  EXPECT_EQ(prefs.value("nbmididevice", -1), 1);
  EXPECT_FALSE(prefs.contains("mididevice00"));

  // A second run against a fresh core: the missing mididevice00 makes input 0 the fallback again,
  // and this time it is enabled with the remember flag 1.
  FakeHostCore::reset();
  core().audio = {{3, 20, "hw:0", {44100, 48000}, {256, 512}}};
  core().midi = {{0, "Midi Through Port-0"}, {2, "USB Keys"}};
  SamplerApplication next(&fakeCommand);
  next.restoreDevices();
  EXPECT_EQ(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE), (std::vector<Call>{{KX_ENGINE_MIDIDEVICE_ENABLE, 0, 1, 1}}));
}

TEST_F(SamplerApplicationTest, SavingStoresTheChoiceThenStopsAndShutsDown) {
  app.restoreDevices();
  // What the host core reports at save time: device 5, which the list names "system" on API 22.
  core().device = 5;
  core().rate = 48000;
  core().blockSize = 1024;
  core().pair = 2;
  // Each used entry is an input index and its remember flag; input 0 is enabled but not to be
  // remembered.
  core().used = {{2, 1}, {0, 0}};
  core().midi.push_back({9, "Late Arrival"});  // listed again before saving
  core().used.push_back({9, 1});
  // Calls are cleared so that the command order checked below holds only what saving sent.
  core().calls.clear();
  app.saveDevices();
  const nlohmann::json prefs = AppSandbox::preferences();
  EXPECT_EQ(prefs.value("audiodevice", ""), "system");
  EXPECT_EQ(prefs.value("audiodeviceapi", 0), 22);
  EXPECT_EQ(prefs.value("audiodevicestereopair", 0), 2);
  EXPECT_EQ(prefs.value("samplerate", 0), 48000);
  EXPECT_EQ(prefs.value("buffersize", 0), 1024);
  // Three used entries give a count of 3, although only slots 00 and 02 get names.
  EXPECT_EQ(prefs.value("nbmididevice", 0), 3);
  EXPECT_EQ(prefs.value("mididevice00", ""), "USB Keys");
  EXPECT_FALSE(prefs.contains("mididevice01")) << "not marked to be remembered";
  EXPECT_EQ(prefs.value("mididevice02", ""), "Late Arrival");
  const std::vector<int32_t> commands = core().commands();
  ASSERT_GE(commands.size(), 2u);
  // Stopping audio comes before the shutdown, as the last two commands that saving sends.
  EXPECT_EQ(std::vector<int32_t>(commands.end() - 2, commands.end()),
            (std::vector<int32_t>{KX_ENGINE_AUDIO_STOP, KX_ENGINE_SHUTDOWN}));
}

TEST_F(SamplerApplicationTest, SavingAnUnlistedAudioDeviceLogsAndStoresAnEmptyName) {
  app.restoreDevices();
  // Id 42 is in no device list, so no name can be found for it.
  core().device = 42;
  app.saveDevices();
  EXPECT_TRUE(contains(sandbox.log(), "E:Cannot find audio device name:42"));
  const nlohmann::json prefs = AppSandbox::preferences();
  // The default "x" would show if the key were missing; an empty name and API -1 are written
  // instead.
  EXPECT_EQ(prefs.value("audiodevice", "x"), "");
  EXPECT_EQ(prefs.value("audiodeviceapi", 0), -1);
}

TEST_F(SamplerApplicationTest, SavingWhenTheMIDIListFailsLogsIt) {
  app.restoreDevices();
  core().used = {{2, 1}};
  // Only the MIDI list command fails; index 2 from the used entries then has no name to be saved
  // under.
  core().failing[KX_ENGINE_MIDIDEVICE_LIST] = KX_ENGINE_RESULT_FAILED;
  app.saveDevices();
  EXPECT_TRUE(contains(sandbox.log(), "E:error trying to get the MIDI Devices list before saving Preferences"));
  EXPECT_TRUE(contains(sandbox.log(), "E:Cannot find midi device name:2"));
}

TEST_F(SamplerApplicationTest, FailuresSkipTheirStepAndTheRestGoesOn) {
  struct Case {
    // The command made to fail, the log lines its failure must produce, and the commands it must
    // keep from being sent.
    int32_t command;
    std::vector<std::string> expectedLog;
    std::vector<int32_t> absent;  // commands the failure skips
  } cases[] = {
      {KX_ENGINE_AUDIODEVICE_SET, {}, {KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET}},
      {KX_ENGINE_AUDIODEVICE_SETTINGS, {"E:cannot set this device to those settings"},
       {KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Reset clears the device lists too, so SetUp refills them before each case.
    FakeHostCore::reset();
    SetUp();
    AppSandbox::setPreference("firstUse", 0);
    core().failing[c.command] = KX_ENGINE_RESULT_FAILED;
    SamplerApplication fresh(&fakeCommand);
    fresh.restoreDevices();
    for (const std::string& line : c.expectedLog) EXPECT_TRUE(contains(sandbox.log(), line)) << line;
    // Each failure keeps the stereo pair step from running, since that step follows the device and
    // settings steps.
    for (int32_t skipped : c.absent) EXPECT_TRUE(core().callsOf(skipped).empty()) << skipped;
    // MIDI, the instrument's editor and the removal of the audio guard key still happen after the
    // audio step failed.
    EXPECT_FALSE(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE).empty()) << "MIDI is still restored";
    EXPECT_EQ(core().callsOf(KX_ENGINE_INSTRUMENT_GUI_SHOW).size(), 1u);
    EXPECT_FALSE(AppSandbox::preferences().contains("listingaudiodevices"));
  }
}

TEST_F(SamplerApplicationTest, ListsThatCannotBeFilledAreLogged) {
  // The count is answered, the filling refused.
  struct ListingFails {
    // A null buffer asks for a count and goes through to fakeCommand; a non-null one, for either
    // list, is refused.
    static int32_t command(int32_t number, void* p, uint32_t* out, int32_t a, int32_t b, int32_t c, float x) {
      if ((number == KX_ENGINE_AUDIODEVICE_LIST || number == KX_ENGINE_MIDIDEVICE_LIST) && p) return KX_ENGINE_RESULT_FAILED;
      return fakeCommand(number, p, out, a, b, c, x);
    }
  };
  SamplerApplication failing(&ListingFails::command);
  failing.restoreDevices();
  EXPECT_TRUE(contains(sandbox.log(), "E:cannot list audio devices!"));
  EXPECT_TRUE(contains(sandbox.log(), "E:cannot list MIDI devices!"));
  // With no list there is nothing to pick from, so no device is set and no input enabled, yet
  // audio is started once anyway.
  EXPECT_TRUE(core().callsOf(KX_ENGINE_AUDIODEVICE_SET).empty());
  EXPECT_TRUE(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE).empty());
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIO_START).size(), 1u);
}

TEST_F(SamplerApplicationTest, AGuardKeyLeftBehindIsReportedAndTheDevicesStillRestored) {
  AppSandbox::setPreference("firstUse", 0);
  // The guard key of a listing that never finished; only the audio one is set, so only the audio
  // warning may appear.
  AppSandbox::setPreference("listingaudiodevices", "listing");
  app.restoreDevices();
  EXPECT_TRUE(contains(sandbox.log(), "W:Last audio devices listing failed or is not finished yet!"));
  EXPECT_FALSE(contains(sandbox.log(), "W:Last MIDI devices listing failed or is not finished yet!"));
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SET).size(), 1u);
  // This run's finished listing removes the key that was left behind.
  EXPECT_FALSE(AppSandbox::preferences().contains("listingaudiodevices"));
  const auto boxes = waitForDialogs(sandbox, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Last audio devices listing failed or is not finished yet.\nPlease update your drivers or "
                          "try removing some audio devices."),
            std::string::npos)
      << boxes[0];
}

TEST_F(SamplerApplicationTest, AudioThatDoesNotStartIsShownAndTheInstrumentStillComes) {
  AppSandbox::setPreference("firstUse", 0);
  // A refused start must not keep the instrument from being added.
  core().failing[KX_ENGINE_AUDIO_START] = KX_ENGINE_RESULT_AUDIO_REFUSED;
  app.restoreDevices();
  EXPECT_EQ(core().callsOf(KX_ENGINE_INSTRUMENT_ADD).size(), 1u);
  const auto boxes = waitForDialogs(sandbox, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("init: Audio Engine Start Error"), std::string::npos);
  // The text names what was tried: the device "hw:0" at 48000 Hz with 512-frame blocks, the
  // defaults picked from SetUp's lists.
  EXPECT_NE(boxes[0].find("No audio device could be opened: the ALSA device \"hw:0\" did not start at 48000 Hz "
                          "with blocks of 512 frames."),
            std::string::npos)
      << boxes[0];
  // A second start does nothing but say so.
  core().calls.clear();
  // A second call sends no command at all and only logs.
  app.startEngine();
  EXPECT_TRUE(core().calls.empty());
  EXPECT_TRUE(contains(sandbox.log(), "I:already init"));
}

// What start-up has to say comes in one box, so that the first-use greeting does not
// replace (and close) the news that audio failed before it could be read.
TEST_F(SamplerApplicationTest, AFirstRunWithoutAudioSaysBothInOneBox) {
  // For each case, the audio devices listed and the audio part of the box's text.
  struct Case {
    const char* name;
    std::vector<FakeAudioDevice> devices;
    std::string audioText;
  } cases[] = {
      {"no device at all", {}, "No audio device could be opened: none was found."},
      {"a device that does not start",
       {{5, 22, "system", {48000}, {512}}},
       "No audio device could be opened: the JACK device \"system\" did not start at 48000 Hz with blocks of 512 "
       "frames."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sandbox of its own per case, so the dialog record and the preferences start empty each
    // time.
    AppSandbox local;
    core().audio = c.devices;
    core().failing[KX_ENGINE_AUDIO_START] = KX_ENGINE_RESULT_AUDIO_REFUSED;
    SamplerApplication fresh(&fakeCommand);
    fresh.restoreDevices();
    zelvane::waitForMessageBox();  // every box shown has written its command line down
    const auto boxes = local.dialogs();
    ASSERT_EQ(boxes.size(), 1u) << "one box, not one replacing the other";
    const size_t audio = boxes[0].find(c.audioText);
    const size_t hello = boxes[0].find("This is the first time you are running this application.");
    EXPECT_NE(audio, std::string::npos) << boxes[0];
    EXPECT_NE(hello, std::string::npos) << boxes[0];
    // The audio failure must come before the greeting in the text.
    EXPECT_LT(audio, hello) << "the failure first";
    // The box is titled after the audio failure, passed to the dialog tool as a --title argument.
    EXPECT_NE(boxes[0].find("--title=init: Audio Engine Start Error"), std::string::npos);
  }
}

// A preferences file that does not parse would fail every read and write for ever: it is
// renamed (kept for the user), said once, and the program starts from the defaults.
TEST_F(SamplerApplicationTest, DamagedPreferencesAreSetAsideAndTheDefaultsUsed) {
  // Three contents that cannot be parsed: a cut-off object, bytes that are not text, and 300
  // brackets never closed.
  const std::string damaged[] = {"{\"samplerate\": 96000,", "\xFF\xFE garbage", std::string(300, '[')};
  for (const std::string& content : damaged) {
    SCOPED_TRACE(content.substr(0, 20));
    AppSandbox local;
    SetUp();
    // The user-level preferences path that the application reads; the damaged content is written
    // there before the application starts.
    const std::string prefsPath = zelvane::getJSONPath(kPreferences, zelvane::CONFIG_LEVEL_USER);
    std::filesystem::create_directories(std::filesystem::path(prefsPath).parent_path());
    std::ofstream(prefsPath, std::ios::binary) << content;
    // Confirms that the bytes are on disk before the application starts.
    ASSERT_EQ(ProgramRead(prefsPath), content);
    SamplerApplication fresh(&fakeCommand);
    fresh.restoreDevices();
    // Set aside beside it, whole.
    std::string kept;
    // The set-aside copy lies in the same folder under a name starting with ".config.damaged-";
    // the test does not fix the rest of the name.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(prefsPath).parent_path()))
      if (entry.path().filename().string().rfind(".config.damaged-", 0) == 0) kept = entry.path().string();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(ProgramRead(kept), content);
    // The log line names both the original path and the new one.
    EXPECT_TRUE(contains(local.log(), "W:preferences " + prefsPath + " could not be read, set aside as " + kept));
    // Defaults: the first device at 48000 Hz, and the first-use greeting in the same box.
    EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS),
              (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SETTINGS, 48000, 512, 0}}));
    const auto boxes = waitForDialogs(local, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Your preferences could not be read, so the program starts from its defaults.\nThe "
                            "damaged file was kept as:\n" + kept),
              std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("This is the first time"), std::string::npos);
    // Choices are remembered again, and the next start has nothing to say.
    fresh.saveDevices();
    // After the save the stored sample rate is the default 48000, so a new file is in use.
    EXPECT_EQ(AppSandbox::preferences().value("samplerate", 0), 48000);
    // A second start on the new file: the box count staying at one shows that this start had
    // nothing to say.
    FakeHostCore::reset();
    SetUp();
    SamplerApplication next(&fakeCommand);
    next.restoreDevices();
    zelvane::waitForMessageBox();
    EXPECT_EQ(local.dialogs().size(), 1u);
  }
}

// A valid preferences file of many megabytes would be read, parsed and written whole for
// every preference: it is set aside unread, said, and the program starts from its defaults.
TEST_F(SamplerApplicationTest, APreferencesFileFarTooLargeIsSetAsideAndSaid) {
  const std::string prefsPath = zelvane::getJSONPath(kPreferences, zelvane::CONFIG_LEVEL_USER);
  std::filesystem::create_directories(std::filesystem::path(prefsPath).parent_path());
  // 3 << 20 makes 3145728 bytes of padding, which the box shows as 3 MB; the JSON itself is valid,
  // and its samplerate of 96000 must still be ignored.
  const std::string content = R"({"firstUse":0,"samplerate":96000,"pad":")" + std::string(3 << 20, 'x') + "\"}";
  std::ofstream(prefsPath, std::ios::binary) << content;
  app.restoreDevices();
  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(prefsPath).parent_path()))
    if (entry.path().filename().string().rfind(".config.damaged-", 0) == 0) kept = entry.path().string();
  ASSERT_FALSE(kept.empty());
  // Compared by size only, since the file is over 3 MB.
  EXPECT_EQ(std::filesystem::file_size(kept), content.size()) << "kept whole";
  EXPECT_TRUE(contains(sandbox.log(), "W:preferences " + prefsPath + " are too large to be read, set aside as " + kept));
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS),
            (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SETTINGS, 48000, 512, 0}}));
  const auto boxes = waitForDialogs(sandbox, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Your preferences file is far too large (3 MB) to be read, so the program starts from its "
                          "defaults.\nThe file was kept as:\n" + kept),
            std::string::npos)
      << boxes[0].substr(0, 300);
  // The new file written from the defaults holds firstUse 0 again.
  EXPECT_EQ(AppSandbox::preferences().value("firstUse", -1), 0) << "choices are remembered again";
}

// A kill while a preference or the default document was being saved leaves the new file
// beside it; the next start removes those whose program has ended, and nothing else.
TEST_F(SamplerApplicationTest, FilesOfASaveThatWasKilledAreRemovedAtStart) {
  // A child that exits at once and is reaped gives the id of a program known to have ended.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string prefsFolder =
      std::filesystem::path(zelvane::getJSONPath(kPreferences, zelvane::CONFIG_LEVEL_USER)).parent_path().string();
  std::filesystem::create_directories(prefsFolder);
  std::filesystem::create_directories(sandbox.userDataFolder());
  // Unfinished files carry the id of the program writing them: ".tmp", the id, "_" and a number;
  // both of these use the ended id, one among the preferences and one in the user data folder.
  const std::string stale[] = {prefsFolder + "/.config.tmp" + std::to_string(ended) + "_0",
                               sandbox.userDataFolder() + "/default.cadenzo.tmp" + std::to_string(ended) + "_4"};
  // The same name shape, but with this test's own id, whose program is still running.
  const std::string live = sandbox.userDataFolder() + "/default.cadenzo.tmp" + std::to_string(getpid()) + "_9";
  for (const std::string& path : stale) std::ofstream(path) << "half";
  std::ofstream(live) << "being written";
  app.restoreDevices();
  for (const std::string& path : stale) {
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
    // Each removal is logged with its path.
    EXPECT_TRUE(contains(sandbox.log(), "I:removed the unfinished file " + path));
  }
  EXPECT_TRUE(std::filesystem::exists(live)) << "its program still runs";
}

// Started without the stored device, the program still hands the stored rate and block
// size to the host core: a device chosen later in the preferences starts from them, and
// the stored block size is not replaced by the host core's own.
TEST_F(SamplerApplicationTest, TheStoredSettingsReachTheHostCoreWhenNoDeviceCanBeSet) {
  struct Case {
    const char* name;
    std::vector<FakeAudioDevice> devices;
    int32_t failing;  // a command that fails, 0 for none
  } cases[] = {
      {"no device at all", {}, 0},
      {"the device cannot be set", {{3, 20, "hw:0", {44100, 48000}, {256, 512}}}, KX_ENGINE_AUDIODEVICE_SET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSandbox local;
    AppSandbox::setPreference("firstUse", 0);
    AppSandbox::setPreference("audiodevice", "system");
    AppSandbox::setPreference("audiodeviceapi", 22);
    AppSandbox::setPreference("samplerate", 48000);
    AppSandbox::setPreference("buffersize", 256);
    core().audio = c.devices;
    // A zero in a case means that no command is set to fail.
    if (c.failing) core().failing[c.failing] = KX_ENGINE_RESULT_FAILED;
    SamplerApplication run(&fakeCommand);
    run.restoreDevices();
    // In both cases the stored 48000 Hz and 256-frame blocks reach the host core, once.
    EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS),
              (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SETTINGS, 48000, 256, 0}}));
    // With no device set, no stereo pair is sent.
    EXPECT_TRUE(core().callsOf(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET).empty());
  }
}

// A choice made in the preferences is in the file at once: a run killed later keeps it.
TEST_F(SamplerApplicationTest, AChoiceInThePreferencesIsStoredAtOnce) {
  AppSandbox::setPreference("firstUse", 0);
  app.restoreDevices();
  core().device = 5;
  core().rate = 48000;
  core().blockSize = 1024;
  core().used = {{2, 1}};
  core().calls.clear();
  // Stores at once what the host core now reports for audio; the MIDI keys are left until
  // storeMIDIChoice.
  app.storeAudioChoice();
  nlohmann::json prefs = AppSandbox::preferences();
  EXPECT_EQ(prefs.value("audiodevice", ""), "system");
  EXPECT_EQ(prefs.value("audiodeviceapi", 0), 22);
  EXPECT_EQ(prefs.value("buffersize", 0), 1024);
  EXPECT_FALSE(prefs.contains("nbmididevice")) << "only what was chosen";
  // The count is 1 from the one used entry, which is named "USB Keys" through its index 2.
  app.storeMIDIChoice();
  prefs = AppSandbox::preferences();
  EXPECT_EQ(prefs.value("nbmididevice", 0), 1);
  EXPECT_EQ(prefs.value("mididevice00", ""), "USB Keys");
  EXPECT_TRUE(core().callsOf(KX_ENGINE_AUDIO_STOP).empty()) << "nothing is stopped or shut down";
  EXPECT_TRUE(core().callsOf(KX_ENGINE_SHUTDOWN).empty());
}

// Audio that does not start again when the preferences close is said, naming what was
// tried; audio that plays says nothing.
TEST_F(SamplerApplicationTest, AudioThatIsOffAfterThePreferencesIsSaid) {
  struct Case {
    const char* name;
    std::vector<FakeAudioDevice> devices;
    int32_t device;
    bool playing;
    std::string text;  // "" for no box
  } cases[] = {
      {"playing", {{5, 22, "system", {48000}, {512}}}, 5, true, ""},
      {"the device did not start", {{5, 22, "system", {48000}, {512}}}, 5, false,
       "No audio device could be opened: the JACK device \"system\" did not start at 48000 Hz with blocks of 256 "
       "frames.\nChoose another device, sample rate or buffer size in Application > Preferences."},
      {"no device chosen", {{5, 22, "system", {48000}, {512}}}, -1, false,
       "No audio device could be opened: none is chosen.\nChoose one in Application > Preferences."},
      {"no device at all", {}, -1, false, "No audio device could be opened: none was found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSandbox local;
    AppSandbox::setPreference("firstUse", 0);
    SamplerApplication run(&fakeCommand);
    run.restoreDevices();
    // Changed after restoreDevices, so tellIfAudioIsOff judges the new state, not the one at
    // start.
    core().audio = c.devices;  // as the dialog listed them anew
    core().device = c.device;
    core().rate = 48000;
    core().blockSize = 256;
    core().playing = c.playing;
    // Cleared so that only a box from tellIfAudioIsOff is seen, not one left over from
    // restoreDevices.
    zelvane::g_messageBoxProcess.reset();
    run.tellIfAudioIsOff();
    if (c.text.empty()) {
      EXPECT_FALSE(zelvane::g_messageBoxProcess);
      continue;
    }
    ASSERT_TRUE(zelvane::g_messageBoxProcess);
    // The texts are compared as a prefix; the block size named is the host core's 256, not the 512
    // that the device lists.
    EXPECT_EQ(zelvane::g_messageBoxProcess->text.substr(0, c.text.size()), c.text);
    // Boxes from here carry no timeout.
    EXPECT_FALSE(zelvane::g_messageBoxProcess->timeout);
  }
}

TEST_F(SamplerApplicationTest, AHugeStoredInputCountReadsABoundedNumberOfKeys) {
  AppSandbox::setPreference("firstUse", 0);
  // The largest 32-bit signed value.
  AppSandbox::setPreference("nbmididevice", 2147483647);
  AppSandbox::setPreference("mididevice00", "USB Keys");
  app.restoreDevices();
  const size_t enables = core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE).size();
  // One enable per slot read, up to kMaxStoredMIDIInputs, which the log line gives as 128; the
  // slots with no name stored fall back but still count.
  EXPECT_EQ(enables, size_t(SamplerApplication::kMaxStoredMIDIInputs));
  EXPECT_TRUE(contains(sandbox.log(), "W:nbmididevice 2147483647 is more than can be stored, reading 128"));
}

// A start without the stored device must not overwrite what the user chose: the stored
// device stays until the user chooses a device in the preferences dialog; a sample rate
// or a buffer size chosen there is stored alone, the device kept for when it is back.
TEST_F(SamplerApplicationTest, AStoredChoiceThatWasNotUsedIsKeptUnlessTheUserChoseAnew) {
  enum class Chosen { Nothing, DeviceAndInputs, SampleRateOnly, BufferSizeOnly };
  // The choice stored before this run; neither "Studio Card" nor the two inputs are in this run's
  // lists.
  const nlohmann::json kept = {{"audiodevice", "Studio Card"}, {"audiodeviceapi", 20},
                               {"samplerate", 96000},          {"buffersize", 1024},
                               {"audiodevicestereopair", 1},   {"nbmididevice", 2},
                               {"mididevice00", "Unplugged Synth"}, {"mididevice01", "Gone Too"}};
  // The kept choice with the given keys replaced, for the keys a case expects to change.
  const auto keptBut = [&](const nlohmann::json& changes) {
    nlohmann::json expected = kept;
    expected.update(changes);
    return expected;
  };
  const std::vector<FakeAudioDevice> another = {{3, 20, "hw:0", {44100, 48000}, {256, 512}}};
  struct Case {
    const char* name;
    std::vector<FakeAudioDevice> devices;  // the stored one is not among them
    Chosen chosen;
    nlohmann::json expected;
  } cases[] = {
      {"another device is there", another, Chosen::Nothing, kept},
      {"no device at all", {}, Chosen::Nothing, kept},
      {"the user chose in the dialog", another, Chosen::DeviceAndInputs,
       keptBut({{"audiodevice", "hw:0"}, {"samplerate", 44100}, {"buffersize", 256}, {"audiodevicestereopair", 0},
                {"nbmididevice", 1}, {"mididevice00", "Midi Through Port-0"}})},
      {"the user chose only a sample rate", another, Chosen::SampleRateOnly, keptBut({{"samplerate", 44100}})},
      {"the user chose only a buffer size", another, Chosen::BufferSizeOnly, keptBut({{"buffersize", 256}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSandbox local;
    AppSandbox::setPreference("firstUse", 0);
    // Strings and numbers go through the matching setPreference overload.
    for (const auto& [key, value] : kept.items()) {
      if (value.is_string())
        AppSandbox::setPreference(key, value.get<std::string>());
      else
        AppSandbox::setPreference(key, value.get<int32_t>());
    }
    core().audio = c.devices;
    core().midi = {{0, "Midi Through Port-0"}};
    SamplerApplication run(&fakeCommand);
    run.restoreDevices();
    // What the host core reports after the restore; only the store calls below decide whether any
    // of it is written.
    core().rate = 44100;
    core().blockSize = 256;
    core().pair = 0;
    core().used = {{0, 1}};
    switch (c.chosen) {
      case Chosen::Nothing: break;
      // A full choice rewrites the audio keys, the input count and the first slot; mididevice01 is
      // still expected as "Gone Too", so slots past the new count are not removed.
      case Chosen::DeviceAndInputs:
        run.storeAudioChoice();
        run.storeMIDIChoice();
        break;
      // A lone rate or block size choice changes that key only; the stored device stays.
      case Chosen::SampleRateOnly: run.storeSampleRateChoice(); break;
      case Chosen::BufferSizeOnly: run.storeBufferSizeChoice(); break;
    }
    // The save at the end writes nothing else over the kept keys.
    run.saveDevices();
    const nlohmann::json prefs = AppSandbox::preferences();
    // Only the keys in the expected object are checked; other keys in the file are not looked at.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(prefs.value(key, nlohmann::json()), value) << key;
    EXPECT_EQ(core().callsOf(KX_ENGINE_SHUTDOWN).size(), 1u);
  }
}

// A run without any MIDI input to choose from stores nothing about MIDI: the next run
// with a keyboard connected still picks one (or restores the stored ones).
TEST_F(SamplerApplicationTest, ARunWithoutMIDIInputsStoresNoMIDIChoice) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "inputs stored before" : "nothing stored");
    AppSandbox local;
    SetUp();
    if (stored) {
      AppSandbox::setPreference("nbmididevice", 1);
      AppSandbox::setPreference("mididevice00", "USB Keys");
    }
    // No MIDI input is listed in this run.
    core().midi.clear();
    SamplerApplication run(&fakeCommand);
    run.restoreDevices();
    run.saveDevices();
    const nlohmann::json prefs = AppSandbox::preferences();
    // The default -1 shows that the key is absent, so nothing about MIDI was written when nothing
    // had been stored.
    EXPECT_EQ(prefs.value("nbmididevice", -1), stored ? 1 : -1);
    EXPECT_EQ(prefs.value("mididevice00", ""), stored ? "USB Keys" : "");
    // The log says what happened, not that some stored input could not be used.
    EXPECT_TRUE(contains(local.log(), "I:the stored MIDI inputs are kept: no MIDI input was available this run"));
  }
}

// A stored audio device that is gone is replaced by the first one for this run: the user
// is told which was stored and which plays now. Without a device to play instead, other
// boxes say what matters.
TEST_F(SamplerApplicationTest, AStoredAudioDeviceThatIsGoneAndReplacedIsSaid) {
  const std::string replaced =
      "The audio device chosen last time is gone from this system: the ALSA device \"Studio Card\".\nNow the ALSA "
      "device \"hw:0\" plays. Your choice is kept for when it is back; choose another in Application > Preferences.";
  struct Case {
    const char* name;
    std::vector<FakeAudioDevice> devices;
    int32_t failing;  // a command that fails, 0 for none
    bool said;
  } cases[] = {
      {"another device plays instead", {{3, 20, "hw:0", {44100, 48000}, {256, 512}}}, 0, true},
      {"the other device cannot be set", {{3, 20, "hw:0", {44100, 48000}, {256, 512}}}, KX_ENGINE_AUDIODEVICE_SET,
       false},
      {"no device at all", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSandbox local;
    // Reset for each case, because the case before may have set a command to fail.
    FakeHostCore::reset();
    AppSandbox::setPreference("firstUse", 0);
    AppSandbox::setPreference("audiodevice", "Studio Card");
    AppSandbox::setPreference("audiodeviceapi", 20);
    core().audio = c.devices;
    if (c.failing) core().failing[c.failing] = KX_ENGINE_RESULT_FAILED;
    // Audio that does not start makes a start-up box in every case.
    core().failing[KX_ENGINE_AUDIO_START] = KX_ENGINE_RESULT_AUDIO_REFUSED;
    SamplerApplication run(&fakeCommand);
    run.restoreDevices();
    const auto boxes = waitForDialogs(local, 1);
    ASSERT_EQ(boxes.size(), 1u);
    // Said only when another device was really set; with a failing set, or with no device at all,
    // the text must be missing.
    EXPECT_EQ(boxes[0].find(replaced) != std::string::npos, c.said) << boxes[0];
  }
}

// Preferences that cannot be stored (their folder cannot be made) are said once a run,
// with the file and the reason, in the start-up box: without it the first-use greeting
// would come at every start unexplained.
TEST_F(SamplerApplicationTest, PreferencesThatCannotBeStoredAreSaidOnceWithThePathAndTheReason) {
  std::filesystem::create_directories(sandbox.file("home/.config"));
  // A plain file where the folder should be makes creating the preferences folder fail with "Not a
  // directory".
  sandbox.write("home/.config/Zelvane", "a file where the folder should be");
  const std::string path = zelvane::getJSONPath(kPreferences, zelvane::CONFIG_LEVEL_USER);
  const std::string logged = "E:preferences cannot be stored in " + path + ": Not a directory";
  app.restoreDevices();
  const auto boxes = waitForDialogs(sandbox, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Your preferences cannot be stored (Not a directory):\n" + path +
                          "\nWhat you choose is used until the program ends, and is not remembered."),
            std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[0].find("This is the first time"), std::string::npos) << "in the same box";
  core().device = 3;
  core().used = {{2, 1}};
  // Storing and saving each try to write, yet the error must be logged only once in the run.
  app.storeAudioChoice();
  app.saveDevices();
  const std::vector<std::string> lines = sandbox.log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), logged), 1) << "said once";
}

// Two copies of the program run at once on one preferences file: a choice stored by one
// survives the other's end, which writes only what it changed itself.
TEST_F(SamplerApplicationTest, TwoCopiesRunningAtOnceKeepEachOthersChoices) {
  AppSandbox::setPreference("firstUse", 0);
  AppSandbox::setPreference("audiodevice", "system");
  AppSandbox::setPreference("audiodeviceapi", 22);
  AppSandbox::setPreference("samplerate", 48000);
  AppSandbox::setPreference("buffersize", 512);
  AppSandbox::setPreference("audiodevicestereopair", 0);
  AppSandbox::setPreference("nbmididevice", 1);
  AppSandbox::setPreference("mididevice00", "USB Keys");
  // Sets what the host core reports; called before each copy acts, as if each copy had its own
  // settings.
  const auto runAs = [](int32_t blockSize) {
    core().device = 5;
    core().rate = 48000;
    core().blockSize = blockSize;
    core().pair = 0;
    core().used = {{2, 1}};
  };
  // Both copies share the one core and the one preferences file.
  SamplerApplication first(&fakeCommand), second(&fakeCommand);
  runAs(512);
  first.restoreDevices();
  second.restoreDevices();
  runAs(2048);
  second.storeAudioChoice();  // chosen in the second copy's preferences
  // Stored at once, before either copy quits.
  ASSERT_EQ(AppSandbox::preferences().value("buffersize", 0), 2048);
  runAs(512);
  // The first copy reports 512 but chose nothing, so its save leaves 2048 in the file.
  first.saveDevices();  // the first copy quits
  EXPECT_EQ(AppSandbox::preferences().value("buffersize", 0), 2048);
  runAs(2048);
  // The second copy's save keeps its own 2048, and the keys neither copy changed stay.
  second.saveDevices();
  const nlohmann::json prefs = AppSandbox::preferences();
  EXPECT_EQ(prefs.value("buffersize", 0), 2048);
  EXPECT_EQ(prefs.value("audiodevice", ""), "system");
  EXPECT_EQ(prefs.value("mididevice00", ""), "USB Keys");
}

// Indexes below 10 get a leading zero; from 10 on, the number is written as it is, with no limit
// on digits.
TEST(SamplerApplicationKeys, MIDIInputKeysHaveTwoDigitsUpToNine) {
  EXPECT_EQ(SamplerApplication::midiDeviceKey(0), "mididevice00");
  EXPECT_EQ(SamplerApplication::midiDeviceKey(9), "mididevice09");
  EXPECT_EQ(SamplerApplication::midiDeviceKey(10), "mididevice10");
  EXPECT_EQ(SamplerApplication::midiDeviceKey(123), "mididevice123");
}

}  // namespace
