#pragma once
// Hears when the JACK server that PortAudio's JACK side is connected to goes away.
// PortAudio says nothing of it, yet shutting PortAudio down afterwards aborts the
// program (its JACK client can no longer be closed), and so may opening a stream. A
// client of our own on the same server, without ports, is told by the server itself;
// it stays dead when a new server comes up, as PortAudio's client does. libjack is
// reached through the copy PortAudio loaded: without it there is no JACK side to watch.
#include <atomic>
#include <string>

namespace zelvane {

class JackWatch {
 public:
  JackWatch() = default;
  ~JackWatch() = default;  // the client is left to the process's end
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  // Connects to the server that clients of this process reach now; nothing happens when
  // there is none or libjack is not loaded. Control thread.
  void start(const std::string& name);
  // Disconnects while the server is there. Control thread.
  void stop();
  // True once the watched server has gone. Any thread.
  bool serverGone() const { return gone_.load(); }

 private:
  static void onShutdown(void* watch);

  void* client_ = nullptr;
  std::atomic<bool> gone_{false};
};

}  // namespace zelvane
