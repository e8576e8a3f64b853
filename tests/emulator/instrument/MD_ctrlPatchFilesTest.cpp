/*
 * Tests reading patch files into instrument slots and writing slots out as TFI files. An import
 * takes two steps. importFile checks the file and holds it, returning whether it was taken.
 * installImports then puts the held patches, in arrival order, into the master copy, the voice
 * copies and the register shadows. Slots 0 and 1 are A and B inside the state; slots 2 to 15 are C
 * to P, records of an attached InstrumentBankBlock. A refused file leaves the state, the listener
 * and every console unchanged, and may set a reason in importRefusal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "InstrumentHooksRig.h"
#include "TempDir.h"
#include "TfiImage.h"
#include "VGMBytes.h"
#include "media/VirtualRAMFile.h"
#include "media/ZVNFile.h"

using instrument_test::InstrumentHooksRig;
using testing_support::TempDir;
using testing_support::tfiImage;

namespace {

// A path that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A patch file read, then put in as the next block does.
bool importFrom(MD_ctrl& md, uint64_t slot, const TempDir& dir, const std::string& name,
                const std::string& bytes) {
  // Only importFile's answer is returned. installImports runs even after a refusal, and the
  // refusal tests show it then changes nothing.
  zelvane::ZVNFile file(dir.write(name, bytes));
  const bool taken = md.importFile(slot, &file);
  md.installImports();
  return taken;
}

bool sameState(const MD_ctrl::InstrumentState& a, const MD_ctrl::InstrumentState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(MD_ctrlImport, TfiIntoAChangesEveryChannelPlayingA) {
  InstrumentHooksRig rig;
  TempDir dir;
  ASSERT_TRUE(importFrom(*rig.md, 0, dir, "voice.tfi", tfiImage()));
  EXPECT_EQ(rig.md->master.patches[0].algorithm, 5);
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    EXPECT_EQ(rig.md->voiceStates[v].patches[0].algorithm, 5);
    // Every FM channel selects A after activation: its algorithm and feedback register.
    for (int c = 0; c < 6; ++c) {
      const uint8_t reg = rig.md->shadows[v].regs[c < 3 ? 0 : 1][0xB0 + c % 3];
      // The TFI image holds algorithm 5 and feedback 3, giving 0x1D in the low six bits. Channels
      // 4 to 6 use the second bank, and c % 3 picks 0xB0 to 0xB2.
      EXPECT_EQ(reg & 0x3F, 3 << 3 | 5) << "console " << v << " channel " << c + 1;
    }
  }
  EXPECT_EQ(rig.listener.only("range").size(), 1u);
}

TEST(MD_ctrlImport, TheExtensionCaseDoesNotMatter) {
  InstrumentHooksRig rig;
  TempDir dir;
  // Import ignores the case of the extension; export, by contrast, writes x.TFI as x.TFI.tfi.
  EXPECT_TRUE(importFrom(*rig.md, 1, dir, "VOICE.TFI", tfiImage()));
  EXPECT_EQ(rig.md->master.patches[1].algorithm, 5);
}

TEST(MD_ctrlImport, RefusedFilesChangeNothing) {
  const std::string opmWithoutChannel = "@:0 v\nM1: 31 0 0 15 0 20 0 1 3 0 0\n";
  // tfiImage is 42 bytes, so 43 or 41 bytes are refused. The extension chooses the reader, presets
  // may not go into A, 16 is past P, and slot 2 needs the block.
  struct Case {
    const char* what;
    uint64_t slot;
    const char* name;
    std::string bytes;
  } cases[] = {
      {"43-byte tfi", 0, "bank.tfi", tfiImage() + "x"},
      {"41-byte tfi", 0, "bank.tfi", tfiImage().substr(1)},
      {"unknown extension", 0, "bank.vgm", tfiImage()},
      {"no extension", 0, "bank", tfiImage()},
      {"incomplete opm voice", 0, "bank.opm", opmWithoutChannel},
      {"refused dmp", 1, "bank.dmp", std::string(49, '\1')},
      {"preset into A", 0, "p.cadenzop", "<Target name=\"com.Zelvane.Emulator.MD\">"},
      {"slot 16", 16, "bank.tfi", tfiImage()},
      {"slot 2 without the block", 2, "bank.tfi", tfiImage()},
  };
  for (const Case& c : cases) {
    InstrumentHooksRig rig;
    TempDir dir;
    const MD_ctrl::InstrumentState before = rig.md->master;
    EXPECT_FALSE(importFrom(*rig.md, c.slot, dir, c.name, c.bytes)) << c.what;
    EXPECT_TRUE(sameState(before, rig.md->master)) << c.what;
    EXPECT_TRUE(rig.listener.reports.empty()) << c.what;
    for (const auto& console : rig.consoles) EXPECT_TRUE(console->writes.empty()) << c.what;
  }
}

// A refusal tells why when the file itself says what it holds; the next import starts
// without a reason.
TEST(MD_ctrlImport, RefusedInstrumentsOfOtherChipsSayWhy) {
  InstrumentHooksRig rig;
  TempDir dir;
  std::string opll(51, '\x11');
  opll.replace(0, 3, std::string("\x0B\x13\x01", 3));
  std::string psg(8, '\0');
  psg.replace(0, 3, std::string("\x0B\x03\x00", 3));
  // The Master System and the NES in FM mode: their FM units are a YM2413 and the VRC7.
  std::string smsFM = opll;
  smsFM[1] = 0x03;
  std::string nesFM = opll;
  nesFM[1] = 0x06;
  const struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"opll.dmp", opll, "This DMP file holds a YM2413 (OPLL) instrument"},
      {"sms.dmp", psg, "This DMP file holds a PSG instrument, not an FM patch"},
      {"sms-fm.dmp", smsFM, "This DMP file holds a YM2413 (OPLL) instrument"},
      {"vrc7.dmp", nesFM, "This DMP file holds a YM2413 (OPLL) instrument"},
      {"bank.dmp", std::string(50, '\0'), ""},
      {"bank.tfi", tfiImage() + "x", ""},
  };
  for (const Case& c : cases) {
    const MD_ctrl::InstrumentState before = rig.md->master;
    EXPECT_FALSE(importFrom(*rig.md, 0, dir, c.name, c.bytes)) << c.name;
    EXPECT_TRUE(sameState(before, rig.md->master)) << c.name;
    // rfind(reason, 0) == 0 checks the prefix, and any string passes an empty prefix, hence the
    // exact check below.
    EXPECT_EQ(std::string(rig.md->importRefusal()).rfind(c.reason, 0), 0u) << c.name << ": " << rig.md->importRefusal();
    if (!*c.reason) {
      EXPECT_STREQ(rig.md->importRefusal(), "") << c.name;
    }
  }
  // A refusal with a reason, then a good import: the reason is cleared.
  ASSERT_FALSE(importFrom(*rig.md, 0, dir, "opll.dmp", opll));
  ASSERT_TRUE(importFrom(*rig.md, 0, dir, "voice.tfi", tfiImage()));
  EXPECT_STREQ(rig.md->importRefusal(), "");
}

TEST(MD_ctrlImport, NoFileIsRefused) {
  InstrumentHooksRig rig;
  EXPECT_FALSE(rig.md->importFile(0, nullptr));
  // A memory source has no name, so no extension.
  const std::string bytes = tfiImage();
  zelvane::VirtualRAMFile memory(bytes.data(), bytes.size());
  EXPECT_FALSE(rig.md->importFile(0, &memory));
}

TEST(MD_ctrlImport, InstrumentsCToPTakePresetsAndReachTheirLayers) {
  InstrumentHooksRig rig;
  TempDir dir;
  // Records start at C, so slot 15 (P) is record 13.
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  rig.md->master.instrument[3] = 15;  // layer 4 plays P
  std::string preset = "<Target name=\"com.Zelvane.Emulator.MD\">";
  // Ids 0 to 71 cover a patch; id 64, the algorithm, gets 7.
  for (int id = 0; id < 72; ++id)
    preset += "<Param id=\"" + std::to_string(id) + "\" value=\"" + std::to_string(id == 64 ? 7 : 1) + "\"/>";
  ASSERT_TRUE(importFrom(*rig.md, 15, dir, "p.cadenzop", preset));
  EXPECT_EQ(block.records[13].algorithm, 7);
  // Each console's fourth writer, the one for layer 4, now uses record 13.
  for (const auto& console : rig.md->fmSubs) EXPECT_EQ(console[3]->patch(), &block.records[13]);
  ASSERT_TRUE(importFrom(*rig.md, 2, dir, "c.y12", std::string(128, '\0')));
}

// A file that sets only some cells leaves the others as the instrument has them when the
// block puts the patch in, and two files opened before a block count one after the other.
TEST(MD_ctrlImport, CellsAFileDoesNotSetKeepTheInstrumentsValues) {
  InstrumentHooksRig rig;
  TempDir dir;
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  FMPatch& c = block.records[0];
  for (int cell = 0; cell < FMPatch::kFieldCount; ++cell) c.field(cell) = 9;
  // A preset that stops after the ids it lists: the reader clears the first one missing.
  auto preset = [](int ids, int value) {
    std::string text = "<Target name=\"com.Zelvane.Emulator.MD\">";
    for (int id = 0; id < ids; ++id)
      text += "<Param id=\"" + std::to_string(id) + "\" value=\"" + std::to_string(value) + "\"/>";
    return text;
  };
  zelvane::ZVNFile first(dir.write("first.cadenzop", preset(5, 1)));
  zelvane::ZVNFile second(dir.write("second.cadenzop", preset(2, 2)));
  // Both files are only held at this point and are applied in order by installImports.
  ASSERT_TRUE(rig.md->importFile(2, &first));
  ASSERT_TRUE(rig.md->importFile(2, &second));
  EXPECT_EQ(c.field(0), 9) << "nothing is put in before the block";
  rig.md->installImports();
  std::vector<int32_t> cells;
  for (int cell = 0; cell < 8; ++cell) cells.push_back(c.field(cell));
  // The first file sets cells 0 to 4 to 1 and clears 5. The second sets 0 and 1 to 2 and clears 2.
  // Cells 6 and 7 keep 9.
  EXPECT_EQ(cells, (std::vector<int32_t>{2, 2, 0, 1, 1, 0, 9, 9}));
  EXPECT_EQ(c.field(FMPatch::kFieldAlgorithm), 9);
}

// A music file of a few FM writes, loaded into the controller's reader.
std::string shortSong() {
  using testing_support::vgmBytes;
  std::string commands = vgmBytes({0x52, 0x30, 0x01, 0x61, 0x10, 0x00, 0x52, 0x40, 0x7F, 0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, 7670453).totalSamples(16);
  return builder.commands(commands).bytes();
}

TEST(MD_ctrlImport, RefusedFileLeavesMusicPlaybackAlone) {
  InstrumentHooksRig rig;
  TempDir dir;
  ASSERT_TRUE(rig.md->loadMedia(0, dir.write("song.vgm", shortSong()).c_str()));
  rig.md->setSetting(ChipController::kPlay, 1.0);
  MediaReader* reader = rig.md->reader();
  ASSERT_NE(reader, nullptr);
  // The reader, chip 6 and the reset count are compared after the refused import.
  const int resets = rig.media().resets;
  ASSERT_TRUE(rig.md->chipEnabled(6));

  EXPECT_FALSE(importFrom(*rig.md, 0, dir, "bank.tfi", tfiImage() + "x"));
  EXPECT_EQ(rig.md->reader(), reader);
  EXPECT_TRUE(rig.md->mediaPlaying());
  EXPECT_TRUE(rig.md->chipEnabled(6));
  EXPECT_EQ(rig.media().resets, resets);
}

TEST(MD_ctrlExport, NamesTheFileAndWritesTheInstrument) {
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {{"bank.tfi", "bank.tfi"}, {"bank", "bank.tfi"}, {"x.TFI", "x.TFI.tfi"}};
  for (const Case& c : cases) {
    InstrumentHooksRig rig;
    TempDir dir;
    ASSERT_TRUE(importFrom(*rig.md, 1, dir, "in.tfi", tfiImage()));
    EXPECT_TRUE(rig.md->exportFile(1, dir.file(c.given).c_str())) << c.given;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"in.tfi", c.written};
    std::sort(expected.begin(), expected.end());
    // The directory must hold exactly the input and the one exported file.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(names, expected) << c.given;
    // Import followed by export gives back the same bytes.
    EXPECT_EQ(fileBytes(dir.file(c.written)), tfiImage()) << c.given;
  }
}

TEST(MD_ctrlExport, RefusesWhatItCannotWrite) {
  InstrumentHooksRig rig;
  TempDir dir;
  // None of the failures leaves a file, so the directory stays empty.
  EXPECT_FALSE(rig.md->exportFile(0, nullptr));
  EXPECT_FALSE(rig.md->exportFile(0, ""));
  EXPECT_FALSE(rig.md->exportFile(16, dir.file("a").c_str()));
  EXPECT_FALSE(rig.md->exportFile(2, dir.file("c").c_str())) << "no instrument block";
  EXPECT_FALSE(rig.md->exportFile(0, dir.file("missing/a").c_str()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  block.records[0].algorithm = 6;
  ASSERT_TRUE(rig.md->exportFile(2, dir.file("c").c_str()));
  // The block's record 0 exports to c.tfi, whose first byte holds the algorithm, 6.
  EXPECT_EQ(fileBytes(dir.file("c.tfi"))[0], 6);
}

}  // namespace
