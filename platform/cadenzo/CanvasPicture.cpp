/*
 * Reads the canvas block's size fields and its three palette planes by byte offset, then paints
 * the scaled picture into a frame that the caller keeps and reuses between calls.
 */
#include "CanvasPicture.h"

#include <algorithm>
#include <cstring>

namespace cadenzo {

namespace {

// Copies the two bytes at any offset in the machine's byte order; memcpy avoids an unaligned read.
uint16_t readU16(const uint8_t* bytes, size_t offset) {
  uint16_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

}  // namespace

bool drawCanvas(const OvkaDataBlock* block, int32_t width, int32_t height, std::vector<uint32_t>& out) {
  if (width <= 0 || height <= 0) {
    out.clear();
    return false;
  }
  // The frame is all black before any check, so every later false return still leaves a full black
  // frame.
  out.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
  if (!block || block->size < kCanvasPixelsOffset) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(block);
  const int32_t canvasWidth = readU16(bytes, kCanvasWidthOffset);
  const int32_t canvasHeight = readU16(bytes, kCanvasHeightOffset);
  // The size fields are the instrument's to write: never read past the block.
  if (canvasWidth == 0 || canvasHeight == 0 ||
      static_cast<size_t>(canvasWidth) * static_cast<size_t>(canvasHeight) > block->size - kCanvasPixelsOffset)
    return false;

  // For example, a 640 x 480 window and a 300 x 200 canvas give scale min(2, 2) = 2, so the
  // picture is 600 x 400 at left 20 and top 40; an 800-wide canvas gives 640 / 800 = 0, so scale
  // 1, left 0, and 640 columns shown.
  const int32_t scale = std::max(1, std::min(width / canvasWidth, height / canvasHeight));
  const int32_t left = std::max(0, (width - canvasWidth * scale) / 2);
  const int32_t top = std::max(0, (height - canvasHeight * scale) / 2);
  const int32_t shownWidth = std::min(canvasWidth * scale, width - left);
  const int32_t shownHeight = std::min(canvasHeight * scale, height - top);

  uint32_t palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = static_cast<uint32_t>(bytes[kCanvasRedOffset + i]) << 16 |
                 static_cast<uint32_t>(bytes[kCanvasGreenOffset + i]) << 8 | bytes[kCanvasBlueOffset + i];
  const uint8_t* pixels = bytes + kCanvasPixelsOffset;
  for (int32_t y = 0; y < shownHeight; ++y) {
    // Target row y reads source row y / scale and column x reads x / scale, so each canvas pixel
    // repeats scale times each way.
    const uint8_t* source = pixels + static_cast<size_t>(y / scale) * static_cast<size_t>(canvasWidth);
    uint32_t* target = out.data() + static_cast<size_t>(top + y) * static_cast<size_t>(width) + left;
    for (int32_t x = 0; x < shownWidth; ++x) target[x] = palette[source[x / scale]];
  }
  return true;
}

}  // namespace cadenzo
