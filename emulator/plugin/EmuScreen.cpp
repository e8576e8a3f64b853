/*
 * Keeps a byte-per-pixel page apart from the canvas it is shown on. Drawing calls change only the
 * page and set dirty; flush copies page and palette out and notifies the canvas's listener. The
 * constructor records the size only, so pixels stays null until attachCanvas. Until then fill,
 * setPixelClipped and the page's drawText write nothing, and flush only clears dirty.
 */
#include "plugin/EmuScreen.h"

#include <algorithm>
#include <cstring>

namespace {

// Negative canvas sizes become 0, so the unsigned width, height and their product cannot wrap: a
// width of -5 gives an empty page.
uint64_t nonNegative(int64_t value) { return value > 0 ? static_cast<uint64_t>(value) : 0; }

}  // namespace

EmuScreen::EmuScreen(PixelCanvas* canvas) : canvas(canvas) { takeCanvasSize(); }

EmuScreen::~EmuScreen() = default;

void EmuScreen::takeCanvasSize() {
  width = canvas ? nonNegative(canvas->width) : 0;
  height = canvas ? nonNegative(canvas->height) : 0;
  // One byte per pixel, and flush copies exactly this many bytes: a 640 by 480 canvas gives
  // 307200.
  size = width * height;
}

void EmuScreen::attachCanvas(PixelCanvas* newCanvas, const char* /*pageName*/) {
  canvas = newCanvas;
  takeCanvasSize();
  pixels = std::make_unique<uint8_t[]>(size);  // value-initialised: all 0
}

void EmuScreen::flush() {
  if (!dirty) return;
  if (canvas && pixels) {
    if (canvas->pixels) std::memcpy(canvas->pixels, pixels.get(), size);
    if (canvas->paletteSize == 0 && canvas->red && canvas->green && canvas->blue) {
      std::memcpy(canvas->red, red, sizeof red);
      std::memcpy(canvas->green, green, sizeof green);
      std::memcpy(canvas->blue, blue, sizeof blue);
    }
    // The listener is told only after the copies, so it reads the new bytes.
    if (canvas->listener) canvas->listener->canvasUpdated();
  }
  dirty = false;
}

void EmuScreen::fill(uint8_t colour) {
  if (pixels) std::fill_n(pixels.get(), size, colour);
  dirty = true;
}

void EmuScreen::setPixelClipped(int64_t y, int64_t x, uint8_t colour) {
  // Page coordinates are relative to the origin: with originX 10, x 10 lands on column 0.
  y -= originY;
  x -= originX;
  if (!pixels || y < 0 || x < 0 || static_cast<uint64_t>(y) >= height ||
      static_cast<uint64_t>(x) >= width)
    return;
  setPixel(static_cast<uint64_t>(y), static_cast<uint64_t>(x), colour);
}

void EmuScreen::setPixel(uint64_t y, uint64_t x, uint8_t colour) {
  pixels[y * width + x] = colour;
  dirty = true;
}

void EmuScreen::drawText(const ScreenFont& font, bool transparent, uint8_t* destination,
                         uint64_t destinationWidth, uint64_t destinationHeight,
                         const char* text, size_t length, int64_t x, int64_t y,
                         int horizontalScale, int verticalScale, uint8_t colour) {
  if (!destination || !text || !font.charMap || !font.bitmap || length == 0) return;
  const int64_t width = static_cast<int64_t>(destinationWidth);
  const int64_t height = static_cast<int64_t>(destinationHeight);
  for (size_t i = 0; i < length; ++i) {
    // The cast keeps bytes above 127 from indexing charMap with a negative value.
    const uint8_t glyph = font.charMap[static_cast<unsigned char>(text[i])];
    // Cells step by glyphWidth times the scale: with width 8 and scale 2, character 3 starts at x
    // + 48.
    const int64_t cellX = x + static_cast<int64_t>(i) * font.glyphWidth * horizontalScale;
    if (cellX >= width) break;  // this and every later cell lies right of the buffer
    for (int row = 0; row < font.glyphHeight; ++row) {
      const int64_t py = y + static_cast<int64_t>(row) * verticalScale;
      if (py < 0 || py >= height) continue;
      const uint8_t bits = *font.glyphRow(glyph, row);
      uint8_t* line = destination + py * width;
      for (int bit = 0; bit < font.glyphWidth; ++bit) {
        const bool ink = bits & (0x80 >> bit);
        if (!ink && transparent) continue;
        for (int repeat = 0; repeat < horizontalScale; ++repeat) {
          const int64_t px = cellX + static_cast<int64_t>(bit) * horizontalScale + repeat;
          // Each glyph bit covers horizontalScale adjacent columns: with cellX 16 and scale 2, bit
          // 3 writes columns 22 and 23.
          if (px >= 0 && px < width) line[px] = ink ? colour : 0;
        }
      }
    }
  }
}

void EmuScreen::drawText(const ScreenFont& font, bool transparent, const char* text,
                         size_t length, int64_t x, int64_t y, int horizontalScale,
                         int verticalScale, uint8_t colour) {
  drawText(font, transparent, pixels.get(), width, height, text, length, x, y, horizontalScale,
           verticalScale, colour);
  dirty = true;
}
