// The media console: music-file playback, its song's samples as DAC bank 0, and the
// playback display's canvas.
#include <algorithm>

#include "instrument/MD_ctrl.h"
#include "instrument/SongSampleBank.h"
#include "plugin/PixelCanvas.h"

namespace {

// The canvas size that attachCanvas sets on the first canvas it takes.
constexpr int64_t kCanvasWidth = 320;
constexpr int64_t kCanvasHeight = 224;

struct Colour {
  uint8_t red, green, blue;
};
// Sixteen RGB entries. paintPalette copies them into whichever of the canvas's colour arrays
// exist.
constexpr Colour kPalette[] = {
    {0, 0, 0},      {0, 0, 170},     {0, 170, 0},    {0, 170, 170},
    {175, 0, 23},   {170, 0, 170},   {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},   {85, 85, 255},   {92, 144, 131}, {85, 255, 255},
    {255, 85, 85},  {255, 85, 255},  {255, 242, 117}, {255, 255, 255},
};
constexpr int64_t kPaletteSize = sizeof(kPalette) / sizeof(kPalette[0]);

void paintPalette(PixelCanvas& canvas) {
  for (int64_t i = 0; i < kPaletteSize; ++i) {
    if (canvas.red) canvas.red[i] = kPalette[i].red;
    if (canvas.green) canvas.green[i] = kPalette[i].green;
    if (canvas.blue) canvas.blue[i] = kPalette[i].blue;
  }
  canvas.paletteSize = kPaletteSize;
  // Every pixel is cleared to index 0, the first palette entry (0, 0, 0).
  if (canvas.pixels && canvas.width > 0 && canvas.height > 0)
    std::fill_n(canvas.pixels, canvas.width * canvas.height, uint8_t{0});
}

}  // namespace

void MD_ctrl::attachCanvas(PixelCanvas* given) {
  // The display draws on the first canvas for good; later ones are not taken.
  if (!canvas() && given) {
    setCanvas(given);
    given->width = kCanvasWidth;
    given->height = kCanvasHeight;
  }
  // The palette is painted again on every call, even when the given canvas was refused.
  if (canvas()) paintPalette(*canvas());
}

void MD_ctrl::prepareMedia(uint64_t /*slot*/) {
  // The media console is reset and the song start noted before the console is enabled to render.
  media.prepare();
  noteSongStart();
  setChipEnabled(kMediaConsole, true);
}

void MD_ctrl::silenceChip(int32_t chip) { media.silence(chip); }

void MD_ctrl::chipAnnounced(int32_t chip, int32_t subtype, int64_t /*rate*/) {
  // Each playback event enables the media console again, so events arriving after playbackStopped
  // switch it back on.
  setChipEnabled(kMediaConsole, true);
  media.announce(chip, subtype);
}

void MD_ctrl::chipPlayed(int32_t chip, const ChipPlay& play) { media.setChipPlay(chip, play); }

void MD_ctrl::writeRegister(int32_t chip, uint32_t /*delta*/, uint8_t port, uint8_t reg, uint8_t value) {
  setChipEnabled(kMediaConsole, true);
  media.writeRegister(chip, port, reg, value);
}

void MD_ctrl::dacSample(int32_t chip, uint8_t target, int16_t left, int16_t right) {
  setChipEnabled(kMediaConsole, true);
  media.dacSample(chip, target, left, right);
}

void MD_ctrl::selectSong(uint64_t index) {
  // The base class picks the song first; media.prepare then returns the media console to its state
  // before any song.
  ChipController::selectSong(index);
  media.prepare();
}

void MD_ctrl::playbackStarted() { setChipEnabled(kMediaConsole, true); }

void MD_ctrl::playbackStopped() { setChipEnabled(kMediaConsole, false); }

void MD_ctrl::setDataBlocks(const std::vector<VGMXDataBlock>& blocks) {
  // dacBanks is ordered by key and the keys are unsigned, so its first entry has key 0 only when a
  // bank with that key is attached. Without such a bank, or without blocks, nothing changes.
  if (blocks.empty() || dacBanks.empty() || dacBanks.begin()->first != 0) return;
  SampleDataBlock* bank = dacBanks.begin()->second;
  fillBankFromSong(*bank, blocks);
  // Passing the refilled bank through onDataBlockAttached hands it to every DAC voice, unless it
  // ended up with no samples.
  onDataBlockAttached(bank, 0, 0);
  if (listener()) listener()->postDataBlock(bank, 1, 0);
}
