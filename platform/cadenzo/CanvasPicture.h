#pragma once
// The instrument's emulated screen as the view shows it: the canvas data block (palette
// indices plus a palette) turned into 0xRRGGBB pixels for a window of a given size.
#include <cstdint>
#include <vector>

#include "plugin/OvkaDataBlock.h"

namespace cadenzo {

// Layout of the canvas block, offsets from the start of the block (header included).
inline constexpr size_t kCanvasWidthOffset = 40;   // uint16
inline constexpr size_t kCanvasHeightOffset = 42;  // uint16
inline constexpr size_t kCanvasRedOffset = 44;     // 256-byte palette planes
inline constexpr size_t kCanvasGreenOffset = 300;
inline constexpr size_t kCanvasBlueOffset = 556;
inline constexpr size_t kCanvasPixelsOffset = 812;  // one palette index per pixel, row by row

// Fills `out` with width x height pixels: the canvas scaled by the largest whole factor
// that fits (at least 1, cut at the window's edges), centred, black around it. A block
// whose size fields do not describe a picture inside the block gives an all-black frame
// and false.
bool drawCanvas(const OvkaDataBlock* block, int32_t width, int32_t height, std::vector<uint32_t>& out);

}  // namespace cadenzo
