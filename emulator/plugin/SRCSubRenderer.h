#pragma once
// The chip side of rate conversion: what the re-blocker pulls frames to convert from.
#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvane {

// Where the music of a render ended (a song gave way to the next, or the music stopped),
// in frames of the render with the part of a frame; either may lie before the render's
// first frame. From the host frame whose input lies at `at` on, what follows the
// renderer lets go of what it remembers of the sound before: nothing after the end has
// reached it yet. `fall` is where the ended sound falls, as heard.
struct SongEnd {
  double at = 0.0;
  double fall = 0.0;
  uint64_t id = 0;  // the renderer's own, given back where the end lands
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
  // The song ends of the last render, in ascending order. Valid until the next render.
  // Audio thread.
  virtual std::span<const SongEnd> songEnds() const { return {}; }

 protected:
  // Never deleted through this interface.
  ~SRCSubRenderer() = default;
};

}  // namespace zelvane
