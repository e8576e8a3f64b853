#include "media/VGMVisualizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SongDocuments.h"
#include "media/RegisterViewer.h"
#include "plugin/PixelCanvas.h"

namespace {

using testing_support::SongDocument;

class CountingListener : public PixelCanvasListener {
 public:
  void canvasUpdated() override { ++updates; }
  int updates = 0;
};

// A 320 x 224 canvas inside the engine's 640 x 480 area, and a display shown on it.
struct DisplayFixture : ::testing::Test {
  PixelCanvas makeCanvas() {
    PixelCanvas made;
    made.red = red;
    made.green = green;
    made.blue = blue;
    made.pixels = area.data();
    made.width = 320;
    made.height = 224;
    made.listener = &listener;
    return made;
  }

  // The characters drawn on a text row of a page from column x on, read back by
  // matching every 8 x 8 cell against the font; trailing blanks dropped.
  std::string textAt(int32_t pageNumber, int y, int x = 8, int verticalScale = 1) const {
    return textOn(*display.page(pageNumber), y, x, verticalScale);
  }
  std::string textOn(const EmuScreen& page, int y, int x = 8, int verticalScale = 1) const {
    std::string text;
    for (int cell = x; cell + 8 <= int(page.width); cell += 8) {
      char found = '?';
      for (int code = 32; code < 127; ++code) {
        const uint8_t glyph = font.charMap[code];
        bool same = true;
        for (int row = 0; row < 8 && same; ++row)
          for (int bit = 0; bit < 8 && same; ++bit)
            same = (page.pixels[(y + row * verticalScale) * page.width + cell + bit] != 0) ==
                   bool(*font.glyphRow(glyph, row) & (0x80 >> bit));
        if (same) {
          found = char(code);
          break;
        }
      }
      text += found;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // The first non-zero colour on a text row.
  int colourAt(int32_t pageNumber, int y) const {
    const EmuScreen& page = *display.page(pageNumber);
    for (int row = y; row < y + 8; ++row)
      for (uint64_t x = 0; x < page.width; ++x)
        if (page.pixels[row * page.width + x]) return page.pixels[row * page.width + x];
    return 0;
  }

  uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
  std::vector<uint8_t> area = std::vector<uint8_t>(640 * 480, 0xEE);
  CountingListener listener;
  PixelCanvas canvas = makeCanvas();
  VGM::Visualizer display{&canvas, nullptr};
  ScreenFont font = ScreenFont::standard();
};

TEST_F(DisplayFixture, ListsSupportedChipsWithTheirClocks) {
  SongDocument document;
  document.chip(0, 3579545, "SN76489", "DCSG").chip(5, 7670453, "YM2612", "OPN2");
  EXPECT_TRUE(display.showSong(1, 1, document.song()));
  EXPECT_EQ(textAt(0, 56), "Stream 0:  SN76489 (3.58MHz)");
  EXPECT_EQ(colourAt(0, 56), 10);
  EXPECT_EQ(textAt(0, 72), "Stream 1:   YM2612 (7.67MHz)");
  EXPECT_EQ(colourAt(0, 72), 10);
  EXPECT_EQ(textAt(0, 104), "Song  1 /  1");
  EXPECT_EQ(textAt(0, 208), "Time:  0:00");
  EXPECT_EQ(textAt(0, 8, 8, 2), "Zelvane VGM Player v1.123");
  for (int row : {9, 11, 23}) {  // double height leaves the odd rows
    const uint8_t* line = display.page(0)->pixels.get() + row * 320;
    EXPECT_EQ(std::count(line, line + 320, 0), 320) << row;
  }
  // Shown at once, with the display's own palette since the canvas has none.
  EXPECT_EQ(area[56 * 320 + 8 + 2], 10);
  EXPECT_EQ(green[10], 255);
  EXPECT_EQ(red[10], 85);
}

TEST_F(DisplayFixture, UnsupportedChipsAreMarkedAndTheSongRefused) {
  SongDocument document;
  document.chip(6, 3579545, "YM2151", "OPM");
  document.song().trackTitle = "Track";
  EXPECT_FALSE(display.showSong(2, 3, document.song()));
  EXPECT_EQ(textAt(0, 56), "Stream 0:   YM2151 (3.58MHz) -N/A-");
  EXPECT_EQ(colourAt(0, 56), 8);
  EXPECT_EQ(textAt(0, 88), "Song  2 /  3");
  EXPECT_EQ(textAt(0, 104), "Track");
  EXPECT_EQ(textAt(0, 152), "* No suitable data found! *");
  EXPECT_EQ(colourAt(0, 152), 4);
  EXPECT_EQ(textAt(0, 208), "");  // no time for a song that cannot play
  EXPECT_EQ(listener.updates, 1);
}

TEST_F(DisplayFixture, StreamListRules) {
  struct Case {
    const char* name;
    std::vector<VGMXChip> chips;
    std::vector<std::string> lines;  // rows 56, 72, ...
    int colour;
  };
  const Case cases[] = {
      {"partly supported",
       {VGMXChip(8, 8000000, "YM2608", "OPNA")},
       {"Stream 0:   YM2608 (8.00MHz) -Partial-"},
       14},
      {"kHz clocks and family support",
       {VGMXChip(31, 99999, "AY8910", "AY")},
       {"Stream 0:   AY8910 (100.0kHz)"},
       10},
      {"at most four",
       {VGMXChip(0, 3579545, "SN76489", "DCSG"), VGMXChip(1, 3579545, "SN76489", "DCSG"),
        VGMXChip(2, 3579545, "SN76489", "DCSG"), VGMXChip(3, 3579545, "SN76489", "DCSG"),
        VGMXChip(5, 7670453, "YM2612", "OPN2")},
       {"Stream 0:  SN76489 (3.58MHz)", "Stream 1:  SN76489 (3.58MHz)",
        "Stream 2:  SN76489 (3.58MHz)", "Stream 3:  SN76489 (3.58MHz)", ""},
       10},
      {"one line for every DAC stream",
       {VGMXChip(84, 7670453, "DAC", "YM2612"), VGMXChip(85, 7670453, "DAC", "OKIM6258"),
        VGMXChip(86, 7670453, "DAC", "YM2612")},
       {"Stream 0:   YM2612 (7.67MHz)", ""},
       10},
  };
  for (const Case& c : cases) {
    SongDocument document;
    for (const VGMXChip& chip : c.chips) document.song().chips[chip.id] = chip;
    EXPECT_TRUE(display.showSong(1, 1, document.song())) << c.name;
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(textAt(0, 56 + 16 * int(i)), c.lines[i]) << c.name << " " << i;
    EXPECT_EQ(colourAt(0, 56), c.colour) << c.name;
  }
}

TEST_F(DisplayFixture, LongTextsAreCutIntoLinesAndKeptInsideThePage) {
  SongDocument document;
  document.chip(0, 3579545, "SN76489", "DCSG");
  document.song().game = std::string(38, 'a') + std::string(12, 'b');
  document.song().author = std::string(2000, 'c');  // runs far below the page
  display.setTitleText(std::string(200, 'T'));
  EXPECT_TRUE(display.showSong(1, 1, document.song()));
  EXPECT_EQ(textAt(0, 88), std::string(38, 'a'));
  EXPECT_EQ(textAt(0, 104), std::string(12, 'b'));
  EXPECT_EQ(textAt(0, 120), "Song  1 /  1");
  EXPECT_EQ(textAt(0, 136), std::string(38, 'c'));
  EXPECT_EQ(textAt(0, 216), std::string(38, 'c'));  // the last line that fits
  EXPECT_EQ(textAt(0, 208), "Time:  0:00");
  EXPECT_EQ(textAt(0, 8, 8, 2), std::string(39, 'T'));  // cut at the right edge
  for (size_t i = 320 * 224; i < area.size(); ++i) ASSERT_EQ(area[i], 0xEE) << i;
}

TEST_F(DisplayFixture, PlayTimeFollowsTheWrites) {
  SongDocument document;
  document.chip(0, 3579545, "SN76489", "DCSG");
  ASSERT_TRUE(display.showSong(1, 1, document.song()));
  display.chipAnnounced(0, 0, 44100);
  // 61.4 seconds in steps of a tenth.
  for (int i = 0; i < 614; ++i) display.writeRegister(0, 4410, 0, 0, 0);
  EXPECT_EQ(textAt(0, 208), "Time:  1:01");
  EXPECT_EQ(display.lastShownSeconds(), 61);
  display.setPosition(0.0);
  display.writeRegister(0, 4410, 0, 0, 0);
  EXPECT_EQ(textAt(0, 208), "Time:  1:01");  // rounds to 0: nothing to redraw yet
  display.writeRegister(0, 44100, 0, 0, 0);
  EXPECT_EQ(textAt(0, 208), "Time:  0:01");

  // Identifiers outside the document's range of chips keep no time.
  display.chipAnnounced(150, 0, 44100);
  display.writeRegister(150, 441000, 0, 0, 0);
  display.writeRegister(-1, 441000, 0, 0, 0);
  EXPECT_EQ(display.playTime(150), 0.0);
  EXPECT_EQ(textAt(0, 208), "Time:  0:01");
}

TEST_F(DisplayFixture, RegisterPageShowsTheLastValues) {
  display.setPage(VGM::Visualizer::kRegisterPage);
  const int before = listener.updates;
  display.writeRegister(5, 0, 1, 0x28, 0xF0);
  display.present();
  EXPECT_EQ(textAt(1, 40, 168).substr(0, 2), "F0");
  EXPECT_EQ(display.registerImage(1, 0x28), 0xF0);
  EXPECT_EQ(listener.updates, before + 1);
  display.writeRegister(5, 0, 0, 0x28, 0xF0);  // the other port: a new value there
  display.present();
  EXPECT_EQ(listener.updates, before + 2);
  display.writeRegister(5, 0, 0, 0x28, 0xF0);  // the same value: no redraw
  display.writeRegister(0, 0, 0, 0x28, 0x11);  // not a chip of the register page
  display.present();
  EXPECT_EQ(listener.updates, before + 2);

  // Rows 14 and 15 lie below the page: left out, and nothing outside the page changes.
  display.writeRegister(5, 0, 0, 0xFF, 0x12);
  display.writeRegister(5, 0, 0, 0x0F, 0x34);  // column 15 is cut at the right edge
  display.present();
  EXPECT_EQ(display.registerImage(0, 0xFF), 0x12);
  EXPECT_EQ(textAt(1, 8, 308), "3");
  for (size_t i = 320 * 224; i < area.size(); ++i) ASSERT_EQ(area[i], 0xEE) << i;
}

TEST_F(DisplayFixture, AnnouncedYM2413ShowsItsRegisterMapAsZeros) {
  display.setPage(VGM::Visualizer::kRegisterPage);
  display.writeRegister(5, 0, 0, 0x10, 0x55);
  display.present();
  const int before = listener.updates;
  display.chipAnnounced(4, 0, 44100);
  display.present();
  EXPECT_EQ(listener.updates, before + 1);
  EXPECT_EQ(display.registerImage(0, 0x10), 0);
  // Rows 0-3 of the grid: 16, 9, 9 and 9 cells.
  const int cells[] = {16, 9, 9, 9};
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 15; ++column)
      EXPECT_EQ(textAt(1, 8 + row * 16, 8 + column * 20).substr(0, 2),
                column < cells[row] ? "00" : "")
          << row << "," << column;
}

class CountingViewer : public RegisterViewer {
 public:
  void draw(uint8_t* pixels, uint8_t*, uint8_t*, uint8_t*) override { pixels[draws++ % (320 * 224)] = 7; }
  int draws = 0;
};

// However many registers a block of playback changes (a DAC changes one at every tick),
// the page shown reaches the canvas once, at present, with all of them drawn; a present
// with nothing new drawn copies nothing.
TEST_F(DisplayFixture, ABlockOfWritesReachesTheCanvasOnceAtPresent) {
  SongDocument document;
  document.chip(5, 7670453, "YM2612", "OPN2");
  struct Case {
    VGM::Visualizer::Page page;
    int viewerDraws;  // of the miscellaneous page, per present
  };
  for (const Case& c : {Case{VGM::Visualizer::kInfoPage, 0}, Case{VGM::Visualizer::kRegisterPage, 0},
                        Case{VGM::Visualizer::kMiscPage, 1}}) {
    CountingViewer viewer;
    VGM::Visualizer shown(&canvas, &viewer);
    ASSERT_TRUE(shown.showSong(1, 1, document.song()));
    shown.setPage(c.page);
    shown.chipAnnounced(5, 0, 44100);
    shown.present();
    const int updates = listener.updates;
    // Five seconds of DAC samples, one at every tick.
    for (int tick = 0; tick < 5 * 44100; ++tick) shown.writeRegister(5, 1, 0, 0x2A, uint8_t(tick));
    EXPECT_EQ(listener.updates, updates) << c.page;
    EXPECT_EQ(viewer.draws, 0) << c.page;
    shown.present();
    EXPECT_EQ(listener.updates, updates + 1) << c.page;
    EXPECT_EQ(viewer.draws, c.viewerDraws) << c.page;
    const EmuScreen& page = *shown.page(c.page);
    EXPECT_TRUE(std::equal(page.pixels.get(), page.pixels.get() + page.size, area.begin())) << c.page;
    shown.present();
    EXPECT_EQ(listener.updates, updates + 1) << c.page;
    // The time after five seconds, the DAC's last value (220499 & 0xFF) in its cell.
    if (c.page == VGM::Visualizer::kInfoPage) {
      EXPECT_EQ(textOn(page, 208), "Time:  0:05");
    } else if (c.page == VGM::Visualizer::kRegisterPage) {
      EXPECT_EQ(textOn(page, 8 + 2 * 16, 8 + 10 * 20).substr(0, 2), "53");
    }
  }
}

// A cell written while the register page is shown stays on it when another page is
// chosen before the next present.
TEST_F(DisplayFixture, CellsWrittenBeforeAPageChangeStayOnTheRegisterPage) {
  display.setPage(VGM::Visualizer::kRegisterPage);
  display.writeRegister(5, 0, 0, 0x2A, 0x77);
  display.setPage(VGM::Visualizer::kInfoPage);
  display.setPage(VGM::Visualizer::kRegisterPage);
  EXPECT_EQ(textAt(1, 8 + 2 * 16, 8 + 10 * 20).substr(0, 2), "77");
  EXPECT_TRUE(std::equal(area.begin(), area.begin() + 320 * 224, display.page(1)->pixels.get()));
}

TEST_F(DisplayFixture, PagesNotShownAreNotFlushed) {
  SongDocument document;
  document.chip(0, 3579545, "SN76489", "DCSG");
  display.setPage(VGM::Visualizer::kRegisterPage);
  const int before = listener.updates;
  ASSERT_TRUE(display.showSong(1, 1, document.song()));
  display.chipAnnounced(0, 0, 44100);
  display.writeRegister(0, 44100, 0, 0, 0);
  EXPECT_EQ(listener.updates, before);
  display.setPage(VGM::Visualizer::kInfoPage);
  EXPECT_EQ(listener.updates, before + 1);
  EXPECT_EQ(area[56 * 320 + 10], 10);
}

}  // namespace
