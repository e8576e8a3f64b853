#pragma once
// A machine-wide turn for opening the program's JACK clients.
//
// JACK puts the socket through which a server talks to a client at a path made of the
// client's name alone ("/dev/shm/jack_korvix MD_0_0"), whatever the server. Two
// processes that open a client of the same name at the same moment, even on servers of
// their own, take each other's socket, and the server refuses one of them ("Cannot open
// korvix MD client"). Every test that has PortAudio (or the program) open its JACK
// clients, all named after the product, therefore holds this turn while it does: a lock
// file, given back when the object goes or the process ends, however it ends. A turn not
// given back within minutes is taken anyway, so that nothing waits for ever.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace testing_support {

class JackClientTurn {
 public:
  static constexpr int kWaitSeconds = 240;

  JackClientTurn() {
    const std::string path = (std::filesystem::temp_directory_path() / "korvix-jack-client-turn").string();
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~JackClientTurn() {
    if (fd_ >= 0) close(fd_);
  }
  JackClientTurn(const JackClientTurn&) = delete;
  JackClientTurn& operator=(const JackClientTurn&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace testing_support
