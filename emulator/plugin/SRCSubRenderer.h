#pragma once
// The chip side of rate conversion: what the re-blocker pulls chip-rate frames from.
#include <cstddef>

namespace zelvane {

template <typename T>
class SRCSubRenderer {
 public:
  // Fills frames chip-rate frames into each channel. Audio thread.
  virtual void render(T** channels, size_t frames) = 0;

 protected:
  // Never deleted through this interface.
  ~SRCSubRenderer() = default;
};

}  // namespace zelvane
