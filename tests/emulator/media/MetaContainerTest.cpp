/*
 * Checks how MetaContainer opens zip, 7z and gzip bytes built by the test helpers, from a memory
 * block or a file path. Each case checks the format picked from the leading bytes and the one
 * listed member, and extracts that member back to kSong. Other tests check what is refused: input
 * of four bytes or fewer, foreign bytes, paths that are not regular files, hand-built or forged
 * entries, and null buffers. They also check that nothing is written to disk and that control
 * characters in member names are listed escaped. open() has to succeed before extract() can return
 * data.
 */
#include "media/MetaContainer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "LhaBytes.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVK/PlatformTools.h"

namespace {

using testing_support::ArchiveMember;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using zelvane::MetaContainer;
using zelvane::MetaContainerEntry;

// The one member, "song.vgm", of every helper archive here; each extraction is compared with it
// whole.
const std::string kSong = "VGM song data, repeated enough to be worth packing. ";

std::string zipArchive() { return testing_support::zipBytes({{"song.vgm", kSong}}); }
std::string sevenZipArchive() { return testing_support::sevenZipBytes({{"song.vgm", kSong}}); }
std::string gzipStream() { return testing_support::gzipBytes(kSong, testing_support::gzipNamed("song.vgm")); }

// One archive's bytes and the format constant that open() must report for them.
struct FormatCase {
  const char* what;
  std::string bytes;
  int format;
};

// All three formats store the same name and data, so one loop checks them alike.
std::vector<FormatCase> formatCases() {
  return {{"zip", zipArchive(), MetaContainer::kZip},
          {"7z", sevenZipArchive(), MetaContainer::k7z},
          {"gzip", gzipStream(), MetaContainer::kGzip}};
}

TEST(MetaContainerMagic, FirstFourBytesPickTheFormat) {
  for (const FormatCase& c : formatCases()) {
    ASSERT_FALSE(c.bytes.empty()) << c.what;
    MetaContainer container(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(container.sourceKind, MetaContainer::kMemorySource);
    ASSERT_TRUE(container.open()) << c.what << ": " << container.getError();
    EXPECT_EQ(container.format, c.format) << c.what;
    ASSERT_EQ(container.entries.size(), 1u) << c.what;
    EXPECT_EQ(container.entries[0].name, "song.vgm") << c.what;
    std::vector<uint8_t> data;
    ASSERT_TRUE(container.extract(&container.entries[0], data)) << c.what;
    EXPECT_EQ(std::string(data.begin(), data.end()), kSong) << c.what;
  }
  // With five bytes given, the first four are read little-endian at construction: "PK\x03\x04"
  // gives 0x04034B50.
  EXPECT_EQ(MetaContainer(zipArchive().data(), 5).magic, 0x04034B50u);
}

TEST(MetaContainerMagic, OtherBytesDoNotOpen) {
  // Each case starts like a known form but must be refused with format kNone, no entries and an
  // error.
  const std::string cases[] = {
      std::string("Vgm \x10\x00\x00\x00", 8),     // plain VGM: read by other means
      std::string("\x1F\x8B\x09\x00\x00\x00", 6),  // gzip with a method other than deflate
      std::string("PK\x05\x06\x00\x00", 6),        // an empty zip's end record alone
      std::string("7z\xBC\xAE\x27\x1C", 6),
      std::string(16, '\0'),
  };
  for (const std::string& bytes : cases) {
    MetaContainer container(bytes.data(), bytes.size());
    EXPECT_FALSE(container.open());
    EXPECT_TRUE(container.entries.empty());
    EXPECT_EQ(container.format, MetaContainer::kNone);
    EXPECT_FALSE(container.getError().empty());
  }
}

TEST(MetaContainerMagic, FourBytesOrLessNeverOpen) {
  for (const FormatCase& c : formatCases()) {
    // Sizes 0 to 4 of a valid archive's prefix: magic stays 0 and open fails for each.
    for (uint64_t size = 0; size <= 4; ++size) {
      MetaContainer container(c.bytes.data(), size);
      EXPECT_EQ(container.magic, 0u);
      EXPECT_FALSE(container.open()) << c.what << " " << size;
    }
  }
  // A null block must be refused even though its stated size is 100.
  MetaContainer none(nullptr, 100);
  EXPECT_FALSE(none.open());
}

TEST(MetaContainerPath, FilesOpenLikeMemoryBlocks) {
  TempDir dir;
  for (const FormatCase& c : formatCases()) {
    const std::string path = dir.write(std::string("set.") + c.what, c.bytes);
    MetaContainer container(path);
    EXPECT_EQ(container.sourceKind, MetaContainer::kPathSource);
    // A path source reads no magic when constructed; open() reads the file, and dataSize then
    // equals the file's length.
    EXPECT_EQ(container.magic, 0u);
    ASSERT_TRUE(container.open()) << c.what << ": " << container.getError();
    EXPECT_EQ(container.dataSize, c.bytes.size());
    EXPECT_EQ(container.format, c.format);
    ASSERT_EQ(container.entries.size(), 1u);
    std::vector<uint8_t> data;
    ASSERT_TRUE(container.extract(&container.entries[0], data)) << c.what;
    EXPECT_EQ(std::string(data.begin(), data.end()), kSong);
  }
}

TEST(MetaContainerPath, OnlyRegularFilesAreRead) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.zip");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A missing file, a directory, a FIFO and an empty path must each fail with a reason.
  const std::string cases[] = {dir.file("missing.zip"), dir.path().string(), fifo, ""};
  for (const std::string& path : cases) {
    MetaContainer container(path);
    EXPECT_FALSE(container.open()) << path;  // a FIFO must fail at once, not block
    EXPECT_FALSE(container.getError().empty());
  }
  // Built from a bool, with no path: open() has nothing to read.
  MetaContainer unnamed(true);
  EXPECT_TRUE(unnamed.path.empty());
  EXPECT_FALSE(unnamed.open());
}

TEST(MetaContainerPath, TinyOrForeignFilesDoNotOpen) {
  TempDir dir;
  const std::string cases[] = {"", "PK\x03\x04", "RIFF....WAVE"};
  for (const std::string& bytes : cases) {
    MetaContainer container(dir.write("file.bin", bytes));
    EXPECT_FALSE(container.open()) << bytes;
    // dataSize holds the file's length even when open refuses, including 0 for an empty file and 4
    // for a lone zip signature.
    EXPECT_EQ(container.dataSize, bytes.size());
  }
}

// The container must never create or delete files: a user's file with the extension
// that once marked temporary copies survives, and the temporary folder stays empty.
TEST(MetaContainerFiles, NothingIsCreatedOrDeleted) {
  TempDir dir;
  TempDir temporary;
  // TMPDIR points at an empty folder, so any temporary file the container made would show up
  // there.
  ScopedEnv tmp("TMPDIR", temporary.path().c_str());
  const std::string zip = zipArchive();
  const std::string userFile = dir.write("mine.deleteme", zip);
  {
    MetaContainer fromPath(userFile);
    ASSERT_TRUE(fromPath.open());
    MetaContainer fromMemory(zip.data(), zip.size());
    ASSERT_TRUE(fromMemory.open());
    std::vector<uint8_t> data;
    ASSERT_TRUE(fromMemory.extract(&fromMemory.entries[0], data));
    EXPECT_TRUE(fromMemory.path.empty());
  }
  EXPECT_TRUE(std::filesystem::exists(userFile));
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST(MetaContainerExtract, RefusesWithoutEntryArchiveOrRoom) {
  const std::string zip = zipArchive();
  MetaContainer container(zip.data(), zip.size());
  // An entry made by hand rather than taken from the listing.
  MetaContainerEntry entry;
  entry.name = entry.storedName = "song.vgm";
  entry.size = kSong.size();
  std::vector<uint8_t> data;
  EXPECT_FALSE(container.extract(&entry, data));  // not open yet
  ASSERT_TRUE(container.open());
  EXPECT_FALSE(container.extract(nullptr, data));
  // The pointer form refuses a null entry and a null destination.
  EXPECT_FALSE(container.extract(static_cast<const MetaContainerEntry*>(nullptr), data.data()));
  EXPECT_FALSE(container.extract(&entry, static_cast<void*>(nullptr)));
  MetaContainerEntry empty = entry;
  empty.size = 0;
  EXPECT_FALSE(container.extract(&empty, data));  // the vector form refuses size 0
  // Once the archive is open, the hand-built entry with the right name and size extracts.
  EXPECT_TRUE(container.extract(&entry, data));
}

// A forged size is refused before anything is allocated, whatever the format.
TEST(MetaContainerExtract, MembersAboveTheCapAreRefused) {
  for (const FormatCase& c : formatCases()) {
    MetaContainer container(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(container.open());
    // Sizes just past kMaxMemberSize, 2^40 and 2^64 - 1 are all refused.
    for (uint64_t size : {MetaContainer::kMaxMemberSize + 1, uint64_t{1} << 40, ~uint64_t{0}}) {
      MetaContainerEntry forged = container.entries[0];
      forged.size = size;
      std::vector<uint8_t> data;
      EXPECT_FALSE(container.extract(&forged, data)) << c.what;
      // The vector stays empty, so the refusal comes before any room is reserved.
      EXPECT_TRUE(data.empty());
      EXPECT_NE(container.getError().find("are read"), std::string::npos)
          << container.getError();
      uint8_t small[8];
      // The pointer form refuses too, rather than writing past the 8 bytes given.
      EXPECT_FALSE(container.extract(&forged, small));
    }
  }
}

// A member's name is the archive's text, shown on terminals, in logs and in dialogs:
// a control character in it (an escape sequence that sets a terminal's title, clears it
// or resets it, a newline that starts a forged line) is listed escaped, in every format,
// and neither the suffix the loaders match nor extraction changes.
TEST(MetaContainerNames, ControlCharactersInNamesAreListedEscaped) {
  const struct Name {
    std::string raw, shown;
  } names[] = {
      {"x\x1b[2J.vgm", "x\\x1b[2J.vgm"},
      {"t\x1b]0;owned\x07.vgm", "t\\x1b]0;owned\\x07.vgm"},
      {"\x1b" "c.vgm", "\\x1bc.vgm"},
      {"a.vgm\nnote: forged.vgm", "a.vgm\\x0anote: forged.vgm"},
      {"\xC2\x9B" "2J.vgm", "\\u009b2J.vgm"},
      {"\xE6\x9B\xB2.vgm", "\xE6\x9B\xB2.vgm"},
  };
  // The same raw names go into the 7z and zip members and into the LHA members.
  std::vector<ArchiveMember> members;
  std::vector<testing_support::LhaMember> lhaMembers;
  for (const Name& name : names) {
    members.push_back({name.raw, kSong});
    lhaMembers.push_back({name.raw, kSong});
  }
  const struct Case {
    const char* what;
    std::string bytes;
    bool storedRaw;  // the format keeps the stored bytes beside the name
  } cases[] = {
      {"7z", testing_support::sevenZipBytes(members), false},
      {"zip with UTF-8 names", testing_support::zipBytes(members, {.utf8Names = true}), true},
      {"LHA", testing_support::lhaBytes(lhaMembers), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    MetaContainer container(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(container.open()) << container.getError();
    ASSERT_EQ(container.entries.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
      const MetaContainerEntry& entry = container.entries[i];
      EXPECT_EQ(entry.name, names[i].shown);
      // Escaping leaves the suffix readable, so getFileExtension still finds "vgm".
      EXPECT_EQ(zelvane::getFileExtension(entry.name), "vgm") << entry.name;
      if (c.storedRaw) {
        // Only the flagged zip is checked for keeping the raw bytes beside the escaped name.
        EXPECT_EQ(entry.storedName, names[i].raw);
      }
      std::vector<uint8_t> data;
      // Extraction works from the listed entry whatever its shown name.
      ASSERT_TRUE(container.extract(&entry, data)) << container.getError();
      EXPECT_EQ(std::string(data.begin(), data.end()), kSong);
    }
  }
  // A gzip stream's stored name, the name of its one member, is listed the same way.
  const std::string gzip = testing_support::gzipBytes(kSong, testing_support::gzipNamed(names[0].raw));
  MetaContainer container(gzip.data(), gzip.size());
  ASSERT_TRUE(container.open()) << container.getError();
  ASSERT_EQ(container.entries.size(), 1u);
  EXPECT_EQ(container.entries[0].name, names[0].shown);
  // The gzip entry's storedName keeps the raw bytes while its name is escaped.
  EXPECT_EQ(container.entries[0].storedName, names[0].raw);
}

}  // namespace
