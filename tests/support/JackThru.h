#pragma once
// jack_thru under a name of the test's: a second JACK client with two inputs (passed
// through to two outputs), which PortAudio lists as a device of its own, as it would an
// effect or an audio interface. It runs on the server that JACK_DEFAULT_SERVER names (a
// JackServer of the test's sets it) from construction, once its ports show, until the
// object goes.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "RunTool.h"

namespace testing_support {

class JackThru {
 public:
  static constexpr int kStartSeconds = 20;

  explicit JackThru(std::string name) : name_(std::move(name)) {
    if (!toolAvailable("jack_thru")) return;
    pid_ = startQuietTool({"jack_thru", name_});
    // jack_lsp is a JACK client too, which a loaded server may turn away now and then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (pid_ > 0 && !ready_ && std::chrono::steady_clock::now() < deadline) {
      ready_ = runTool({"jack_lsp"}).output.find(name_ + ":input_2\n") != std::string::npos;
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~JackThru() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  JackThru(const JackThru&) = delete;
  JackThru& operator=(const JackThru&) = delete;

  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace testing_support
