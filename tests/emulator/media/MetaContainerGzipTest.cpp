#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "RunTool.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "media/MetaContainer.h"

namespace {

using testing_support::gzipBytes;
using testing_support::GzipHeader;
using testing_support::TempDir;
using zelvane::MetaContainer;
using zelvane::MetaContainerEntry;

std::string song(int repeats) {
  std::string text;
  for (int i = 0; i < repeats; ++i) text += "SN76489 tone " + std::to_string(i % 7) + "\n";
  return text;
}

// A container of the stream, read from the file at `path` or from `bytes` in memory.
std::unique_ptr<MetaContainer> containerOf(bool fromFile, const std::string& path, const std::string& bytes) {
  return fromFile ? std::make_unique<MetaContainer>(path) : std::make_unique<MetaContainer>(bytes.data(), bytes.size());
}

// Opens the stream from memory, then from a file, and hands each opened container on
// with what it is (`what` and its source) and whether it reads a file.
void checkEachSource(const std::string& bytes, const std::string& what,
                     const std::function<void(MetaContainer&, const std::string&, bool)>& check) {
  TempDir dir;
  const std::string path = dir.write("stream.vgz", bytes);
  for (const bool fromFile : {false, true}) {
    const auto container = containerOf(fromFile, path, bytes);
    const std::string source = what + (fromFile ? ", file" : ", memory");
    ASSERT_TRUE(container->open()) << source << ": " << container->getError();
    check(*container, source, fromFile);
  }
}

// Whether the member came out intact, without printing it on a mismatch.
bool extractsAs(MetaContainer& container, const MetaContainerEntry& entry, const std::string& data) {
  std::vector<uint8_t> out;
  return container.extract(&entry, out) && std::string(out.begin(), out.end()) == data;
}

TEST(MetaContainerGzip, HeaderFieldsAreSkippedAndTheNameKept) {
  const std::string data = song(400);
  struct Case {
    const char* what;
    GzipHeader header;
    std::string name;
  };
  GzipHeader all;
  all.hasName = true;
  all.name = "track01.vgm";
  all.extra = std::string("AP\x04\x00" "abcd", 8);
  all.hasComment = true;
  all.comment = "ripped";
  all.headerCrc = true;
  GzipHeader commentOnly;
  commentOnly.hasComment = true;
  commentOnly.comment = std::string(5000, 'c');
  GzipHeader longName = testing_support::gzipNamed(std::string(5000, 'n'));
  const Case cases[] = {
      {"name only", testing_support::gzipNamed("track01.vgm"), "track01.vgm"},
      {"extra, name, comment and header CRC", all, "track01.vgm"},
      {"comment only", commentOnly, "gzextract_noname.bin"},
      {"no optional field", GzipHeader{}, "gzextract_noname.bin"},
      {"name of 5000 bytes keeps 511", longName, std::string(511, 'n')},
  };
  for (const Case& c : cases) {
    const std::string bytes = gzipBytes(data, c.header);
    MetaContainer container(bytes.data(), bytes.size());
    ASSERT_TRUE(container.open()) << c.what << ": " << container.getError();
    EXPECT_EQ(container.format, MetaContainer::kGzip);
    ASSERT_EQ(container.entries.size(), 1u) << c.what;
    const MetaContainerEntry& entry = container.entries[0];
    EXPECT_EQ(entry.name, c.name) << c.what;
    EXPECT_EQ(entry.storedName, c.header.hasName ? c.name : "") << c.what;
    EXPECT_EQ(entry.size, data.size()) << c.what;
    EXPECT_EQ(entry.index, 0u);
    EXPECT_EQ(entry.encoding, 0u);
    EXPECT_TRUE(extractsAs(container, entry, data)) << c.what << ": " << container.getError();
  }
}

TEST(MetaContainerGzip, PathSourceWithoutNameUsesThePath) {
  TempDir dir;
  const std::string data = song(10);
  const std::string path = dir.write("music.vgz", gzipBytes(data));
  MetaContainer container(path);
  ASSERT_TRUE(container.open());
  EXPECT_EQ(container.entries[0].name, dir.file("music"));
  EXPECT_EQ(container.entries[0].storedName, "");
  EXPECT_TRUE(extractsAs(container, container.entries[0], data));
  // The file is read once, from where the header ended.
  EXPECT_FALSE(extractsAs(container, container.entries[0], data));

  const std::string bytes = gzipBytes(data);
  MetaContainer fromMemory(bytes.data(), bytes.size());
  ASSERT_TRUE(fromMemory.open());
  EXPECT_TRUE(extractsAs(fromMemory, fromMemory.entries[0], data));
  EXPECT_TRUE(extractsAs(fromMemory, fromMemory.entries[0], data));  // a block can be read again
}

TEST(MetaContainerGzip, EmptyMemberAndWrongEntrySize) {
  const std::string empty = gzipBytes("");
  MetaContainer nothing(empty.data(), empty.size());
  ASSERT_TRUE(nothing.open());
  EXPECT_EQ(nothing.entries[0].size, 0u);
  EXPECT_TRUE(nothing.extract(&nothing.entries[0], static_cast<void*>(nullptr)));

  const std::string data = song(50);
  const std::string bytes = gzipBytes(data);
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open());
  for (int64_t delta : {-1, 1}) {
    MetaContainerEntry entry = container.entries[0];
    entry.size += delta;
    std::vector<uint8_t> out(entry.size + 16, 0xEE);
    EXPECT_FALSE(container.extract(&entry, out.data()));
    EXPECT_EQ(out[entry.size], 0xEE);
  }
}

TEST(MetaContainerGzip, ReadsStreamsOfTheGzipTool) {
  if (!testing_support::toolAvailable("gzip")) GTEST_SKIP() << "gzip is not installed";
  TempDir dir;
  const std::string data = song(500);
  const std::string named = dir.write("tune.vgm", data);
  ASSERT_EQ(testing_support::runTool({"gzip", "-k", "-N", named}).status, 0);
  const std::string unnamed = dir.write("bare.vgm", data);
  ASSERT_EQ(testing_support::runTool({"gzip", "-k", "-n", unnamed}).status, 0);

  MetaContainer withName(named + ".gz");
  ASSERT_TRUE(withName.open()) << withName.getError();
  EXPECT_EQ(withName.entries[0].name, "tune.vgm");
  EXPECT_TRUE(extractsAs(withName, withName.entries[0], data));

  MetaContainer withoutName(unnamed + ".gz");
  ASSERT_TRUE(withoutName.open()) << withoutName.getError();
  EXPECT_EQ(withoutName.entries[0].name, unnamed);  // the path without ".gz"
  EXPECT_TRUE(extractsAs(withoutName, withoutName.entries[0], data));
}

void put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

struct GzipDamage {
  const char* what;
  std::function<void(std::string&)> damage;
  bool opens;
  bool extracts;
};

TEST(MetaContainerGzip, MalformedStreamsFailCleanly) {
  const std::string data = song(300);
  const std::string good = gzipBytes(data, testing_support::gzipNamed("a.vgm"));
  const uint32_t size = static_cast<uint32_t>(data.size());
  const size_t dataStart = 10 + 6;  // header and "a.vgm\0"
  const auto header = [](uint8_t flags, const std::string& rest) {
    return std::string("\x1F\x8B\x08", 3) + static_cast<char>(flags) + std::string(6, '\0') + rest;
  };
  const GzipDamage cases[] = {
      {"intact", [](std::string&) {}, true, true},
      {"shorter than header and trailer", [](std::string& b) { b.resize(17); }, false, false},
      {"header and trailer only", [&](std::string& b) { b = header(0, std::string(8, '\0')); }, true, false},
      {"name without terminator",
       [&](std::string& b) { b = header(0x08, "abcdefghij" + std::string(8, 'x')); }, false, false},
      {"comment without terminator",
       [&](std::string& b) { b = header(0x10, std::string(30, 'c')); }, false, false},
      {"extra length beyond the data",
       [&](std::string& b) { b = header(0x04, std::string("\xFF\xFF", 2) + std::string(40, 'e')); }, false, false},
      {"header CRC cut off", [&](std::string& b) { b = header(0x02, std::string(9, '\0')); }, false, false},
      {"data cut in the middle",
       [&](std::string& b) { b.erase(dataStart + 10, (b.size() - dataStart - 8) / 2); }, true, false},
      {"trailer cut", [](std::string& b) { b.resize(b.size() - 4); }, true, false},
      {"flipped data byte", [&](std::string& b) { b[dataStart + 30] ^= 0x21; }, true, false},
      {"wrong CRC", [](std::string& b) { put32(b, b.size() - 8, 0xDEADBEEF); }, true, false},
      {"stored size too large", [size](std::string& b) { put32(b, b.size() - 4, size + 1); }, true, false},
      {"stored size too small", [size](std::string& b) { put32(b, b.size() - 4, size - 1); }, true, false},
      {"huge stored size", [](std::string& b) { put32(b, b.size() - 4, 0xFFFFFFFF); }, true, false},
  };
  for (const GzipDamage& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    MetaContainer container(bytes.data(), bytes.size());
    EXPECT_EQ(container.open(), c.opens) << c.what << ": " << container.getError();
    if (!c.opens) {
      EXPECT_TRUE(container.entries.empty()) << c.what;
      EXPECT_FALSE(container.getError().empty()) << c.what;
      continue;
    }
    std::vector<uint8_t> out;
    const bool extracts = container.extract(&container.entries[0], out);
    EXPECT_EQ(extracts, c.extracts) << c.what << ": " << container.getError();
    if (extracts) {
      EXPECT_TRUE(std::string(out.begin(), out.end()) == data) << c.what;
    } else {
      EXPECT_FALSE(container.getError().empty()) << c.what;
    }
  }
}

}  // namespace

namespace {

// The stored size is the sender's word only: the output room grows with the data. A
// stream declaring far more than it holds fails without that room ever being taken,
// and one that inflates past the cap stops there.
TEST(MetaContainerGzip, TheOutputGrowsWithTheDataNotWithTheStoredSize) {
  using testing_support::le32;
  const std::string data = song(20000);  // several times the first room
  const std::string good = gzipBytes(data);
  std::string overstated = gzipBytes("Vgm tiny");
  overstated.replace(overstated.size() - 4, 4, le32(46u << 20));
  std::string understated = gzipBytes(std::string((MetaContainer::kMaxMemberSize) + 1, '\0'));
  understated.replace(understated.size() - 4, 4, le32(100));
  // Cut in transfer: the last bytes left stand where the trailer was, and read as a
  // size far beyond the cap (3786.1 MiB).
  std::string cut = good.substr(0, good.size() / 2);
  cut.replace(cut.size() - 4, 4, le32(3970000000u));
  const struct Case {
    const char* what;
    const std::string& bytes;
    bool extracts;
    const char* error;
  } cases[] = {
      {"true size", good, true, ""},
      {"46 MiB stated for 8 bytes", overstated, false, "its data is damaged or cut short"},
      {"beyond the cap, 100 bytes stated", understated, false, "unpacks to more than 64.0 MiB"},
      {"cut in transfer, 3786 MiB stated", cut, false, "its data is damaged or cut short"},
  };
  for (const Case& c : cases) {
    MetaContainer container(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(container.open()) << c.what;
    std::vector<uint8_t> out;
    EXPECT_EQ(container.extract(&container.entries[0], out), c.extracts) << c.what;
    EXPECT_NE(container.getError().find(c.error), std::string::npos) << c.what << ": " << container.getError();
    if (c.extracts) {
      EXPECT_EQ(std::string(out.begin(), out.end()), data);
    }
    // No room near the stated size was ever asked for.
    if (&c.bytes != &good && &c.bytes != &understated) {
      EXPECT_LT(out.capacity(), size_t{1} << 20) << c.what;
    }
  }
}

}  // namespace

namespace {

GzipHeader everyField(const std::string& name) {
  GzipHeader header = testing_support::gzipNamed(name);
  header.extra = "xy";
  header.hasComment = true;
  header.comment = "second part";
  header.headerCrc = true;
  return header;
}

// Concatenated gzip files are one stream of several members: each member is checked on
// its own, the output is their concatenation, and the listed size is their total, known
// before anything is extracted. Zero padding after the last member is no member.
TEST(MetaContainerGzip, ConcatenatedMembersReadAsOneStream) {
  const std::string first = song(300);
  const std::string second = song(120) + "end";
  const std::string one = gzipBytes(first, testing_support::gzipNamed("a.vgm"));
  const struct {
    const char* what;
    std::string bytes;
    std::string data;
  } cases[] = {
      {"two members", one + gzipBytes(second, testing_support::gzipNamed("b.vgm")), first + second},
      {"an empty member between two", one + gzipBytes("") + gzipBytes(second), first + second},
      {"an empty last member", one + gzipBytes(""), first},
      {"three alike", one + one + one, first + first + first},
      {"every header field in the second", one + gzipBytes(second, everyField("b.vgm")), first + second},
      {"zero padding after the last", one + gzipBytes(second) + std::string(512, '\0'), first + second},
      {"one zero byte after the only one", one + std::string(1, '\0'), first},
  };
  for (const auto& c : cases) {
    checkEachSource(c.bytes, c.what, [&](MetaContainer& container, const std::string& what, bool fromFile) {
      ASSERT_EQ(container.entries.size(), 1u) << what;
      const MetaContainerEntry& entry = container.entries[0];
      EXPECT_EQ(entry.name, "a.vgm") << what;  // the first member names the stream
      EXPECT_EQ(entry.size, c.data.size()) << what;
      std::vector<uint8_t> room(c.data.size() + 1, 0xEE);
      EXPECT_TRUE(container.extract(&entry, room.data())) << what << ": " << container.getError();
      EXPECT_TRUE(std::string(room.begin(), room.end() - 1) == c.data) << what;
      EXPECT_EQ(room.back(), 0xEE) << what;
      if (!fromFile) {  // a file is read once
        EXPECT_TRUE(extractsAs(container, entry, c.data)) << what << ": " << container.getError();
      }
    });
  }
}

// gzip reads its own files concatenated, with zero padding after them, as one stream:
// the container reads them to the same bytes.
TEST(MetaContainerGzip, ReadsConcatenatedFilesOfTheGzipTool) {
  if (!testing_support::toolAvailable("gzip")) GTEST_SKIP() << "gzip is not installed";
  TempDir dir;
  const auto packed = [&](const char* name, const std::string& data) {
    return testing_support::runTool({"gzip", "-c", "-N", dir.write(name, data)}).output;
  };
  const std::string path = dir.write("joined.vgz", packed("a.vgm", song(400)) + packed("b.vgm", song(90)) +
                                                       std::string(100, '\0'));
  const auto unpacked = testing_support::runTool({"gzip", "-dc", path});
  ASSERT_EQ(unpacked.status, 0) << unpacked.errors;
  ASSERT_TRUE(unpacked.output == song(400) + song(90));
  MetaContainer container(path);
  ASSERT_TRUE(container.open()) << container.getError();
  EXPECT_EQ(container.entries[0].name, "a.vgm");
  EXPECT_EQ(container.entries[0].size, unpacked.output.size());
  EXPECT_TRUE(extractsAs(container, container.entries[0], unpacked.output)) << container.getError();
}

// Damage anywhere after the first member fails the whole stream, and bytes after the
// last member that are neither a member nor zero padding are refused rather than
// passed over: they may be what is left of a member. No room is taken from a forged
// size.
TEST(MetaContainerGzip, DamageAfterTheFirstMemberFailsTheStream) {
  const std::string first = song(300);
  const std::string second = song(200);
  const std::string one = gzipBytes(first, testing_support::gzipNamed("a.vgm"));
  const std::string good = one + gzipBytes(second);
  const size_t secondAt = one.size();
  const struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* error;  // empty when the stream reads
  } cases[] = {
      {"intact", [](std::string&) {}, ""},
      {"wrong CRC of the second", [](std::string& b) { put32(b, b.size() - 8, 0xDEADBEEF); },
       "the checksum does not match"},
      {"wrong size of the second", [](std::string& b) { put32(b, b.size() - 4, 7); }, "damaged or cut short"},
      {"second size forged to 4 GiB - 1", [](std::string& b) { put32(b, b.size() - 4, 0xFFFFFFFF); },
       "damaged or cut short"},
      {"second cut in its data", [](std::string& b) { b.resize(b.size() - 20); }, "damaged or cut short"},
      {"second cut in its trailer", [](std::string& b) { b.resize(b.size() - 3); }, "damaged or cut short"},
      {"second data flipped", [=](std::string& b) { b[secondAt + 20] ^= 0x21; }, "damaged"},
      {"second header cut", [=](std::string& b) { b.resize(secondAt + 6); }, "header"},
      {"second header of another method", [=](std::string& b) { b[secondAt + 2] = 9; }, "header"},
      {"second name without terminator",
       [=](std::string& b) {
         b.resize(secondAt);
         b += std::string("\x1F\x8B\x08\x08", 4) + std::string(6, '\0') + "abc";
       },
       "header"},
      {"trailing garbage", [](std::string& b) { b += "junk"; }, "not gzip data"},
      {"garbage after zero padding", [](std::string& b) { b += std::string(16, '\0') + "x"; }, "not gzip data"},
      {"a lone first magic byte", [](std::string& b) { b += "\x1F"; }, "not gzip data"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    MetaContainer container(bytes.data(), bytes.size());
    ASSERT_TRUE(container.open()) << c.what << ": " << container.getError();
    std::vector<uint8_t> out;
    const bool extracts = container.extract(&container.entries[0], out);
    EXPECT_EQ(extracts, *c.error == '\0') << c.what << ": " << container.getError();
    if (extracts) {
      EXPECT_TRUE(std::string(out.begin(), out.end()) == first + second) << c.what;
      continue;
    }
    EXPECT_NE(container.getError().find(c.error), std::string::npos) << c.what << ": " << container.getError();
    EXPECT_TRUE(out.empty()) << c.what;
    EXPECT_LT(out.capacity(), size_t{1} << 20) << c.what;
    // A destination of the listed size is never written past.
    const uint64_t listed = container.entries[0].size;
    if (listed <= MetaContainer::kMaxMemberSize) {
      std::vector<uint8_t> room(listed + 16, 0xEE);
      EXPECT_FALSE(container.extract(&container.entries[0], room.data())) << c.what;
      EXPECT_EQ(room[listed], 0xEE) << c.what;
    }
  }
}

// The cap holds for the members together: two members of half the cap and a byte each
// list as more than the cap and are refused, though each trailer states a size within it.
TEST(MetaContainerGzip, TheCapCountsEveryMember) {
  const std::string half = gzipBytes(std::string(MetaContainer::kMaxMemberSize / 2 + 1, '\0'));
  const std::string bytes = half + half;
  MetaContainer container(bytes.data(), bytes.size());
  ASSERT_TRUE(container.open()) << container.getError();
  const MetaContainerEntry& entry = container.entries[0];
  ASSERT_EQ(entry.size, MetaContainer::kMaxMemberSize + 1);  // before any room is given for it
  std::vector<uint8_t> out;
  EXPECT_FALSE(container.extract(&entry, out));
  EXPECT_NE(container.getError().find("unpacks to more than 64.0 MiB"), std::string::npos) << container.getError();
  uint8_t room[8];
  EXPECT_FALSE(container.extract(&entry, room));
  EXPECT_NE(container.getError().find("Member too large"), std::string::npos) << container.getError();
}

}  // namespace

namespace {

// Bytes that deflate hardly at all, so that a stream of them is longer than any buffer
// its reader keeps.
std::string noise(size_t length) {
  std::string bytes(length, '\0');
  uint32_t state = 12345;
  for (char& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The members are inflated once, when the stream is opened: an extraction hands over
// what came out then and reads the stream no more, so bytes changed after opening
// change nothing.
TEST(MetaContainerGzip, TheStreamIsInflatedOnceWhenOpened) {
  const std::string first = noise(150000);
  const std::string second = noise(90000);
  const std::string bytes = gzipBytes(first, testing_support::gzipNamed("a.vgm")) + gzipBytes(second);
  std::string damaged = bytes;
  for (size_t at = 100; at < damaged.size() - 100; at += 1000) damaged[at] ^= 0x55;
  for (const bool fromFile : {false, true}) {
    for (const bool intoVector : {false, true}) {
      const std::string what = std::string(fromFile ? "file" : "memory") + (intoVector ? ", vector" : ", room");
      TempDir dir;
      std::string block = bytes;
      const std::string path = dir.write("two.vgz", bytes);
      const auto container = containerOf(fromFile, path, block);
      ASSERT_TRUE(container->open()) << what << ": " << container->getError();
      if (fromFile)
        dir.write("two.vgz", damaged);
      else
        block = damaged;
      const MetaContainerEntry& entry = container->entries[0];
      std::vector<uint8_t> out(intoVector ? 0 : entry.size);
      const bool extracted = intoVector ? container->extract(&entry, out) : container->extract(&entry, out.data());
      EXPECT_TRUE(extracted) << what << ": " << container->getError();
      EXPECT_TRUE(std::string(out.begin(), out.end()) == first + second) << what;
    }
  }
}

// A damaged member next to an empty one: the stream lists the size its last four bytes
// state, which may be none, and its extraction says what is wrong with the damaged one,
// not that the stream is empty.
TEST(MetaContainerGzip, ADamagedMemberNextToAnEmptyOneSaysWhatIsWrong) {
  const std::string data = song(100);
  std::string wrongCrc = gzipBytes(data);
  put32(wrongCrc, wrongCrc.size() - 8, 0xDEADBEEF);
  std::string wrongSize = gzipBytes(data);
  put32(wrongSize, wrongSize.size() - 4, 7);
  const std::string empty = gzipBytes("");
  const char* const kChecksum = "its data is damaged (the checksum does not match)";
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"a wrong CRC, then an empty member", wrongCrc + empty, kChecksum},
      {"a wrong size, then an empty member", wrongSize + empty, "its data is damaged or cut short"},
      {"an empty member, then a wrong CRC", empty + wrongCrc, kChecksum},
      {"a wrong CRC between empty members", empty + wrongCrc + empty, kChecksum},
  };
  for (const auto& c : cases) {
    checkEachSource(c.bytes, c.what, [&](MetaContainer& container, const std::string& what, bool) {
      std::vector<uint8_t> out;
      EXPECT_FALSE(container.extract(&container.entries[0], out)) << what;
      EXPECT_EQ(container.getError(), c.error) << what;
    });
  }
}

}  // namespace
