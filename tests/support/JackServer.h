#pragma once
// A JACK server of the test's own: the dummy driver (no sound card), paced like one, under
// a name of its own that JACK clients started while it lives connect to
// (JACK_DEFAULT_SERVER). `ready()` is false when jackd is missing or did not come up.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
  JackServer(int rate, int period) : name_("korvix-test-" + std::to_string(getpid())) {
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
    if (pid_ > 0)
      ready_ = runTool({"jack_wait", "-s", name_, "-w", "-t", "5"}).status == 0;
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
  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::optional<ScopedEnv> env_;
};

}  // namespace testing_support
