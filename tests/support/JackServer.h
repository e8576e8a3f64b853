#pragma once
// A JACK server of the test's own: the dummy driver (no sound card), paced like one, under
// a name of its own that JACK clients started while it lives connect to
// (JACK_DEFAULT_SERVER). `installed()` is false when there is no jackd to run (the one
// reason to skip a test); `ready()` is false when it did not come up, which a loaded
// machine is given half a minute for.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "RunTool.h"
#include "ScopedEnv.h"

extern char** environ;

namespace testing_support {

// A JACK server with the dummy driver under a name of its own, paced like a sound card.
class JackServer {
 public:
  static constexpr int kStartSeconds = 30;

  // The server's name is the test process's own unless one is given.
  JackServer(int rate, int period, std::string name = {})
      : name_(name.empty() ? "korvix-test-" + std::to_string(getpid()) : std::move(name)) {
    installed_ = toolAvailable("jackd") && toolAvailable("jack_wait");
    if (!installed_) return;
    const std::string rateText = std::to_string(rate), periodText = std::to_string(period);
    // A client timeout of seconds rather than half of one: with the whole suite running in
    // parallel, clients connecting to a loaded server otherwise fail now and then.
    std::vector<std::string> args = {"jackd", "--no-realtime", "-t", "5000", "-n", name_, "-d", "dummy",
                                     "-r", rateText, "-p", periodText};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Short waits in a row, so that a server that died is not waited for to the end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (pid_ > 0 && !ready_ && std::chrono::steady_clock::now() < deadline) {
      ready_ = runTool({"jack_wait", "-s", name_, "-w", "-t", "2"}).status == 0;
      if (!ready_ && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    }
    if (ready_) env_.emplace("JACK_DEFAULT_SERVER", name_.c_str());
  }
  ~JackServer() {
    env_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  // Ends the server (from any process) while the object lives on.
  void stop() const {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  bool installed() const { return installed_; }
  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
  bool installed_ = false;
  bool ready_ = false;
  std::optional<ScopedEnv> env_;
};

}  // namespace testing_support
