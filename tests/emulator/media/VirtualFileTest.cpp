/*
 * Checks the two VirtualFile sources: VirtualRAMFile over a caller's buffer, and ZVNFile over a
 * file on disk. It covers their bounds on seek, skip and read, how each behaves when there is
 * nothing to open, and that both decode fixed-width reads the same way. Sources gives the shared
 * tests one set of bytes in both forms, so each expectation runs once per source through the
 * VirtualFile interface.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "TempDir.h"
#include "media/VirtualRAMFile.h"
#include "media/ZVNFile.h"

namespace {

using testing_support::TempDir;
using zelvane::VirtualFile;
using zelvane::VirtualRAMFile;
using zelvane::ZVNFile;

TEST(VirtualRAMFileMoves, SeekAndSkipStayInsideTheBuffer) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  VirtualRAMFile file(bytes, sizeof bytes);
  // seek accepts positions 0 to size - 1; a refused seek leaves the position where it was, 9 here.
  EXPECT_TRUE(file.seek(9));
  EXPECT_FALSE(file.seek(10));  // even exactly the end is refused
  EXPECT_EQ(file.tell(), 9);

  ASSERT_TRUE(file.seek(5));
  EXPECT_TRUE(file.skip(-2));
  EXPECT_EQ(file.tell(), 3);
  ASSERT_TRUE(file.seek(5));
  EXPECT_FALSE(file.skip(-6));  // would move before the start
  EXPECT_EQ(file.tell(), 5);
  // From 5, a skip of 5 would reach 10, past the last position, and fails; a skip of 4 lands on 9.
  EXPECT_FALSE(file.skip(5));
  EXPECT_TRUE(file.skip(4));
  EXPECT_EQ(file.tell(), 9);
}

TEST(VirtualRAMFileMoves, ReadIsCutAtTheEnd) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  VirtualRAMFile file(bytes, sizeof bytes);
  ASSERT_TRUE(file.seek(4));
  uint8_t out[20] = {};
  // Unlike seek, read may leave the position at the size: 6 bytes remain from 4, and the next read
  // gives 0.
  EXPECT_EQ(file.read(out, 20), 6u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[5], 9);
  EXPECT_EQ(file.tell(), 10);
  EXPECT_EQ(file.read(out, 20), 0u);
}

TEST(VirtualRAMFileMoves, EmptyOrNullBufferIsNotOpen) {
  const uint8_t byte = 7;
  EXPECT_FALSE(VirtualRAMFile(nullptr, 10).isOpen());
  EXPECT_FALSE(VirtualRAMFile(&byte, 0).isOpen());
  EXPECT_TRUE(VirtualRAMFile(&byte, 1).isOpen());
  // A source that is not open still answers reads with 0, with position 0 and no name.
  VirtualRAMFile none(nullptr, 0);
  EXPECT_EQ(none.readU32(), 0u);
  EXPECT_EQ(none.tell(), 0);
  EXPECT_TRUE(none.getName().empty());
}

TEST(ZVNFileOpen, MissingFileIsClosedAndEmpty) {
  TempDir dir;
  // A missing path leaves the file closed, and every call afterwards gives 0 or false, even
  // seek(0).
  ZVNFile file(dir.file("absent.vgm"));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.size(), 0u);
  EXPECT_TRUE(file.getName().empty());
  uint8_t out[4] = {};
  EXPECT_EQ(file.read(out, 4), 0u);
  EXPECT_EQ(file.readU16(), 0u);
  EXPECT_FALSE(file.seek(0));
  EXPECT_FALSE(file.skip(1));
}

TEST(ZVNFileOpen, OnlyRegularFilesOpen) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.vgm");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    ZVNFile file(path);  // a FIFO would block here until a writer came
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.size(), 0u);
  }
}

TEST(ZVNFileOpen, NameHasNoFoldersAndSizeIsMeasuredOnce) {
  TempDir dir;
  std::string path = dir.write("track.vgm", "0123456789");
  // The name keeps only the last path part, and size is taken at open: appending four bytes
  // afterwards still leaves 10.
  ZVNFile file(path.c_str());
  ASSERT_TRUE(file.isOpen());
  EXPECT_EQ(file.getName(), "track.vgm");
  EXPECT_EQ(file.size(), 10u);
  FILE* grow = fopen(path.c_str(), "ab");
  fputs("more", grow);
  fclose(grow);
  EXPECT_EQ(file.size(), 10u);
  EXPECT_TRUE(file.seek(8));
  EXPECT_EQ(file.tell(), 8);
  // From 8, skip(-3) lands on 5, whose byte is the character '5'.
  EXPECT_TRUE(file.skip(-3));
  EXPECT_EQ(file.readU8(), '5');
}

// Both sources over the same bytes, each in an exactly sized allocation so that the
// sanitizer sees any read outside the data.
struct Sources {
  // Members are set up in declaration order, so memory must come before ram, which points into it,
  // and dir must come before path. An empty vector passes nullptr rather than whatever data()
  // holds.
  explicit Sources(const std::vector<uint8_t>& bytes)
      : memory(bytes.begin(), bytes.end()),
        ram(memory.empty() ? nullptr : memory.data(), memory.size()) {
    path = dir.write("data.bin", std::string(bytes.begin(), bytes.end()));
    stdio = std::make_unique<ZVNFile>(path);
  }
  std::vector<VirtualFile*> all() { return {&ram, stdio.get()}; }

  TempDir dir;
  std::string path;
  std::vector<uint8_t> memory;
  VirtualRAMFile ram;
  std::unique_ptr<ZVNFile> stdio;
};

TEST(VirtualFileReads, FixedWidthReadsAreLittleEndian) {
  // Bytes 34 12 read as 0x1234 and the next four as 0x12345678, then the single byte, leaving the
  // position at 7.
  Sources sources({0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAB});
  for (VirtualFile* file : sources.all()) {
    SCOPED_TRACE(file->getName());
    EXPECT_EQ(file->readU16(), 0x1234u);
    EXPECT_EQ(file->readU32(), 0x12345678u);
    EXPECT_EQ(file->readU8(), 0xABu);
    EXPECT_EQ(file->tell(), 7);
  }
}

// Reads at or across the end of the data: both sources yield the bytes that remain
// over zero and stop at the end, the memory source never touching memory beyond it.
TEST(VirtualFileReads, ReadsPastTheEndYieldWhatRemains) {
  struct Case {
    const char* what;
    int startAt;
    int width;
    uint32_t expected;
    int endsAt;
  };
  // Missing high bytes read as zero: from 0, a u32 over 11 22 33 gives 0x00332211. In every case
  // the position stops at 3, the end.
  const Case cases[] = {
      {"u32 with three bytes left", 0, 4, 0x00332211u, 3},
      {"u32 with one byte left", 2, 4, 0x33u, 3},
      {"u32 at the end", 3, 4, 0u, 3},
      {"u16 with one byte left", 2, 2, 0x33u, 3},
      {"u16 at the end", 3, 2, 0u, 3},
      {"u8 at the end", 3, 1, 0u, 3},
      {"u16 that fits", 1, 2, 0x3322u, 3},
  };
  for (const Case& c : cases) {
    Sources sources({0x11, 0x22, 0x33});
    for (VirtualFile* file : sources.all()) {
      SCOPED_TRACE(std::string(c.what) + " / " + (file->getName().empty() ? "memory" : "stdio"));
      uint8_t sink[3];  // reading up to the start also reaches the very end
      // read moves to the start position because seek refuses the end position, and a startAt of 3
      // is the end.
      ASSERT_EQ(file->read(sink, static_cast<uint64_t>(c.startAt)),
                static_cast<uint64_t>(c.startAt));
      uint32_t value = c.width == 1   ? file->readU8()
                       : c.width == 2 ? file->readU16()
                                      : file->readU32();
      EXPECT_EQ(value, c.expected);
      EXPECT_EQ(file->tell(), c.endsAt);
    }
  }
}

}  // namespace
