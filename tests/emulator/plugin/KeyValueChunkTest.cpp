/*
 * Checks that writeKeyValueChunk stores a KeyValueTable as text after a 32-byte header in an
 * OvkaDataBlock, and that readKeyValueChunk parses it back. Each row number gets one line of
 * key=value pairs joined by ';', and missing row numbers become empty lines. The reader's last
 * argument chooses whether those gap lines become empty rows, and a read replaces only the rows
 * its text names.
 */
#include "plugin/KeyValueChunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using zelvane::KeyValueTable;
using zelvane::kKeyValueTextCapacity;

struct Block {
  // The buffer holds the header plus a full text field and is prefilled with 0xAA, so any byte the
  // writer leaves untouched stands out.
  Block() : bytes(sizeof(OvkaDataBlock) + kKeyValueTextCapacity, 0xAA) {}
  OvkaDataBlock* header() { return reinterpret_cast<OvkaDataBlock*>(bytes.data()); }
  std::string text() const { return std::string(reinterpret_cast<const char*>(bytes.data() + 32)); }
  void setText(const std::string& t) {
    std::memset(bytes.data() + 32, 0, kKeyValueTextCapacity);
    std::memcpy(bytes.data() + 32, t.data(), t.size());
  }
  std::vector<uint8_t> bytes;
};

// Rows 0 and 3 are three newlines apart, because rows 1 and 2 each get an empty line; within a
// row, keys come out sorted.
TEST(KeyValueChunk, WritesRowsAsLinesWithGaps) {
  KeyValueTable table;
  table[0]["b"] = "2";
  table[0]["a"] = "1";
  table[3]["c"] = "3";
  Block block;
  zelvane::writeKeyValueChunk(table, block.header());
  EXPECT_EQ(block.text(), "a=1;b=2\n\n\nc=3\n");
  EXPECT_EQ(block.header()->size, block.text().size() + 32);
  // This byte held 0xAA before the write, so the writer zeroes the field up to its end.
  EXPECT_EQ(block.bytes.back(), 0);

  KeyValueTable plain, withEmpty;
  zelvane::readKeyValueChunk(block.header(), plain, false);
  EXPECT_EQ(plain, table);
  zelvane::readKeyValueChunk(block.header(), withEmpty, true);
  KeyValueTable expected = table;
  expected[1];
  expected[2];
  EXPECT_EQ(withEmpty, expected);
}

// ';' and '=' inside a value are written as bytes 0x02 and 0x01 so they can't split the entry, and
// they come back unchanged on reading.
TEST(KeyValueChunk, SeparatorsInValuesRoundTrip) {
  KeyValueTable table;
  table[0]["x"] = "y;z=w";
  Block block;
  zelvane::writeKeyValueChunk(table, block.header());
  EXPECT_EQ(block.text(), std::string("x=y\x02z\x01w\n"));
  KeyValueTable back;
  zelvane::readKeyValueChunk(block.header(), back, false);
  EXPECT_EQ(back, table);
}

// Text that doesn't fit, or a row gap of 2^40 empty lines, leaves empty text and a size of just
// the header.
TEST(KeyValueChunk, EmptyTableAndOversizedText) {
  Block block;
  zelvane::writeKeyValueChunk({}, block.header());
  EXPECT_EQ(block.text(), "");
  EXPECT_EQ(block.header()->size, 32u);

  KeyValueTable big;
  big[0]["k"] = std::string(kKeyValueTextCapacity, 'v');
  zelvane::writeKeyValueChunk(big, block.header());
  EXPECT_EQ(block.text(), "");
  EXPECT_EQ(block.header()->size, 32u);

  KeyValueTable farApart;
  farApart[0]["a"] = "1";
  farApart[1ull << 40]["b"] = "2";
  zelvane::writeKeyValueChunk(farApart, block.header());
  EXPECT_EQ(block.header()->size, 32u);
}

TEST(KeyValueChunk, ReadingItemsTable) {
  struct Case { const char* text; KeyValueTable expected; };
  // An entry with no '=' or with two is dropped, a repeated key keeps its last value, and "\r\n",
  // "\r" and "\n" each end a row.
  const Case cases[] = {
      {"k=", {{0, {{"k", ""}}}}},
      {"a=1=2;b=3", {{0, {{"b", "3"}}}}},
      {"novalue;c=4", {{0, {{"c", "4"}}}}},
      {"a=1;a=2", {{0, {{"a", "2"}}}}},
      {"a=1\r\nb=2\rc=3", {{0, {{"a", "1"}}}, {1, {{"b", "2"}}}, {2, {{"c", "3"}}}}},
  };
  for (const Case& c : cases) {
    Block block;
    block.setText(c.text);
    KeyValueTable table;
    zelvane::readKeyValueChunk(block.header(), table, false);
    EXPECT_EQ(table, c.expected) << c.text;
  }
}

TEST(KeyValueChunk, ReadingReplacesNamedRowsAndKeepsOthers) {
  KeyValueTable table;
  table[0]["old"] = "x";
  table[5]["keep"] = "y";
  Block block;
  block.setText("new=1\n");
  zelvane::readKeyValueChunk(block.header(), table, false);
  EXPECT_EQ(table[0], (zelvane::KeyValueRow{{"new", "1"}}));
  EXPECT_EQ(table[5], (zelvane::KeyValueRow{{"keep", "y"}}));

  block.setText("");
  zelvane::readKeyValueChunk(block.header(), table, true);
  EXPECT_EQ(table.size(), 2u);
}

TEST(KeyValueChunk, AFieldWrittenFullStopsAtItsLastByte) {
  Block block;
  std::memset(block.bytes.data() + 32, 'v', kKeyValueTextCapacity);
  std::memcpy(block.bytes.data() + 32, "k=", 2);
  KeyValueTable table;
  zelvane::readKeyValueChunk(block.header(), table, false);
  // With no terminator in the field, reading stops one byte short of its end: capacity minus one,
  // minus the two bytes of "k=".
  EXPECT_EQ(table[0]["k"].size(), kKeyValueTextCapacity - 1 - 2);
}

}  // namespace
