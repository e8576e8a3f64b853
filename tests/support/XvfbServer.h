#pragma once
<<<<<<< HEAD
// An X server of the test's own: Xvfb on a display number it picks itself (-displayfd),
// stopped again with the object. `display()` is empty when Xvfb is not installed or did
// not come up.
#include <fcntl.h>
#include <poll.h>
=======
// An X server of the test's own: starts Xvfb on a free display number and stops it
// again; `display()` is empty when Xvfb is not installed or did not come up. Users link X11.
#include <fcntl.h>
>>>>>>> vst3ctl
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

<<<<<<< HEAD
#include <string>
=======
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
>>>>>>> vst3ctl

#include "RunTool.h"

extern char** environ;

<<<<<<< HEAD
=======
// The two Xlib calls of the probe, declared here so that Xlib's macros stay out of the
// test sources (they clash with GoogleTest's names).
struct _XDisplay;
extern "C" _XDisplay* XOpenDisplay(const char*);
extern "C" int XCloseDisplay(_XDisplay*);

>>>>>>> vst3ctl
namespace testing_support {

class XvfbServer {
 public:
  XvfbServer() {
    if (!toolAvailable("Xvfb")) return;
<<<<<<< HEAD
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    // The write end becomes descriptor 3 of the server, which writes the number there.
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (failed) {
      close(pipeEnds[0]);
      return;
    }
    pid_ = pid;
    // The number arrives as a line once the server accepts connections; ten seconds at most.
    std::string number;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&ready, 1, 10000) == 1) {
      char buffer[16];
      const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (const size_t end = number.find('\n'); end != std::string::npos && end > 0)
      display_ = ":" + number.substr(0, end);
=======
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
>>>>>>> vst3ctl
  }
  ~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
<<<<<<< HEAD

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
=======
  const std::string& display() const { return display_; }

 private:
  int pid_ = -1;
>>>>>>> vst3ctl
  std::string display_;
};

}  // namespace testing_support
