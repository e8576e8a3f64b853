// The product record and the fixed values of the engine protocol.
#include "EngineProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace zelvane;

namespace {

// Reads four bytes at a byte offset with memcpy, so the offset need not be aligned. The word is
// read in the host's byte order.
uint32_t wordAt(const void* record, size_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, static_cast<const uint8_t*>(record) + offset, 4);
  return word;
}

}  // namespace

TEST(ProductDescriptor, BytesAsTheEnginesAndFrontEndsReadThem) {
  const ProductDescriptor& d = kProductDescriptor;
  const struct {
    size_t offset;
    uint32_t value;
  } words[] = {{0x00, 0x12345678}, {0x04, 0},          {0x08, 0x5A4B5137 /* ZKQ7 */}, {0x0C, 0},
               {0x10, 2},          {0x14, 1},          {0x24, 300},                   {0x28, 0},
               {0xC4, 0},          {0xC8, 32},         {0xCC, 0},                     {0xD0, 0x5A4B5237 /* ZKR7 */},
               {0xD4, 0x5A4B7237 /* ZKr7 */},          {0xD8, 1},                     {0xFC, 0x87654321}};
  // On failure, the offset is printed in hex so it can be matched against the table.
  for (const auto& w : words) EXPECT_EQ(wordAt(&d, w.offset), w.value) << std::hex << w.offset;
  EXPECT_STREQ(d.vendor, "Zelvane Audio");
  EXPECT_STREQ(d.productName, "korvix MD");
  EXPECT_EQ(d.multiInstanceFirst, 0);
  EXPECT_EQ(d.multiInstanceSecond, 0);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&d);
  // Each listed offset is checked as a single zero byte.
  for (size_t reserved : {0x18u, 0x2Cu, 0xC2u, 0xDCu}) EXPECT_EQ(bytes[reserved], 0) << reserved;
}

TEST(EngineProtocol, HostKindsCarryTheirWrapperType) {
  EXPECT_EQ(wrapperTypeOf(HOST_KIND_VST3), WRAPPER_VST3);
  EXPECT_EQ(wrapperTypeOf(HOST_KIND_CLAP), WRAPPER_CLAP);
  EXPECT_EQ(wrapperTypeOf(HOST_KIND_STANDALONE), WRAPPER_SA);
  // Only the upper 16 bits are compared here. Because the CLAP and standalone kinds share an upper
  // half but map to different wrapper types, they differ only in their low 16 bits.
  EXPECT_EQ(HOST_KIND_VST3 >> 16, 0x084B);
  EXPECT_EQ(HOST_KIND_CLAP >> 16, 0x084C);
  EXPECT_EQ(HOST_KIND_STANDALONE >> 16, 0x084C);
}

TEST(EngineProtocol, RecordsStartWithTheirFixedWords) {
  const EngineCreateInfo create;
  EXPECT_EQ(create.marker, 0x0843AA55u);
  EXPECT_EQ(create.dataFolder, nullptr);
  const HostCallbackRecord callback;
  EXPECT_EQ(wordAt(&callback, 0), 1u);
  EXPECT_EQ(callback.capabilities, -1);
  const IOConfiguration io;
  EXPECT_EQ(wordAt(&io, 0), 1u);
  EXPECT_EQ(wordAt(&io, 24), 1u);
  const ProcessSetupRecord setup;
  EXPECT_EQ(wordAt(&setup, 0), 2124u);
  const ProcessBlockRecord block;
  EXPECT_EQ(wordAt(&block, 0), 2u);
  // The buffer is made on the heap; its first two words are checked like those of the other
  // records.
  auto events = std::make_unique<EngineEventBuffer>();
  EXPECT_EQ(wordAt(events.get(), 0), 0u);
  EXPECT_EQ(wordAt(events.get(), 4), 1u);
  const EngineVersionInfo version;
  const CurrentProductInfo product;
  const PatchRequest patch;
  EXPECT_EQ(wordAt(&version, 0), 1u);
  EXPECT_EQ(wordAt(&product, 0), 1u);
  EXPECT_EQ(wordAt(&patch, 0), 1u);
}

TEST(EngineProtocol, FieldTextStopsAtTheFieldsEnd) {
  char field[4] = {'a', 'b', 'c', 'd'};
  // A field with no terminator yields all four characters, because the read stops at the field's
  // end.
  EXPECT_EQ(fieldText(field), "abcd");
  char longer[8] = {};
  // An 8-byte field keeps 7 characters plus a NUL, so "korvix MD" becomes "korvix " with its
  // trailing space.
  copyFieldText(longer, "korvix MD");
  EXPECT_EQ(fieldText(longer), "korvix ");
  // A null source leaves the field's earlier contents as they were.
  copyFieldText(longer, nullptr);
  EXPECT_EQ(fieldText(longer), "korvix ");
}
