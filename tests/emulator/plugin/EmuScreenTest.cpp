/*
 * Tests that an EmuScreen attached to a PixelCanvas takes the canvas size and keeps its own
 * cleared page. The page is copied to the canvas, with the palette, only when a flush follows
 * drawing, and each such flush notifies the listener once. The static drawText draws into any byte
 * buffer. The tests cover its scaling, clipping, transparent and opaque modes, glyph mapping and
 * refusal of empty input.
 */
#include "plugin/EmuScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts canvasUpdated calls, so tests can see how many flushes actually reached the canvas.
class CountingListener : public PixelCanvasListener {
 public:
  void canvasUpdated() override { ++updates; }
  int updates = 0;
};

// A 320 x 224 canvas with its own planes and pixel area, and a screen shown on it.
struct ScreenFixture : ::testing::Test {
  // The canvas fields are filled before attachCanvas because attaching takes the page size from
  // the canvas. The planes and area they point to are declared before canvas and screen, so they
  // already exist here.
  ScreenFixture() {
    canvas.red = red;
    canvas.green = green;
    canvas.blue = blue;
    canvas.pixels = area.data();
    canvas.width = 320;
    canvas.height = 224;
    canvas.listener = &listener;
    screen.attachCanvas(&canvas, "test");
  }
  // Reads the screen's own page, not the canvas area; the stride is 320, so at(223, 319) is index
  // 71679.
  uint8_t at(int y, int x) const { return screen.pixels[y * 320 + x]; }

  uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
  // The area is larger than the page and pre-filled with 0xEE, so a test can see that a flush
  // writes only the first 320 * 224 bytes.
  std::vector<uint8_t> area = std::vector<uint8_t>(640 * 480, 0xEE);
  CountingListener listener;
  PixelCanvas canvas;
  EmuScreen screen{&canvas};
  ScreenFont font = ScreenFont::standard();
};

TEST_F(ScreenFixture, AttachingGivesAClearedPageOfTheCanvasSize) {
  EXPECT_EQ(screen.width, 320u);
  EXPECT_EQ(screen.height, 224u);
  EXPECT_EQ(screen.size, 320u * 224u);
  EXPECT_FALSE(screen.dirty);
  for (uint64_t i = 0; i < screen.size; ++i) ASSERT_EQ(screen.pixels[i], 0);
}

// A flush with nothing drawn neither writes nor notifies. After a fill, one flush copies the whole
// page and clears dirty, and a repeated flush notifies nothing.
TEST_F(ScreenFixture, FlushCopiesOnlyWhatWasDrawnSinceTheLastFlush) {
  screen.flush();
  EXPECT_EQ(listener.updates, 0);
  EXPECT_EQ(area[0], 0xEE);

  screen.fill(3);
  screen.flush();
  EXPECT_EQ(listener.updates, 1);
  EXPECT_EQ(area[0], 3);
  EXPECT_EQ(area[320 * 224 - 1], 3);
  EXPECT_EQ(area[320 * 224], 0xEE);  // the rest of the engine's area stays
  EXPECT_FALSE(screen.dirty);

  screen.flush();
  EXPECT_EQ(listener.updates, 1);
}

// While canvas.paletteSize is nonzero the flush leaves the canvas planes alone. At 0 the screen's
// palette is copied, so red[1] becomes 170 and green[1] becomes 0.
TEST_F(ScreenFixture, CanvasPaletteIsKeptWhileItsOwnerHasSetOne) {
  screen.red[1] = 170;
  red[1] = 9;
  canvas.paletteSize = 16;
  screen.fill(1);
  screen.flush();
  EXPECT_EQ(red[1], 9);

  canvas.paletteSize = 0;
  screen.fill(2);
  screen.flush();
  EXPECT_EQ(red[1], 170);
  EXPECT_EQ(green[1], 0);
}

// Valid rows are 0..223 and columns 0..319; 224, 320 and -1 each sit one past an edge and leave
// dirty false.
TEST_F(ScreenFixture, SetPixelClippedIgnoresPixelsOutsideThePage) {
  screen.setPixelClipped(224, 0, 7);
  screen.setPixelClipped(0, 320, 7);
  screen.setPixelClipped(-1, 0, 7);
  EXPECT_FALSE(screen.dirty);
  screen.setPixelClipped(223, 319, 7);
  EXPECT_TRUE(screen.dirty);
  EXPECT_EQ(at(223, 319), 7);
}

TEST_F(ScreenFixture, DrawTextOpaqueClearsAndTransparentKeeps) {
  for (bool transparent : {false, true}) {
    screen.fill(9);
    // Arguments after the text are its length, x, y, horizontal scale, vertical scale and ink
    // colour.
    EmuScreen::drawText(font, transparent, screen.pixels.get(), 320, 224, "A", 1, 8, 8, 1, 1, 15);
    // Row 0 of "A" is 0x30: columns 10 and 11 are ink.
    EXPECT_EQ(at(8, 10), 15);
    EXPECT_EQ(at(8, 11), 15);
    for (int x : {8, 9, 12, 13, 14, 15}) EXPECT_EQ(at(8, x), transparent ? 9 : 0) << x;
    EXPECT_EQ(at(8, 16), 9);  // next to the cell
  }
}

// drawText gets only a raw buffer, so the screen's dirty flag stays false even though its page
// changed.
TEST_F(ScreenFixture, DrawTextMarksNoScreenDirty) {
  EmuScreen::drawText(font, false, screen.pixels.get(), 320, 224, "A", 1, 8, 8, 1, 1, 15);
  EXPECT_FALSE(screen.dirty);
}

// At vertical scale 2, glyph row r lands on page row 8 + 2r and the row below keeps the fill 9;
// for example, glyph row 3 goes to row 14 and row 15 is untouched.
TEST_F(ScreenFixture, VerticalScaleTwoSkipsEverySecondRow) {
  screen.fill(9);
  EmuScreen::drawText(font, false, screen.pixels.get(), 320, 224, "A", 1, 8, 8, 1, 2, 15);
  const uint8_t rows[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
  for (int row = 0; row < 8; ++row) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool ink = rows[row] & (0x80 >> bit);
      EXPECT_EQ(at(8 + 2 * row, 8 + bit), ink ? 15 : 0) << row << "," << bit;
      EXPECT_EQ(at(9 + 2 * row, 8 + bit), 9);
    }
  }
}

// At horizontal scale 2 each cell is 16 wide, so the second "A" starts at column 16 and its first
// ink column is 16 + 4 = 20.
TEST_F(ScreenFixture, HorizontalScaleWidensEveryBit) {
  EmuScreen::drawText(font, false, screen.pixels.get(), 320, 224, "AA", 2, 0, 0, 2, 1, 15);
  // 0x30 at scale 2: columns 4-7 ink; the second cell starts at 16.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(at(0, x), x >= 4 && x < 8 ? 15 : 0) << x;
  EXPECT_EQ(at(0, 20), 15);
}

TEST_F(ScreenFixture, AccentedAndControlCharactersUseTheirMappedGlyphs) {
  struct Case {
    char code;
    char shownAs;
  };
  for (Case c : {Case{char(233), 'e'}, Case{char(10), '!'}}) {
    std::vector<uint8_t> drawn(64 * 8), expected(64 * 8);
    EmuScreen::drawText(font, false, drawn.data(), 64, 8, &c.code, 1, 0, 0, 1, 1, 15);
    EmuScreen::drawText(font, false, expected.data(), 64, 8, &c.shownAs, 1, 0, 0, 1, 1, 15);
    EXPECT_EQ(drawn, expected) << int(uint8_t(c.code));
    // Guards against both glyphs being blank, which would make the equality above pass trivially.
    EXPECT_NE(drawn, std::vector<uint8_t>(64 * 8));
  }
}

TEST_F(ScreenFixture, DrawTextClipsToTheDestination) {
  // A 16 x 8 buffer inside guard bytes: text running past every edge writes only inside.
  std::vector<uint8_t> memory(3 * 128, 0xEE);
  // The buffer is the middle 128 bytes, exactly 16 x 8, with 128 guard bytes on each side.
  uint8_t* buffer = memory.data() + 128;
  const std::string text(200, 'W');
  struct Case {
    int64_t x, y;
  };
  // The cases cover text starting mid-row and running off the right edge, starting left of or
  // above the buffer, starting at row 4 with rows doubled so it runs off the bottom, and starting
  // far outside in both directions.
  const Case cases[] = {{8, 0}, {-5, 0}, {0, -3}, {0, 4}, {-300, -300}, {300, 1}};
  for (Case c : cases) {
    std::fill(buffer, buffer + 128, 0);
    EmuScreen::drawText(font, false, buffer, 16, 8, text.data(), text.size(), c.x, c.y, 1, 2, 15);
    for (int i = 0; i < 128; ++i) {
      ASSERT_EQ(memory[i], 0xEE) << c.x << "," << c.y;
      ASSERT_EQ(memory[256 + i], 0xEE) << c.x << "," << c.y;
    }
  }
  // What fits is still drawn: "W" has ink in its first row.
  std::fill(buffer, buffer + 128, 0);
  // Starting at x = -4 puts the first cell half off the left edge; its visible columns must still
  // get ink.
  EmuScreen::drawText(font, true, buffer, 16, 8, text.data(), text.size(), -4, 0, 1, 1, 15);
  EXPECT_NE(std::count(buffer, buffer + 16, 15), 0);
}

TEST_F(ScreenFixture, DrawTextWithoutSomethingToDrawDoesNothing) {
  ScreenFont empty;
  screen.fill(9);
  EmuScreen::drawText(empty, false, screen.pixels.get(), 320, 224, "A", 1, 0, 0, 1, 1, 15);
  EmuScreen::drawText(font, false, screen.pixels.get(), 320, 224, "A", 0, 0, 0, 1, 1, 15);
  EmuScreen::drawText(font, false, screen.pixels.get(), 320, 224, nullptr, 1, 0, 0, 1, 1, 15);
  EmuScreen::drawText(font, false, nullptr, 320, 224, "A", 1, 0, 0, 1, 1, 15);
  // Each of an empty font, zero length, null text and a null destination leaves the page at the
  // fill 9.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(at(0, x), 9);
}

}  // namespace
