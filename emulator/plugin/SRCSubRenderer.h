#pragma once
// The chip side of rate conversion: what the re-blocker pulls frames to convert from.
#include <cstddef>
#include <span>

namespace zelvane {

// Where a render started anew: the frame from which what follows starts anew, and where
// the start lies exactly, in frames of the render with the part of a frame (a little
// before or after that frame), which places it on the host's frames.
struct RenderStart {
  size_t frame = 0;
  double at = 0.0;
};

template <typename T>
class SRCSubRenderer {
 public:
  // Fills frames frames into each channel. Audio thread.
  virtual void render(T** channels, size_t frames) = 0;
  // Whether the frames of the last render were all zero and nothing the renderer holds
  // can make the next ones differ from zero by itself (its filters have died away).
  // Audio thread.
  virtual bool quiet() const { return false; }
  // The frames of the last render, in ascending order, at which it started anew (a song
  // starts, or the music stops): what follows the renderer forgets every frame before
  // each, as a chain newly made does. Valid until the next render. Audio thread.
  virtual std::span<const RenderStart> startsAnew() const { return {}; }

 protected:
  // Never deleted through this interface.
  ~SRCSubRenderer() = default;
};

}  // namespace zelvane
