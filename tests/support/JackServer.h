#pragma once
// A JACK server of the test's own: the dummy driver (no sound card), paced like one, under
// a name of its own that JACK clients started while it lives connect to
// (JACK_DEFAULT_SERVER). `installed()` is false when there is no jackd to run (the one
// reason to skip a test); `ready()` is false when it did not come up, which a loaded
// machine is given half a minute for.
//
// JACK registers every server in one table of eight entries per machine, so a test run
// with many processes in parallel could fill it and have later servers refuse to start.
// Each server therefore first takes one of a few slots (a lock file, released when the
// test process ends however it ends), waiting while all are taken. A server without a
// name of the test's is named after its slot: JACK reclaims the entry of a server that
// died without taking its name off (a client that vanished can make it die of SIGPIPE)
// when the next server of that name starts.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RunTool.h"
#include "ScopedEnv.h"

extern char** environ;

namespace testing_support {

// A JACK server with the dummy driver under a name of its own, paced like a sound card.
class JackServer {
 public:
  static constexpr int kStartSeconds = 30;
  // Fewer than JACK's eight, leaving room for servers that are not the tests'.
  static constexpr int kSlots = 5;
  static constexpr int kSlotWaitSeconds = 300;

  // The server's name is its slot's unless one is given.
  JackServer(int rate, int period, std::string name = {}) : name_(std::move(name)) {
    installed_ = toolAvailable("jackd") && toolAvailable("jack_wait");
    if (!installed_) return;
    const int slot = takeSlot();
    if (slot < 0) return;
    if (name_.empty()) name_ = "korvix-test-slot-" + std::to_string(slot);
    const std::string rateText = std::to_string(rate), periodText = std::to_string(period);
    startedAt_ = std::chrono::steady_clock::now();
    // A client timeout of seconds rather than half of one: with the whole suite running in
    // parallel, clients connecting to a loaded server otherwise fail now and then.
    pid_ = startQuietTool({"jackd", "--no-realtime", "-t", "5000", "-n", name_, "-d", "dummy", "-r", rateText, "-p",
                           periodText});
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
    if (slot_ >= 0) close(slot_);
  }
  // Ends the server (from any process) while the object lives on.
  void stop() const {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  bool installed() const { return installed_; }
  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }
  // Taken just before the server was started: its driver's periods all come after it.
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }

 private:
  // Holds one of the slots, waiting for one to come free: its number, -1 when none came
  // free in time.
  int takeSlot() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSlotWaitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      for (int slot = 0; slot < kSlots; ++slot) {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("korvix-jack-slot-" + std::to_string(slot))).string();
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
          slot_ = fd;
          return slot;
        }
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

  std::string name_;
  int slot_ = -1;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point startedAt_;
  bool installed_ = false;
  bool ready_ = false;
  std::optional<ScopedEnv> env_;
};

}  // namespace testing_support
