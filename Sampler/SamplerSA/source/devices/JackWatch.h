#pragma once
// A client of our own on the JACK server that PortAudio's JACK side is connected to.
//
// It hears when the server goes away. PortAudio says nothing of it, yet shutting
// PortAudio down afterwards aborts the program (its JACK client can no longer be closed),
// and so may opening a stream. A client without ports is told by the server itself; it
// stays dead when a new server comes up, as PortAudio's client does.
//
// It also keeps the connections of PortAudio's ports across a stream's restart: PortAudio
// takes every connection away when it closes a stream and connects only the device's
// ports when it opens one, so that what other programs (a recorder, an effect) had
// connected would be lost. When the stream opens on another device (another JACK client),
// the links PortAudio made to it stand and those to the old device go; links to every
// other client are kept.
//
// libjack is reached through the copy PortAudio loaded: without it there is no JACK side
// to watch.
#include <atomic>
#include <string>
#include <vector>

namespace zelvane {

class JackWatch {
 public:
  JackWatch() = default;
  ~JackWatch() = default;  // the client is left to the process's end
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  // Connects to the server that clients of this process reach now; nothing happens when
  // there is none or libjack is not loaded. Keeps remembered connections: PortAudio is
  // started anew only while the server it had lives, and its next stream takes them over.
  // Control thread.
  void start(const std::string& name);
  // Disconnects while the server is there. Control thread.
  void stop();
  // True once the watched server has gone. Any thread.
  bool serverGone() const { return gone_.load(); }

  // Remembers every connection of the ports of the JACK client `client`, whose stream
  // plays through the JACK client `device`. Control thread.
  void rememberConnections(const std::string& client, const std::string& device);
  // Gives the ports of `client`, whose new stream plays through `device`, the connections
  // its ports had when remembered, channel by channel (the ports of the new stream may be
  // numbered on, "out_0" becoming "out_2"): connections made since (PortAudio's own) are
  // taken away, the missing ones made again. On another device than the remembered one,
  // the links to the ports of either device are left as PortAudio made them. Once per
  // remembering; nothing when nothing was remembered. Control thread.
  void restoreConnections(const std::string& client, const std::string& device);

 private:
  static void onShutdown(void* watch);

  void* client_ = nullptr;
  std::atomic<bool> gone_{false};
  // Remembered: the client, the device it played through and, for each of its ports,
  // each side in channel order, the ports of other clients it was connected to.
  struct RememberedPort {
    bool output = false;
    std::vector<std::string> others;
  };
  bool remembered_ = false;
  std::string rememberedClient_;
  std::string rememberedDevice_;
  std::vector<RememberedPort> ports_;
};

}  // namespace zelvane
