/*
 * Checks the standard screen font: the bitmap rows of a few glyphs, how glyphs lie side by side in
 * bands of 32 within one bitmap, and the character map from byte codes to glyph indices.
 */
#include "plugin/ScreenFont.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Dereferences each row pointer, so the result holds the glyph's bytes rather than its addresses.
std::array<uint8_t, 8> rowsOf(const ScreenFont& font, uint8_t glyph) {
  std::array<uint8_t, 8> rows{};
  for (int row = 0; row < 8; ++row) rows[row] = *font.glyphRow(glyph, row);
  return rows;
}

TEST(ScreenFont, GlyphsHaveTheClassicPCShapes) {
  const ScreenFont font = ScreenFont::standard();
  struct Case {
    uint8_t glyph;
    std::array<uint8_t, 8> rows;
  };
  const Case cases[] = {
      {32, {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},  // "A"
      {15, {0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0x7C, 0x00}},  // "0"
      {70, {0x00, 0x00, 0x76, 0xCC, 0xCC, 0x7C, 0x0C, 0xF8}},  // "g"
      {94, {0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0x00}},  // the house
      {95, {0, 0, 0, 0, 0, 0, 0, 0}},                          // the blank
  };
  for (const Case& c : cases) EXPECT_EQ(rowsOf(font, c.glyph), c.rows) << int(c.glyph);
}

TEST(ScreenFont, GlyphBandsAre32GlyphsWide) {
  const ScreenFont font = ScreenFont::standard();
  // A band holds 32 glyphs one byte wide and 8 rows tall, 256 bytes, so glyph 32 starts the second
  // band.
  EXPECT_EQ(font.glyphRow(32, 0), font.bitmap + 256);
  // Glyph 70 is band 2 (70 / 32), column 6 (70 % 32), and each row steps 32 bytes: 2 * 256 + 6 + 3
  // * 32.
  EXPECT_EQ(font.glyphRow(70, 3), font.bitmap + 2 * 256 + 6 + 3 * 32);
  // Three bands of 256 bytes hold glyphs 0 to 95.
  EXPECT_EQ(font.bitmapSize, 768u);
}

TEST(ScreenFont, CharacterMapGivesEveryCodeAGlyph) {
  const ScreenFont font = ScreenFont::standard();
  struct Case {
    int code;
    int glyph;
  };
  // Printable codes map to code minus 33, so '!' is glyph 0; 127 and space take glyphs 94 and 95,
  // codes with no glyph fall to 0, and several high codes take the glyph of a look-alike ASCII
  // character.
  const Case cases[] = {
      {'!', 0},   {'A', 32},  {'~', 93}, {127, 94}, {' ', 95}, {0, 0},      {10, 0},
      {31, 0},    {128, 0},   {255, 'y' - 33},     {233, 'e' - 33},        {138, 'S' - 33},
      {147, '"' - 33},        {148, '"' - 33},     {192, 'A' - 33},        {197, 'A' - 33},
      {215, 'x' - 33},        {216, '0' - 33},     {223, 'B' - 33},        {248, '0' - 33},
      {230, 0},   {240, 0},   {254, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(font.charMap[c.code], c.glyph) << c.code;
}

}  // namespace
