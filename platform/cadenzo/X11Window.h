#pragma once
// The view's window on X11: its own display connection and a child window of the host's
// parent window, into which whole frames of 0xRRGGBB pixels are put. Every X error that
// the connection causes is caught (a vanished parent must not end the host's process);
// after one the window counts as lost and draws nothing more. Control thread.
#include <cstdint>
#include <memory>

namespace cadenzo {

class X11Window {
 public:
  // Null when no display can be opened (DISPLAY unset, no server) or the parent refuses
  // the child.
  static std::unique_ptr<X11Window> open(uint64_t parent, int32_t width, int32_t height);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // The connection's descriptor, readable when events wait.
  int descriptor() const;
  // Reads every queued event; true when part of the window was exposed and needs a frame.
  bool drainEvents();
  // Puts a frame of exactly the window's size.
  void show(const uint32_t* pixels, int32_t width, int32_t height);
  void resize(int32_t width, int32_t height);
  bool lost() const { return lost_; }

 private:
  struct Connection;
  explicit X11Window(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> x_;
  bool lost_ = false;
};

}  // namespace cadenzo
