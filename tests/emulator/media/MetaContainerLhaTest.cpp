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
