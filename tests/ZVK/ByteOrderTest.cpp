/*
 * Checks that littleEndian32 takes the first byte as the lowest and returns an unsigned value, so
 * a top byte of 0x80 gives 0x80000000 and a first byte of 0x80 gives 0x80.
 */
#include "ZVK/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ByteOrder, LittleEndian32ReadsTheLowByteFirstWithoutSignExtension) {
  const struct {
    uint8_t bytes[4];
    uint32_t value;
  } cases[] = {
      {{0x78, 0x56, 0x34, 0x12}, 0x12345678u},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
      {{0x00, 0x00, 0x00, 0x80}, 0x80000000u},
      {{0x80, 0x00, 0x00, 0x00}, 0x00000080u},
  };
  for (const auto& c : cases) EXPECT_EQ(zelvane::littleEndian32(c.bytes), c.value) << std::hex << c.value;
}

}  // namespace
