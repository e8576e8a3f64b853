// Turning the canvas block into window pixels: scaling, centring, the palette and the
// size fields the instrument writes.
#include "CanvasPicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace cadenzo;

namespace {

// A canvas block of `area` pixel bytes with the given size fields; pixel (x, y) holds
// (x + y) mod 4, palette entry i is 0x10 * i in every plane.
std::vector<uint8_t> canvasBlock(uint16_t width, uint16_t height, size_t area = 640 * 480) {
  // The block is zeroed and sized as header plus area. An area smaller than width * height leaves
  // the tail of the pixels outside the block.
  std::vector<uint8_t> bytes(kCanvasPixelsOffset + area, 0);
  auto* header = reinterpret_cast<OvkaDataBlock*>(bytes.data());
  header->id = 35607;
  // The size field counts the whole vector, offsets included.
  header->size = static_cast<uint32_t>(bytes.size());
  // The 16-bit size fields are copied in native byte order, at offsets that need not be aligned.
  std::memcpy(&bytes[kCanvasWidthOffset], &width, 2);
  std::memcpy(&bytes[kCanvasHeightOffset], &height, 2);
  // Each plane's entry i is 0x10 * i truncated to a byte. Entries 0 to 3 are therefore 0x00, 0x10,
  // 0x20 and 0x30 in every plane, which grey() packs as 0x000000 to 0x303030.
  for (int i = 0; i < 256; ++i)
    bytes[kCanvasRedOffset + i] = bytes[kCanvasGreenOffset + i] = bytes[kCanvasBlueOffset + i] =
        static_cast<uint8_t>(0x10 * i);
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width && kCanvasPixelsOffset + y * width + x < bytes.size(); ++x)
      bytes[kCanvasPixelsOffset + y * width + x] = static_cast<uint8_t>((x + y) % 4);
  return bytes;
}

// Index 3 gives 0x303030, the three planes of palette entry 3.
uint32_t grey(int index) { return 0x101010u * static_cast<uint32_t>(index); }

const OvkaDataBlock* header(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const OvkaDataBlock*>(bytes.data());
}

TEST(CanvasPicture, TheCanvasIsScaledByWholeFactorsAndCentred) {
  struct Case {
    int32_t width, height;
    int32_t scale, left, top;
  };
  // The scale is the largest whole factor that fits both sides. For 640x480 it is min(640/320,
  // 480/224) = 2, so the canvas is 640x448 and top is (480 - 448) / 2 = 16. For 1000x700 it is 3,
  // giving 960x672 and offsets 20 and 14.
  const Case cases[] = {
      {640, 480, 2, 0, 16},  // the view's own size
      {320, 224, 1, 0, 0},
      {1000, 700, 3, 20, 14},
      {330, 300, 1, 5, 38},
  };
  const auto block = canvasBlock(320, 224);
  std::vector<uint32_t> frame;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ASSERT_TRUE(drawCanvas(header(block), c.width, c.height, frame));
    ASSERT_EQ(frame.size(), static_cast<size_t>(c.width * c.height));
    auto at = [&](int x, int y) { return frame[static_cast<size_t>(y * c.width + x)]; };
    // Canvas pixel (5, 2) holds (5 + 2) % 4 = 3. This line checks the first window pixel of its
    // scaled square, and the next line checks the last.
    EXPECT_EQ(at(c.left + 5 * c.scale, c.top + 2 * c.scale), grey(3));
    EXPECT_EQ(at(c.left + 5 * c.scale + c.scale - 1, c.top + 2 * c.scale + c.scale - 1), grey(3));
    // The bottom-right canvas pixel holds (319 + 223) % 4 = 2.
    EXPECT_EQ(at(c.left + 319 * c.scale, c.top + 223 * c.scale), grey((319 + 223) % 4));
    // Pixels just outside the centred canvas stay black.
    if (c.top > 0) {
      EXPECT_EQ(at(c.left + 1, c.top - 1), 0u);
    }
    if (c.left > 0) {
      EXPECT_EQ(at(c.left - 1, c.top + 1), 0u);
    }
  }
}

TEST(CanvasPicture, AWindowSmallerThanTheCanvasShowsItsCentreCut) {
  const auto block = canvasBlock(320, 224);
  std::vector<uint32_t> frame;
  ASSERT_TRUE(drawCanvas(header(block), 100, 50, frame));
  // The frame always matches the window, 100 * 50 = 5000 pixels, even when the canvas is larger.
  ASSERT_EQ(frame.size(), 5000u);
  EXPECT_EQ(frame[0], grey(0));
  EXPECT_EQ(frame[49 * 100 + 99], grey((99 + 49) % 4));
}

TEST(CanvasPicture, SizeFieldsThatLeaveTheBlockGiveABlackFrame) {
  struct Case {
    const char* name;
    uint16_t width, height;
    size_t area;
  };
  // These cases are: a size field of zero, a width larger than the area, the largest 16-bit
  // fields, and an area one row short of 320 * 224.
  const Case cases[] = {
      {"no width", 0, 224, 640 * 480},
      {"no height", 320, 0, 640 * 480},
      {"larger than the area", 641, 480, 640 * 480},
      {"largest fields", 65535, 65535, 640 * 480},
      {"area cut short", 320, 224, 320 * 223},
  };
  std::vector<uint32_t> frame;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = canvasBlock(c.width, c.height, c.area);
    EXPECT_FALSE(drawCanvas(header(block), 64, 48, frame));
    // A refused block still leaves a frame of the window's size, all black.
    EXPECT_EQ(frame, std::vector<uint32_t>(64 * 48, 0u));
  }
  // A null block is refused, and the frame keeps the window's size.
  EXPECT_FALSE(drawCanvas(nullptr, 64, 48, frame));
  EXPECT_EQ(frame.size(), 64u * 48u);
  auto small = canvasBlock(1, 1, 0);
  // A declared size of 100 bytes ends before the size fields, so they lie outside the block.
  reinterpret_cast<OvkaDataBlock*>(small.data())->size = 100;  // shorter than the fields
  EXPECT_FALSE(drawCanvas(header(small), 8, 8, frame));
  // A window with zero width is refused and leaves an empty frame, 0 * 10 pixels.
  EXPECT_FALSE(drawCanvas(header(canvasBlock(320, 224)), 0, 10, frame));
  EXPECT_TRUE(frame.empty());
}

}  // namespace
