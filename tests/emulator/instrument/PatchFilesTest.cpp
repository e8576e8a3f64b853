/*
 * Checks the patch-file helpers. It covers which byte images readImage accepts for each extension,
 * and the refusal messages for DMP files that hold other instrument kinds. It also covers
 * lower-casing of extensions, export path naming, writing a TFI file that reads back, and
 * readWholeFile reading through a byte source. A refused image must leave a sentinel patch
 * unchanged, checked by comparing its cells before and after. Tests that touch the file system
 * work inside a TempDir.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PatchTestSupport.h"
#include "TempDir.h"
#include "instrument/PatchFiles.h"
#include "media/VirtualRAMFile.h"
#include "media/ZVNFile.h"

using patch_test::cellsOf;
using patch_test::sentinelPatch;
using testing_support::TempDir;

namespace {

std::string bytesOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The file is read in binary mode, and a path that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A TFI image: algorithm 5, feedback 3, every operator at multiple 2.
std::vector<uint8_t> tfiImage() {
  // The 42 bytes are algorithm and feedback, then four 10-byte operator blocks, each starting with
  // multiple and detune.
  std::vector<uint8_t> bytes(42, 0);
  bytes[0] = 5;
  bytes[1] = 3;
  for (int block = 0; block < 4; ++block) {
    bytes[2 + block * 10] = 2;
    bytes[3 + block * 10] = 3;  // no detune
  }
  return bytes;
}

std::vector<uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A minimal OPM text voice: the @:0 header, the LFO and CH lines, and four operator lines.
const char* const kOpmVoice =
    "@:0 Voice\n"
    "LFO: 0 0 0 0 0\n"
    "CH: 64 6 4 0 0 120 0\n"
    "M1: 31 0 0 15 0 20 0 1 3 0 0\n"
    "C1: 31 0 0 15 0 20 0 1 3 0 0\n"
    "M2: 31 0 0 15 0 20 0 1 3 0 0\n"
    "C2: 31 0 0 15 0 20 0 1 3 0 0\n";

// readImage takes this preset fragment only when presetAllowed is true.
const char* const kPreset =
    "<Target name=\"com.Zelvane.Emulator.MD\"><Param id=\"0\" value=\"55\"/>";

// presetAllowed is passed to readImage, and accepted is its expected result.
struct ImageCase {
  const char* name;
  const char* extension;
  std::vector<uint8_t> bytes;
  bool presetAllowed;
  bool accepted;
};

class ReadImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ReadImage, TakesOnlyKnownFormatsOfTheirSize) {
  const ImageCase& c = GetParam();
  FMPatch patch = sentinelPatch();
  const auto before = cellsOf(patch);
  // An accepted image must change at least one cell of the sentinel patch.
  EXPECT_EQ(patchfiles::readImage(c.extension, c.bytes, c.presetAllowed, patch), c.accepted);
  if (c.accepted)
    EXPECT_NE(cellsOf(patch), before);
  else
    EXPECT_EQ(cellsOf(patch), before) << "a refused image must leave the patch alone";
}

// Gives n zero bytes with an optional first byte; for DMP that byte is the version.
std::vector<uint8_t> sized(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> bytes(n, 0);
  if (n) bytes[0] = first;
  return bytes;
}

// n bytes of a DMP file whose header names its version, system and instrument mode.
std::vector<uint8_t> dmpHeader(size_t n, uint8_t version, uint8_t system, uint8_t mode) {
  // The body is filled with 0x11 so that only the header bytes vary between cases.
  std::vector<uint8_t> bytes(n, 0x11);
  bytes[0] = version;
  bytes[1] = system;
  bytes[2] = mode;
  return bytes;
}

// Sizes must match exactly: TFI takes 42 but not 41 or 43, and Y12 takes 128 but not 127. DMP
// takes 51 or 49, and a 49-byte image with first byte 0 passes while first byte 1 fails. OPM needs
// a CH line for voice @:0. Extensions are matched case-sensitively, so "TFI" is refused.
INSTANTIATE_TEST_SUITE_P(
    ByExtensionAndSize, ReadImage,
    ::testing::Values(
        ImageCase{"tfi", "tfi", tfiImage(), false, true},
        ImageCase{"tfi_43_bytes", "tfi", sized(43), false, false},
        ImageCase{"tfi_41_bytes", "tfi", sized(41), false, false},
        ImageCase{"tfi_empty", "tfi", {}, false, false},
        ImageCase{"y12", "y12", sized(128), false, true},
        ImageCase{"y12_127_bytes", "y12", sized(127), false, false},
        ImageCase{"dmp_51", "dmp", std::vector<uint8_t>{11, 2, 1, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0,
                                                      0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0,
                                                      0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0,
                                                      0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0},
                  false, true},
        ImageCase{"dmp_49", "dmp", sized(49, 0), false, true},
        ImageCase{"dmp_refused_version", "dmp", sized(49, 1), false, false},
        ImageCase{"dmp_50_bytes", "dmp", sized(50), false, false},
        ImageCase{"dmp_52_bytes", "dmp", sized(52), false, false},
        ImageCase{"dmp_ym2413", "dmp", dmpHeader(51, 11, 0x13, 1), false, false},
        ImageCase{"opm", "opm", textBytes(kOpmVoice), false, true},
        ImageCase{"opm_no_channel_line", "opm", textBytes("@:0 Voice\nM1: 1 2 3 4 5 6 7 8 9 0 0\n"),
                  false, false},
        ImageCase{"opm_other_voice_only", "opm", textBytes("@:1 x\nCH: 64 6 4 0 0 120 0\n"), false,
                  false},
        ImageCase{"opm_empty", "opm", {}, false, false},
        ImageCase{"preset", "cadenzop", textBytes(kPreset), true, true},
        ImageCase{"preset_into_a_or_b", "cadenzop", textBytes(kPreset), false, false},
        ImageCase{"unknown_extension", "vgm", tfiImage(), true, false},
        ImageCase{"no_extension", "", tfiImage(), true, false},
        ImageCase{"upper_case_is_the_callers_job", "TFI", tfiImage(), true, false}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// A DMP file of an instrument of another kind says so, whatever its size; other
// refused files leave the generic words to the caller.
TEST(PatchFiles, RefusalsOfDmpFilesOfOtherInstrumentsSayWhatTheyHold) {
  // Only the start of each message is fixed. Systems 0x13, 0x43, 0x46, 0x03 and 0x06 in FM mode
  // give the OPLL message, and PSG mode gives the PSG message at any size.
  const std::string opll = "This DMP file holds a YM2413 (OPLL) instrument";
  const std::string psg = "This DMP file holds a PSG instrument, not an FM patch";
  const struct Case {
    const char* name;
    const char* extension;
    std::vector<uint8_t> bytes;
    std::string reason;  // the start of it; empty: none of its own
  } cases[] = {
      {"YM2413, 51 bytes", "dmp", dmpHeader(51, 11, 0x13, 1), opll},
      {"YM2413, two operators", "dmp", dmpHeader(29, 11, 0x13, 1), opll},
      {"Master System with FM unit, FM", "dmp", dmpHeader(51, 11, 0x43, 1), opll},
      {"NES with VRC7, FM", "dmp", dmpHeader(51, 12, 0x46, 1), opll},
      {"Master System, FM", "dmp", dmpHeader(51, 11, 0x03, 1), opll},
      {"NES, FM", "dmp", dmpHeader(51, 11, 0x06, 1), opll},
      {"NES, FM, two operators", "dmp", dmpHeader(29, 12, 0x06, 1), opll},
      {"Master System PSG, empty sequences", "dmp", dmpHeader(8, 11, 0x03, 0), psg},
      {"Master System PSG, 51 bytes", "dmp", dmpHeader(51, 11, 0x03, 0), psg},
      {"console PSG", "dmp", dmpHeader(20, 11, 0x02, 0), psg},
      {"Master System with FM unit, PSG", "dmp", dmpHeader(12, 11, 0x43, 0), psg},
      {"console FM, 50 bytes", "dmp", dmpHeader(50, 11, 0x02, 1), ""},
      {"NES, old version", "dmp", dmpHeader(30, 10, 0x06, 1), ""},
      {"console FM, 52 bytes", "dmp", dmpHeader(52, 11, 0x02, 1), ""},
      {"Game Boy", "dmp", dmpHeader(20, 11, 0x04, 0), ""},
      {"old version", "dmp", dmpHeader(30, 10, 0x03, 0), ""},
      {"two bytes", "dmp", {11, 0x03}, ""},
      {"no bytes", "dmp", {}, ""},
      {"not a dmp", "tfi", dmpHeader(51, 11, 0x13, 1), ""},
  };
  for (const Case& c : cases) {
    FMPatch patch = sentinelPatch();
    EXPECT_FALSE(patchfiles::readImage(c.extension, c.bytes, false, patch)) << c.name;
    // refusal works from the extension and bytes alone, with no patch.
    const std::string reason = patchfiles::refusal(c.extension, c.bytes);
    if (c.reason.empty())
      EXPECT_EQ(reason, "") << c.name;
    else
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.name << ": " << reason;
  }
}

TEST(PatchFiles, TfiImageReachesThePatch) {
  FMPatch patch = sentinelPatch();
  ASSERT_TRUE(patchfiles::readImage("tfi", tfiImage(), false, patch));
  EXPECT_EQ(patch.algorithm, 5);
  EXPECT_EQ(patch.feedback, 3);
  for (const FMOperator& op : patch.operators) EXPECT_EQ(op.multiple, 2);
}

TEST(PatchFiles, ExtensionsAreLowerCased) {
  struct Case {
    const char* name;
    const char* extension;
  } cases[] = {{"bank.TFI", "tfi"}, {"a.b.Opm", "opm"}, {"noext", ""}, {"x.", ""},
               {"Voice.CadenzoP", "cadenzop"}};
  // Only the part after the last dot counts, lower-cased. A name with no dot, or ending in a dot,
  // has no extension.
  for (const Case& c : cases) EXPECT_EQ(patchfiles::lowerExtension(c.name), c.extension) << c.name;
}

TEST(PatchFiles, ExportPathEndsInTfi) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {{"bank.tfi", "bank.tfi"},       {"bank", "bank.tfi"},
               {"x.TFI", "x.TFI.tfi"},         {"dir/x.opm", "dir/x.opm.tfi"},
               {"a.tfi.bak", "a.tfi.bak.tfi"}, {"/tmp/.tfi", "/tmp/.tfi"},
               {"bank.", "bank..tfi"}};
  // .tfi is appended unless the path already ends in lower-case ".tfi". So "x.TFI" gains a second
  // suffix, "bank." becomes "bank..tfi" and "/tmp/.tfi" is kept.
  for (const Case& c : cases) EXPECT_EQ(patchfiles::exportPath(c.path), c.expected) << c.path;
}

TEST(PatchFiles, WriteTfiWritesTheFortyTwoBytesThatReadBack) {
  TempDir dir;
  FMPatch patch = sentinelPatch();
  ASSERT_TRUE(patchfiles::readImage("tfi", tfiImage(), false, patch));
  const std::string path = dir.file("out.tfi");
  ASSERT_TRUE(patchfiles::writeTFI(patch, path));
  const std::string written = bytesOfFile(path);
  ASSERT_EQ(written.size(), 42u);
  // Reading and then writing gives back the image byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), tfiImage());
}

TEST(PatchFiles, WriteTfiFailsWhereNoFileCanBeWritten) {
  TempDir dir;
  FMPatch patch = sentinelPatch();
  EXPECT_FALSE(patchfiles::writeTFI(patch, dir.file("missing/folder/out.tfi")));
  // A path that names an existing folder cannot be written as a file.
  EXPECT_FALSE(patchfiles::writeTFI(patch, dir.path().string()));  // a folder
}

// A byte source whose size promises more than it delivers.
class ShortFile : public zelvane::VirtualRAMFile {
 public:
  ShortFile(const void* base, uint64_t real, uint64_t claimed)
      : VirtualRAMFile(base, real), claimed_(claimed) {}
  // size reports the claimed length, while reads can only deliver the real bytes.
  uint64_t size() const override { return claimed_; }

 private:
  uint64_t claimed_;
};

TEST(PatchFiles, ReadWholeFileNeedsEveryPromisedByte) {
  const std::vector<uint8_t> image = tfiImage();
  struct Case {
    const char* what;
    uint64_t claimed;
    bool ok;
  } cases[] = {{"exact", 42, true},
               {"truncated", 43, false},
               {"huge claim", uint64_t(1) << 40, false},
               {"just over the limit", patchfiles::kMaxFileBytes + 1, false}};
  for (const Case& c : cases) {
    ShortFile file(image.data(), image.size(), c.claimed);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(patchfiles::readWholeFile(file, bytes), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(bytes, image);
    }
  }
}

TEST(PatchFiles, ReadWholeFileStartsFromTheBeginning) {
  TempDir dir;
  const std::vector<uint8_t> image = tfiImage();
  const std::string path = dir.write("voice.tfi", std::string(image.begin(), image.end()));
  zelvane::ZVNFile file(path);
  // Moving the read position first shows that readWholeFile still returns all 42 bytes from offset
  // 0.
  file.seek(10);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(patchfiles::readWholeFile(file, bytes));
  EXPECT_EQ(bytes, image);
}

}  // namespace
