#pragma once
// An off-screen drawing page the size of a pixel canvas: fill, pixels and bitmap text
// go into its own buffer, and flush copies the buffer into the canvas when something
// was drawn since the last flush. Screens take no lock: their owner draws and flushes
// on one thread at a time (the render loop or a control call under the instance mutex).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "plugin/PixelCanvas.h"
#include "plugin/ScreenFont.h"

class EmuScreen {
 public:
  // Takes the canvas's size; the pixel buffer comes with attachCanvas.
  explicit EmuScreen(PixelCanvas* canvas);
  virtual ~EmuScreen();
  EmuScreen(const EmuScreen&) = delete;
  EmuScreen& operator=(const EmuScreen&) = delete;

  // Shows the screen on this canvas from now on, taking its size again with a new,
  // cleared pixel buffer. The page name only labels the call.
  virtual void attachCanvas(PixelCanvas* canvas, const char* pageName);

  // Copies the page (and its palette while the canvas has none of its own) into the
  // canvas and tells the canvas's listener; nothing happens when nothing was drawn.
  void flush();
  void fill(uint8_t colour);
  // Offset by the origin; does nothing outside the page.
  void setPixelClipped(int64_t y, int64_t x, uint8_t colour);
  // No check: the caller keeps inside the page.
  void setPixel(uint64_t y, uint64_t x, uint8_t colour);
  void markDirty() { dirty = true; }

  // Draws length characters of text with their cells starting at (x, y) into any
  // byte-per-pixel buffer of destinationWidth x destinationHeight. Glyph bits that are
  // clear write 0 unless transparent; pixels outside the buffer are left out. With a
  // vertical scale above 1 only every scale-th row of the cell is written. Marks no
  // screen dirty.
  static void drawText(const ScreenFont& font, bool transparent, uint8_t* destination,
                       uint64_t destinationWidth, uint64_t destinationHeight, const char* text,
                       size_t length, int64_t x, int64_t y, int horizontalScale,
                       int verticalScale, uint8_t colour);
  // The same on this screen's page; marks it dirty.
  void drawText(const ScreenFont& font, bool transparent, const char* text, size_t length,
                int64_t x, int64_t y, int horizontalScale, int verticalScale, uint8_t colour);

  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t size = 0;
  bool dirty = false;
  int32_t originX = 0;
  int32_t originY = 0;
  uint8_t red[256] = {};
  uint8_t green[256] = {};
  uint8_t blue[256] = {};
  PixelCanvas* canvas = nullptr;  // not owned
  std::unique_ptr<uint8_t[]> pixels;

 private:
  void takeCanvasSize();
};
