#pragma once
// A 320 x 224 canvas with pixels and colour planes of its own, for a reader's display.
#include <cstdint>
#include <vector>

#include "plugin/PixelCanvas.h"

namespace testing_support {

struct DisplayCanvas {
  DisplayCanvas() {
    canvas.pixels = pixels.data();
    canvas.red = planes.data();
    canvas.green = planes.data() + 256;
    canvas.blue = planes.data() + 512;
    canvas.width = 320;
    canvas.height = 224;
  }
  DisplayCanvas(const DisplayCanvas&) = delete;
  DisplayCanvas& operator=(const DisplayCanvas&) = delete;

  std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 224), planes = std::vector<uint8_t>(3 * 256);
  PixelCanvas canvas;
};

}  // namespace testing_support
