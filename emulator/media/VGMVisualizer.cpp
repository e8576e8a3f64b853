/*
 * Draws the playback display on three pages, each its own screen on the shared canvas and keyed by
 * page number: song information with running time, a register grid, and a page the register viewer
 * paints. Playback notices advance per-chip play time and keep a two-bank register image. Register
 * changes are only recorded, as owed cells or an owed viewer redraw, and present draws them and
 * copies the shown page to the canvas. setPage and present both draw owed cells first, so cells
 * noted while the register page was current are not lost when the page changes. While held_ is
 * set, no flush reaches the canvas until show clears it.
 */
#include "media/VGMVisualizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/ChipIds.h"
#include "media/RegisterViewer.h"
#include "plugin/PixelCanvas.h"

namespace VGM {

namespace {

// Indices into kCGAPalette, which the constructor loads into the info and register pages.
enum Colour : uint8_t {
  kBlack = 0,
  kRed = 4,
  kDarkGrey = 8,
  kLightGreen = 10,
  kYellow = 14,
  kWhite = 15,
};

// The 16 CGA colours, as red, green, blue.
constexpr uint8_t kCGAPalette[16][3] = {
    {0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};

// One glyph cell in pixels; also the left margin and the unit of timeRow_.
constexpr int kGlyphSize = 8;
// listChips stops after this many lines; a second DAC that is skipped does not count.
constexpr int kMaxListedChips = 4;
// A register's cell sits at x = 8 + (reg % 16) * 20, y = 8 + (reg / 16) * 16: register 0x2B is
// column 11, row 2, at (228, 40).
constexpr int kCellWidth = 20;
constexpr int kCellHeight = 16;
constexpr const char* kNoSuitableData = "* No suitable data found! *";

enum class Support { kFull, kPartial, kNone };

// Model names listed as full are checked first, then the DCSG and AY families, then the partial
// models; every comparison is on the whole text.
Support supportOf(const VGMXChip& chip) {
  static const char* const full[] = {"YM2612", "SN76489", "Sega PSG", "Sega GG", "AY-3-8910",
                                     "DAC"};
  static const char* const partial[] = {"YM2203", "YM2608", "YM2610", "YM2610B"};
  for (const char* name : full)
    if (chip.modelName == name) return Support::kFull;
  if (chip.familyName == "DCSG" || chip.familyName == "AY") return Support::kFull;
  for (const char* name : partial)
    if (chip.modelName == name) return Support::kPartial;
  return Support::kNone;
}

// The chips whose registers the register page shows.
bool showsRegisters(int32_t chip) {
  return chip == chip_ids::kYM2413 || chip == chip_ids::kYM2612 || chip == chip_ids::kYM2420 || chip == chip_ids::kSDSP;
}

// The register map of the YM2413 family, drawn as zeros when such a chip is announced.
constexpr uint8_t kOPLLRanges[][2] = {{0x00, 0x0F}, {0x10, 0x18}, {0x20, 0x28}, {0x30, 0x38}};

}  // namespace

// Each page gets its own screen on the shared canvas under its name; the page number is the map
// key.
Visualizer::Visualizer(PixelCanvas* canvas, RegisterViewer* viewer)
    : canvas_(canvas), viewer_(viewer) {
  const std::pair<int32_t, const char*> names[] = {
      {kInfoPage, "VGMXVisualizerInfo"},
      {kRegisterPage, "VGMXVisualizerRegs"},
      {kMiscPage, "VGMXMisc"}};
  for (const auto& [number, name] : names) {
    auto screen = std::make_unique<EmuScreen>(canvas);
    screen->attachCanvas(canvas, name);
    pages_[number] = std::move(screen);
  }
  // Only the info and register pages get the palette; the miscellaneous page's palette is filled
  // by the viewer in present.
  for (int32_t number : {kInfoPage, kRegisterPage}) {
    EmuScreen& screen = *pages_[number];
    for (int i = 0; i < 16; ++i) {
      screen.red[i] = kCGAPalette[i][0];
      screen.green[i] = kCGAPalette[i][1];
      screen.blue[i] = kCGAPalette[i][2];
    }
  }
}

Visualizer::~Visualizer() = default;

// Null for a number with no page; setPage, present and the drawing methods all tolerate that.
EmuScreen* Visualizer::page(int32_t number) const {
  auto found = pages_.find(number);
  return found == pages_.end() ? nullptr : found->second.get();
}

// A chip number outside the slots reads as 0 seconds.
double Visualizer::playTime(int32_t chip) const {
  return chip >= 0 && chip < kChipSlots ? playTime_[chip] : 0.0;
}

void Visualizer::reset() {
  lastShownSeconds_ = 0;
  playTime_.fill(0.0);
}

// Every chip jumps to the new position, and the shown seconds restart at 0, so the next timed
// write redraws the time: after setPosition(90), a write rounding to 90 draws it.
void Visualizer::setPosition(double seconds) {
  lastShownSeconds_ = 0;
  playTime_.fill(seconds);
}

void Visualizer::setPage(int32_t number) {
  // Cells written while the register page was shown belong on it, shown or not.
  drawOwedCells();
  currentPage_ = number;
  if (EmuScreen* screen = page(number)) {
    screen->markDirty();
    flushShown(*screen);
  }
}

// The hold is cleared before setPage, so its flushShown reaches the canvas.
void Visualizer::show(int32_t number) {
  held_ = false;
  setPage(number);
}

void Visualizer::flushShown(EmuScreen& screen) {
  if (!held_) screen.flush();
}

// Owed cells are drawn even when held or when no page is shown, so the register page stays
// current. A held display returns before viewerOwed_ is cleared, so that redraw stays owed until
// shown.
void Visualizer::present() {
  drawOwedCells();
  EmuScreen* screen = page(currentPage_);
  if (held_ || !screen) return;
  // The viewer draws only onto the miscellaneous page; the flag is cleared on other pages too,
  // since it was raised only while that page was current.
  if (currentPage_ == kMiscPage && viewerOwed_ && viewer_) {
    viewer_->draw(screen->pixels.get(), screen->red, screen->green, screen->blue);
    screen->markDirty();
  }
  viewerOwed_ = false;
  screen->flush();
}

void Visualizer::drawText(EmuScreen& screen, const std::string& text, int64_t x, int64_t y,
                          uint8_t colour, bool transparent, int verticalScale) {
  // Rows below the page are left out whole; drawText clips what reaches past the right.
  const int64_t bottom = y + int64_t(kGlyphSize - 1) * verticalScale + 1;
  // With y = 8 and verticalScale 2, bottom is 8 + 14 + 1 = 23, and the text is drawn only when the
  // page is at least 23 rows tall.
  if (y < 0 || bottom > int64_t(screen.height)) return;
  screen.drawText(font_, transparent, text.data(), text.size(), x, y, 1, verticalScale, colour);
}

void Visualizer::drawLines(EmuScreen& screen, const std::string& text, int64_t& y) {
  // Cuts the text into pieces of lineLength_ bytes, one row of 16 pixels each; empty text draws
  // nothing and leaves y unchanged.
  for (size_t start = 0; start < text.size(); start += lineLength_) {
    drawText(screen, text.substr(start, lineLength_), kGlyphSize, y, kWhite);
    y += 16;
  }
}

// Chips are listed in identifier order, the first DAC by its family name. The result is true when
// any listed chip has full or partial support; chips past the fourth line are not considered.
bool Visualizer::listChips(EmuScreen& screen, const VGMXSong& song, int64_t& y) {
  bool result = false;
  bool dacListed = false;
  int listed = 0;
  for (const auto& [id, chip] : song.chips) {
    if (listed == kMaxListedChips) break;
    const bool dac = chip.modelName == "DAC";
    if (dac && dacListed) continue;
    dacListed = dacListed || dac;
    const std::string& name = dac ? chip.familyName : chip.modelName;
    y += 16;
    const Support support = supportOf(chip);
    const char* suffix = support == Support::kFull      ? ""
                         : support == Support::kPartial ? " -Partial-"
                                                        : " -N/A-";
    const uint8_t colour = support == Support::kFull      ? kLightGreen
                           : support == Support::kPartial ? kYellow
                                                          : kDarkGrey;
    char line[96];
    // Clocks above 99999 Hz are shown in MHz, e.g. 3579545 as "3.58MHz"; others in kHz, e.g. 44100
    // as "44.1kHz".
    if (chip.clock > 99999)
      snprintf(line, sizeof line, "Stream %d:%9s (%2.2fMHz)%s", listed, name.c_str(),
               double(float(chip.clock) / 1000000.0f), suffix);
    else
      snprintf(line, sizeof line, "Stream %d:%9s (%3.1fkHz)%s", listed, name.c_str(),
               double(float(chip.clock) / 1000.0f), suffix);
    drawText(screen, line, kGlyphSize, y, colour);
    result = result || support != Support::kNone;
    ++listed;
  }
  return result;
}

bool Visualizer::showSong(uint64_t number, uint64_t count, const VGMXSong& song) {
  EmuScreen* info = page(kInfoPage);
  if (!info) return false;
  for (auto& [pageNumber, screen] : pages_) screen->fill(kBlack);
  // Both come from the info page's size: 320 by 200 gives 40 columns, so 38 characters per line,
  // and 25 rows, so time on row 23.
  lineLength_ = info->width / kGlyphSize > 2 ? info->width / kGlyphSize - 2 : 0;
  timeRow_ = int64_t(info->height / kGlyphSize) - 2;
  // A page too narrow for two glyphs would give 0, which would stop drawLines from advancing, so
  // one character per line is the floor.
  if (lineLength_ == 0) lineLength_ = 1;

  drawText(*info, titleText_, kGlyphSize, kGlyphSize, kWhite, true, 2);
  int64_t y = 40;
  drawLines(*info, song.system, y);
  const bool result = listChips(*info, song, y);
  y += 32;
  drawLines(*info, song.game, y);
  char songLine[64];
  snprintf(songLine, sizeof songLine, "Song %2d / %2d", int(number), int(count));
  drawText(*info, songLine, kGlyphSize, y, kWhite);
  y += 16;
  drawLines(*info, song.trackTitle, y);
  drawLines(*info, song.author, y);

  // With no usable chip, the red message goes 32 pixels below the last text and no time is drawn;
  // otherwise the time shows 0:00, but only while the info page is shown.
  if (!result)
    drawText(*info, kNoSuitableData, kGlyphSize, y + 32, kRed);
  else if (currentPage_ == kInfoPage)
    drawPlayTime(0);
  if (currentPage_ == kInfoPage) flushShown(*info);
  return result;
}

void Visualizer::drawPlayTime(int32_t seconds) {
  EmuScreen* info = page(kInfoPage);
  if (!info || !info->pixels) return;
  char text[32];
  // 65 seconds shows as "Time:  1:05".
  snprintf(text, sizeof text, "Time:  %d:%02d", seconds / 60, seconds % 60);
  const size_t length = strlen(text);
  const int64_t y = timeRow_ * kGlyphSize;
  if (y >= 0 && y + kGlyphSize <= int64_t(info->height)) {
    // Clear the line's cells first, since the text is drawn transparent.
    const uint64_t right = std::min<uint64_t>(kGlyphSize + length * kGlyphSize, info->width);
    for (int64_t row = y; row < y + kGlyphSize; ++row)
      for (uint64_t column = kGlyphSize; column < right; ++column)
        info->pixels[row * info->width + column] = kBlack;
    drawText(*info, text, kGlyphSize, y, kWhite);
  }
  // The page is marked dirty even when the time row does not fit on it.
  info->markDirty();
}

void Visualizer::noteRegisterCell(uint8_t reg, uint8_t value) {
  // Only the register page records cells; the miscellaneous page only flags the viewer. On the
  // info page a change is dropped, though writeRegister has already stored it in the image.
  if (currentPage_ == kRegisterPage) {
    // Drawn at the next present: a cell shows the last of its values anyway.
    cellValues_[reg] = value;
    cellsOwed_.set(reg);
  } else if (currentPage_ == kMiscPage && viewer_) {
    viewerOwed_ = true;
  }
}

void Visualizer::drawOwedCells() {
  if (cellsOwed_.none()) return;
  EmuScreen* screen = page(kRegisterPage);
  // Cells are drawn opaque, so a new value covers the old digits. The owed set is cleared even
  // when no register page exists.
  for (int reg = 0; reg < 256 && screen; ++reg) {
    if (!cellsOwed_.test(size_t(reg))) continue;
    char text[4];
    snprintf(text, sizeof text, "%02X", cellValues_[reg]);
    drawText(*screen, text, kGlyphSize + (reg % 16) * kCellWidth, kGlyphSize + (reg / 16) * kCellHeight, kWhite,
             false);
    screen->markDirty();
  }
  cellsOwed_.reset();
}

void Visualizer::writeRegister(int32_t chip, uint32_t delta, uint8_t port, uint8_t reg,
                               uint8_t value) {
  if (delta != 0 && chip >= 0 && chip < kChipSlots) {
    // A delta of 44100 at a rate of 44100 adds one second. A zero delta leaves time and display
    // alone.
    playTime_[chip] += delta * inverseRate_;
    if (currentPage_ == kInfoPage) {
      const double rounded = std::floor(playTime_[chip] + 0.5);
      // The shown seconds are rounded to the nearest second and only increase until reset,
      // setPosition or chipAnnounced sets them back to 0; values at the int32 limit or above are
      // not shown.
      if (rounded > lastShownSeconds_ && rounded < 2147483647.0) {
        lastShownSeconds_ = int32_t(rounded);
        drawPlayTime(lastShownSeconds_);
      }
    }
  }
  if (!showsRegisters(chip)) return;
  // The port's low bit picks the bank. A value equal to the image owes no cell.
  uint8_t& image = registers_[port & 1][reg];
  if (image == value) return;
  image = value;
  noteRegisterCell(reg, value);
}

void Visualizer::chipAnnounced(int32_t chip, int32_t /*subtype*/, int64_t rate) {
  // A rate of 0 keeps the previous inverse rate.
  if (rate != 0) inverseRate_ = 1.0 / double(rate);
  lastShownSeconds_ = 0;
  if (chip >= 0 && chip < kChipSlots) playTime_[chip] = 0.0;
  // Both banks of the image are cleared for any announced chip, so the next write of any value
  // other than 0 counts as a change.
  std::memset(registers_, 0, sizeof registers_);
  // For the YM2413 family, the cells of its register map are owed as zeros; they are recorded only
  // if the register page is current.
  if (chip != chip_ids::kYM2413 && chip != chip_ids::kYM2420) return;
  for (const auto& range : kOPLLRanges)
    for (int reg = range[0]; reg <= range[1]; ++reg) noteRegisterCell(uint8_t(reg), 0);
}

}  // namespace VGM
