#pragma once
// An X server of the test's own: starts Xvfb on a free display number and stops it
// again; `display()` is empty when Xvfb is not installed or did not come up. Users link X11.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "RunTool.h"

extern char** environ;

// The two Xlib calls of the probe, declared here so that Xlib's macros stay out of the
// test sources (they clash with GoogleTest's names).
struct _XDisplay;
extern "C" _XDisplay* XOpenDisplay(const char*);
extern "C" int XCloseDisplay(_XDisplay*);

namespace testing_support {

class XvfbServer {
 public:
  XvfbServer() {
    if (!toolAvailable("Xvfb")) return;
    // A display number whose lock file is free; Xvfb refuses a taken one, so try a few.
    for (int number = 90 + getpid() % 100; number < 400 && display_.empty(); number += 7) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
      const std::string display = ":" + std::to_string(number);
      // -noreset: the server would otherwise restart after the probe connection closes.
      const char* argv[] = {"Xvfb", display.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "800x600x24",
                            nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = -1;
      const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (failed) return;
      // Up to five seconds for the server to accept connections.
      for (int attempt = 0; attempt < 100; ++attempt) {
        if (_XDisplay* connection = XOpenDisplay(display.c_str())) {
          XCloseDisplay(connection);
          pid_ = pid;
          display_ = display;
          break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;  // it gave up on this number
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (display_.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  int pid_ = -1;
  std::string display_;
};

}  // namespace testing_support
