#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LhaBytes.h"
#include "TempDir.h"
#include "media/MetaContainer.h"

namespace {

using testing_support::LhaMember;
using testing_support::lhaBytes;
using zelvane::MetaContainer;
using zelvane::MetaContainerEntry;

// Every byte value, then text: long enough to need more than one compressed block.
std::string sample(size_t size) {
  std::string data;
  for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>(i < 256 ? i : 'a' + i % 23));
  return data;
}

std::string extracted(MetaContainer& container, size_t index) {
  std::vector<uint8_t> out;
  if (!container.extract(&container.entries.at(index), out)) return "refused: " + container.getError();
  return std::string(out.begin(), out.end());
}

TEST(MetaContainerLha, ListsAndExtractsStoredAndCompressedMembers) {
  const std::vector<LhaMember> members = {
      {"tune.ym", sample(70000), true}, {"notes.txt", "stored text", false}, {"one.bin", "x", true}};
  const std::string bytes = lhaBytes(members);
  testing_support::TempDir folder;
  const std::string path = folder.write("tune.lzh", bytes);
  MetaContainer fromMemory(bytes.data(), bytes.size());
  MetaContainer fromFile(path);
  for (MetaContainer* container : {&fromMemory, &fromFile}) {
    ASSERT_TRUE(container->open()) << container->getError();
    EXPECT_EQ(container->getFormat(), MetaContainer::kLha);
    ASSERT_EQ(container->entries.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(container->entries[i].name, members[i].name);
      EXPECT_EQ(container->entries[i].size, members[i].data.size());
      EXPECT_EQ(container->entries[i].index, i);
      EXPECT_EQ(extracted(*container, i), members[i].data) << members[i].name;
    }
  }
}

// An LHA header names no character set: each name is read as UTF-8 where it is UTF-8, else
// as Shift-JIS where it is that, else as Latin-1, whatever the names beside it are, and no
// archive is refused for its names. What shows nothing is shown escaped.
TEST(MetaContainerLha, NamesAreReadInTheCharacterSetTheyWereWrittenIn) {
  const struct Case {
    const char* what;
    std::string stored;
    std::string name;
    uint32_t encoding;
  } cases[] = {
      {"ASCII", "a.vgm", "a.vgm", 0},
      {"UTF-8 beyond U+FFFF", "b\xF0\x9F\x8E\xB5.vgm", "b\xF0\x9F\x8E\xB5.vgm", 0},
      {"Shift-JIS", "\x89\xB9\x8A\x79.vgm", "\xE9\x9F\xB3\xE6\xA5\xBD.vgm", 14},  // 音楽
      // ソニック: the second byte of ソ is a backslash
      {"Shift-JIS holding 5C", "\x83\x5C\x83\x6A\x83\x62\x83\x4E.vgm",
       "\xE3\x82\xBD\xE3\x83\x8B\xE3\x83\x83\xE3\x82\xAF.vgm", 14},
      {"Shift-JIS in a folder", "\x8B\xC8\\\x83\x5C.vgm", "\xE6\x9B\xB2/\xE3\x82\xBD.vgm", 14},  // 曲/ソ
      {"half-width katakana", "\xBF\xC6\xAF\xB8.vgm", "\xEF\xBD\xBF\xEF\xBE\x86\xEF\xBD\xAF\xEF\xBD\xB8.vgm", 14},
      {"Latin-1", "M\xFCsik.vgm", "M\xC3\xBCsik.vgm", 12},
      {"Latin-1 ending in a lead byte", "Caf\xE9.vgm", "Caf\xC3\xA9.vgm", 12},
      {"valid only as Latin-1, with controls", "\x1B[2J\x85.vgm", "\\x1b[2J\\u0085.vgm", 12},
  };
  std::vector<LhaMember> members;
  for (const Case& c : cases) members.push_back({c.stored, std::string("data of ") + c.what, false});
  const std::string bytes = lhaBytes(members);
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open()) << container.getError();
  ASSERT_EQ(container.entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(container.entries[i].name, cases[i].name);
    EXPECT_EQ(container.entries[i].encoding, cases[i].encoding);
    EXPECT_EQ(extracted(container, i), std::string("data of ") + cases[i].what);
  }
}

// Each damaged archive is refused when opened or when extracted; nothing extracts as if
// it were whole.
TEST(MetaContainerLha, MalformedArchives) {
  const std::string good = lhaBytes({{"tune.ym", sample(3000), true}});
  // Offsets in a level-0 header: 0 header size, 1 checksum, 2 method, 7 packed size,
  // 11 size, 21 name length, 29 the CRC, 31 the data. The checksum is made right again
  // unless the case is about it, so that the damage behind it is reached.
  auto with = [&](size_t offset, char value, bool keepSum = false) {
    std::string bytes = good;
    bytes[offset] = value;
    if (!keepSum) {
      uint8_t sum = 0;
      const size_t end = 2 + size_t{static_cast<uint8_t>(bytes[0])};
      for (size_t i = 2; i < end; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
      bytes[1] = static_cast<char>(sum);
    }
    return bytes;
  };
  const struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut inside the header", good.substr(0, 20)},
      {"cut inside the data", good.substr(0, good.size() / 2)},
      {"no closing byte and cut", good.substr(0, good.size() - 2)},
      {"data changed", with(good.size() - 40, '\x55')},
      {"CRC wrong", with(29, static_cast<char>(good[29] ^ 0x01))},
      {"original size larger", with(12, static_cast<char>(good[12] + 1))},
      {"original size smaller", with(12, static_cast<char>(good[12] - 1))},
      {"packed size beyond the file", with(10, '\x7F')},
      {"header checksum wrong", with(1, static_cast<char>(good[1] ^ 0x10), true)},
      {"unknown method", with(5, '9')},
      {"name longer than the header", with(21, '\x7F')},
      {"header size 0", with(0, '\0', true)},
  };
  for (const Case& c : cases) {
    MetaContainer container(c.bytes.data(), c.bytes.size());
    if (!container.open()) {
      EXPECT_FALSE(container.getError().empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(container.entries.empty()) << c.what;
    std::vector<uint8_t> out;
    EXPECT_FALSE(container.extract(&container.entries[0], out)) << c.what;
    EXPECT_FALSE(container.getError().empty()) << c.what;
  }
}

TEST(MetaContainerLha, OtherBytesAreNotTakenForLha) {
  for (const std::string& bytes : {std::string("xx-lh5-"), std::string(40, '\0'), std::string("YM6!LeOnArD!") + std::string(40, 'x')}) {
    MetaContainer container(bytes.data(), bytes.size());
    EXPECT_FALSE(container.open());
    EXPECT_FALSE(container.recognised());
  }
}

}  // namespace
