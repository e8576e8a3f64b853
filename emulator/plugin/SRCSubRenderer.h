#pragma once
// The chip side of rate conversion: what the re-blocker pulls frames to convert from.
#include <cstddef>

namespace zelvane {

template <typename T>
class SRCSubRenderer {
 public:
  // Fills frames frames into each channel. Audio thread.
  virtual void render(T** channels, size_t frames) = 0;
  // Whether the frames of the last render were all zero and nothing the renderer holds
  // can make the next ones differ from zero by itself (its filters have died away).
  // Audio thread.
  virtual bool quiet() const { return false; }
  // Whether the last render started anew at one of its frames (a song's start), and at
  // which: what follows the renderer then forgets every frame before that one, as a
  // chain newly made does. Audio thread.
  virtual bool takeRestart(size_t& /*frame*/) { return false; }

 protected:
  // Never deleted through this interface.
  ~SRCSubRenderer() = default;
};

}  // namespace zelvane
