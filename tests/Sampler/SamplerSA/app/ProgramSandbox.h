#pragma once
// The standalone program run as a user runs it, under an X server and a JACK dummy
// server of the test's own: a temporary home folder (preferences, data folder, log), a
// configuration root naming the stand-in engine and a data folder, the engine tests'
// fake instrument (known canvas stripes), and a stand-in dialog tool that records its
// command lines and prints the path the test puts in place. The test drives the window
// with xdotool and reads it back with Xlib and xwd. Every step waits for what it needs
// (a window or a menu shown, a menu gone, a file written), never a fixed time: keys sent
// before a menu holds the keyboard would go to the window under it. The program opens its
// JACK clients before its window shows, and again (listing the devices anew) before the
// preferences dialog shows while audio is off: the sandbox holds the machine-wide turn
// for that (see JackClientTurn.h) until then.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "JackClientTurn.h"
#include "RunTool.h"
#include "TempDir.h"

extern char** environ;

namespace app_test {

inline const char* kWindowTitle = "Zelvane Audio korvix MD";
inline const char* kDialogTitle = "Audio/MIDI Preferences";
// The toolkit titles the program's popup menus with the application's name.
inline const char* kPopupTitle = "simple_standalone";
inline const char* kJackClient = "korvix MD";

class ProgramSandbox {
 public:
  explicit ProgramSandbox(std::string display) : display_(std::move(display)) {
    std::filesystem::create_directories(dir_.file("home"));
    std::filesystem::create_directories(dir_.file("data"));
    std::filesystem::create_directories(dir_.file("opt/Zelvane/Cadenzo"));
    std::filesystem::create_directories(dir_.file("opt/Zelvane/korvix MD"));
    dir_.write("opt/Zelvane/Cadenzo/.config", nlohmann::json{{"path", KORVIX_CADENZO_ENGINE}}.dump());
    dir_.write("opt/Zelvane/korvix MD/.config", nlohmann::json{{"base_dir", dir_.file("data")}}.dump());
    const std::string tool = dir_.write("dialog-tool",
                                        "#!/bin/sh\n"
                                        "[ -f '" + dir_.file("delay") + "' ] && sleep \"$(cat '" + dir_.file("delay") + "')\"\n"
                                        "printf '%s\\036' \"$*\" >> '" + dir_.file("dialogs") + "'\n"
                                        "if [ -f '" + dir_.file("hold") + "' ]; then\n"
                                        "  echo $$ >> '" + dir_.file("held") + "'\n"
                                        "  while [ ! -e '" + dir_.file("ok-") + "'$$ ]; do sleep 0.01; done\n"
                                        "fi\n"
                                        "[ -f '" + dir_.file("answer") + "' ] && cat '" + dir_.file("answer") + "'\n"
                                        "exit 0\n");
    chmod(tool.c_str(), 0755);
  }
  ~ProgramSandbox() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string home() const { return dir_.file("home"); }
  std::string userDataFolder() const { return home() + "/.config/Zelvane/korvix MD"; }
  void answer(const std::string& path) const { dir_.write("answer", path + "\n"); }
  // The dialog tool takes this long before it answers (and writes its command line down).
  void delayDialogs(const std::string& seconds) const { dir_.write("delay", seconds); }
  // From now on each box stays until the test closes it (ok), as a user would.
  void holdDialogs() const { dir_.write("hold", "1"); }
  // The process ids of the held boxes, in the order they came.
  std::vector<int> heldDialogs() const {
    std::vector<int> pids;
    std::ifstream in(dir_.file("held"));
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  // The user presses OK in the held box of that process.
  void ok(int pid) const { dir_.write("ok-" + std::to_string(pid), "ok"); }
  void setEnginePath(const std::string& path) const {
    dir_.write("opt/Zelvane/Cadenzo/.config", nlohmann::json{{"path", path}}.dump());
  }
  std::string preferencesFolder() const { return home() + "/.config/Zelvane/korvix MDSA"; }
  void writePreferences(const nlohmann::json& preferences) const {
    std::filesystem::create_directories(preferencesFolder());
    dir_.write("home/.config/Zelvane/korvix MDSA/.config", preferences.dump());
  }

  // Starts the program with these arguments after the program name, and these
  // environment entries ("NAME=value") on top of the sandbox's.
  void launch(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& environment = {}) {
    turn_.emplace();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    const std::vector<std::string> set = {
        "DISPLAY=" + display_,
        "HOME=" + home(),
        "KORVIX_SYSTEM_CONFIG_ROOT=" + dir_.file("opt"),
        "KORVIX_TEST_DIALOG_TOOL=" + dir_.file("dialog-tool"),
        std::string("CADENZO_INSTRUMENT_LIBRARY=") + KORVIX_FAKE_INSTRUMENT,
        "DBUS_SESSION_BUS_ADDRESS=disabled:",  // no session bus to register with or start
        "NO_AT_BRIDGE=1",
        "GDK_BACKEND=wayland",  // the program puts the toolkit on X11 whatever it finds here
        // The leak check at exit stops every thread of the process, and the audio and JACK
        // threads still winding down make it fail now and then; the units have their own.
        "LSAN_OPTIONS=detect_leaks=0",
        // Only the test's own JACK servers: never one started behind its back.
        "JACK_NO_START_SERVER=1",
    };
    std::vector<std::string> entries = set;
    entries.insert(entries.end(), environment.begin(), environment.end());
    for (const std::string& entry : entries) {
      const std::string key = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
      env.push_back(entry);
    }
    std::vector<std::string> argv = {KORVIX_STANDALONE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, dir_.file("output").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The signals to end at their defaults, as a desktop starts the program, whatever the
    // test runner ignores (one in the background ignores SIGINT).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    ASSERT_EQ(posix_spawn(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data()), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }

  // Sends the program a signal, as the desktop or a terminal would.
  void signal(int number) const { kill(pid_, number); }
  // The exit status once the program has ended; -1 when it had to be killed after `ms`.
  int waitForExit(int ms = 20000) {
    turn_.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }

  // The id of the visible window with exactly this title; "" when none shows within `ms`.
  // A window shown also means that the program has opened its JACK clients.
  std::string findWindow(const std::string& title, int ms = 20000) {
    std::string id;
    waitUntil(
        [&] {
          const auto found = xdotool({"search", "--onlyvisible", "--name", "^" + escape(title) + "$"});
          if (found.status == 0 && !found.output.empty()) id = found.output.substr(0, found.output.find('\n'));
          return !id.empty();
        },
        ms);
    turn_.reset();
    return id;
  }
  bool windowGone(const std::string& title, int ms = 20000) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (xdotool({"search", "--onlyvisible", "--name", "^" + escape(title) + "$"}).output.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Gives the window the keyboard, then types the keys, which it takes in order.
  void keys(const std::string& window, const std::vector<std::string>& keys) const {
    xdotool({"windowfocus", "--sync", window});
    type(keys);
  }

  // The program's popup menus on screen (the toolkit also maps an input-only helper
  // window of the same title off screen while one is up, which is left out).
  std::vector<std::string> popups() const {
    std::vector<std::string> found;
    std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", std::string("^") + kPopupTitle + "$"}).output);
    for (std::string id; std::getline(ids, id);) {
      const std::string info = testing_support::runTool({"xwininfo", "-id", id}).output;
      if (info.find("Class: InputOutput") != std::string::npos) found.push_back(id);
    }
    return found;
  }
  // Types into the window keys of which the last pops a menu up, and waits until that
  // menu shows: its window id, "" when none came within `ms`.
  std::string openMenu(const std::string& window, const std::vector<std::string>& keys, int ms = 20000) const {
    this->keys(window, keys);
    return waitForMenu([](const std::string&) { return true; }, ms);
  }
  // Types keys into the menu on screen (it holds the keyboard) that bring up another one
  // in its place (Right in a menu bar): the new menu's id, "" when none came.
  std::string nextMenu(const std::string& menu, const std::vector<std::string>& keys, int ms = 20000) const {
    type(keys);
    return waitForMenu([&](const std::string& shown) { return shown != menu; }, ms);
  }
  // Types keys into the menu on screen, the last of which closes it (Return on an item,
  // Escape), and waits until no menu shows. False when one still shows after `ms`.
  bool inMenu(const std::vector<std::string>& keys, int ms = 20000) const {
    type(keys);
    return waitUntil([&] { return popups().empty(); }, ms);
  }
  // Opens a menu of the window with `open` and chooses in it with `choose`.
  bool menu(const std::string& window, const std::vector<std::string>& open,
            const std::vector<std::string>& choose) const {
    return !openMenu(window, open).empty() && inMenu(choose);
  }

  // Application -> Preferences through the keyboard; the dialog's window id.
  std::string openPreferences(const std::string& window) {
    turn_.emplace();
    if (!menu(window, {"F10"}, {"Down", "Down", "Return"})) {
      turn_.reset();
      return {};
    }
    return findWindow(kDialogTitle);
  }
  // Application -> About.
  bool about(const std::string& window) const { return menu(window, {"F10"}, {"Down", "Return"}); }
  // An item of the File menu: 1 Open, 2 Save as, 3 Save as default.
  bool fileMenu(const std::string& window, int item) const {
    const std::string application = openMenu(window, {"F10"});
    if (application.empty() || nextMenu(application, {"Right"}).empty()) return false;
    std::vector<std::string> sequence(item, "Down");
    sequence.push_back("Return");
    return inMenu(sequence);
  }

  // The program's JACK client has its ports on the server of the test.
  bool jackClientUp(int ms = 20000) const {
    const std::string ports = std::string(kJackClient) + ":out_";
    return waitUntil([&] { return jackConnections().find(ports) != std::string::npos; }, ms);
  }
  // Every port of the JACK server, each followed by the ports it is connected to.
  static std::string jackConnections() { return testing_support::runTool({"jack_lsp", "-c"}).output; }

  // Polls `done` until it answers true; false when it did not within `ms`.
  template <class Condition>
  static bool waitUntil(Condition done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  nlohmann::json preferences() const {
    std::ifstream in(home() + "/.config/Zelvane/korvix MDSA/.config");
    if (!in) return nlohmann::json::object();
    return nlohmann::json::parse(in, nullptr, false);
  }
  std::string log() const { return read(userDataFolder() + "/korvix MD Standalone.log"); }
  std::string output() const { return read(dir_.file("output")); }
  std::vector<std::string> dialogs() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.file("dialogs"));
    for (std::string line; std::getline(in, line, '\036');) lines.push_back(line);
    return lines;
  }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits until the file exists with content.
  static bool waitForFile(const std::string& path, int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ignored;
      if (std::filesystem::file_size(path, ignored) > 0 && !ignored) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  static std::string escape(const std::string& title) {
    std::string out;
    for (char c : title) {
      if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
      out += c;
    }
    return out;
  }
  testing_support::ToolResult xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "xdotool");
    return testing_support::runTool(arguments);
  }
  // Types keys into whatever has the keyboard.
  void type(const std::vector<std::string>& keys) const {
    std::vector<std::string> arguments = {"key"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    xdotool(arguments);
  }
  template <class Accept>
  std::string waitForMenu(Accept accept, int ms) const {
    std::string found;
    waitUntil(
        [&] {
          for (const std::string& id : popups())
            if (accept(id)) found = id;
          return !found.empty();
        },
        ms);
    return found;
  }

  testing_support::TempDir dir_;
  std::string display_;
  pid_t pid_ = -1;
  std::optional<testing_support::JackClientTurn> turn_;
};

}  // namespace app_test
