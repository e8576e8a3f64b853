#pragma once
// The playback display: page 0 shows the player's title, the song's texts, its chips
// with their clocks and how well they are supported, the song number and the running
// play time; page 1 a grid of the last values written to the registers of the YM2413,
// YM2612, YM2420 and SDSP chips; page 2 belongs to the register viewer. The reader makes
// it the second receiver of every playback notice. It draws where the notices arrive
// (the render loop, or control calls under the instance mutex) and holds no lock. What
// playback draws reaches the canvas with present, once per block, however many
// registers changed in it.
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/MediaCallback.h"
#include "media/VGMX.h"
#include "plugin/EmuScreen.h"
#include "plugin/ScreenFont.h"

class PixelCanvas;
class RegisterViewer;

namespace VGM {

class Visualizer : public MediaCallback {
 public:
  enum Page : int32_t { kInfoPage = 0, kRegisterPage = 1, kMiscPage = 2 };
  static constexpr int32_t kPageCount = 3;
  static constexpr int kChipSlots = chip_ids::kLastStream + 1;  // every identifier a song gives

  // canvas: shown on (not owned); viewer: draws page 2, may be null. Control thread.
  Visualizer(PixelCanvas* canvas, RegisterViewer* viewer);
  virtual ~Visualizer();
  Visualizer(const Visualizer&) = delete;
  Visualizer& operator=(const Visualizer&) = delete;

  // Playback notices: wherever playback delivers them.
  void reset() override;
  void chipAnnounced(int32_t chip, int32_t subtype, int64_t rate) override;
  void writeRegister(int32_t chip, uint32_t delta, uint8_t port, uint8_t reg,
                     uint8_t value) override;
  void setPosition(double seconds) override;

  // Shows the page on the canvas when it exists. Control thread.
  virtual void setPage(int32_t page);
  // A display made ready off the rendering thread draws only into its own pages until
  // show: nothing reaches the canvas meanwhile. Any thread, before the display is shown.
  void hold() { held_ = true; }
  // Ends the hold and shows the page. Audio thread or control thread; allocates nothing.
  void show(int32_t page);
  // Copies the page shown into the canvas when playback drew on it since the last call
  // (the register viewer draws the miscellaneous page first). Audio thread, once per
  // block, or a control call under the instance mutex; allocates nothing.
  void present();
  virtual void setTitleText(const std::string& text) { titleText_ = text; }
  // Draws the song's information page; false when none of its chips can be played.
  // number counts from 1. Control thread.
  virtual bool showSong(uint64_t number, uint64_t count, const VGMXSong& song);

  EmuScreen* page(int32_t number) const;
  int32_t currentPage() const { return currentPage_; }
  uint8_t registerImage(int port, uint8_t reg) const { return registers_[port & 1][reg]; }
  double playTime(int32_t chip) const;
  int32_t lastShownSeconds() const { return lastShownSeconds_; }

 private:
  // Text in the page's font at (x, y), left out when its rows do not fit the page.
  void drawText(EmuScreen& screen, const std::string& text, int64_t x, int64_t y,
                uint8_t colour, bool transparent = true, int verticalScale = 1);
  // Cuts text into lines of the page's width and draws them from y on.
  void drawLines(EmuScreen& screen, const std::string& text, int64_t& y);
  void drawPlayTime(int32_t seconds);
  // Notes the register's new value for its cell on the register page, when shown.
  void noteRegisterCell(uint8_t reg, uint8_t value);
  // Draws the cells whose registers changed since the last call.
  void drawOwedCells();
  bool listChips(EmuScreen& screen, const VGMXSong& song, int64_t& y);

  std::map<int32_t, std::unique_ptr<EmuScreen>> pages_;
  uint8_t registers_[2][256] = {};
  std::array<double, kChipSlots> playTime_{};
  PixelCanvas* canvas_;
  int32_t currentPage_ = kInfoPage;
  ScreenFont font_ = ScreenFont::standard();
  RegisterViewer* viewer_;
  // Copies the screen into the canvas unless the display is held.
  void flushShown(EmuScreen& screen);

  bool held_ = false;
  bool viewerOwed_ = false;  // the viewer has registers to draw at the next present
  std::bitset<256> cellsOwed_;  // register cells to draw at the next present
  uint8_t cellValues_[256] = {};
  int32_t lastShownSeconds_ = 0;
  double inverseRate_ = 1.0;
  int64_t timeRow_ = 24;
  size_t lineLength_ = 38;
  std::string titleText_ = "Zelvane VGM Player v1.123";
};

}  // namespace VGM
