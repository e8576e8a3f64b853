// The program as the user meets it: its window with the embedded editor, the menus and
// what they do, the preferences dialog, the preferences kept across runs, documents.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "JackServer.h"
#include "JackThru.h"
#include "ProgramSandbox.h"
#include "ScopedEnv.h"
#include "UnplayableSongs.h"
#include "XWDImage.h"
#include "XvfbServer.h"

// After the test headers: Xlib's macros would rename parts of them.
#include <X11/Xlib.h>

using namespace app_test;

namespace {

// The fake instrument's canvas: 320 x 224, doubled into the 640 x 480 view with 16 black
// rows above; vertical stripes 20 canvas pixels wide of these colours, none played yet.
constexpr uint32_t kStripes[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAF0017, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                   0x555555, 0x5555FF, 0x5C9083, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFF275, 0xFFFFFF};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The state letter of a process ('Z' for a zombie); 0 when there is no such process.
char processState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : 0;
}
bool running(int pid) { return processState(pid) != 0 && processState(pid) != 'Z'; }
bool reaped(int pid) { return processState(pid) == 0; }

// The output ports of the program's JACK client in channel order, and what each port of
// the server is connected to, as jack_lsp shows them. jack_lsp is a JACK client too, which
// a loaded server may turn away now and then: the ports are waited for.
std::vector<std::string> programPorts() {
  std::vector<std::string> ports;
  ProgramSandbox::waitUntil(
      [&] {
        ports.clear();
        std::istringstream lines(testing_support::runTool({"jack_lsp"}).output);
        for (std::string line; std::getline(lines, line);)
          if (line.rfind(kJackClient, 0) == 0 && line.find(":out_") != std::string::npos) ports.push_back(line);
        return !ports.empty();
      },
      20000);
  std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a.substr(a.rfind('_') + 1)) < std::stoi(b.substr(b.rfind('_') + 1));
  });
  return ports;
}
std::map<std::string, std::set<std::string>> jackConnections() {
  std::map<std::string, std::set<std::string>> connections;
  std::istringstream lines(ProgramSandbox::jackConnections());
  std::string port;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      port = line;
      connections[port];
    } else {
      connections[port].insert(line.substr(line.find_first_not_of(' ')));
    }
  }
  return connections;
}

// A second JACK client, as a user's recorder: jack_rec recording one port into a file.
class JackRecorder {
 public:
  JackRecorder(const std::string& file, const std::string& port) {
    pid_ = testing_support::startQuietTool({"jack_rec", "-f", file, "-d", "600", port});
  }
  ~JackRecorder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class StandaloneProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::XvfbServer();
    jack_ = new testing_support::JackServer(48000, 512);
  }
  static void TearDownTestSuite() {
    delete jack_;
    delete server_;
  }
  void SetUp() override {
    if (!server_->installed()) GTEST_SKIP() << "Xvfb is not installed";
    if (!jack_->installed()) GTEST_SKIP() << "jackd is not installed";
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not come up";
    ASSERT_TRUE(jack_->ready()) << "jackd did not come up";
    display_.emplace("DISPLAY", server_->display().c_str());
    program_ = std::make_unique<ProgramSandbox>(server_->display());
  }
  void TearDown() override {
    if (HasFailure() && program_) std::cerr << "program output:\n" << program_->output();
  }

  // Starts the program and waits for its window; "" when it did not come.
  std::string start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& environment = {}) {
    program_->launch(arguments, environment);
    return program_->findWindow(kWindowTitle);
  }
  // Starts the program on a JACK server of the test's own, which the test may stop.
  std::string startOnOwnServer(std::optional<testing_support::JackServer>& server,
                               const std::vector<std::string>& arguments = {}) {
    const std::string own = "korvix-gone-" + std::to_string(getpid());
    server.emplace(48000, 512, own);
    if (!server->ready()) {
      ADD_FAILURE() << "jackd did not come up";
      return "";
    }
    return start(arguments, {"JACK_DEFAULT_SERVER=" + own});
  }
  // Ctrl+Q and the program's exit status.
  int quit(const std::string& window) {
    program_->keys(window, {"ctrl+q"});
    return program_->waitForExit();
  }

  static testing_support::XvfbServer* server_;
  static testing_support::JackServer* jack_;
  std::optional<testing_support::ScopedEnv> display_;
  std::unique_ptr<ProgramSandbox> program_;
};

testing_support::XvfbServer* StandaloneProgram::server_ = nullptr;
testing_support::JackServer* StandaloneProgram::jack_ = nullptr;

TEST_F(StandaloneProgram, TheWindowEmbedsTheEditorBelowTheMenuBandAndShowsItsCanvas) {
  const std::string window = start();
  ASSERT_FALSE(window.empty()) << "no window titled " << kWindowTitle;

  Display* x = XOpenDisplay(server_->display().c_str());
  ASSERT_NE(x, nullptr);
  const Window id = std::stoul(window);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x, id, &attributes));
  EXPECT_EQ(attributes.width, 640);
  EXPECT_EQ(attributes.height, 480 + 25) << "the view's size plus the menu band";
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(x, id, &root, &parent, &children, &count));
  int embedded = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes child{};
    if (!XGetWindowAttributes(x, children[i], &child) || child.width != 640 || child.height != 480) continue;
    ++embedded;
    EXPECT_EQ(child.x, 0);
    EXPECT_EQ(child.y, 25);
    EXPECT_EQ(child.map_state, IsViewable);
  }
  if (children) XFree(children);
  XCloseDisplay(x);
  EXPECT_EQ(embedded, 1) << "one child window holds the engine's view";

  // The view draws on its timer and the toolkit paints the menu band when it gets to it:
  // take screenshots until both are there.
  testing_support::XWDImage shot;
  const std::string path = program_->file("window.xwd");
  struct Probe {
    uint32_t x, y, colour;
  };
  const Probe probes[] = {
      {0, 25, 0x000000},                           // the black rows above the canvas
      {200, 25 + 16 + 100, kStripes[100 / 20]},   // canvas (100, 50)
      {40, 25 + 16 + 4, kStripes[20 / 20]},       // canvas (20, 2)
      {638, 25 + 16 + 446, kStripes[319 / 20]},   // canvas (319, 223)
  };
  ProgramSandbox::waitUntil(
      [&] {
        if (testing_support::runTool({"xwd", "-silent", "-id", window, "-out", path}).status != 0 || !shot.load(path))
          return false;
        return std::all_of(std::begin(probes), std::end(probes),
                           [&](const Probe& p) { return shot.pixel(p.x, p.y) == p.colour; }) &&
               shot.pixel(5, 5) != kStripes[0];
      },
      20000);
  EXPECT_EQ(shot.width(), 640u);
  EXPECT_EQ(shot.height(), 505u);
  for (const Probe& p : probes) EXPECT_EQ(shot.pixel(p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
  EXPECT_NE(shot.pixel(5, 5), kStripes[0]) << "the menu band is the toolkit's, not the canvas";

  EXPECT_EQ(quit(window), 0);
}

TEST_F(StandaloneProgram, AboutShowsAndCtrlQSavesThePreferencesAndTheFirstRunSaysHello) {
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(program_->about(window));
  const std::string about = program_->findWindow("About korvix MD");
  ASSERT_FALSE(about.empty()) << "the About box names the product";
  program_->keys(about, {"Escape"});
  ASSERT_TRUE(program_->windowGone("About korvix MD"));
  EXPECT_EQ(quit(window), 0);
  const nlohmann::json prefs = program_->preferences();
  EXPECT_EQ(prefs.value("firstUse", -1), 0);
  EXPECT_TRUE(prefs.contains("audiodevice"));
  EXPECT_EQ(prefs.value("samplerate", 0), 48000) << "the JACK server's rate";
  EXPECT_EQ(prefs.value("buffersize", 0), 512);
  EXPECT_FALSE(prefs.contains("nbmididevice")) << "no MIDI input to choose from: nothing to store";
  EXPECT_FALSE(prefs.contains("listingaudiodevices"));
  const std::string log = program_->log();
  EXPECT_NE(log.find("KX_ENGINE_SHUTDOWN"), std::string::npos) << "the host core was shut down";
  bool hello = false;
  for (const std::string& d : program_->dialogs()) hello |= d.find("This is the first time") != std::string::npos;
  EXPECT_TRUE(hello);
}

TEST_F(StandaloneProgram, PreferencesDialogChoicesAreRememberedAcrossARestart) {
  std::string window = start();
  ASSERT_FALSE(window.empty());
  const std::string dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty()) << "no dialog titled " << kDialogTitle;
  // Audio Device: the last listed one, JACK's dummy; then Buffer Size: 1024, the fourth.
  ASSERT_TRUE(program_->menu(dialog, {"Tab", "space"}, {"End", "Return"}));
  ASSERT_TRUE(program_->menu(dialog, {"Tab", "Tab", "space"}, {"Down", "Down", "Down", "Return"}));
  {
    testing_support::JackClientTurn turn;  // audio starts again with PortAudio's JACK clients opened anew
    program_->keys(dialog, {"Escape"});
    ASSERT_TRUE(program_->windowGone(kDialogTitle));
    EXPECT_EQ(quit(window), 0);
  }
  nlohmann::json prefs = program_->preferences();
  EXPECT_EQ(prefs.value("audiodevice", ""), "system");
  EXPECT_EQ(prefs.value("audiodeviceapi", 0), 22) << "JACK";
  EXPECT_EQ(prefs.value("buffersize", 0), 1024);

  // The next run restores the choice and, quitting, stores what it runs with.
  window = start();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(quit(window), 0);
  prefs = program_->preferences();
  EXPECT_EQ(prefs.value("audiodevice", ""), "system");
  EXPECT_EQ(prefs.value("audiodeviceapi", 0), 22);
  EXPECT_EQ(prefs.value("buffersize", 0), 1024);
  int hellos = 0;
  for (const std::string& d : program_->dialogs()) hellos += d.find("This is the first time") != std::string::npos;
  EXPECT_EQ(hellos, 1) << "the first-use box shows once";
}

TEST_F(StandaloneProgram, FileMenuSavesAndOpensDocumentsThroughTheDialogTool) {
  std::string window = start();
  ASSERT_FALSE(window.empty());
  const std::string defaultDocument = program_->userDataFolder() + "/default.cadenzo";
  ASSERT_TRUE(program_->fileMenu(window, 3));  // Save as default
  ASSERT_TRUE(ProgramSandbox::waitForFile(defaultDocument));
  const std::string state = ProgramSandbox::read(defaultDocument);
  ASSERT_GE(state.size(), 24u);
  EXPECT_EQ(state.substr(0, 4), "CDZS") << "the engine's chunk, nothing of ours around it";

  const std::string saved = program_->file("saved.cadenzo");
  program_->answer(saved);
  ASSERT_TRUE(program_->fileMenu(window, 2));  // Save as...
  ASSERT_TRUE(ProgramSandbox::waitForFile(saved));
  EXPECT_EQ(ProgramSandbox::read(saved), state);

  // A document that differs in its first parameter value, opened through File/Open.
  std::string changed = state;
  const float value = 0.75f;
  std::memcpy(changed.data() + 20, &value, sizeof value);
  const std::string other = program_->file("other.cadenzo");
  std::ofstream(other, std::ios::binary) << changed;
  program_->answer(other);
  const auto loads = [&] { return occurrences(program_->log(), "KX_ENGINE_INSTRUMENT_CHUNK_LOAD"); };
  const size_t loadsBefore = loads();
  ASSERT_TRUE(program_->fileMenu(window, 1));  // Open...
  // The dialog is polled every second; its answer is then loaded.
  ASSERT_TRUE(ProgramSandbox::waitUntil([&] { return loads() > loadsBefore; }, 20000));
  std::filesystem::remove(defaultDocument);
  ASSERT_TRUE(program_->fileMenu(window, 3));
  ASSERT_TRUE(ProgramSandbox::waitForFile(defaultDocument));
  EXPECT_EQ(ProgramSandbox::read(defaultDocument), changed);
  EXPECT_EQ(quit(window), 0);

  const std::vector<std::string> dialogs = program_->dialogs();
  auto shown = [&](const char* title) {
    return std::any_of(dialogs.begin(), dialogs.end(), [&](const std::string& d) { return d.find(title) != std::string::npos; });
  };
  EXPECT_TRUE(shown("--title=Save cadenzo file"));
  EXPECT_TRUE(shown("--title=Load cadenzo file"));
  EXPECT_EQ(program_->preferences().value("lastPath", ""), program_->file("") );
}

TEST_F(StandaloneProgram, ADocumentNamedOnTheCommandLineIsLoaded) {
  // A first run gives a valid chunk to change.
  std::string window = start();
  ASSERT_FALSE(window.empty());
  const std::string defaultDocument = program_->userDataFolder() + "/default.cadenzo";
  ASSERT_TRUE(program_->fileMenu(window, 3));
  ASSERT_TRUE(ProgramSandbox::waitForFile(defaultDocument));
  EXPECT_EQ(quit(window), 0);
  std::string changed = ProgramSandbox::read(defaultDocument);
  ASSERT_GE(changed.size(), 28u);
  const float values[2] = {0.75f, 0.125f};
  std::memcpy(changed.data() + 20, values, sizeof values);
  const std::string named = program_->file("named on the command line \xC3\xA9.cadenzo");  // a blank and a non-ASCII letter
  std::ofstream(named, std::ios::binary) << changed;
  std::filesystem::remove(defaultDocument);

  window = start({named});
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(program_->fileMenu(window, 3));
  ASSERT_TRUE(ProgramSandbox::waitForFile(defaultDocument));
  EXPECT_EQ(ProgramSandbox::read(defaultDocument), changed);
  EXPECT_EQ(quit(window), 0);
}

// True when one of the dialog tool's command lines holds `text`, within `ms`.
bool shown(const ProgramSandbox& program, const std::string& text, int ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    for (const std::string& d : program.dialogs())
      if (d.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The box of a fatal start-up error is on screen before the program ends: the dialog
// tool here answers (and writes its command line down) only after a second.
TEST_F(StandaloneProgram, AFatalStartUpErrorIsShownBeforeTheProgramEndsWithAFailureStatus) {
  program_->setEnginePath(program_->file("nowhere/libcadenzo.so"));
  program_->delayDialogs("1");
  program_->launch();
  EXPECT_EQ(program_->waitForExit(), EXIT_FAILURE);
  // It names the file and stays until the user closes it.
  EXPECT_TRUE(shown(*program_, "--text=Cannot find Cadenzo engine component, please re-install.\nThe engine could "
                               "not be loaded from:\n" + program_->file("nowhere/libcadenzo.so"), 0));
  ASSERT_EQ(program_->dialogs().size(), 1u);
  EXPECT_EQ(program_->dialogs()[0].find("--timeout"), std::string::npos) << program_->dialogs()[0];
  EXPECT_NE(program_->log().find("Can't load engine from : " + program_->file("nowhere/libcadenzo.so")),
            std::string::npos);
}

// Started without the JACK server that the stored device lives on: the user learns that
// no audio device could be opened (the first-use greeting does not hide it), and the
// stored choice survives the run.
TEST_F(StandaloneProgram, AStartWithoutTheStoredDeviceSaysSoAndKeepsTheChoice) {
  const nlohmann::json stored = {{"audiodevice", "system"}, {"audiodeviceapi", 22}, {"samplerate", 48000},
                                 {"buffersize", 1024},      {"audiodevicestereopair", 0}};
  program_->writePreferences(stored);
  const std::string window = start({}, {"JACK_DEFAULT_SERVER=korvix-test-absent"});
  ASSERT_FALSE(window.empty()) << "the program runs without audio";
  EXPECT_TRUE(shown(*program_, "No audio device could be opened: none was found."));
  std::string box;
  for (const std::string& d : program_->dialogs())
    if (d.find("No audio device") != std::string::npos) box = d;
  EXPECT_NE(box.find("This is the first time"), std::string::npos) << "one box says both: " << box;
  EXPECT_EQ(quit(window), 0);
  const nlohmann::json prefs = program_->preferences();
  for (const auto& [key, value] : stored.items()) EXPECT_EQ(prefs.value(key, nlohmann::json()), value) << key;
  EXPECT_EQ(prefs.value("firstUse", -1), 0);
}

// A JACK server started after the program is offered the next time the preferences
// dialog opens; chosen there, it is played through and remembered.
TEST_F(StandaloneProgram, AJACKServerStartedLaterIsOfferedByThePreferencesDialog) {
  const std::string late = "korvix-late-" + std::to_string(getpid());
  const std::string window = start({}, {"JACK_DEFAULT_SERVER=" + late});
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(shown(*program_, "No audio device could be opened"));
  testing_support::JackServer server(48000, 512, late);
  ASSERT_TRUE(server.ready());
  const std::string dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(program_->menu(dialog, {"Tab", "space"}, {"End", "Return"}));  // Audio Device: the last listed
  program_->keys(dialog, {"Escape"});
  ASSERT_TRUE(program_->windowGone(kDialogTitle));
  EXPECT_EQ(quit(window), 0);
  EXPECT_NE(program_->log().find("KX_ENGINE_AUDIODEVICE_RESCAN"), std::string::npos);
  const nlohmann::json prefs = program_->preferences();
  EXPECT_EQ(prefs.value("audiodevice", ""), "system");
  EXPECT_EQ(prefs.value("audiodeviceapi", 0), 22);
}

// Started while JACK was not running, with a block size stored from an earlier run: the
// JACK server started since is chosen in the preferences, opens at the rate it runs at
// (the menu's rate), plays, and the stored block size is kept.
TEST_F(StandaloneProgram, AJACKServerChosenAfterAStartWithoutAudioPlaysAtItsOwnRate) {
  program_->writePreferences({{"firstUse", 0}, {"audiodevice", "system"}, {"audiodeviceapi", 22},
                              {"samplerate", 44100}, {"buffersize", 256}, {"audiodevicestereopair", 0}});
  const std::string late = "korvix-back-" + std::to_string(getpid());
  const std::string window = start({}, {"JACK_DEFAULT_SERVER=" + late});
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(shown(*program_, "No audio device could be opened: none was found."));
  testing_support::JackServer server(48000, 512, late);
  ASSERT_TRUE(server.ready());
  const std::string dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(program_->menu(dialog, {"Tab", "space"}, {"End", "Return"}));  // Audio Device: JACK's, the last listed
  program_->keys(dialog, {"Escape"});
  ASSERT_TRUE(program_->windowGone(kDialogTitle));
  const auto playing = [&] { return program_->log().find("system, has started Playing") != std::string::npos; };
  EXPECT_TRUE(ProgramSandbox::waitUntil(playing, 20000)) << "audio plays through the JACK server";
  EXPECT_EQ(program_->log().find("Invalid sample rate"), std::string::npos);
  EXPECT_EQ(quit(window), 0);
  const nlohmann::json prefs = program_->preferences();
  EXPECT_EQ(prefs.value("samplerate", 0), 48000);
  EXPECT_EQ(prefs.value("buffersize", 0), 256);
  std::vector<std::string> dialogs = program_->dialogs();
  EXPECT_EQ(dialogs.size(), 1u) << "nothing more to say than at start-up";
}

// A buffer size chosen in the preferences is in the file at once, so that even a run
// that is killed keeps it; SIGTERM, SIGINT and SIGHUP end the program as Quit does, also
// while the preferences dialog is open: audio stopped, host core shut down, log closed.
TEST_F(StandaloneProgram, AChoiceIsStoredAtOnceAndASignalEndsTheProgramCleanly) {
  struct Case {
    const char* name;
    int signal;
    int status;  // -1: killed
  } cases[] = {
      {"SIGKILL", SIGKILL, -1},
      {"SIGTERM", SIGTERM, 0},
      {"SIGINT", SIGINT, 0},
      {"SIGHUP", SIGHUP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_ = std::make_unique<ProgramSandbox>(server_->display());
    program_->writePreferences({{"firstUse", 0}, {"buffersize", 512}});
    const std::string window = start();
    ASSERT_FALSE(window.empty());
    const std::string dialog = program_->openPreferences(window);
    ASSERT_FALSE(dialog.empty());
    // Buffer Size: 1024
    ASSERT_TRUE(program_->menu(dialog, {"Tab", "Tab", "Tab", "space"}, {"Down", "Down", "Down", "Return"}));
    const auto stored = [&] { return program_->preferences().value("buffersize", 0) == 1024; };
    EXPECT_TRUE(ProgramSandbox::waitUntil(stored, 20000)) << "written when chosen, before any Quit";
    program_->signal(c.signal);
    EXPECT_EQ(program_->waitForExit(), c.status);
    EXPECT_EQ(program_->preferences().value("buffersize", 0), 1024);
    if (c.status != 0) continue;
    const std::string log = program_->log();
    EXPECT_NE(log.find(std::string("asked to end by ") + c.name), std::string::npos);
    EXPECT_NE(log.find("KX_ENGINE_SHUTDOWN"), std::string::npos);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '@') << "the log was closed";
  }
}

// The JACK server goes away while the program plays: the user is told which device
// stopped, and quitting does not wait on the dead server.
TEST_F(StandaloneProgram, AVanishedJACKServerIsNoticedAndTheProgramStillQuits) {
  std::optional<testing_support::JackServer> server;
  const std::string window = startOnOwnServer(server);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(shown(*program_, "This is the first time"));
  server.reset();
  EXPECT_TRUE(shown(*program_, "The audio device \"system\" stopped working: it was unplugged, or its sound "
                               "server ended.\nAudio is off."));
  EXPECT_EQ(quit(window), 0);
  EXPECT_NE(program_->log().find("stopped on its own"), std::string::npos);
}

// The server goes while the preferences dialog is open (audio plays on while nothing is
// changed): that is said, and the device is not started again on the dead server when
// the dialog closes, which would take the program down; quitting neither.
TEST_F(StandaloneProgram, AJACKServerThatGoesWhileThePreferencesAreOpenTakesNothingDown) {
  std::optional<testing_support::JackServer> server;
  const std::string window = startOnOwnServer(server);
  ASSERT_FALSE(window.empty());
  const std::string dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty());
  server.reset();
  ASSERT_TRUE(shown(*program_, "The audio device \"system\" stopped working"));
  program_->keys(dialog, {"Escape"});
  ASSERT_TRUE(program_->windowGone(kDialogTitle));
  // Audio cannot start again: said, naming the device.
  EXPECT_TRUE(shown(*program_, "No audio device could be opened: the JACK device \"system\" did not start"));
  EXPECT_EQ(quit(window), 0);
  EXPECT_NE(program_->log().find("system stopped on its own"), std::string::npos);
  EXPECT_EQ(occurrences(program_->log(), "has started Playing"), 1u);
}

TEST_F(StandaloneProgram, OpeningAFileThatIsNoDocumentSaysSo) {
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  const std::string text = program_->file("notes.cadenzo");
  std::ofstream(text) << "Remember to buy strings.\n";
  program_->answer(text);
  ASSERT_TRUE(program_->fileMenu(window, 1));  // Open...
  EXPECT_TRUE(shown(*program_, "The document \"" + text + "\" could not be opened: it is no korvix MD document, or "
                               "it is damaged."));
  EXPECT_EQ(quit(window), 0);
}

// A first run with a song the console instrument refuses on the command line: the
// refusal and the greeting come in one box (neither closes the other unread), the
// refusal under the file's name; the window still comes, and the log has the reason.
TEST_F(StandaloneProgram, ARefusedSongNamedOnTheCommandLineIsToldWithTheFirstRunGreeting) {
  const testing_support::UnplayableSong song = testing_support::unplayableSongs().at(0);
  const std::string path = program_->file(song.fileName);
  std::ofstream(path, std::ios::binary) << song.bytes;
  const std::string window = start({path}, {std::string("CADENZO_INSTRUMENT_LIBRARY=") + KORVIX_MD_INSTRUMENT});
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(shown(*program_, song.text));
  const std::vector<std::string> dialogs = program_->dialogs();
  ASSERT_EQ(dialogs.size(), 1u) << "one box, not one replacing the other";
  EXPECT_NE(dialogs[0].find("--title=" + song.title), std::string::npos) << dialogs[0];
  EXPECT_NE(dialogs[0].find("This is the first time you are running this application."), std::string::npos)
      << dialogs[0];
  EXPECT_EQ(quit(window), 0);
  EXPECT_NE(program_->log().find(song.title + " Content:" + song.text), std::string::npos);
}

// What cannot be loaded at start-up is said as File > Open says it, in the one start-up
// box: a file named on the command line that does not exist or is damaged, and a damaged
// default document, which is set aside so that the next start is quiet.
TEST_F(StandaloneProgram, AStartUpDocumentThatCannotBeLoadedIsSaid) {
  struct Case {
    const char* name;
    std::string argument;  // in the sandbox; "" for none
    bool damagedDefault;
    std::string text;  // "{path}" is the file concerned
  } cases[] = {
      {"a file named that does not exist", "missing.cadenzo", false,
       "The file \"{path}\" named on the command line could not be opened: it does not exist."},
      {"a damaged document named", "damaged.cadenzo", false,
       "The document \"{path}\" could not be opened: it is no korvix MD document, or it is damaged."},
      {"a damaged default document", "", true,
       "The document \"{path}\" could not be opened: it is no korvix MD document, or it is damaged.\nIt was set "
       "aside as:\n{path}.damaged-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_ = std::make_unique<ProgramSandbox>(server_->display());
    program_->writePreferences({{"firstUse", 0}});
    std::ofstream(program_->file("damaged.cadenzo")) << "Remember to buy strings.\n";
    const std::string defaultDocument = program_->userDataFolder() + "/default.cadenzo";
    if (c.damagedDefault) {
      std::filesystem::create_directories(program_->userDataFolder());
      std::ofstream(defaultDocument) << "Not a state.\n";
    }
    const std::string path = c.argument.empty() ? defaultDocument : program_->file(c.argument);
    std::string text = c.text;
    for (size_t at = text.find("{path}"); at != std::string::npos; at = text.find("{path}"))
      text.replace(at, 6, path);
    const std::string window = start(c.argument.empty() ? std::vector<std::string>{} : std::vector<std::string>{path});
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(shown(*program_, text));
    EXPECT_EQ(quit(window), 0);
    EXPECT_EQ(std::filesystem::exists(defaultDocument), false) << "set aside, or there was none";
  }
}

// A valid preferences file of megabytes would take minutes to start with: it is set aside
// unread and said, and the program starts from its defaults.
TEST_F(StandaloneProgram, APreferencesFileFarTooLargeIsSetAsideAndSaid) {
  program_->writePreferences({{"firstUse", 0}, {"samplerate", 48000}, {"pad", std::string(8 << 20, 'x')}});
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(shown(*program_, "Your preferences file is far too large (8 MB) to be read, so the program starts "
                               "from its defaults."));
  EXPECT_EQ(quit(window), 0);
  EXPECT_LT(std::filesystem::file_size(program_->preferencesFolder() + "/.config"), 4096u);
}

// A program killed while saving, or while it ran, leaves files behind: the new file of an
// unfinished save is removed at the next start, and copies of unfinished logs are kept
// to a few.
TEST_F(StandaloneProgram, LeftOversOfKilledRunsDoNotPileUp) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string folder = program_->userDataFolder();
  std::filesystem::create_directories(folder);
  const std::string unfinished = folder + "/default.cadenzo.tmp" + std::to_string(ended) + "_0";
  std::ofstream(unfinished) << "half a state";
  const std::string logPath = folder + "/korvix MD Standalone.log";
  for (int day = 1; day <= 8; ++day) {
    const std::string copy = logPath + "_Mon Jan  " + std::to_string(day) + " 10_00_00 2024.log";
    std::ofstream(copy) << "crashed";
    std::filesystem::last_write_time(copy, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * (9 - day)));
  }
  std::ofstream(logPath) << "a run that was killed";
  program_->writePreferences({{"firstUse", 0}});
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(quit(window), 0);
  EXPECT_FALSE(std::filesystem::exists(unfinished));
  size_t copies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    copies += entry.path().filename().string().rfind("korvix MD Standalone.log_", 0) == 0;
  EXPECT_EQ(copies, 5u);
}

TEST_F(StandaloneProgram, ClosingTheWindowEndsTheProgramAndQuitRunsOnce) {
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  // There is no window manager: send what one sends for its close button.
  Display* x = XOpenDisplay(server_->display().c_str());
  ASSERT_NE(x, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(x);
  EXPECT_EQ(program_->waitForExit(), 0);
  const std::string log = program_->log();
  size_t shutdowns = 0;
  for (size_t at = log.find("KX_ENGINE_SHUTDOWN"); at != std::string::npos; at = log.find("KX_ENGINE_SHUTDOWN", at + 1))
    ++shutdowns;
  EXPECT_EQ(shutdowns, 1u);
  EXPECT_TRUE(program_->preferences().contains("samplerate")) << "the preferences were saved";
}

// The files of the user data folder whose names start with `prefix`.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The program's window that is not `known`: a second copy's; "" when none shows.
std::string anotherProgramWindow(const std::string& known, int ms = 20000) {
  std::string other;
  ProgramSandbox::waitUntil(
      [&] {
        const auto found = testing_support::runTool(
            {"xdotool", "search", "--onlyvisible", "--name", std::string("^") + kWindowTitle + "$"});
        std::istringstream ids(found.output);
        for (std::string id; std::getline(ids, id);)
          if (!id.empty() && id != known) other = id;
        return !other.empty();
      },
      ms);
  return other;
}

// Two copies of the program at once, on one home folder: each writes a log of its own,
// the first one's log is neither taken over nor kept as a crash, and a choice the second
// copy stored survives the first copy's Quit, which writes only what it changed.
TEST_F(StandaloneProgram, TwoCopiesAtOnceKeepTheirOwnLogsAndEachOthersChoices) {
  const nlohmann::json stored = {{"firstUse", 0},   {"audiodevice", "system"}, {"audiodeviceapi", 22},
                                 {"samplerate", 48000}, {"buffersize", 512},   {"audiodevicestereopair", 0}};
  program_->writePreferences(stored);
  const std::string first = start();
  ASSERT_FALSE(first.empty());
  ProgramSandbox secondCopy(server_->display());
  secondCopy.launch({}, {"HOME=" + program_->home()});
  const std::string second = anotherProgramWindow(first);
  ASSERT_FALSE(second.empty()) << "the second copy shows its window";

  const std::string dialog = secondCopy.openPreferences(second);
  ASSERT_FALSE(dialog.empty());
  // Buffer Size: 2048
  ASSERT_TRUE(secondCopy.menu(dialog, {"Tab", "Tab", "Tab", "space"}, {"Down", "Down", "Down", "Down", "Return"}));
  const auto stored2048 = [&] { return program_->preferences().value("buffersize", 0) == 2048; };
  ASSERT_TRUE(ProgramSandbox::waitUntil(stored2048, 20000)) << "the second copy stores its choice at once";
  secondCopy.keys(dialog, {"Escape"});
  ASSERT_TRUE(secondCopy.windowGone(kDialogTitle));

  EXPECT_EQ(quit(first), 0);
  EXPECT_EQ(program_->preferences().value("buffersize", 0), 2048) << "the first copy's Quit undid nothing";
  secondCopy.keys(second, {"ctrl+q"});
  EXPECT_EQ(secondCopy.waitForExit(), 0);
  const nlohmann::json prefs = program_->preferences();
  for (const auto& [key, value] : stored.items()) {
    if (key == "buffersize") continue;
    EXPECT_EQ(prefs.value(key, nlohmann::json()), value) << key;
  }
  EXPECT_EQ(prefs.value("buffersize", 0), 2048);

  const std::string folder = program_->userDataFolder();
  const std::string firstLog = program_->log();
  EXPECT_EQ(firstLog.find('\0'), std::string::npos);
  ASSERT_FALSE(firstLog.empty());
  EXPECT_EQ(firstLog.back(), '@') << "closed by its own copy";
  for (const char* once : {" opened on: ", " closed on: "})
    EXPECT_EQ(firstLog.find(once), firstLog.rfind(once)) << "no second copy's lines in it: " << once;
  EXPECT_TRUE(filesStartingWith(folder, "korvix MD Standalone.log_").empty()) << "nothing was taken for a crash";
  const std::vector<std::string> own = filesStartingWith(folder, "korvix MD Standalone_");
  ASSERT_EQ(own.size(), 1u) << "the second copy's log, named with its process id";
  const std::string secondLog = ProgramSandbox::read(folder + "/" + own[0]);
  ASSERT_FALSE(secondLog.empty());
  EXPECT_EQ(secondLog.back(), '@');
  EXPECT_NE(secondLog.find("KX_ENGINE_AUDIODEVICE_SETTINGS_GET"), std::string::npos);
}

// The fatal start-up exit closes the log as any other end does: the next start keeps no
// crash copy of it.
TEST_F(StandaloneProgram, AFatalStartUpExitClosesItsLog) {
  program_->setEnginePath(program_->file("nowhere/libcadenzo.so"));
  program_->launch();
  EXPECT_EQ(program_->waitForExit(), EXIT_FAILURE);
  const std::string log = program_->log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '@');
  EXPECT_NE(log.find("Can't load engine from : "), std::string::npos);
  EXPECT_GT(log.find(" closed on: "), log.find("Can't load engine from : "));

  program_->setEnginePath(KORVIX_CADENZO_ENGINE);
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(quit(window), 0);
  EXPECT_TRUE(filesStartingWith(program_->userDataFolder(), "korvix MD Standalone.log_").empty());
}

// What the program cannot do as it was set up is said in the start-up box and the log:
// a data folder that is not there, preferences that cannot be stored (said once, with
// the file and the reason), a stored audio device that is gone (naming the one playing).
TEST_F(StandaloneProgram, WhatTheSetUpLacksIsSaidAtStart) {
  struct Case {
    const char* name;
    std::function<void(ProgramSandbox&)> prepare;
    std::function<std::string(const ProgramSandbox&)> box;  // text the start-up box holds
    std::function<std::string(const ProgramSandbox&)> logged;
  } cases[] = {
      {"no data folder",
       [](ProgramSandbox& p) { std::filesystem::remove_all(p.file("data")); },
       [](const ProgramSandbox& p) {
         return "The korvix MD data folder is missing, please re-install.\nIts configuration names a folder that is "
                "not there:\n" + p.file("data") + "\nConfiguration:\n" + p.file("opt") + "/Zelvane/korvix MD/.config";
       },
       [](const ProgramSandbox& p) { return "base_dir names no folder: " + p.file("data"); }},
      {"preferences cannot be stored",
       [](ProgramSandbox& p) {
         std::filesystem::create_directories(p.home() + "/.config/Zelvane");
         std::ofstream(p.preferencesFolder()) << "a file where the folder should be";
       },
       [](const ProgramSandbox& p) {
         return "Your preferences cannot be stored (Not a directory):\n" + p.preferencesFolder() + "/.config";
       },
       [](const ProgramSandbox& p) {
         return "preferences cannot be stored in " + p.preferencesFolder() + "/.config: Not a directory";
       }},
      {"the stored audio device is gone",
       [](ProgramSandbox& p) {
         p.writePreferences({{"firstUse", 0}, {"audiodevice", "Studio Card"}, {"audiodeviceapi", 22}});
       },
       [](const ProgramSandbox&) {
         return std::string("The audio device chosen last time is gone from this system: the JACK device \"Studio "
                            "Card\".\nNow the JACK device \"system\" plays.");
       },
       [](const ProgramSandbox&) {
         return std::string("Device :Studio Card is gone from this system, using default");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_ = std::make_unique<ProgramSandbox>(server_->display());
    c.prepare(*program_);
    const std::string window = start();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(shown(*program_, c.box(*program_)));
    EXPECT_EQ(quit(window), 0);
    const std::string log = program_->log();
    const size_t at = log.find(c.logged(*program_));
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(log.find(c.logged(*program_), at + 1), std::string::npos) << "said once";
    size_t boxes = 0;
    for (const std::string& d : program_->dialogs()) boxes += d.find(c.box(*program_)) != std::string::npos;
    EXPECT_EQ(boxes, 1u);
  }
}

// Preferences > OK leaves audio that plays alone when nothing changed; a change restarts
// it with ports of the same names (what a patchbay or a jack_connect script names), and
// what another program had connected to its ports is connected again, channel by
// channel, while a connection the user took away stays away.
TEST_F(StandaloneProgram, ThePreferencesRestartAudioOnlyOnAChangeAndKeepItsConnections) {
  program_->writePreferences({{"firstUse", 0}});
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(program_->jackClientUp()) << "the program's JACK client did not come";
  const std::vector<std::string> ports = programPorts();
  ASSERT_EQ(ports.size(), 2u);
  JackRecorder recorder(program_->file("take.wav"), ports[0]);
  ASSERT_TRUE(recorder.started());
  const auto connected = [&](const std::vector<std::string>& on) {
    std::map<std::string, std::set<std::string>> all = jackConnections();
    return all[on[0]] == std::set<std::string>{"jackrec:input1", "system:playback_1"} && all[on[1]].empty();
  };
  // The JACK tools are clients too, which a loaded server may turn away now and then.
  ASSERT_TRUE(ProgramSandbox::waitUntil(
      [&] {
        testing_support::runTool({"jack_disconnect", ports[1], "system:playback_2"});
        return connected(ports);
      },
      20000))
      << ProgramSandbox::jackConnections();

  std::string dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty());
  program_->keys(dialog, {"Tab", "Tab", "Tab", "Tab", "Return"});  // OK
  ASSERT_TRUE(program_->windowGone(kDialogTitle));
  EXPECT_EQ(programPorts(), ports) << "the stream was opened again";
  EXPECT_TRUE(connected(ports)) << ProgramSandbox::jackConnections();

  dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(program_->menu(dialog, {"Tab", "Tab", "Tab", "space"}, {"Down", "Down", "Down", "Return"}));  // 1024
  const auto starts = [&] { return occurrences(program_->log(), "has started Playing"); };
  {
    testing_support::JackClientTurn turn;  // audio starts again with PortAudio's JACK clients opened anew
    program_->keys(dialog, {"Tab", "Return"});  // OK
    ASSERT_TRUE(program_->windowGone(kDialogTitle));
    ASSERT_TRUE(ProgramSandbox::waitUntil([&] { return starts() == 2; }, 20000));
  }
  EXPECT_EQ(programPorts(), ports) << "the ports were numbered on";
  EXPECT_TRUE(ProgramSandbox::waitUntil([&] { return connected(ports); }, 20000))
      << ProgramSandbox::jackConnections();

  EXPECT_EQ(quit(window), 0);
  const std::string log = program_->log();
  EXPECT_EQ(occurrences(log, "has started Playing"), 2u) << "once at start, once for the change";
  EXPECT_EQ(occurrences(log, "system has Stopped!"), 2u) << "once for the change, once at the end";
  EXPECT_EQ(program_->preferences().value("buffersize", 0), 1024);
}

// With a second JACK client that offers inputs (an effect), choosing it as the Audio
// Device moves the outputs there, and what a recorder linked to them stays linked; a new
// buffer size then opens the device anew with the same links, a link the user made from
// outside included. The choice is stored.
TEST_F(StandaloneProgram, ChoosingAnotherJACKDeviceMovesTheOutputsThereAndKeepsOtherLinks) {
  testing_support::JackThru effect("effect");
  ASSERT_TRUE(effect.ready()) << "jack_thru did not come up";
  program_->writePreferences({{"firstUse", 0}, {"audiodevice", "system"}, {"audiodeviceapi", 22}});
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(program_->jackClientUp()) << "the program's JACK client did not come";
  const std::vector<std::string> ports = programPorts();
  ASSERT_EQ(ports.size(), 2u);
  JackRecorder recorder(program_->file("take.wav"), ports[0]);
  ASSERT_TRUE(recorder.started());
  const auto linked = [&](const std::set<std::string>& first, const std::set<std::string>& second) {
    std::map<std::string, std::set<std::string>> all = jackConnections();
    return all[ports[0]] == first && all[ports[1]] == second;
  };
  ASSERT_TRUE(ProgramSandbox::waitUntil(
      [&] { return linked({"jackrec:input1", "system:playback_1"}, {"system:playback_2"}); }, 20000))
      << ProgramSandbox::jackConnections();
  const auto starts = [&] { return occurrences(program_->log(), "has started Playing"); };

  std::string dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(program_->menu(dialog, {"Tab", "space"}, {"End", "Return"}));  // Audio Device: the last listed
  {
    testing_support::JackClientTurn turn;  // audio starts again with PortAudio's JACK clients opened anew
    program_->keys(dialog, {"Tab", "Tab", "Tab", "Return"});  // OK
    ASSERT_TRUE(program_->windowGone(kDialogTitle));
    ASSERT_TRUE(ProgramSandbox::waitUntil([&] { return starts() == 2; }, 20000));
  }
  EXPECT_NE(program_->log().find("effect, has started Playing"), std::string::npos) << program_->log();
  EXPECT_EQ(programPorts(), ports) << "the ports were numbered on";
  EXPECT_TRUE(ProgramSandbox::waitUntil(
      [&] { return linked({"effect:input_1", "jackrec:input1"}, {"effect:input_2"}); }, 20000))
      << ProgramSandbox::jackConnections();

  // A link the user makes with a patchbay, then Buffer Size: 1024.
  ASSERT_TRUE(ProgramSandbox::waitUntil(
      [&] {
        testing_support::runTool({"jack_connect", ports[1], "system:playback_2"});
        return linked({"effect:input_1", "jackrec:input1"}, {"effect:input_2", "system:playback_2"});
      },
      20000));
  dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(program_->menu(dialog, {"Tab", "Tab", "Tab", "space"}, {"Down", "Down", "Down", "Return"}));
  {
    testing_support::JackClientTurn turn;
    program_->keys(dialog, {"Tab", "Return"});  // OK
    ASSERT_TRUE(program_->windowGone(kDialogTitle));
    ASSERT_TRUE(ProgramSandbox::waitUntil([&] { return starts() == 3; }, 20000));
  }
  EXPECT_EQ(programPorts(), ports);
  EXPECT_TRUE(ProgramSandbox::waitUntil(
      [&] { return linked({"effect:input_1", "jackrec:input1"}, {"effect:input_2", "system:playback_2"}); }, 20000))
      << ProgramSandbox::jackConnections();

  EXPECT_EQ(quit(window), 0);
  const nlohmann::json prefs = program_->preferences();
  EXPECT_EQ(prefs.value("audiodevice", ""), "effect");
  EXPECT_EQ(prefs.value("audiodeviceapi", 0), 22);
  EXPECT_EQ(prefs.value("buffersize", 0), 1024);
}

// A device chosen last time that is gone is kept for when it is back: choosing only a
// buffer size for the device that plays meanwhile stores the size, not that device.
TEST_F(StandaloneProgram, ADeviceKeptForWhenItIsBackStaysWhenOnlyTheBufferSizeIsChosen) {
  program_->writePreferences({{"firstUse", 0}, {"audiodevice", "Studio Card"}, {"audiodeviceapi", 22},
                              {"samplerate", 48000}, {"buffersize", 512}});
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(shown(*program_, "The audio device chosen last time is gone from this system"));
  const std::string dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(program_->menu(dialog, {"Tab", "Tab", "Tab", "space"}, {"Down", "Down", "Down", "Return"}));  // 1024
  {
    testing_support::JackClientTurn turn;
    program_->keys(dialog, {"Tab", "Return"});  // OK
    ASSERT_TRUE(program_->windowGone(kDialogTitle));
  }
  const auto stored = [&] { return program_->preferences().value("buffersize", 0) == 1024; };
  EXPECT_TRUE(ProgramSandbox::waitUntil(stored, 20000));
  EXPECT_EQ(program_->preferences().value("audiodevice", ""), "Studio Card") << "kept when chosen";
  EXPECT_EQ(quit(window), 0);
  const nlohmann::json prefs = program_->preferences();
  EXPECT_EQ(prefs.value("audiodevice", ""), "Studio Card") << "kept at the end";
  EXPECT_EQ(prefs.value("audiodeviceapi", 0), 22);
  EXPECT_EQ(prefs.value("buffersize", 0), 1024);
}

// The box of a fatal start-up error does not keep a logout or a shutdown waiting: a
// signal to end ends the program while it is up, as while other boxes are up, with the
// failure status of a start that failed; the box goes with the program.
TEST_F(StandaloneProgram, ASignalEndsTheProgramWhileItsFatalStartUpBoxIsUp) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    program_ = std::make_unique<ProgramSandbox>(server_->display());
    program_->setEnginePath(program_->file("nowhere/libcadenzo.so"));
    program_->holdDialogs();
    program_->launch();
    ASSERT_TRUE(ProgramSandbox::waitUntil([&] { return program_->heldDialogs().size() == 1; }, 20000));
    ASSERT_TRUE(shown(*program_, "--text=Cannot find Cadenzo engine component", 0));
    const int box = program_->heldDialogs()[0];
    program_->signal(c.signal);
    EXPECT_EQ(program_->waitForExit(), EXIT_FAILURE);
    EXPECT_TRUE(ProgramSandbox::waitUntil([&] { return !running(box); }, 20000)) << "the box stayed on screen";
    program_->ok(box);  // a box left behind ends all the same
    const std::string log = program_->log();
    EXPECT_NE(log.find(std::string("asked to end by ") + c.name), std::string::npos) << log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '@') << "the log was closed";
  }
}

// Started with a damaged document, then the sound server stopping: the box about the
// document stays, next to the one about the server, until its own OK; each box's process
// is reaped once it is closed, and a box still open when the program ends goes with it.
TEST_F(StandaloneProgram, EachMessageBoxStaysUntilItsOwnOK) {
  program_->writePreferences({{"firstUse", 0}});
  program_->holdDialogs();
  const std::string damaged = program_->file("damaged.cadenzo");
  std::ofstream(damaged) << "Remember to buy strings.\n";
  std::optional<testing_support::JackServer> server;
  const std::string window = startOnOwnServer(server, {damaged});
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(shown(*program_, "The document \"" + damaged + "\" could not be opened"));
  server.reset();
  ASSERT_TRUE(shown(*program_, "The audio device \"system\" stopped working"));
  ASSERT_TRUE(ProgramSandbox::waitUntil([&] { return program_->heldDialogs().size() == 2; }, 20000));
  const std::vector<int> boxes = program_->heldDialogs();
  EXPECT_TRUE(running(boxes[0])) << "the box about the document was closed by the next one";
  EXPECT_TRUE(running(boxes[1]));
  program_->ok(boxes[0]);
  EXPECT_TRUE(ProgramSandbox::waitUntil([&] { return reaped(boxes[0]); }, 20000)) << "left behind as a zombie";
  EXPECT_TRUE(running(boxes[1]));
  EXPECT_EQ(quit(window), 0);
  EXPECT_TRUE(reaped(boxes[1])) << "a box still open at the end goes with the program";
}

// On a machine without the ALSA sequencer no MIDI input can be had: the log says so and
// why, and the preferences' MIDI menu says it too instead of popping up as an empty strip.
TEST_F(StandaloneProgram, WithoutTheALSASequencerTheMIDIMenuAndTheLogSayWhyThereIsNoInput) {
  const int sequencer = open("/dev/snd/seq", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (sequencer >= 0) {
    close(sequencer);
    GTEST_SKIP() << "the ALSA sequencer opens here";
  }
  const std::string why = std::string("No MIDI input is available: the ALSA MIDI sequencer (/dev/snd/seq) could not be "
                                      "opened: ") + std::strerror(errno);
  program_->writePreferences({{"firstUse", 0}});
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  EXPECT_NE(program_->log().find(why), std::string::npos) << program_->log();
  const std::string dialog = program_->openPreferences(window);
  ASSERT_FALSE(dialog.empty());
  const std::string menu = program_->openMenu(dialog, {"space"});  // MIDI Devices, the first button
  ASSERT_FALSE(menu.empty());
  const std::string geometry = testing_support::runTool({"xwininfo", "-id", menu}).output;
  const auto number = [&](const std::string& field) {
    const size_t at = geometry.find(field);
    return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + field.size()));
  };
  EXPECT_GT(number("Width: "), 200) << "a line of text, not an empty strip";
  EXPECT_GE(number("Height: "), 20);
  ASSERT_TRUE(program_->inMenu({"Escape"}));
  program_->keys(dialog, {"Escape"});
  ASSERT_TRUE(program_->windowGone(kDialogTitle));
  EXPECT_EQ(quit(window), 0);
  EXPECT_NE(program_->log().find("the stored MIDI inputs are kept: no MIDI input was available this run"),
            std::string::npos);
}

}  // namespace
