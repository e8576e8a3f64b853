#pragma once
// The 8 x 8 bitmap font of the emulated screen: 96 glyphs (the printable ASCII
// characters, a house for code 127 and a blank for the space) in a 256-pixel-wide
// bitmap, and a map from every 8-bit character code to its glyph.
#include <cstddef>
#include <cstdint>

struct ScreenFont {
  static constexpr int kGlyphsPerBand = 32;
  static constexpr uint8_t kSpaceGlyph = 95;

  int glyphWidth = 8;
  int glyphHeight = 8;
  int bitmapWidth = 256;  // pixels: one bitmap line is bitmapWidth / 8 bytes
  const uint8_t* charMap = nullptr;  // 256 entries
  const uint8_t* bitmap = nullptr;   // bitmapSize bytes, bit 7 the leftmost pixel
  size_t bitmapSize = 768;

  // The built-in font. Any thread.
  static ScreenFont standard();
  // The top row of glyph g; each further row is bitmapWidth / 8 bytes on.
  const uint8_t* glyphRow(uint8_t glyph, int row) const {
    return bitmap + (glyph / kGlyphsPerBand) * glyphHeight * (bitmapWidth / 8) +
           glyph % kGlyphsPerBand + row * (bitmapWidth / 8);
  }
};
