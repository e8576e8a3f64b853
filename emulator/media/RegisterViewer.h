#pragma once
// Draws the miscellaneous page of the playback display: the page's pixels and its three
// 256-entry palette planes. Called where the display draws (see VGMVisualizer.h).
#include <cstdint>

class RegisterViewer {
 public:
  virtual void draw(uint8_t* pixels, uint8_t* red, uint8_t* green, uint8_t* blue) = 0;

 protected:
  ~RegisterViewer() = default;
};
