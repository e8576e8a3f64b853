/*
 * Tests IFFTree, which parses chunk files (IFF, RIFF, RIFX, RF64, NSFE, MIDI, CAF and others) into
 * a tree of named nodes with offsets and sizes. It then hands out chunk data through readChunkData
 * and releaseChunkData. Files come from the chunk and group helpers and are parsed either from a
 * memory image through MemoryParse or from a temporary file in the other source modes. Trees are
 * compared as text from describe. parseQuietly captures diagnostics, which must all be logged
 * warnings and never standard output. Malformed files must fail with a fixed message, leave
 * getRoot() null and behave the same in memory and through stdio.
 */
#include "media/IFFTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ChunkBytes.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "media/VirtualRAMFile.h"
#include "media/ZVNFile.h"

namespace {

using testing_support::chunk;
using testing_support::ChunkStyle;
using testing_support::group;
using testing_support::kIffStyle;
using testing_support::kRiffStyle;
using testing_support::TempDir;
using zelvane::IFFTree;
using zelvane::IFFTreeNode;

// The tree below a node as text: name@offset+size{children}.
std::string describe(const IFFTreeNode* node) {
  // Offset is where the node's header starts; for a group the size is its size field (type
  // included), and for a plain chunk it is the data size, pad byte included.
  std::string text =
      node->name + "@" + std::to_string(node->offset) + "+" + std::to_string(node->size);
  if (!node->children.empty()) {
    text += "{";
    // Children are listed in file order, comma-separated, and nested in braces as deep as the tree
    // goes.
    for (size_t i = 0; i < node->children.size(); ++i) {
      if (i) text += ",";
      text += describe(node->children[i].get());
    }
    text += "}";
  }
  return text;
}

// Everything below the root (whose name is the path).
std::string describeChunks(const IFFTree& tree) {
  std::string text;
  // The root itself is left out; each top-level node ends with a semicolon, so several siblings
  // stay distinct.
  for (const auto& child : tree.getRoot()->children) text += describe(child.get()) + ";";
  return text;
}

// The length must match what readChunkData returned: the node's size, plus the 8-byte header when
// withHeader is set.
std::string dataOf(IFFTree& tree, const IFFTreeNode* node, bool withHeader = false) {
  const uint8_t* data = tree.readChunkData(node, withHeader);
  // A null return is turned into its own text so that a failed read shows in the comparison
  // instead of being dereferenced.
  if (!data) return "<null>";
  uint64_t length = node->size + (withHeader ? 8 : 0);
  std::string text(reinterpret_cast<const char*>(data), length);
  // Releasing after the copy keeps stdio-mode trees from holding cached buffers across checks.
  tree.releaseChunkData(data);
  return text;
}

// The diagnostics logged since the capture opened, one message and a line break each;
// every one is a warning that names the path, and nothing goes to standard output.
std::string loggedMessages(const testing_support::LogCapture& log, const std::string& path) {
  std::string messages;
  for (const std::string& entry : log.entries()) {
    // Every entry is expected to look like "W:<message>: <path>", and only the message between the
    // prefix and that suffix is kept.
    const std::string suffix = ": " + path;
    EXPECT_EQ(entry.substr(0, 2), "W:") << entry;
    EXPECT_TRUE(entry.size() > suffix.size() + 2 && entry.ends_with(suffix)) << entry;
    messages += entry.substr(2, entry.size() - 2 - suffix.size()) + "\n";
  }
  return messages;
}

// Parses the tree, returning the result, and the diagnostics in `messages`.
int parseQuietly(IFFTree& tree, int mode, const std::string& path, std::string& messages) {
  testing_support::LogCapture log;
  // Standard output is captured around the parse alone, so anything the parser prints there fails
  // the test.
  testing::internal::CaptureStdout();
  const int result = tree.parse(mode);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "hosts read standard output";
  // The log capture must still be open here, since its entries are read before it goes out of
  // scope at return.
  messages = loggedMessages(log, path);
  return result;
}

// A chunk file parsed from memory: result, logged diagnostics and tree.
struct MemoryParse {
  // image is declared before tree, so it is built first and the tree is given a pointer into its
  // own copy of the bytes; the parse runs at once, with the root named "ram not owner".
  explicit MemoryParse(const std::string& bytes) : image(bytes), tree(image.data(), image.size()) {
    result = parseQuietly(tree, IFFTree::kMemoryImage, "ram not owner", output);
  }
  std::string image;
  IFFTree tree;
  int result = 0;
  std::string output;
};

// An AIFF whose FORM size is 64: COMM takes 8 + 18 = 26 bytes at 12, SSND's 3 bytes pad to 4 and
// end at 50, and the 14-byte LIST(INFO) holds NAME at 62. 4 + 26 + 12 + 22 = 64, and with the FORM
// header the file is 72 bytes.
const std::string kAiffFile = group("FORM", "AIFF",
                                    chunk("COMM", std::string(18, 'c')) + chunk("SSND", "abc") +
                                        group("LIST", "INFO", chunk("NAME", "xy")));

TEST(IFFTreeShapes, EmptyFormHasOneGroupChild) {
  MemoryParse parse(group("FORM", "AIFF", ""));
  ASSERT_EQ(parse.result, 1);
  EXPECT_EQ(parse.tree.getRoot()->name, "ram not owner");
  // An empty group still appears, sized by its 4-byte type alone, with no children.
  EXPECT_EQ(describeChunks(parse.tree), "FORM(AIFF)@0+4;");
}

TEST(IFFTreeShapes, NestedGroupsAndPaddedChunks) {
  MemoryParse parse(kAiffFile);
  ASSERT_EQ(parse.result, 1);
  EXPECT_EQ(describeChunks(parse.tree),
            "FORM(AIFF)@0+64{COMM@12+18,SSND@38+4,LIST(INFO)@50+14{NAME@62+2}};");
  // The root spans the whole file, 8 bytes more than the FORM's own size.
  EXPECT_EQ(parse.tree.getRoot()->size, kAiffFile.size());
}

TEST(IFFTreeShapes, OddRiffChunkIsPaddedAndTheNextFollowsThePad) {
  std::string file =
      group("RIFF", "WAVE", chunk("abcd", "12345", kRiffStyle) + chunk("efgh", "67", kRiffStyle),
            kRiffStyle);
  MemoryParse parse(file);
  ASSERT_EQ(parse.result, 1);
  // abcd's five data bytes pad to 6, so efgh's header starts at 12 + 8 + 6 = 26, and RIFF's size
  // is 4 + 14 + 10 = 28.
  EXPECT_EQ(describeChunks(parse.tree), "RIFF(WAVE)@0+28{abcd@12+6,efgh@26+2};");
  const IFFTreeNode* efgh = parse.tree.getRoot()->children[0]->findChild("efgh");
  ASSERT_NE(efgh, nullptr);
  EXPECT_EQ(dataOf(parse.tree, efgh), "67");
}

// Many writers leave out the pad byte after an odd-sized last chunk; the chunk keeps its
// odd size and reads, from memory and from the file alike.
TEST(IFFTreeShapes, OddLastChunkWithoutItsPadByteParsesAndReads) {
  const std::string padded = group("RIFF", "WAVE",
                                   chunk("fmt ", "ab", kRiffStyle) + chunk("abcd", "123", kRiffStyle),
                                   kRiffStyle);
  // The same file without the pad, its RIFF size counting only what is there.
  const std::string file = padded.substr(0, padded.size() - 1).replace(4, 4, std::string("\x19\0\0\0", 4));
  MemoryParse parse(file);
  ASSERT_EQ(parse.result, 1) << parse.output;
  // Here abcd keeps its odd size of 3, since no pad byte follows it.
  EXPECT_EQ(describeChunks(parse.tree), "RIFF(WAVE)@0+25{fmt @12+2,abcd@22+3};");
  EXPECT_EQ(dataOf(parse.tree, parse.tree.getRoot()->children[0]->findChild("abcd")), "123");

  TempDir dir;
  IFFTree stdio(dir.write("unpadded.wav", file));
  // The stdio mode must read the same unpadded chunk from the file.
  ASSERT_EQ(stdio.parse(IFFTree::kStdio), 1);
  EXPECT_EQ(dataOf(stdio, stdio.getRoot()->children[0]->findChild("abcd")), "123");
}

TEST(IFFTreeShapes, BigAndLittleEndianSizes) {
  const ChunkStyle rifx{true, true, 4};
  MemoryParse big(group("RIFX", "WAVE", chunk("data", "1234", rifx), rifx));
  ASSERT_EQ(big.result, 1);
  // Big-endian size fields give the same shape as little-endian ones.
  EXPECT_EQ(describeChunks(big.tree), "RIFX(WAVE)@0+16{data@12+4};");

  const ChunkStyle rf64{false, true, 8};
  MemoryParse wide(chunk("RF64", "WAVE", rf64) + chunk("data", "12", rf64));
  ASSERT_EQ(wide.result, 1);
  // The RF64 chunk takes a 4 + 8 byte header and 4 bytes of data, so data starts at 16; the two
  // show as siblings at the top, not as a group and its child.
  EXPECT_EQ(describeChunks(wide.tree), "RF64@0+4;data@16+2;");
}

TEST(IFFTreeShapes, ZeroGroupTypeIsShownAsNull) {
  MemoryParse parse(group("LIST", std::string(4, '\0'), chunk("abcd", "")));
  ASSERT_EQ(parse.result, 1);
  // An all-zero group type is shown as NULL in the node name.
  EXPECT_EQ(describeChunks(parse.tree), "LIST(NULL)@0+12{abcd@12+0};");
}

TEST(IFFTreeShapes, NsfeStopsAtItsEndChunk) {
  // Size first, then the identifier; no padding; anything after NEND is ignored.
  auto nsfeChunk = [](const std::string& id, const std::string& data) {
    return testing_support::sizeField(data.size(), {false, false, 4}) + id + data;
  };
  std::string file = "NSFE" + nsfeChunk("INFO", "abc") + nsfeChunk("DATA", "x") +
                     nsfeChunk("NEND", "") + "junk that is no chunk";
  MemoryParse parse(file);
  ASSERT_EQ(parse.result, 1);
  // The whole file, junk included, becomes one container node named as the expected text gives it.
  // INFO at 4 takes 4 + 4 + 3 bytes, so DATA starts at 15, and NEND itself is not listed as a
  // child.
  EXPECT_EQ(describeChunks(parse.tree),
            "EFSN@0+" + std::to_string(file.size()) + "{INFO@4+3,DATA@15+1};");
  // Data still sits after the size and the identifier, so INFO reads back its three bytes.
  EXPECT_EQ(dataOf(parse.tree, parse.tree.getRoot()->children[0]->findChild("INFO")), "abc");
}

TEST(IFFTreeShapes, MidiAndCoreAudioFilesGetAContainer) {
  const ChunkStyle midi{true, false, 4};
  std::string smf =
      chunk("MThd", std::string("\x00\x00\x00\x01\x00\x60", 6), midi) + chunk("MTrk", "abc", midi);
  MemoryParse parseMidi(smf);
  ASSERT_EQ(parseMidi.result, 1);
  // A MIDI file has no group of its own, so a MIDI node spanning the file is added, with MThd at 0
  // and MTrk at 8 + 6 = 14.
  EXPECT_EQ(describeChunks(parseMidi.tree),
            "MIDI@0+" + std::to_string(smf.size()) + "{MThd@0+6,MTrk@14+3};");

  const ChunkStyle caf{true, false, 8};
  std::string caff =
      std::string("caff\x00\x01\x00\x00", 8) + chunk("desc", "abc", caf) + chunk("data", "z", caf);
  MemoryParse parseCaf(caff);
  ASSERT_EQ(parseCaf.result, 1);
  // CAF chunks follow an 8-byte file header and take 12-byte headers: desc at 8 with 3 bytes puts
  // data at 8 + 12 + 3 = 23.
  EXPECT_EQ(describeChunks(parseCaf.tree),
            "caff@0+" + std::to_string(caff.size()) + "{desc@8+3,data@23+1};");
}

TEST(IFFTreeShapes, FindChildMatchesWholeNamesOnly) {
  MemoryParse parse(kAiffFile);
  const IFFTreeNode* form = parse.tree.getRoot()->children[0].get();
  EXPECT_NE(form->findChild("COMM"), nullptr);
  EXPECT_EQ(form->findChild("COM"), nullptr);
  // A group's name carries its type, so "LIST" alone finds nothing and only "LIST(INFO)" matches.
  EXPECT_EQ(form->findChild("LIST"), nullptr);
  EXPECT_NE(form->findChild("LIST(INFO)"), nullptr);
  EXPECT_EQ(form->findChild("COMM")->findChild("COMM"), nullptr);  // no children at all
}

// Every way of reaching the bytes gives the same tree and the same chunk data.
TEST(IFFTreeSources, AllSourceModesAgree) {
  TempDir dir;
  std::string path = dir.write("bank.aiff", kAiffFile);
  // The reference tree comes from a memory parse; every other mode must match it exactly.
  const std::string expected = describeChunks(MemoryParse(kAiffFile).tree);
  auto check = [&](IFFTree& tree, int mode, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(tree.parse(mode), 1);
    EXPECT_EQ(describeChunks(tree), expected);
    const IFFTreeNode* ssnd = tree.getRoot()->children[0]->findChild("SSND");
    // SSND's node size includes the pad, so its data reads as four bytes ending in zero. With the
    // header, the size field still says 3.
    EXPECT_EQ(dataOf(tree, ssnd), std::string("abc\0", 4));
    EXPECT_EQ(dataOf(tree, ssnd, true), std::string("SSND\0\0\0\x03"
                                                    "abc\0",
                                                    12));
  };
  IFFTree whole(path);
  check(whole, IFFTree::kWholeFile, "whole file");
  IFFTree mapped(path);
  check(mapped, IFFTree::kMappedFile, "mapped");
  IFFTree stdio(path);
  check(stdio, IFFTree::kStdio, "stdio");
  // Both byte sources are created on the heap and handed over with the true flag; this test never
  // frees them itself.
  IFFTree ram(new zelvane::VirtualRAMFile(kAiffFile.data(), kAiffFile.size()), true);
  check(ram, IFFTree::kVirtualSource, "memory byte source");
  IFFTree file(new zelvane::ZVNFile(path), true);
  check(file, IFFTree::kVirtualSource, "stdio byte source");
  // A tree over a file byte source takes the file's base name as its root name, not the full path.
  EXPECT_EQ(file.getRoot()->name, "bank.aiff");
}

TEST(IFFTreeSources, GivenStreamIsUsedAndLeftOpen) {
  TempDir dir;
  std::string path = dir.write("given.aiff", kAiffFile);
  FILE* stream = fopen(path.c_str(), "rb");
  {
    // The given stream is read instead of opening the path, and the name passed in becomes the
    // root name.
    IFFTree tree("not the path", stream);
    ASSERT_EQ(tree.parse(IFFTree::kStdio), 1);
    EXPECT_EQ(tree.getRoot()->name, "not the path");
  }
  // A successful seek and a read of the first byte show the tree did not close the stream when it
  // was destroyed.
  EXPECT_EQ(fseek(stream, 0, SEEK_SET), 0);  // still open
  EXPECT_EQ(fgetc(stream), 'F');
  fclose(stream);
}

TEST(IFFTreeSources, ParsingAgainRereadsTheFile) {
  TempDir dir;
  std::string path = dir.write("again.aiff", kAiffFile);
  IFFTree tree(path);
  ASSERT_EQ(tree.parse(IFFTree::kStdio), 1);
  dir.write("again.aiff", group("FORM", "NEXT", chunk("abcd", "")));
  // The second parse, in another mode, reads the file's new contents instead of keeping the first
  // tree.
  ASSERT_EQ(tree.parse(IFFTree::kWholeFile), 1);
  EXPECT_EQ(describeChunks(tree), "FORM(NEXT)@0+12{abcd@12+0};");
}

TEST(IFFTreeSources, MissingFileReportsAndLeavesNoRoot) {
  TempDir dir;
  IFFTree tree(dir.file("absent.bank"));
  std::string messages;
  // Parsing fails with one logged message and leaves no root.
  EXPECT_EQ(parseQuietly(tree, IFFTree::kStdio, dir.file("absent.bank"), messages), 0);
  EXPECT_EQ(messages, "Error opening file\n");
  EXPECT_EQ(tree.getRoot(), nullptr);
  EXPECT_EQ(IFFTree(dir.file("absent.bank")).parse(IFFTree::kWholeFile), 0);
  EXPECT_EQ(IFFTree(dir.file("absent.bank")).parse(IFFTree::kMappedFile), 0);
  // A tree built from a path has no image, so the memory-image mode fails too.
  EXPECT_EQ(IFFTree(dir.file("absent.bank")).parse(IFFTree::kMemoryImage), 0);  // no image given
}

// A FIFO, a device or a folder is refused at once in every mode that opens the path.
TEST(IFFTreeSources, OnlyRegularFilesAreParsed) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.aiff");
  // The FIFO has no writer; the path, the folder and /dev/zero together cover a pipe, a directory
  // and an endless device.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
    for (int mode : {IFFTree::kWholeFile, IFFTree::kMappedFile, IFFTree::kStdio}) {
      SCOPED_TRACE(path + " in mode " + std::to_string(mode));
      IFFTree tree(path);
      std::string messages;
      EXPECT_EQ(parseQuietly(tree, mode, path, messages), 0);
      EXPECT_EQ(tree.getRoot(), nullptr);
    }
  }
  // Going through a file byte source must also refuse the FIFO.
  IFFTree overByteSource(new zelvane::ZVNFile(fifo), true);
  EXPECT_EQ(overByteSource.parse(IFFTree::kVirtualSource), 0);
}

TEST(IFFTreeCache, StdioReadsAreCachedUntilReleased) {
  TempDir dir;
  IFFTree tree(dir.write("cache.aiff", kAiffFile));
  ASSERT_EQ(tree.parse(IFFTree::kStdio), 1);
  const IFFTreeNode* comm = tree.getRoot()->children[0]->findChild("COMM");
  const uint8_t* first = tree.readChunkData(comm, false);
  ASSERT_NE(first, nullptr);
  // A second read of the same chunk returns the buffer already cached for that offset.
  EXPECT_EQ(tree.readChunkData(comm, false), first);
  const uint8_t* withHeader = tree.readChunkData(comm, true);
  // The header read starts 8 bytes earlier, so it gets a buffer of its own.
  EXPECT_NE(withHeader, first);  // another offset, another buffer
  // Release returns 1 when it frees a cached buffer and 0 for any pointer it does not hold,
  // whether already freed or never handed out.
  EXPECT_EQ(tree.releaseChunkData(first), 1);
  EXPECT_EQ(tree.releaseChunkData(first), 0);  // already forgotten
  // After release, reading again gets the chunk freshly and gives the same 18 bytes.
  const uint8_t* again = tree.readChunkData(comm, false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again), 18), std::string(18, 'c'));
  EXPECT_EQ(tree.releaseChunkData(again), 1);
  uint8_t foreign = 0;
  EXPECT_EQ(tree.releaseChunkData(&foreign), 0);
  // withHeader stays cached: the tree frees it on destruction.
}

TEST(IFFTreeCache, MemoryModesPointIntoTheImage) {
  MemoryParse parse(kAiffFile);
  const IFFTreeNode* comm = parse.tree.getRoot()->children[0]->findChild("COMM");
  const uint8_t* data = parse.tree.readChunkData(comm, false);
  // In memory modes the pointer lies in the image itself: COMM's header at 12 plus 8 bytes is
  // offset 20.
  EXPECT_EQ(data, reinterpret_cast<const uint8_t*>(parse.image.data()) + 20);
  // Nothing was cached, so release has nothing to free and returns 0.
  EXPECT_EQ(parse.tree.releaseChunkData(data), 0);
  // The root spans the whole file, so its "data" would run past the image.
  EXPECT_EQ(parse.tree.readChunkData(parse.tree.getRoot(), false), nullptr);
  // A read of 4 bytes that starts 2 bytes before the end is refused rather than running past the
  // image.
  EXPECT_EQ(parse.tree.readBytes(kAiffFile.size() - 2, 4), nullptr);
}

// Each pass wraps what came before in another FORM(NEST), so depth counts the FORM groups.
std::string nested(int depth) {
  std::string inner;
  for (int i = 0; i < depth; ++i) inner = group("FORM", "NEST", inner);
  return inner;
}

// Malformed files: each fails with its message, leaves no root, and reads nothing
// outside the data, in memory and through stdio alike.
TEST(IFFTreeMalformed, BadFilesFailCleanly) {
  // Most size faults share this message, whether a size runs past the file, past its parent or
  // leaves stray bytes.
  const std::string kNoSpace = "Not enough space in real file for new chunks!!\n";
  const ChunkStyle rf64{false, true, 8};
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // Files too short to hold a four-byte identifier fail without logging a message.
  const Case cases[] = {
      {"empty file", "", ""},
      {"shorter than an id", "FOR", ""},
      {"wrong magic", std::string("ID3 \x03\x00\x00\x00\x00\x00", 10), "Not an IFF-like file\n"},
      {"truncated size field", std::string("FORM\x00\x00", 6), "Tree Error2\n"},
      {"truncated 8-byte size", std::string("RF64\x00\x00\x00\x00", 8), "Tree Error3\n"},
      {"form size past the end of the file", chunk("FORM", "AIFF", kIffStyle, 100), kNoSpace},
      {"huge form size", chunk("FORM", "AIFF", kIffStyle, 0xFFFFFFFF), kNoSpace},
      {"huge 64-bit size", chunk("RF64", "WAVE", rf64).replace(4, 8, std::string(8, '\xFF')),
       kNoSpace},
      {"child past its parent's end",
       chunk("FORM", "AIFF" + chunk("COMM", "ab", kIffStyle, 40)) +
           chunk("SSND", std::string(40, 's')),
       kNoSpace},
      {"nesting deeper than the data",
       chunk("FORM", "AIFF" + chunk("FORM", "", kIffStyle, 16).substr(0, 8)), kNoSpace},
      {"group smaller than its type", chunk("FORM", "AI"), "Chunk size too small for its header\n"},
      {"odd chunk cut short of its data",
       group("RIFF", "WAVE", chunk("abcd", "123", kRiffStyle), kRiffStyle)
           .substr(0, 22)
           .replace(4, 4, std::string("\x0E\x00\x00\x00", 4)),
       kNoSpace},
      {"stray bytes after the last chunk", group("FORM", "AIFF", "") + "xyz", kNoSpace},
      {"truncated chunk header inside a group", chunk("FORM", "AIFFCO"), kNoSpace},
      {"wave64 size below its header",
       "riff" + std::string(12, '\0') + std::string("\x10\0\0\0\0\0\0\0", 8),
       "Chunk size too small for its header\n"},
      {"core audio header cut short", std::string("caff\x00\x01", 6), kNoSpace},
      {"nesting deeper than the reader follows", nested(70), "Chunks nested too deeply\n"},
  };
  TempDir dir;
  // One path is rewritten for every case, and each case is parsed from memory and through stdio
  // with the same expected message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryParse memory(c.bytes);
    EXPECT_EQ(memory.result, 0);
    EXPECT_EQ(memory.output, c.message);
    EXPECT_EQ(memory.tree.getRoot(), nullptr);

    const std::string path = dir.write("bad.bin", c.bytes);
    IFFTree stdio(path);
    std::string messages;
    EXPECT_EQ(parseQuietly(stdio, IFFTree::kStdio, path, messages), 0);
    EXPECT_EQ(messages, c.message);
    EXPECT_EQ(stdio.getRoot(), nullptr);
  }
}

TEST(IFFTreeMalformed, DeepButBoundedNestingParses) {
  MemoryParse parse(nested(40));
  EXPECT_EQ(parse.result, 1);
}

}  // namespace
