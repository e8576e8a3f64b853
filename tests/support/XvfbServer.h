#pragma once
// An X server of the test's own: Xvfb on a display number it picks itself (-displayfd),
// stopped again with the object. `display()` is empty when Xvfb is not installed
// (`installed()` false, the one reason to skip a test) or did not come up within half a
// minute, which is time enough for a loaded machine.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "RunTool.h"

extern char** environ;

namespace testing_support {

class XvfbServer {
 public:
  static constexpr int kStartMs = 30000;

  XvfbServer() {
    installed_ = toolAvailable("Xvfb");
    if (!installed_) return;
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
    // The number arrives as a line once the server accepts connections.
    std::string number;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&ready, 1, kStartMs) == 1) {
      char buffer[16];
      const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (const size_t end = number.find('\n'); end != std::string::npos && end > 0)
      display_ = ":" + number.substr(0, end);
  }
  ~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool installed() const { return installed_; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  bool installed_ = false;
  std::string display_;
};

}  // namespace testing_support
