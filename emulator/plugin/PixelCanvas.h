#pragma once
// The engine-shared picture the editor shows: one palette index per pixel and three
// 256-entry colour planes. The plug-in instance lays it over the engine's pixel data
// block and is told through its listener when a screen has copied new content into it.
#include <cstdint>

class PixelCanvasListener {
 public:
  virtual ~PixelCanvasListener() = default;
  // A screen has just copied itself into the canvas.
  virtual void canvasUpdated() = 0;
};

class PixelCanvas {
 public:
  uint8_t* red = nullptr;  // 256 entries each
  uint8_t* green = nullptr;
  uint8_t* blue = nullptr;
  // Palette entries the canvas's owner has set; while 0, a flushing screen brings its own.
  int64_t paletteSize = 0;
  uint8_t* pixels = nullptr;  // row after row, width bytes per row
  int64_t height = 0;
  int64_t width = 0;
  bool unusedFlag = false;
  PixelCanvasListener* listener = nullptr;  // may be null
};
