// Files the engine names to an instance: a patch opened through the dispatcher's
// open-file opcode, and the media block's answer to a music file, with the reason of a
// refusal or the chips left silent. Reading a file takes no instance lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveBytes.h"
#include "FittedText.h"
#include "MediaBlock.h"
#include "ProcessResources.h"
#include "TempDir.h"
#include "TfiImage.h"
#include "VGMBytes.h"
#include "ZVK/ShownText.h"
#include "instrument/MD_ctrl.h"
#include "media/VGMReader.h"
#include "plugin/ChipWrap.h"

namespace {

using testing_support::TempDir;
using testing_support::tfiImage;
using testing_support::vgmSong;

struct ActivatedWrap {
  explicit ActivatedWrap(InstrumentControllerFactory factory = &acme::ChipWrap::makeConsoleController)
      : wrap(nullptr, "MD", factory) {
    const OvkaAudioConfig config = makeOvkaAudioConfig(48000, 256);
    wrap.setAudioConfig(&config);
    wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  }
  MD_ctrl& md() { return *dynamic_cast<MD_ctrl*>(wrap.controller()); }

  // Sends the media block naming path, as the engine does; the instance's answer.
  int32_t openMedia(const std::string& path) {
    block = plugin_test::mediaBlock(path);
    return plugin_test::applyMediaBlock(wrap, block);
  }
  std::string mediaAnswer() const { return reinterpret_cast<const char*>(block.data() + kOvkaMediaMessageOffset); }

  TempDir folder;
  acme::ChipWrap wrap;
  std::vector<uint8_t> block;
};

// While blocks come, the next one puts an opened patch in. Before the first block and
// after a suspend none is coming (processing stopped): the patch is put in at once, so
// that a state saved now holds it.
TEST(ChipWrapOpenFile, APatchFileReachesTheInstrumentThroughTheDispatcher) {
  struct Case {
    const char* name;
    int blocksBefore;
    bool suspended;
    bool atOnce;
  };
  const Case cases[] = {
      {"before the first block", 0, false, true},
      {"while blocks come", 2, false, false},
      {"after a suspend", 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActivatedWrap instance;
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    OvkaEventBuffer<1> none{};
    for (int b = 0; b < c.blocksBefore; ++b) instance.wrap.process(outputs, 256, none.list(), nullptr, nullptr);
    if (c.suspended) instance.wrap.suspend();
    const std::string path = instance.folder.write("voice.tfi", tfiImage());
    OvkaEntry* entry = instance.wrap.entry();
    int32_t slot = 1;
    ASSERT_NE(instance.md().master.patches[1].algorithm, 5);
    entry->dispatcher(entry, OVKA_OP_OPEN_FILE, const_cast<char*>(path.c_str()), &slot);
    EXPECT_EQ(instance.wrap.fileMessage(), "");
    EXPECT_EQ(instance.md().master.patches[1].algorithm == 5, c.atOnce);
    instance.wrap.process(outputs, 256, none.list(), nullptr, nullptr);
    EXPECT_EQ(instance.md().master.patches[1].algorithm, 5);
  }
}

TEST(ChipWrapOpenFile, RefusedFilesChangeNothingAndSayWhy) {
  ActivatedWrap instance;
  TempDir& folder = instance.folder;
  const std::string large = folder.write("large.tfi", "");
  std::filesystem::resize_file(large, (uint64_t{4} << 20) + 1);
  std::filesystem::create_directory(folder.file("folder.tfi"));
  const struct Case {
    const char* what;
    std::string path;
    int32_t slot;
    const char* reason;
  } cases[] = {
      {"missing", folder.file("missing.tfi"), 0, "The file does not exist"},
      {"folder", folder.file("folder.tfi"), 0, "This is not a regular file"},
      {"too large", large, 0, "The file is too large"},
      {"not a patch", folder.write("notes.txt", "hello"), 0, "not a patch or music file"},
      {"slot beyond the instruments", folder.write("voice.tfi", tfiImage()), 16, "not a patch or music file"},
      {"no path", "", 0, "No file was named"},
      // Version 11, the YM2413 and a PSG system: the file tells what it holds.
      {"another chip's instrument", folder.write("opll.dmp", std::string("\x0B\x13\x01", 3) + std::string(48, '\0')), 0,
       "holds a YM2413 (OPLL) instrument"},
      {"a PSG instrument", folder.write("psg.dmp", std::string("\x0B\x03\x00", 3) + std::string(20, '\0')), 0,
       "holds a PSG instrument"},
      // The NES in FM mode: its FM unit, the VRC7, is a YM2413 derivative.
      {"a VRC7 instrument", folder.write("vrc7.dmp", std::string("\x0B\x06\x01", 3) + std::string(48, '\0')), 0,
       "holds a YM2413 (OPLL) instrument"},
  };
  const int32_t before = instance.md().master.patches[0].algorithm;
  for (const Case& c : cases) {
    EXPECT_FALSE(instance.wrap.openFile(c.slot, c.path.c_str())) << c.what;
    EXPECT_NE(instance.wrap.fileMessage().find(c.reason), std::string::npos) << c.what << ": "
                                                                              << instance.wrap.fileMessage();
  }
  EXPECT_EQ(instance.md().master.patches[0].algorithm, before);

  // A console FM patch of the same version still loads.
  std::string consoleFM = std::string("\x0B\x02\x01", 3) + std::string(48, '\0');
  consoleFM[5] = 6;  // algorithm
  ASSERT_NE(before, 6);
  EXPECT_TRUE(instance.wrap.openFile(0, folder.write("console.dmp", consoleFM).c_str()));
  EXPECT_EQ(instance.wrap.fileMessage(), "");
  EXPECT_EQ(instance.md().master.patches[0].algorithm, 6);
}

TEST(ChipWrapMediaAnswer, TheBlockCarriesTheReasonOrTheChipsLeftSilent) {
  const std::string opm = vgmSong({{0x30, 3579545}}, {0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x66});
  const std::string mixed = vgmSong({{0x0C, 3579545}, {0x30, 3579545}},
                                    {0x50, 0x9F, 0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x50, 0xBF, 0x66});
  const std::string psg = vgmSong({{0x0C, 3579545}}, {0x50, 0x9F, 0x62, 0x50, 0xBF, 0x66});
  ActivatedWrap instance;
  const struct Case {
    const char* what;
    std::string path;
    int32_t answer;
    const char* text;
    bool playing;
  } cases[] = {
      {"all chips not emulated", instance.folder.write("opm.vgm", opm), -1,
       "Nothing to play: the file uses only YM2151, which this instrument does not emulate", false},
      {"some chips not emulated", instance.folder.write("mixed.vgm", mixed), 0, "Not played: YM2151 (not emulated)", true},
      {"all played", instance.folder.write("psg.vgm", psg), 0, "", true},
      {"not what its name says", instance.folder.write("text.vgm", std::string(300, 't')), -1,
       "This is not a VGM file: it does not begin with \"Vgm \"", false},
      {"missing", instance.folder.file("gone.vgm"), -1, "The file does not exist", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(instance.openMedia(c.path), c.answer) << c.what;
    EXPECT_EQ(instance.mediaAnswer().substr(0, std::strlen(c.text)), c.text) << c.what << ": " << instance.mediaAnswer();
    EXPECT_EQ(instance.wrap.controller()->mediaPlaying(), c.playing) << c.what;
  }
}

// The reader a probing controller makes notes whether the instance lock was free while
// the file was read.
class ProbingReader : public VGM::Reader {
 public:
  ProbingReader(acme::ChipWrap& wrap, MediaCallback* client) : VGM::Reader(client, nullptr, nullptr), wrap_(wrap) {}
  bool load(const char* path) override {
    lockFreeWhileReading = wrap_.mutex().tryLock();
    if (lockFreeWhileReading) wrap_.mutex().unlock();
    return VGM::Reader::load(path);
  }
  static inline bool lockFreeWhileReading = false;

 private:
  acme::ChipWrap& wrap_;
};

class ProbingController : public MD_ctrl {
 public:
  using MD_ctrl::MD_ctrl;

 protected:
  std::unique_ptr<MediaReader> newMediaReader() override {
    return std::make_unique<ProbingReader>(*dynamic_cast<acme::ChipWrap*>(listener()), this);
  }
};

std::unique_ptr<InstrumentController> makeProbingController(ChipEmu* const* chips, size_t count,
                                                            ChipControllerListener* listener) {
  return std::make_unique<ProbingController>(chips, count, listener);
}

// A reason longer than the block's room (a long member name) keeps its reason whole: the
// name gives way, marked, and never where a character is cut: the front ends show only
// valid UTF-8. Each padding puts the room's end at another byte of a three-byte character.
TEST(ChipWrapMediaAnswer, AReasonLongerThanTheRoomKeepsItsReasonWholeAndEndsBetweenCharacters) {
  std::string kanji;  // "曲" two hundred times
  for (int i = 0; i < 200; ++i) kanji += "\xE6\x9B\xB2";
  const std::string why = ".vgm: The file is too short to be a VGM file";
  ActivatedWrap instance;
  for (size_t pad = 0; pad < 3; ++pad) {
    SCOPED_TRACE(pad);
    const std::string name = std::string(pad, 'p') + kanji + ".vgm";
    const std::string pack = testing_support::sevenZipBytes({{name, "Vgm but nothing more"}});
    EXPECT_EQ(instance.openMedia(instance.folder.write("pack" + std::to_string(pad) + ".7z", pack)), -1);
    const std::string answer = instance.mediaAnswer();
    EXPECT_EQ(instance.wrap.fileMessage(), answer);
    EXPECT_EQ(zelvane::shownText(answer), answer) << "valid UTF-8";
    EXPECT_TRUE(answer.starts_with(std::string(pad, 'p') + "\xE6\x9B\xB2")) << answer;
    EXPECT_TRUE(answer.ends_with("\xE6\x9B\xB2" + why)) << answer;
    EXPECT_NE(answer.find(testing_support::kCutMark), std::string::npos) << answer;
    EXPECT_LE(answer.size(), kOvkaMediaMessageCapacity - 1);
    EXPECT_GT(answer.size(), kOvkaMediaMessageCapacity - 4) << "no more than a character short";
  }
}

// The path the engine names is the user's text: a missing file, a folder or a file that
// is no patch is named in the answer escaped, on one line, shortened when it is too long
// for the room; the file itself is looked for by its real name.
TEST(ChipWrapMediaAnswer, APathInTheAnswerIsShownEscapedAndFitsTheRoom) {
  ActivatedWrap instance;
  const std::string hostile = "x\x1b]0;t\x07\x1b[2J\nforged";
  const std::string shown = "x\\x1b]0;t\\x07\\x1b[2J\\x0aforged";
  std::filesystem::create_directory(instance.folder.file(hostile + ".vgm"));
  // Within the engine's path room, but four times as long once its escapes are shown.
  const std::string deep = instance.folder.file(std::string(250, 'd'));
  std::filesystem::create_directory(deep);
  const std::string escapes(90, '\x1b');
  const struct Case {
    const char* what;
    std::string path;
    std::string answer;  // whole, or when shortened its start
    bool shortened;
  } cases[] = {
      {"missing", instance.folder.file(hostile + ".vgm") + "/gone.vgm",
       "The file does not exist: " + instance.folder.file(shown + ".vgm") + "/gone.vgm", false},
      {"a folder", instance.folder.file(hostile + ".vgm"),
       "This is not a regular file: " + instance.folder.file(shown + ".vgm"), false},
      {"no patch", instance.folder.write(hostile + ".txt", "hello"),
       "This is not a patch or music file the instrument reads: " + shown + ".txt", false},
      {"missing, too long for the room", deep + "/" + escapes + ".vgm",
       "The file does not exist: " + deep.substr(0, 100), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(instance.openMedia(c.path), -1);
    const std::string answer = instance.mediaAnswer();
    EXPECT_EQ(zelvane::shownText(answer), answer) << "no control character, valid UTF-8";
    if (!c.shortened) {
      EXPECT_EQ(answer, c.answer);
      continue;
    }
    EXPECT_LE(answer.size(), kOvkaMediaMessageCapacity - 1);
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
    EXPECT_NE(answer.find(testing_support::kCutMark), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with("\\x1b\\x1b.vgm")) << answer;
    EXPECT_FALSE(testing_support::holdsABrokenEscape(answer)) << answer;
  }
}

TEST(ChipWrapMediaAnswer, AMusicFileIsReadWithoutTheInstanceLock) {
  ActivatedWrap instance(&makeProbingController);
  ProbingReader::lockFreeWhileReading = false;
  const std::string psg = vgmSong({{0x0C, 3579545}}, {0x50, 0x9F, 0x62, 0x50, 0xBF, 0x66});
  EXPECT_EQ(instance.openMedia(instance.folder.write("psg.vgm", psg)), 0);
  EXPECT_TRUE(ProbingReader::lockFreeWhileReading);
  EXPECT_TRUE(instance.wrap.controller()->mediaPlaying());
}

// While blocks come, a music file that loads is put in by the next block, and the open
// leaves the instance to them; before the first block and after a suspend none is coming
// and it is put in at once. The answer and the picture come with the open either way.
TEST(ChipWrapMediaAnswer, AMusicFileIsPutInByTheNextBlockOrAtOnceWhenNoneComes) {
  const std::string mixed = vgmSong({{0x0C, 3579545}, {0x30, 3579545}},
                                    {0x50, 0x9F, 0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x50, 0xBF, 0x66});
  const struct {
    const char* name;
    int blocksBefore;
    bool suspended;
    bool atOnce;
  } cases[] = {
      {"before the first block", 0, false, true},
      {"while blocks come", 2, false, false},
      {"after a suspend", 2, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActivatedWrap instance;
    std::vector<uint8_t> picture = plugin_test::mediaBlock("");
    OvkaMessage attach{};
    attach.block = reinterpret_cast<OvkaDataBlock*>(picture.data());
    attach.key = 2;
    int32_t answer = 0;
    instance.wrap.handleMessage(&attach, &answer);
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    OvkaEventBuffer<1> none{};
    auto block = [&] { instance.wrap.process(outputs, 256, none.list(), nullptr, nullptr); };
    for (int b = 0; b < c.blocksBefore; ++b) block();
    if (c.suspended) instance.wrap.suspend();
    EXPECT_EQ(instance.openMedia(instance.folder.write("mixed.vgm", mixed)), 0);
    EXPECT_EQ(instance.mediaAnswer().substr(0, 10), "Not played");
    EXPECT_FALSE(instance.wrap.imagePath().empty());
    EXPECT_EQ(instance.wrap.controller()->reader() != nullptr, c.atOnce);
    EXPECT_EQ(instance.wrap.controller()->mediaPlaying(), c.atOnce);
    block();
    EXPECT_TRUE(instance.wrap.controller()->mediaPlaying());
  }
}

// Files opened one after the other before a block came: the last one has the last word,
// a refused one too (no music plays after it).
TEST(ChipWrapMediaAnswer, TheLastFileOpenedBeforeABlockIsTheOneThatCounts) {
  const std::string psg = vgmSong({{0x0C, 3579545}}, {0x50, 0x9F, 0x62, 0x50, 0xBF, 0x66});
  ActivatedWrap instance;
  std::vector<float> left(256), right(256);
  float* outputs[2] = {left.data(), right.data()};
  OvkaEventBuffer<1> none{};
  auto block = [&] { instance.wrap.process(outputs, 256, none.list(), nullptr, nullptr); };
  block();
  const std::string song = instance.folder.write("psg.vgm", psg);
  const std::string broken = instance.folder.write("broken.vgm", "not a song at all");
  EXPECT_EQ(instance.openMedia(song), 0);
  EXPECT_EQ(instance.openMedia(song), 0);
  block();
  EXPECT_TRUE(instance.wrap.controller()->mediaPlaying());
  EXPECT_EQ(instance.openMedia(song), 0);
  EXPECT_EQ(instance.openMedia(broken), -1);
  // The refusal takes no lock either: the next block stops the music.
  block();
  EXPECT_EQ(instance.wrap.controller()->reader(), nullptr);
  EXPECT_FALSE(instance.wrap.controller()->mediaPlaying());
}

// A song replaced while only blocks come (a host that plays on after opening another
// file) is freed soon after the block that put the new one in gave it back: its reader's
// thread ends and its memory goes, without waiting for another call to the instance.
TEST(ChipWrapMediaAnswer, AReplacedSongIsFreedWhileOnlyBlocksCome) {
  std::string commands;
  for (int i = 0; i < 300000; ++i) commands += testing_support::vgmBytes({0x50, 0x90 | (i & 15), 0x70});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(600000).commands(commands + testing_support::vgmBytes({0x66}));
  ActivatedWrap instance;
  const std::string large = instance.folder.write("large.vgm", builder.bytes());
  const std::string small = instance.folder.write("small.vgm", vgmSong({{0x0C, 3579545}}, {0x50, 0x9F, 0x62, 0x66}));
  std::vector<float> left(256), right(256);
  float* outputs[2] = {left.data(), right.data()};
  OvkaEventBuffer<1> none{};
  auto block = [&] { instance.wrap.process(outputs, 256, none.list(), nullptr, nullptr); };
  block();
  const int64_t heapBefore = testing_support::heapBytesInUse();

  ASSERT_EQ(instance.openMedia(large), 0);
  block();
  const int64_t largeBytes = testing_support::heapBytesInUse() - heapBefore;
  ASSERT_GT(largeBytes, 3 << 20) << "the large song's events are held";
  // Its reader's thread among them (a sanitizer may run one of its own).
  const size_t threadsWithOneSong = testing_support::runningThreads();

  ASSERT_EQ(instance.openMedia(small), 0);
  auto replacedIsGone = [&] {
    return testing_support::runningThreads() <= threadsWithOneSong &&
           testing_support::heapBytesInUse() - heapBefore < largeBytes / 4;
  };
  // Blocks come at about their pace; the bound only keeps a fault from hanging the test.
  for (int blocks = 0; blocks < 5000 && !replacedIsGone(); ++blocks) {
    block();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LE(testing_support::runningThreads(), threadsWithOneSong) << "the replaced reader's thread ended";
  EXPECT_LT(testing_support::heapBytesInUse() - heapBefore, largeBytes / 4) << "its song was freed";
  EXPECT_TRUE(instance.wrap.controller()->mediaPlaying());
}

}  // namespace
