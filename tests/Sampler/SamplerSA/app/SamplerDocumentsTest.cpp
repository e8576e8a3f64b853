// Documents: the engine's chunk written and read back byte for byte, the default
// document, the dialogs, and files that are not documents at all.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "AppSandbox.h"
#include "SMPLModule.h"
#include "SamplerApplication.h"
#include "ZVK/FileDialogs.h"

using namespace app_test;
using zelvane::samplerapp::SamplerApplication;

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds one dialog and, when asked, polls it to its end as the engine module's timer does.
struct DialogOwner : zelvane::PFileDialogManager {
  // The one dialog now open, or null when there is none; canOpenDialog reads it, so a second
  // request made while a dialog is open is declined.
  zelvane::FileDialogProcess* dialog = nullptr;
  zelvane::FileDialogCallback callback;
  bool canOpenDialog(int) override { return dialog == nullptr; }
  // Only records the dialog and its callback; nothing polls it until finish is called.
  void setDialog(zelvane::FileDialogProcess* d, const zelvane::FileDialogCallback& c) override {
    dialog = d;
    callback = c;
  }
  void dialogFinished() override { dialog = nullptr; }
  // Polls the recorded dialog up to 500 times, 10 ms apart (about five seconds), and returns false
  // if it never ends or none was open; true means the callback has run with the paths the dialog
  // gave.
  bool finish() {
    zelvane::StringList paths;
    for (int i = 0; i < 500 && dialog; ++i) {
      // A poll result of 0 means the dialog ended. The dialog is cleared before the callback so
      // that the callback finds the slot free again.
      if (dialog->poll(paths) == 0) {
        dialog = nullptr;
        callback(paths);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// Each test gets its own sandbox with firstUse at 0, a known chunk in the fake engine, devices
// restored and the call log emptied, so only the test's own commands appear in it.
class SamplerDocumentsTest : public testing::Test {
 protected:
  void SetUp() override {
    AppSandbox::setPreference("firstUse", 0);
    // The ten bytes the fake engine hands out on a save; saved files and loaded bytes are compared
    // against them.
    core().chunk = {'C', 'D', 'Z', 'S', 0, 0, 0xFF, 0x80, '\n', 0};
    app.restoreDevices();
    // Whatever restoreDevices sent to the engine is dropped here, so tests that expect an exact
    // command list see only their own calls.
    core().calls.clear();
  }
  static FakeHostCore& core() { return AppSandbox::core(); }
  AppSandbox sandbox;
  // Members are built in declaration order, so the sandbox exists before the application is
  // constructed.
  SamplerApplication app{&fakeCommand};
};

TEST_F(SamplerDocumentsTest, ASavedDocumentHoldsExactlyTheChunkAndLoadsBackByteForByte) {
  const std::string path = sandbox.file("song");  // no extension is added
  app.saveDocument(path);
  // A save fetches the chunk between exactly these two commands and sends no others.
  EXPECT_EQ(core().commands(), (std::vector<int32_t>{KX_ENGINE_INSTRUMENT_CHUNK_SAVE, KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END}));
  const std::string written = readFile(path);
  EXPECT_EQ(written, std::string(core().chunk.begin(), core().chunk.end()));
  // lastPath becomes the folder of the saved file, not the file itself.
  EXPECT_EQ(AppSandbox::preferences().value("lastPath", ""), sandbox.file("") );

  app.loadDocument(path);
  EXPECT_EQ(core().loaded, core().chunk);
  // The load passes the chunk's length as its last argument: 10 for the fixture's chunk.
  EXPECT_EQ(core().callsOf(KX_ENGINE_INSTRUMENT_CHUNK_LOAD),
            (std::vector<Call>{{KX_ENGINE_INSTRUMENT_CHUNK_LOAD, 0, 0, int32_t(core().chunk.size())}}));
}

TEST_F(SamplerDocumentsTest, SavingFailuresAreLoggedAndTheSaveIsEndedAnyway) {
  // The parent folder does not exist, so the file cannot be created, yet the save is still ended
  // once.
  app.saveDocument(sandbox.file("missing-folder/song.cadenzo"));
  EXPECT_TRUE(contains(sandbox.log(), "E:failed to create file : " + sandbox.file("missing-folder/song.cadenzo")));
  EXPECT_EQ(core().callsOf(KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END).size(), 1u);

  // A chunk the engine does not give: nothing is written, nothing to end, and the user
  // hears of it.
  core().calls.clear();
  // The fake engine now answers the save command with a failure.
  core().failing[KX_ENGINE_INSTRUMENT_CHUNK_SAVE] = KX_ENGINE_RESULT_FAILED;
  // Cleared first so the check below sees only a box this save opened.
  zelvane::g_messageBoxProcess.reset();
  app.saveDocument(sandbox.file("never.cadenzo"));
  EXPECT_FALSE(std::filesystem::exists(sandbox.file("never.cadenzo")));
  EXPECT_TRUE(core().callsOf(KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END).empty());
  ASSERT_NE(zelvane::g_messageBoxProcess, nullptr);
  EXPECT_NE(zelvane::g_messageBoxProcess->text.find("the instrument gave no state to save"), std::string::npos);
}

TEST_F(SamplerDocumentsTest, FilesThatAreNotDocumentsLoadNothingAndSayWhy) {
  const std::string folder = sandbox.file("a-folder.cadenzo");
  std::filesystem::create_directories(folder);
  const std::string fifo = sandbox.file("pipe.cadenzo");
  // A load that opened the FIFO for reading would wait for a writer; the case below expects it
  // refused as "not a file".
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = sandbox.write("empty.cadenzo", "");
  // Larger than any state chunk: refused before anything is allocated or read.
  const std::string huge = sandbox.file("huge.cadenzo");
  { std::ofstream(huge, std::ios::binary); }
  // Sets the length without writing data, one byte over the cap.
  std::filesystem::resize_file(huge, zelvane::SMPLModule::kMaxDocumentBytes + 1);
  const std::string atTheCap = sandbox.file("cap.cadenzo");
  { std::ofstream(atTheCap, std::ios::binary); }
  // Exactly at the cap: the last case expects this file to load in full, so the limit is
  // inclusive.
  std::filesystem::resize_file(atTheCap, zelvane::SMPLModule::kMaxDocumentBytes);

  struct Case {
    std::string path;
    std::string line;  // empty: loaded
    std::string why;   // what the box says after "could not be opened: "
  } cases[] = {
      {sandbox.file("nowhere.cadenzo"), "E:load chunk cannot open file : " + sandbox.file("nowhere.cadenzo"),
       "it does not exist"},
      {folder, "E:load chunk cannot open file : " + folder, "it is not a file"},
      {fifo, "E:load chunk cannot open file : " + fifo, "it is not a file"},
      {empty, "E:load chunk cannot read file : " + empty, "it is empty"},
      {huge, "E:load chunk cannot read file : " + huge, "it is far too large to be one"},
      {atTheCap, "", ""},
  };
  for (const Case& c : cases) {
    // Names the failing case's path in gtest's output.
    SCOPED_TRACE(c.path);
    core().calls.clear();
    // Both are reset per case so each check sees only this load's calls and box.
    zelvane::g_messageBoxProcess.reset();
    app.loadDocument(c.path);
    if (c.line.empty()) {
      // All kMaxDocumentBytes bytes reached the engine, and no box was shown.
      EXPECT_EQ(core().loaded.size(), zelvane::SMPLModule::kMaxDocumentBytes);
      EXPECT_EQ(zelvane::g_messageBoxProcess, nullptr);
    } else {
      EXPECT_TRUE(contains(sandbox.log(), c.line)) << c.line;
      // A refused file never reaches the engine.
      EXPECT_TRUE(core().callsOf(KX_ENGINE_INSTRUMENT_CHUNK_LOAD).empty());
      ASSERT_NE(zelvane::g_messageBoxProcess, nullptr);
      EXPECT_EQ(zelvane::g_messageBoxProcess->text,
                "The document \"" + c.path + "\" could not be opened: " + c.why + ".");
    }
  }
}

// A file that is no document, or a truncated one, is refused by the engine: nothing
// changes, and the user is told.
TEST_F(SamplerDocumentsTest, ADocumentTheEngineRefusesIsLoggedAndShown) {
  const std::string path = sandbox.write("refused.cadenzo", "not a chunk");
  // The file opens and reads, but the engine's load fails; that failure gets its own log line and
  // text.
  core().failing[KX_ENGINE_INSTRUMENT_CHUNK_LOAD] = KX_ENGINE_RESULT_FAILED;
  app.loadDocument(path);
  EXPECT_TRUE(contains(sandbox.log(), "E:load chunk failed for file : " + path));
  ASSERT_NE(zelvane::g_messageBoxProcess, nullptr);
  EXPECT_EQ(zelvane::g_messageBoxProcess->title, "korvix MD");
  EXPECT_EQ(zelvane::g_messageBoxProcess->text,
            "The document \"" + path + "\" could not be opened: it is no korvix MD document, or it is damaged.");
}

// A save goes to a new file renamed over the target: the target is replaced whole (its
// permissions kept), or, when that cannot be done, left as it was; no temporary file
// stays behind either way.
TEST_F(SamplerDocumentsTest, SavingReplacesTheDocumentWholeOrLeavesItAsItWas) {
  const std::string chunk(core().chunk.begin(), core().chunk.end());
  // Counts every entry anywhere under the sandbox whose name contains ".tmp"; each match adds the
  // bool as 1.
  const auto leftovers = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.file("")))
      count += entry.path().filename().string().find(".tmp") != std::string::npos;
    return count;
  };
  const std::string path = sandbox.write("song.cadenzo", "the previous document, longer than the chunk");
  // The target starts with mode 0640; after the save the replaced file must still have it.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  app.saveDocument(path);
  EXPECT_EQ(readFile(path), chunk);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(leftovers(), 0);

  // A target that cannot be replaced: a folder holding a file.
  const std::string blocked = sandbox.file("blocked.cadenzo");
  // A non-empty folder at the target path cannot be replaced by a file.
  std::filesystem::create_directories(blocked);
  sandbox.write("blocked.cadenzo/inside", "kept");
  zelvane::g_messageBoxProcess.reset();
  app.saveDocument(blocked);
  // The folder and its contents survive the failed save.
  EXPECT_EQ(readFile(blocked + "/inside"), "kept");
  EXPECT_EQ(leftovers(), 0);
  EXPECT_TRUE(contains(sandbox.log(), "E:failed to create file : " + blocked));
  ASSERT_NE(zelvane::g_messageBoxProcess, nullptr);
  EXPECT_EQ(zelvane::g_messageBoxProcess->text.rfind("The document \"" + blocked + "\" could not be saved: ", 0), 0u)
      << zelvane::g_messageBoxProcess->text;
  EXPECT_NE(zelvane::g_messageBoxProcess->text.find("A document that was there before is unchanged."),
            std::string::npos);
  // Two ends: the first save's and this failed one's, since the call log was not cleared between
  // them.
  EXPECT_EQ(core().callsOf(KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END).size(), 2u);

  // The same for the default document.
  std::filesystem::create_directories(sandbox.userDataFolder() + "/default.cadenzo/inside");
  zelvane::g_messageBoxProcess.reset();
  app.saveDefaultDocument();
  EXPECT_TRUE(std::filesystem::is_directory(sandbox.userDataFolder() + "/default.cadenzo/inside"));
  ASSERT_NE(zelvane::g_messageBoxProcess, nullptr);
  EXPECT_NE(zelvane::g_messageBoxProcess->text.find("could not be saved"), std::string::npos);
}

// A document's path is the user's, picked in a dialog: an escape sequence (a terminal's
// title, a cleared screen) or a newline in it reaches the log and the box as text, when
// a load or a save fails.
TEST_F(SamplerDocumentsTest, APathInAFailureIsLoggedAndShownEscaped) {
  // The name holds escape bytes and a newline; the log and the box must show them as the escaped
  // text in shownName, so nothing in the path acts on a terminal or starts a new log line.
  const std::string name = "x\x1b]0;t\x07\x1b[2J\nE:forged.cadenzo";
  const std::string shownName = "x\\x1b]0;t\\x07\\x1b[2J\\x0aE:forged.cadenzo";
  // An empty file, so the load fails with "it is empty" and the path shows up in both messages.
  const std::string path = sandbox.write(name, "");
  zelvane::g_messageBoxProcess.reset();
  app.loadDocument(path);
  EXPECT_TRUE(contains(sandbox.log(), "E:load chunk cannot read file : " + sandbox.file(shownName)));
  ASSERT_NE(zelvane::g_messageBoxProcess, nullptr);
  EXPECT_EQ(zelvane::g_messageBoxProcess->text,
            "The document \"" + sandbox.file(shownName) + "\" could not be opened: it is empty.");

  // Saved over a folder: refused.
  std::filesystem::remove(path);
  // The same name becomes a non-empty folder, so the save fails too.
  std::filesystem::create_directories(path + "/inside");
  zelvane::g_messageBoxProcess.reset();
  app.saveDocument(path);
  EXPECT_TRUE(contains(sandbox.log(), "E:failed to create file : " + sandbox.file(shownName)));
  ASSERT_NE(zelvane::g_messageBoxProcess, nullptr);
  // Only the escaped path at the start is checked; the reason may vary.
  EXPECT_TRUE(zelvane::g_messageBoxProcess->text.starts_with("The document \"" + sandbox.file(shownName) + "\""))
      << zelvane::g_messageBoxProcess->text;
}

TEST_F(SamplerDocumentsTest, LoadingBeforeTheEngineRunsStartsItFirst) {
  // Resets the fake engine so that the new application below starts with no engine running.
  FakeHostCore::reset();
  SamplerApplication idle(&fakeCommand);
  const std::string path = sandbox.write("early.cadenzo", "bytes");
  idle.loadDocument(path);
  EXPECT_TRUE(contains(sandbox.log(), "I:innerLoadChunk init Engine"));
  // The load first starts audio, adds the instrument and shows its GUI, and only then loads the
  // chunk.
  EXPECT_EQ(core().commands(), (std::vector<int32_t>{KX_ENGINE_AUDIO_START, KX_ENGINE_INSTRUMENT_ADD,
                                                     KX_ENGINE_INSTRUMENT_GUI_SHOW, KX_ENGINE_INSTRUMENT_CHUNK_LOAD}));
  EXPECT_TRUE(idle.isEngineStarted());
}

TEST_F(SamplerDocumentsTest, SaveAsDefaultWritesTheDataFolderDocumentAndLeavesLastPath) {
  AppSandbox::setPreference("lastPath", "/somewhere/");
  app.saveDefaultDocument();
  // The default document is default.cadenzo in the user data folder.
  EXPECT_EQ(SamplerApplication::defaultDocumentPath(), sandbox.userDataFolder() + "/default.cadenzo");
  EXPECT_EQ(readFile(sandbox.userDataFolder() + "/default.cadenzo"), std::string(core().chunk.begin(), core().chunk.end()));
  // Saving the default document leaves lastPath alone, unlike saveDocument.
  EXPECT_EQ(AppSandbox::preferences().value("lastPath", ""), "/somewhere/");
  EXPECT_EQ(core().commands(), (std::vector<int32_t>{KX_ENGINE_INSTRUMENT_CHUNK_SAVE, KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END}));
}

TEST_F(SamplerDocumentsTest, TheDialogsOpenOnlyThroughAManager) {
  app.onLoadChunk();
  app.onSaveChunk();
  // Waits 50 ms so that a dialog process, had one been started, could have recorded itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(sandbox.dialogs().empty());
}

TEST_F(SamplerDocumentsTest, TheLoadDialogLoadsTheChosenFileAndRemembersItsFolder) {
  DialogOwner owner;
  // lastPath is set before the application below is built, since it reads the preferences then.
  AppSandbox::setPreference("lastPath", sandbox.file("start") + "/");
  SamplerApplication reopened(&fakeCommand);  // reads the preferences as they are now
  reopened.setFileDialogManager(&owner);
  const std::string chosen = sandbox.write("chosen.cadenzo", "state bytes");
  // The sandbox's fake dialog replies with this path.
  sandbox.answer(chosen);
  reopened.onLoadChunk();
  ASSERT_NE(owner.dialog, nullptr);
  reopened.onSaveChunk();  // declined while one is open
  // Polling the dialog to its end runs the callback, which loads the file.
  ASSERT_TRUE(owner.finish());
  EXPECT_EQ(std::string(core().loaded.begin(), core().loaded.end()), "state bytes");
  // lastPath becomes the chosen file's folder.
  EXPECT_EQ(AppSandbox::preferences().value("lastPath", ""), sandbox.file("") );
  const auto dialogs = sandbox.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_NE(dialogs[0].find("Load cadenzo file"), std::string::npos) << dialogs[0];
  EXPECT_NE(dialogs[0].find("cadenzo"), std::string::npos);
  // The load dialog is run without the save flag that the save dialog gets.
  EXPECT_EQ(dialogs[0].find("--save"), std::string::npos);
  EXPECT_NE(dialogs[0].find(sandbox.file("start")), std::string::npos) << "starts at lastPath";
}

TEST_F(SamplerDocumentsTest, TheSaveDialogWritesWhereTheUserChoseAndACancelDoesNothing) {
  DialogOwner owner;
  app.setFileDialogManager(&owner);
  const std::string target = sandbox.file("saved.cadenzo");
  sandbox.answer(target);
  app.onSaveChunk();
  // The dialog's callback writes the chunk to the path it answered.
  ASSERT_TRUE(owner.finish());
  EXPECT_EQ(readFile(target), std::string(core().chunk.begin(), core().chunk.end()));
  EXPECT_NE(sandbox.dialogs().at(0).find("Save cadenzo file"), std::string::npos);
  EXPECT_NE(sandbox.dialogs().at(0).find("--save"), std::string::npos);

  std::filesystem::remove(sandbox.file("answer"));  // the user cancels
  core().calls.clear();
  app.onLoadChunk();
  ASSERT_TRUE(owner.finish());
  // The load dialog ends without a path, and no engine command follows.
  EXPECT_TRUE(core().calls.empty());
}

}  // namespace
