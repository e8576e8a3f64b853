#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveBytes.h"
#include "RunTool.h"
#include "TempDir.h"
#include "media/MetaContainer.h"

namespace {

using testing_support::ArchiveMember;
using testing_support::TempDir;
using testing_support::zipBytes;
using zelvane::MetaContainer;
using zelvane::MetaContainerEntry;

std::string song(int repeats) {
  std::string text;
  for (int i = 0; i < repeats; ++i) text += "YM2612 register write " + std::to_string(i) + "\n";
  return text;
}

std::string extracted(MetaContainer& container, const MetaContainerEntry& entry) {
  std::vector<uint8_t> data;
  if (!container.extract(&entry, data)) return "<failed: " + container.getError() + ">";
  return std::string(data.begin(), data.end());
}

TEST(MetaContainerZip, ListsMembersInArchiveOrder) {
  const std::string first = song(50);
  const std::string bytes = zipBytes({{"first.vgm", first}, {"sub/second.txt", "notes"}, {"empty.m3u", ""}});
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open()) << container.getError();
  ASSERT_EQ(container.entries.size(), 3u);
  const char* names[] = {"first.vgm", "sub/second.txt", "empty.m3u"};
  const uint64_t sizes[] = {first.size(), 5, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(container.entries[i].name, names[i]);
    EXPECT_EQ(container.entries[i].storedName, names[i]);
    EXPECT_EQ(container.entries[i].size, sizes[i]);
    EXPECT_EQ(container.entries[i].index, i);
    EXPECT_EQ(container.entries[i].encoding, 13u);  // no UTF-8 flag: code page 437
  }
  EXPECT_EQ(extracted(container, container.entries[1]), "notes");
  EXPECT_EQ(extracted(container, container.entries[0]), first);
  uint8_t untouched = 0x5A;
  EXPECT_TRUE(container.extract(&container.entries[2], &untouched));  // an empty member
}

TEST(MetaContainerZip, StoredAndDeflatedMembersExtract) {
  const std::string data = song(200);
  for (int method : {0, Z_DEFLATED}) {
    testing_support::ZipOptions options;
    options.method = method;
    const std::string bytes = zipBytes({{"a.vgm", data}}, options);
    MetaContainer container(bytes.data(), bytes.size());
    ASSERT_TRUE(container.open());
    EXPECT_EQ(extracted(container, container.entries[0]), data) << method;
  }
}

TEST(MetaContainerZip, NameEncodingFollowsTheUtf8Flag) {
  const std::string raw = "M\x81sik.vgm";  // 0x81 is u-umlaut in code page 437
  const std::string cp437 = zipBytes({{raw, "x"}});
  MetaContainer legacy(cp437.data(), cp437.size());
  ASSERT_TRUE(legacy.open());
  EXPECT_EQ(legacy.entries[0].name, "M\xC3\xBCsik.vgm");  // U+00FC
  EXPECT_EQ(legacy.entries[0].storedName, raw);
  EXPECT_EQ(legacy.entries[0].encoding, 13u);
  EXPECT_EQ(extracted(legacy, legacy.entries[0]), "x");

  testing_support::ZipOptions options;
  options.utf8Names = true;
  const std::string utf8 = zipBytes({{"M\xC3\xBCsik.vgm", "y"}}, options);
  MetaContainer modern(utf8.data(), utf8.size());
  ASSERT_TRUE(modern.open());
  EXPECT_EQ(modern.entries[0].name, "M\xC3\xBCsik.vgm");
  EXPECT_EQ(modern.entries[0].encoding, 0u);
  EXPECT_EQ(extracted(modern, modern.entries[0]), "y");

  // Unflagged UTF-8, as zip tools on today's systems write it, is read as UTF-8; bytes
  // that are not UTF-8 stay code page 437.
  const struct {
    std::string stored, name;
    uint32_t encoding;
  } unflagged[] = {
      {"M\xC3\xBCsik.vgm", "M\xC3\xBCsik.vgm", 0u},
      {"b\xF0\x9F\x8E\xB5.vgm", "b\xF0\x9F\x8E\xB5.vgm", 0u},
      {"\xE6\x9B\xB2.vgm", "\xE6\x9B\xB2.vgm", 0u},
      {"\x89\xB9\x8A\x79.vgm", "\xC3\xAB\xE2\x95\xA3\xC3\xA8y.vgm", 13u},  // Shift-JIS bytes
      {"plain.vgm", "plain.vgm", 13u},
  };
  for (const auto& c : unflagged) {
    const std::string bytes = zipBytes({{c.stored, "z"}});
    MetaContainer container(bytes.data(), bytes.size());
    ASSERT_TRUE(container.open());
    EXPECT_EQ(container.entries[0].name, c.name);
    EXPECT_EQ(container.entries[0].storedName, c.stored);
    EXPECT_EQ(container.entries[0].encoding, c.encoding) << c.name;
  }
}

TEST(MetaContainerZip, WrongEntrySizeFails) {
  const std::string bytes = zipBytes({{"a.vgm", song(20)}});
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open());
  for (int64_t delta : {-1, 1}) {
    MetaContainerEntry entry = container.entries[0];
    entry.size += delta;
    std::vector<uint8_t> data(entry.size + 16, 0xEE);
    EXPECT_FALSE(container.extract(&entry, data.data()));
    EXPECT_EQ(data[entry.size], 0xEE);  // nothing written past the room given
  }
  // The member is found by its place in the directory, not by its name.
  MetaContainerEntry renamed = container.entries[0];
  renamed.storedName = "A.VGM";
  EXPECT_EQ(extracted(container, renamed), song(20));
}

// An entry that names no record of the listing, or one whose record tells another size,
// fails with a reason and leaves the archive readable.
TEST(MetaContainerZip, EntriesOutsideTheListingFail) {
  const std::string bytes = zipBytes({{"a.vgm", song(20)}, {"b.vgm", song(30)}});
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open());
  ASSERT_EQ(container.entries.size(), 2u);
  const struct {
    uint32_t index;
    const char* error;
  } cases[] = {
      {2, "Member not found: a.vgm"},
      {3, "Member not found: a.vgm"},
      {UINT32_MAX, "Member not found: a.vgm"},
      {1, "Member size does not match: a.vgm"},  // b.vgm's record, a.vgm's size
  };
  for (const auto& c : cases) {
    MetaContainerEntry entry = container.entries[0];
    entry.index = c.index;
    std::vector<uint8_t> data(entry.size, 0xEE);
    EXPECT_FALSE(container.extract(&entry, data.data())) << c.index;
    EXPECT_EQ(container.getError().rfind(c.error, 0), 0u) << c.index << ": " << container.getError();
    EXPECT_EQ(data, std::vector<uint8_t>(entry.size, 0xEE)) << c.index;
    EXPECT_EQ(extracted(container, container.entries[1]), song(30)) << c.index;
  }
}

// Names are not unique in a zip: each member of the same name keeps its own data, in
// whatever order they are read.
TEST(MetaContainerZip, MembersOfTheSameNameExtractTheirOwnData) {
  const std::string bytes = zipBytes(
      {{"a.vgm", "440 Hz"}, {"a.vgm", "880 Hz"}, {"b.vgm", "other"}, {"a.vgm", "1760 Hz"}});
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open());
  ASSERT_EQ(container.entries.size(), 4u);
  const char* expected[] = {"440 Hz", "880 Hz", "other", "1760 Hz"};
  for (uint32_t i : {3u, 1u, 0u, 2u, 1u}) {
    EXPECT_EQ(container.entries[i].name, i == 2 ? "b.vgm" : "a.vgm");
    EXPECT_EQ(extracted(container, container.entries[i]), expected[i]) << i;
  }
}

// A path of `length` bytes a few folders deep that ends in `leaf`.
std::string deepPath(size_t length, const std::string& leaf) {
  std::string path;
  for (int folder = 0; path.size() + leaf.size() < length; ++folder) {
    const size_t room = length - leaf.size() - path.size();
    path += room > 100 ? std::string(99, static_cast<char>('a' + folder % 26)) + "/" : std::string(room, 'z');
  }
  return path + leaf;
}

// A name is read whole however long the field says it is (up to its 65535 bytes), so a
// long path keeps its extension and its member extracts.
TEST(MetaContainerZip, LongNamesAreListedWholeAndExtract) {
  const struct {
    std::string stored;
    std::string shown;  // as UTF-8
    bool utf8Flag;
  } cases[] = {
      {deepPath(256, "/title.vgm"), deepPath(256, "/title.vgm"), false},
      {deepPath(300, "/title.vgm"), deepPath(300, "/title.vgm"), false},
      {deepPath(5000, "/title.vgm"), deepPath(5000, "/title.vgm"), false},
      // Converted whole: the code page 437 byte stands past the first 255.
      {deepPath(300, "/M\x81sik.vgm"), deepPath(301, "/M\xC3\xBCsik.vgm"), false},
      {deepPath(300, "/M\xC3\xBCsik.vgm"), deepPath(300, "/M\xC3\xBCsik.vgm"), true},
  };
  for (const auto& c : cases) {
    testing_support::ZipOptions options;
    options.utf8Names = c.utf8Flag;
    const std::string bytes = zipBytes({{c.stored, "long"}, {"short.vgm", "short"}}, options);
    MetaContainer container(bytes.data(), bytes.size());
    ASSERT_TRUE(container.open()) << c.stored.size() << ": " << container.getError();
    ASSERT_EQ(container.entries.size(), 2u);
    EXPECT_EQ(container.entries[0].storedName, c.stored) << c.stored.size();
    EXPECT_EQ(container.entries[0].name, c.shown) << c.stored.size();
    EXPECT_EQ(extracted(container, container.entries[0]), "long") << c.stored.size();
    EXPECT_EQ(container.entries[1].name, "short.vgm") << c.stored.size();
    EXPECT_EQ(extracted(container, container.entries[1]), "short") << c.stored.size();
  }
}

TEST(MetaContainerZip, ReadsAnArchiveOfTheZipTool) {
  if (!testing_support::toolAvailable("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  const std::string data = song(300);
  const std::string first = dir.write("a.vgm", data);
  const std::string second = dir.write("b.txt", "");
  const std::string archive = dir.file("set.zip");
  const auto result = testing_support::runTool({"zip", "-q", "-j", "-X", archive, first, second});
  ASSERT_EQ(result.status, 0) << result.errors;
  MetaContainer container(archive);
  ASSERT_TRUE(container.open()) << container.getError();
  ASSERT_EQ(container.entries.size(), 2u);
  EXPECT_EQ(container.entries[0].name, "a.vgm");
  EXPECT_EQ(container.entries[1].name, "b.txt");
  EXPECT_EQ(extracted(container, container.entries[0]), data);
}

// Byte positions in an archive of minizip's writer: local header, central header, end.
size_t find(const std::string& bytes, const char* signature) {
  return bytes.find(std::string(signature, 4));
}
void put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
void put16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
constexpr const char* kLocal = "PK\x03\x04";
constexpr const char* kCentral = "PK\x01\x02";
constexpr const char* kEnd = "PK\x05\x06";

// Sets a field of the first member in both headers (local offset, central offset).
void putBoth(std::string& bytes, size_t local, size_t central, uint32_t value) {
  put32(bytes, find(bytes, kLocal) + local, value);
  put32(bytes, find(bytes, kCentral) + central, value);
}

struct ZipDamage {
  const char* what;
  std::function<void(std::string&)> damage;
  bool opens;
  bool extracts;  // the first member
};

TEST(MetaContainerZip, MalformedArchivesFailCleanly) {
  const std::string data = song(100);
  const std::string good = zipBytes({{"a.vgm", data}, {"b.vgm", "second"}});
  const uint32_t size = static_cast<uint32_t>(data.size());
  const ZipDamage cases[] = {
      {"intact", [](std::string&) {}, true, true},
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }, false, false},
      {"end record cut", [](std::string& b) { b.resize(b.size() - 10); }, false, false},
      {"only the local header", [](std::string& b) { b.resize(40); }, false, false},
      {"member count too large",
       [](std::string& b) {
         put16(b, find(b, kEnd) + 8, 1000);
         put16(b, find(b, kEnd) + 10, 1000);
       },
       false, false},  // the members before the error stay listed
      {"central directory offset out of range",
       [](std::string& b) { put32(b, find(b, kEnd) + 16, 0xFFFFFF00); }, false, false},
      {"flipped data byte", [](std::string& b) { b[find(b, kLocal) + 30 + 5 + 20] ^= 0x40; }, true, false},
      {"wrong CRC", [](std::string& b) { putBoth(b, 14, 16, 0x12345678); }, true, false},
      {"size larger than the data", [size](std::string& b) { putBoth(b, 22, 24, size + 100); }, true, false},
      {"size smaller than the data", [size](std::string& b) { putBoth(b, 22, 24, size - 100); }, true, false},
      {"central size differs from the local one",
       [size](std::string& b) { put32(b, find(b, kCentral) + 24, size + 1); }, true, false},
      {"huge declared size", [](std::string& b) { putBoth(b, 22, 24, 0xFFFFFFFF); }, true, false},
      {"unknown compression method",
       [](std::string& b) {
         put16(b, find(b, kLocal) + 8, 99);
         put16(b, find(b, kCentral) + 10, 99);
       },
       true, false},
      {"local header offset out of range",
       [](std::string& b) { put32(b, find(b, kCentral) + 42, 0x7FFFFFF0); }, true, false},
      {"name length beyond the directory",
       [](std::string& b) { put16(b, find(b, kCentral) + 28, 0xFFFF); }, false, false},
      // The name's first bytes are there to read, its whole length is not.
      {"long name length beyond the file",
       [](std::string& b) {
         put16(b, find(b, kEnd) + 20, 400);
         b += std::string(400, 'c');
         put16(b, find(b, kCentral) + 28, 0xFFFF);
       },
       false, false},
  };
  for (const ZipDamage& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    MetaContainer container(bytes.data(), bytes.size());
    EXPECT_EQ(container.open(), c.opens) << c.what << ": " << container.getError();
    if (!c.opens) {
      EXPECT_FALSE(container.getError().empty()) << c.what;
    }
    if (container.entries.empty()) {
      EXPECT_FALSE(c.extracts) << c.what;
      continue;
    }
    std::vector<uint8_t> out;
    const bool extracts = container.extract(&container.entries[0], out);
    EXPECT_EQ(extracts, c.extracts) << c.what << ": " << container.getError();
    if (extracts) {
      EXPECT_EQ(std::string(out.begin(), out.end()), data) << c.what;
    } else {
      EXPECT_FALSE(container.getError().empty()) << c.what;
    }
  }
}

}  // namespace

namespace {

using testing_support::zip64Bytes;

std::vector<ArchiveMember> zip64Members() {
  return {{"a.vgm", song(150)}, {"b.txt", "notes"}, {"c.m3u", ""}};
}

// Every member of an archive lists with its true size and extracts whole into room of
// exactly its size and, unless it is empty (a vector refuses an empty member), into a
// vector.
void expectMembersRead(MetaContainer& container, const std::vector<ArchiveMember>& members, const char* what) {
  ASSERT_EQ(container.entries.size(), members.size()) << what;
  for (size_t i = 0; i < members.size(); ++i) {
    const MetaContainerEntry& entry = container.entries[i];
    EXPECT_EQ(entry.name, members[i].name) << what;
    EXPECT_EQ(entry.size, members[i].data.size()) << what << ": " << entry.name;
    // Compared whole, not printed: a failure shows the reason instead.
    const std::string whole = members[i].data.empty() ? "" : extracted(container, entry);
    EXPECT_TRUE(whole == members[i].data) << what << ": " << entry.name << ": " << whole.substr(0, 100);
    std::vector<uint8_t> room(members[i].data.size() + 1, 0xEE);
    EXPECT_TRUE(container.extract(&entry, room.data())) << what << ": " << container.getError();
    EXPECT_TRUE(std::string(room.begin(), room.end() - 1) == members[i].data) << what << ": " << entry.name;
    EXPECT_EQ(room.back(), 0xEE) << what;
  }
}

// Values past 32 bits stand in a zip64 field of each record, the field's own 32 bits
// saturated; the directory's place and count may stand in a zip64 end record.
TEST(MetaContainerZip, Zip64ValuesAreReadFromTheirExtraFields) {
  const std::vector<ArchiveMember> members = zip64Members();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"every value in zip64 fields", zip64Bytes(members)},
      {"uncompressed sizes only",
       zip64Bytes(members, {.compressedSize = false, .localHeader = false, .endRecord = false})},
      {"compressed sizes only", zip64Bytes(members, {.size = false, .localHeader = false, .endRecord = false})},
      {"local header places only", zip64Bytes(members, {.size = false, .compressedSize = false, .endRecord = false})},
      {"a zip64 end record only", zip64Bytes(members, {.size = false, .compressedSize = false, .localHeader = false})},
      {"no zip64 form at all", zip64Bytes(members, {false, false, false, false, 0})},
  };
  for (const auto& c : cases) {
    MetaContainer container(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(container.open()) << c.what << ": " << container.getError();
    expectMembersRead(container, members, c.what);
  }
}

// The zip tool writes zip64 fields when asked to, and when it streams what it reads from
// its standard input; streaming also puts the sizes after the data.
TEST(MetaContainerZip, ReadsZip64AndStreamedArchivesOfTheZipTool) {
  if (!testing_support::toolAvailable("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  const std::string data = song(300);
  const std::string songPath = dir.write("a.vgm", data);
  const std::string notes = dir.write("b.txt", "notes");
  const std::string forced = dir.file("forced.zip");
  ASSERT_EQ(testing_support::runTool({"zip", "-q", "-j", "-X", "-fz", forced, songPath, notes}).status, 0);
  const auto streamedFile = testing_support::runTool({"zip", "-q", "-j", "-X", "-", songPath});
  const auto streamedInput = testing_support::runTool({"sh", "-c", "zip -q -X < '" + songPath + "'"});
  ASSERT_EQ(streamedFile.status, 0) << streamedFile.errors;
  ASSERT_EQ(streamedInput.status, 0) << streamedInput.errors;
  const struct {
    const char* what;
    std::unique_ptr<MetaContainer> container;
    std::vector<ArchiveMember> members;
  } cases[] = {
      {"zip -fz", std::make_unique<MetaContainer>(forced), {{"a.vgm", data}, {"b.txt", "notes"}}},
      {"zip - file", std::make_unique<MetaContainer>(streamedFile.output.data(), streamedFile.output.size()),
       {{"a.vgm", data}}},
      {"zip < file", std::make_unique<MetaContainer>(streamedInput.output.data(), streamedInput.output.size()),
       {{"-", data}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.container->open()) << c.what << ": " << c.container->getError();
    expectMembersRead(*c.container, c.members, c.what);
  }
}

// A member written with a password is named as encrypted, not as damaged, and the
// members around it still read.
TEST(MetaContainerZip, EncryptedMembersAreNamedAsSuch) {
  const std::string flagged = zip64Bytes({{"b.vgm", song(40)}}, {false, false, false, false, 0x0001});
  std::vector<std::pair<std::string, std::unique_ptr<MetaContainer>>> cases;
  cases.emplace_back("encrypted flag", std::make_unique<MetaContainer>(flagged.data(), flagged.size()));
  TempDir dir;
  if (testing_support::toolAvailable("zip")) {
    const std::string archive = dir.file("set.zip");
    const std::string plain = dir.write("a.vgm", song(30));
    const std::string secret = dir.write("b.vgm", song(40));
    ASSERT_EQ(testing_support::runTool({"zip", "-q", "-j", "-X", archive, plain}).status, 0);
    ASSERT_EQ(testing_support::runTool({"zip", "-q", "-j", "-X", "-P", "secret", archive, secret}).status, 0);
    cases.emplace_back("zip -P", std::make_unique<MetaContainer>(archive));
  }
  for (const auto& [what, container] : cases) {
    ASSERT_TRUE(container->open()) << what << ": " << container->getError();
    const MetaContainerEntry& encrypted = container->entries.back();
    EXPECT_EQ(encrypted.name, "b.vgm") << what;
    EXPECT_EQ(encrypted.size, song(40).size()) << what;
    std::vector<uint8_t> out;
    EXPECT_FALSE(container->extract(&encrypted, out)) << what;
    EXPECT_EQ(container->getError(), "Encrypted member b.vgm: members protected by a password cannot be read")
        << what;
    if (container->entries.size() == 2) {
      EXPECT_EQ(extracted(*container, container->entries[0]), song(30)) << what;
    }
  }
}

void put64(std::string& bytes, size_t at, uint64_t value) {
  put32(bytes, at, static_cast<uint32_t>(value));
  put32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}
constexpr const char* kZip64End = "PK\x06\x06";
constexpr const char* kZip64Locator = "PK\x06\x07";
// The first member's zip64 values (name "a.vgm"): size, compressed size, local header.
size_t zip64Value(const std::string& bytes, int which) { return find(bytes, kCentral) + 46 + 5 + 4 + 8 * which; }

// Each bad value gets its reason, from open when the directory cannot be trusted, from
// extract when only that member's data cannot be.
TEST(MetaContainerZip, MalformedZip64ValuesFailCleanly) {
  const std::string data = song(100);
  const std::string good = zip64Bytes({{"a.vgm", data}, {"b.vgm", "second"}});
  const uint64_t size = good.size();
  enum { kSize, kCompressed, kPlace };
  const auto setValue = [](int which, uint64_t value) {
    return [which, value](std::string& b) { put64(b, zip64Value(b, which), value); };
  };
  const auto setEnd = [](size_t field, uint64_t value) {
    return [field, value](std::string& b) { put64(b, find(b, kZip64End) + field, value); };
  };
  const auto setLocator = [](uint64_t value) {
    return [value](std::string& b) { put64(b, find(b, kZip64Locator) + 8, value); };
  };
  const char* const kOutside = "Damaged member a.vgm: its data lies outside the archive";
  const char* const kNoEnd = "Not a readable zip archive: its zip64 end record is missing or damaged";
  const char* const kNoDirectory = "Not a readable zip archive: its directory lies outside the archive";
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* openError;     // empty when the archive opens
    const char* extractError;  // of the first member; empty when it extracts
  } cases[] = {
      {"intact", [](std::string&) {}, "", ""},
      {"zip64 field too short for the local header place",
       [](std::string& b) { put16(b, find(b, kCentral) + 46 + 5 + 2, 16); },
       "Damaged zip archive: the zip64 sizes of a.vgm are cut short", ""},
      // Without a zip64 field the saturated values stand as they are: 4 GiB - 1.
      {"zip64 field missing", [](std::string& b) { put16(b, find(b, kCentral) + 46 + 5, 0x9999); }, "",
       "a.vgm unpacks to 4096.0 MiB"},
      {"size one byte more than the data", setValue(kSize, data.size() + 1), "", "Damaged member a.vgm"},
      {"size 2^63", setValue(kSize, uint64_t{1} << 63), "", "a.vgm unpacks to"},
      {"compressed size past the end", setValue(kCompressed, size), "", kOutside},
      {"compressed size 2^64 - 1", setValue(kCompressed, UINT64_MAX), "", kOutside},
      {"local header place past the end", setValue(kPlace, size), "", kOutside},
      {"local header place 2^64 - 1", setValue(kPlace, UINT64_MAX), "", kOutside},
      {"local header place at the second member", setValue(kPlace, good.find(kLocal, 4)),
       "Damaged zip archive: the data of its members a.vgm and b.vgm overlap", ""},
      {"locator points past the end", setLocator(size), kNoEnd, ""},
      {"locator points at 2^64 - 1", setLocator(UINT64_MAX), kNoEnd, ""},
      {"locator points into the directory", setLocator(find(good, kCentral)), kNoEnd, ""},
      {"zip64 end record damaged", [](std::string& b) { b[find(b, kZip64End) + 3] = 'x'; }, kNoEnd, ""},
      {"zip64 member counts of 2^62",
       [](std::string& b) {
         put64(b, find(b, kZip64End) + 24, uint64_t{1} << 62);
         put64(b, find(b, kZip64End) + 32, uint64_t{1} << 62);
       },
       "Damaged zip archive: 2 of 4611686018427387904 members listed", ""},
      {"zip64 member counts differ", setEnd(24, 1), "Not a readable zip archive: it is split", ""},
      {"zip64 directory size past the start", setEnd(40, size), kNoDirectory, ""},
      {"zip64 directory place past the end", setEnd(48, size), kNoDirectory, ""},
      {"zip64 directory place 2^64 - 1", setEnd(48, UINT64_MAX), kNoDirectory, ""},
      // The classic end record's saturated values are then all there is.
      {"cut inside the locator", [](std::string& b) { b.erase(find(b, kZip64Locator) + 10, 10); }, kNoDirectory,
       ""},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    MetaContainer container(bytes.data(), bytes.size());
    const bool opens = *c.openError == '\0';
    EXPECT_EQ(container.open(), opens) << c.what << ": " << container.getError();
    EXPECT_EQ(container.getError().rfind(c.openError, 0), 0u) << c.what << ": " << container.getError();
    if (!opens) {
      EXPECT_LE(container.entries.size(), 2u) << c.what;
      continue;
    }
    std::vector<uint8_t> out;
    const bool extracts = *c.extractError == '\0';
    EXPECT_EQ(container.extract(&container.entries[0], out), extracts) << c.what << ": " << container.getError();
    EXPECT_NE(container.getError().find(c.extractError), std::string::npos) << c.what << ": " << container.getError();
    EXPECT_LT(out.capacity(), size_t{1} << 20) << c.what;
    EXPECT_TRUE(!extracts || std::string(out.begin(), out.end()) == data) << c.what;
    // Damage to one member's values leaves the other readable.
    EXPECT_EQ(extracted(container, container.entries[1]), "second") << c.what;
  }
}

}  // namespace

namespace {

uint32_t get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

// The central records of an archive of minizip's writer, in directory order.
std::vector<std::string> centralRecords(const std::string& bytes) {
  std::vector<std::string> records;
  for (size_t at = find(bytes, kCentral); bytes.compare(at, 4, kCentral) == 0;) {
    const auto field = [&](size_t offset) { return size_t(get32(bytes, at + offset) & 0xFFFF); };
    const size_t length = 46 + field(28) + field(30) + field(32);
    records.push_back(bytes.substr(at, length));
    at += length;
  }
  return records;
}

// The members of an archive of minizip's writer under another directory.
std::string withDirectory(const std::string& bytes, const std::vector<std::string>& records) {
  using testing_support::putLittleEndian;
  const size_t directoryAt = find(bytes, kCentral);
  std::string directory;
  for (const std::string& record : records) directory += record;
  std::string archive = bytes.substr(0, directoryAt) + directory + kEnd;
  putLittleEndian(archive, 0, 4);  // this disk, the directory's disk
  putLittleEndian(archive, static_cast<uint32_t>(records.size()), 2);
  putLittleEndian(archive, static_cast<uint32_t>(records.size()), 2);
  putLittleEndian(archive, static_cast<uint32_t>(directory.size()), 4);
  putLittleEndian(archive, static_cast<uint32_t>(directoryAt), 4);
  putLittleEndian(archive, 0, 2);  // comment length
  return archive;
}

// The central record under another name.
std::string renamed(const std::string& record, const std::string& name) {
  std::string copy = record.substr(0, 46) + name + record.substr(46 + (get32(record, 28) & 0xFFFF));
  put16(copy, 28, static_cast<uint16_t>(name.size()));
  return copy;
}

// A zip tool never lets two members share bytes (from a local header to the end of the
// packed data). An archive whose directory points entries at the same data, which would
// be inflated again for each of them, is refused when it is opened, with that reason; one
// whose members lie apart opens whatever the order of its directory.
TEST(MetaContainerZip, MembersWhoseDataOverlapAreRefused) {
  const std::vector<ArchiveMember> members = {{"a.vgm", song(40)}, {"b.vgm", song(60)}, {"c.vgm", song(80)}};
  const std::string three = zipBytes(members);
  const std::vector<std::string> r = centralRecords(three);
  ASSERT_EQ(r.size(), 3u);
  // Its packed data runs one byte into the local header of the member after it.
  std::string aIntoB = r[0];
  put32(aIntoB, 20, get32(aIntoB, 20) + 1);
  std::string cIntoDirectory = r[2];
  put32(cIntoDirectory, 20, get32(cIntoDirectory, 20) + 1);
  const std::string loud = zipBytes({{"loud.vgm", std::string(1 << 20, '\0')}});
  const std::string loudRecord = centralRecords(loud)[0];
  // Forty entries of their own names on that member.
  std::vector<std::string> forty;
  for (int i = 0; i < 40; ++i)
    forty.push_back(renamed(loudRecord, std::string("s").append(std::to_string(i)).append(".vgm")));
  // Three members apart, out of order, then an entry of another name on b's data.
  const std::vector<std::string> apartFirst = {r[0], r[2], r[1], renamed(r[1], "again.vgm")};
  const struct {
    const char* what;
    std::string bytes;
    std::vector<int> order;  // the members the directory lists, when it opens
    const char* error;
  } cases[] = {
      {"directory in archive order", three, {0, 1, 2}, ""},
      {"directory reversed", withDirectory(three, {r[2], r[1], r[0]}), {2, 1, 0}, ""},
      {"directory shuffled", withDirectory(three, {r[1], r[2], r[0]}), {1, 2, 0}, ""},
      {"the last member's data running into the directory", withDirectory(three, {r[0], r[1], cIntoDirectory}),
       {0, 1, 2}, ""},
      {"two entries on one member", withDirectory(three, {r[0], r[0], r[1], r[2]}), {},
       "Damaged zip archive: the data of its members a.vgm and a.vgm overlap"},
      {"two entries on one member, apart", withDirectory(three, {r[1], r[0], r[2], r[1]}), {},
       "Damaged zip archive: the data of its members b.vgm and b.vgm overlap"},
      {"data running into the next local header", withDirectory(three, {aIntoB, r[1], r[2]}), {},
       "Damaged zip archive: the data of its members a.vgm and b.vgm overlap"},
      {"data running into the next local header, listed last", withDirectory(three, {r[2], r[1], aIntoB}), {},
       "Damaged zip archive: the data of its members b.vgm and a.vgm overlap"},
      {"one deflated member under 40 entries", withDirectory(loud, std::vector<std::string>(40, loudRecord)), {},
       "Damaged zip archive: the data of its members loud.vgm and loud.vgm overlap"},
      // Of many pairs that overlap, the first in the directory's order is named.
      {"40 named entries on one member", withDirectory(loud, forty), {},
       "Damaged zip archive: the data of its members s0.vgm and s1.vgm overlap"},
      {"the first overlap listed after members apart", withDirectory(three, apartFirst), {},
       "Damaged zip archive: the data of its members b.vgm and again.vgm overlap"},
  };
  for (const auto& c : cases) {
    MetaContainer container(c.bytes.data(), c.bytes.size());
    const bool opens = *c.error == '\0';
    ASSERT_EQ(container.open(), opens) << c.what << ": " << container.getError();
    EXPECT_EQ(container.getError(), c.error) << c.what;
    if (!opens) {
      // The two members it names, for a message to shorten each where it stands.
      ASSERT_EQ(container.errorNames().size(), 2u) << c.what;
      EXPECT_NE(std::string(c.error).find(" " + container.errorNames()[0] + " and " + container.errorNames()[1] +
                                          " overlap"),
                std::string::npos)
          << c.what;
      std::vector<uint8_t> out;
      EXPECT_FALSE(!container.entries.empty() && container.extract(&container.entries[0], out)) << c.what;
      continue;
    }
    ASSERT_EQ(container.entries.size(), c.order.size()) << c.what;
    for (size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(container.entries[i].name, members[c.order[i]].name) << c.what;
      EXPECT_EQ(extracted(container, container.entries[i]), members[c.order[i]].data) << c.what;
    }
  }
}

// A member stored unpacked has one size: when its packed and unpacked sizes disagree,
// the reason says so.
TEST(MetaContainerZip, AStoredMemberWhoseSizesDisagreeSaysSo) {
  const std::string data = "0123456789";
  const std::string good = zipBytes({{"a.vgm", data}}, {.method = 0});
  const size_t central = find(good, kCentral);
  const struct {
    const char* what;
    uint32_t stored, unpacked;
  } cases[] = {
      {"fewer bytes stored", 8, 10},
      {"more bytes stored", 12, 10},
      {"more bytes unpacked", 10, 12},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    put32(bytes, central + 20, c.stored);
    put32(bytes, central + 24, c.unpacked);
    MetaContainer container(bytes.data(), bytes.size());
    ASSERT_TRUE(container.open()) << c.what << ": " << container.getError();
    std::vector<uint8_t> out;
    EXPECT_FALSE(container.extract(&container.entries[0], out)) << c.what;
    EXPECT_EQ(container.getError(), "Damaged member a.vgm: its sizes disagree (the directory gives " +
                                        std::to_string(c.stored) + " bytes stored for " +
                                        std::to_string(c.unpacked) + " bytes unpacked)")
        << c.what;
  }
}

}  // namespace
