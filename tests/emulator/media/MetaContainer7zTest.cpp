/*
 * These tests have MetaContainer read 7z archives that testing_support builds in memory, list
 * their file members, and extract them. Each test builds the bytes, wraps the buffer in a
 * container, and calls open() before it reads entries or calls extract(). The helpers build
 * compressible text, compare what an extraction yields, and flatten a listing into one string, so
 * that one assertion checks order, indices, names and sizes together. get64 reads the start header
 * so that one test can find the database and flip bytes inside it.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "TempDir.h"
#include "media/MetaContainer.h"

namespace {

using testing_support::ArchiveMember;
using testing_support::sevenZipBytes;
using zelvane::MetaContainer;
using zelvane::MetaContainerEntry;

// Each line carries a counter, so the text compresses but is never uniform, and the voice
// character tells members apart; song(2, 'a') ends in "key on 0" and "key on 1".
std::string song(int repeats, char voice) {
  std::string text;
  for (int i = 0; i < repeats; ++i) text += std::string("FM voice ") + voice + " key on " + std::to_string(i) + "\n";
  return text;
}

// A failed extraction and wrong content both give false, so a mismatch is reported as a bool and
// large buffers are not printed.
bool extractsAs(MetaContainer& container, const MetaContainerEntry& entry, const std::string& data) {
  std::vector<uint8_t> out;
  return container.extract(&entry, out) && std::string(out.begin(), out.end()) == data;
}

// An entry with index 1, name b.vgm and 3 bytes becomes "1:b.vgm:3;".
std::string describe(const std::vector<MetaContainerEntry>& entries) {
  std::string text;
  for (const MetaContainerEntry& e : entries)
    text += std::to_string(e.index) + ":" + e.name + ":" + std::to_string(e.size) + ";";
  return text;
}

// The parameter is the coder name that sevenZipBytes is given.
class MetaContainer7zCoders : public testing::TestWithParam<const char*> {};

// libarchive's writer orders the database: files with data, then empty files, then
// directories. A file without a name still takes its number.
TEST_P(MetaContainer7zCoders, ListsAndExtractsEveryMember) {
  const std::string a = song(300, 'a');
  const std::string b = song(200, 'b');
  const std::string bytes = sevenZipBytes(
      {{"sets", "", true}, {"", "nameless"}, {"sets/a.vgm", a}, {"b.vgm", b}, {"empty.txt", ""}},
      GetParam());
  ASSERT_FALSE(bytes.empty());
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open()) << container.getError();
  EXPECT_EQ(container.format, MetaContainer::k7z);
  // Index 0 goes to the nameless member, which is left out of the list, and the directory sets is
  // absent as well. The empty file keeps its place at 3 with size 0.
  EXPECT_EQ(describe(container.entries),
            "1:sets/a.vgm:" + std::to_string(a.size()) + ";2:b.vgm:" + std::to_string(b.size()) +
                ";3:empty.txt:0;");
  for (const MetaContainerEntry& entry : container.entries) {
    // Every 7z entry reports encoding 2 and no stored name, whichever coder built the archive.
    EXPECT_EQ(entry.encoding, 2u);
    EXPECT_TRUE(entry.storedName.empty());
  }
  // Out of order, repeated, and in order again: each read starts where it must.
  EXPECT_TRUE(extractsAs(container, container.entries[1], b));
  EXPECT_TRUE(extractsAs(container, container.entries[0], a));
  EXPECT_TRUE(extractsAs(container, container.entries[0], a));
  EXPECT_TRUE(extractsAs(container, container.entries[1], b));
}

// The whole listing and extraction test runs once for each coder.
INSTANTIATE_TEST_SUITE_P(Coders, MetaContainer7zCoders, testing::Values("store", "lzma1", "lzma2", "ppmd"));

// Differences from a reader built on the 7z reference decoder that remain pinned here.
TEST(MetaContainer7z, EmptyMembersAreListedButYieldNoData) {
  const std::string bytes = sevenZipBytes({{"a.vgm", "x"}, {"empty.vgm", ""}});
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open());
  ASSERT_EQ(container.entries.size(), 2u);
  EXPECT_EQ(container.entries[1].size, 0u);
  uint8_t byte = 0;
  // A member of size zero gives no data even when a destination byte is offered.
  EXPECT_FALSE(container.extract(&container.entries[1], &byte));
  EXPECT_TRUE(extractsAs(container, container.entries[0], "x"));
}

// Every name is kept whole, characters beyond U+FFFF among them.
TEST(MetaContainer7z, NamesAreKeptWhole) {
  // The names carry multi-byte UTF-8 sequences at the start, the middle and the end, and one name
  // is 5000 bytes long.
  const std::vector<std::string> names = {"a.vgm", "b\xF0\x9F\x8E\xB5.vgm", "Song \xF0\x9F\x8E\xB5 mix.vgm",
                                          "\xF0\x9F\x8E\xB5.vgm", "M\xC3\xBCsik \xE2\x99\xAA.vgm",
                                          std::string(5000, 'n')};
  std::vector<ArchiveMember> members;
  for (const std::string& name : names) members.push_back({name, "data of " + name});
  const std::string bytes = sevenZipBytes(members);
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open()) << container.getError();
  ASSERT_EQ(container.entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(container.entries[i].name, names[i]);
    EXPECT_FALSE(container.entries[i].nameUnreadable);
    EXPECT_TRUE(extractsAs(container, container.entries[i], "data of " + names[i])) << names[i];
  }
}

// Little-endian: the loop starts at the highest byte and shifts each lower one in, so the bytes 01
// 02 00 00 00 00 00 00 give 0x0201.
uint64_t get64(const std::string& bytes, size_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// A name that is no UTF-16 (half of a surrogate pair alone, or the halves swapped) reads
// in no character set: the file is listed all the same, in its place, under words that
// say so, and extracts.
TEST(MetaContainer7z, ANameThatIsNoUtf16IsListedAndSaysSo) {
  // In every case the second member's name is replaced by the raw units, and its data stays "two".
  const std::vector<ArchiveMember> members = {{"a.vgm", "one"}, {"b\xF0\x9F\x8E\xB5.vgm", "two"}, {"c.vgm", "three"}};
  const struct Case {
    const char* what;
    std::string units;
  } cases[] = {
      {"a high surrogate alone", std::string("\x3C\xD8z\0", 4)},
      {"a low surrogate alone", std::string("z\0\xB5\xDF", 4)},
      {"the halves swapped", std::string("\xB5\xDF\x3C\xD8", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = testing_support::sevenZipWithNameUnits(members, c.units);
    MetaContainer container(bytes.data(), bytes.size());
    ASSERT_TRUE(container.open()) << container.getError();
    // The replacement text numbers the file from one ("file 2"), while its index counts from zero
    // (1). The sizes are the lengths of "one", "two" and "three".
    EXPECT_EQ(describe(container.entries), "0:a.vgm:3;1:file 2 (its name is not valid UTF-16):3;2:c.vgm:5;");
    EXPECT_FALSE(container.entries[0].nameUnreadable);
    EXPECT_TRUE(container.entries[1].nameUnreadable);
    EXPECT_TRUE(extractsAs(container, container.entries[1], "two"));
    EXPECT_TRUE(extractsAs(container, container.entries[2], "three"));
  }
}

TEST(MetaContainer7z, CodersBeyondTheReferenceDecoderAlsoExtract) {
  // Both coders lie outside the four that the parameterised test covers.
  for (const char* coder : {"deflate", "bzip2"}) {
    const std::string data = song(100, 'd');
    const std::string bytes = sevenZipBytes({{"a.vgm", data}}, coder);
    MetaContainer container(bytes.data(), bytes.size());
    ASSERT_TRUE(container.open()) << coder;
    EXPECT_TRUE(extractsAs(container, container.entries[0], data)) << coder;
  }
}

TEST(MetaContainer7z, DirectoriesOnlyDoNotOpen) {
  // With nothing but directories there is no file to list, so open fails and entries stays empty.
  const std::string bytes = sevenZipBytes({{"a", "", true}, {"a/b", "", true}});
  MetaContainer container(bytes.data(), bytes.size());
  EXPECT_FALSE(container.open());
  EXPECT_TRUE(container.entries.empty());
}

TEST(MetaContainer7z, WrongEntriesFail) {
  // The file takes index 0 and the directory index 1, as the order of the writer gives.
  const std::string bytes = sevenZipBytes({{"d", "", true}, {"a.vgm", song(40, 'a')}});
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open());
  ASSERT_EQ(container.entries.size(), 1u);
  const MetaContainerEntry good = container.entries[0];
  std::vector<MetaContainerEntry> wrong(4, good);
  // Sizes off by one in both directions, the directory's index, and an index with no member: each
  // of these must fail.
  wrong[0].size -= 1;
  wrong[1].size += 1;
  wrong[2].index = 1;  // the directory
  wrong[3].index = 7;  // no such file
  for (const MetaContainerEntry& entry : wrong) {
    // Sixteen guard bytes of 0xEE follow the stated size, and the check shows that nothing was
    // written past it.
    std::vector<uint8_t> out(entry.size + 16, 0xEE);
    EXPECT_FALSE(container.extract(&entry, out.data())) << entry.index << " " << entry.size;
    EXPECT_EQ(out[entry.size], 0xEE);
  }
  // The intact entry still extracts after the failures, so a refused entry leaves the container
  // usable.
  EXPECT_TRUE(extractsAs(container, good, song(40, 'a')));
}

TEST(MetaContainer7z, CutAndFlippedArchivesFailCleanly) {
  const std::string a = song(200, 'a');
  const std::string good = sevenZipBytes({{"a.vgm", a}, {"b.vgm", "bee"}}, "lzma2");
  // The cuts fall inside the 32-byte start header, at its end, at half the archive, and one byte
  // short of the whole.
  for (size_t size : {size_t{6}, size_t{31}, size_t{32}, good.size() / 2, good.size() - 1}) {
    const std::string cut = good.substr(0, size);
    MetaContainer container(cut.data(), cut.size());
    EXPECT_FALSE(container.open()) << size;
    EXPECT_FALSE(container.getError().empty());
  }
  std::string flipped = good;
  // Opening does not touch the packed data, so open still succeeds and only the extraction meets
  // the damage.
  flipped[32 + 40] ^= 0x08;  // inside the packed data of the solid block
  MetaContainer container(flipped.data(), flipped.size());
  ASSERT_TRUE(container.open());
  std::vector<uint8_t> out;
  // getError must say why the extraction failed, just as it does after a failed open.
  EXPECT_FALSE(container.extract(&container.entries[0], out));
  EXPECT_FALSE(container.getError().empty());
}

// Every byte of a plain (stored) database flipped in turn, with its CRCs made right
// again so that the flip reaches the parser: the archive either fails to open, or
// each member either fails or comes out as one of the original members.
TEST(MetaContainer7z, FlippedDatabaseBytesNeverYieldWrongData) {
  const std::string a = song(30, 'a');
  const std::string b = song(20, 'b');
  const std::string good = sevenZipBytes({{"a.vgm", a}, {"b.vgm", b}, {"dir", "", true}}, "store");
  // The value at offset 12 places the database after the 32-byte start header, and the value at 20
  // gives its length. If those were 400 and 60, the database would span bytes 432 to 491 and the
  // file would end at 492.
  const size_t start = 32 + static_cast<size_t>(get64(good, 12));
  const size_t length = static_cast<size_t>(get64(good, 20));
  ASSERT_EQ(start + length, good.size());
  int opened = 0;
  for (size_t at = start; at < good.size(); ++at) {
    // The masks flip the lowest bit, the highest bit, and every bit of the byte.
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      const std::string bytes = testing_support::withSevenZipDatabase(
          good, [&](std::string& b, size_t) { b[at] = static_cast<char>(b[at] ^ mask); });
      MetaContainer container(bytes.data(), bytes.size());
      if (!container.open()) continue;
      ++opened;
      for (const MetaContainerEntry& entry : container.entries) {
        std::vector<uint8_t> out;
        // A flip can change a listed size, so only entries within kMaxMemberSize are extracted.
        // Whatever comes out must equal one of the two originals, though not necessarily the one
        // at that position.
        if (entry.size > MetaContainer::kMaxMemberSize || !container.extract(&entry, out)) continue;
        const std::string text(out.begin(), out.end());
        EXPECT_TRUE(text == a || text == b) << "flip at " << at << " mask " << int(mask);
      }
    }
  }
  EXPECT_GT(opened, 0);  // some flips (names, attributes) leave a readable archive
}

}  // namespace
