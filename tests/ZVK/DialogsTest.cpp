/*
 * Tests the dialog layer, which runs message boxes and file dialogs as zenity or kdialog child
 * processes, and also covers the desktop opener and the file selector. The fixture points both
 * tool paths at a temporary folder, where each test writes a shell script, so the test decides
 * whether a tool exists, what it receives and what it answers. TestManager acts as the host's
 * file-dialog manager: a file-dialog request hands it a FileDialogProcess and a callback, and the
 * test ticks it until the answer reaches the callback. Launches print their command line one
 * argument per line, and tests capture that output. The process-wide holders are reset after each
 * test, so no child outlives it.
 */
#include "ZVK/Dialogs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVK/FileDialogs.h"
#include "ZVK/Paths.h"

// Declared so the environment test can walk this process's own variables and compare them with
// childEnvironment().
extern char** environ;

using namespace zelvane;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, so eventually() can poll for a file's
// content before the script has written it.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// getline strips each '\n' and gives no empty last element after a final newline: "a\nb\n" becomes
// {"a", "b"}.
StringList linesOf(const std::string& text) {
  StringList lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits (bounded) until `done` answers true.
template <class Condition>
bool eventually(Condition done) {
  // Ten seconds, polled every 2 ms. It returns false instead of hanging, so a stuck child fails
  // the ASSERT that wraps the call.
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A file-dialog manager that behaves as the host core's: one dialog at a time, polled
// from a timer (here: on demand), the callback called with the answer.
class TestManager : public PFileDialogManager {
 public:
  // The manager owns the record only while it holds it. A test that ends mid-dialog frees it here.
  // Once poll reports the end, the tests treat the record as already freed, which is why
  // dialogFinished only forgets the pointer.
  ~TestManager() { delete dialog; }
  // Refuses while a dialog is held, which gives the one-at-a-time rule: a second showFileDialog
  // during a running one is never handed over.
  bool canOpenDialog(int context) override {
    lastContext = context;
    return accept && !dialog;
  }
  // handed counts handoffs, so tests can prove that message boxes never reach the manager.
  void setDialog(FileDialogProcess* record, const FileDialogCallback& completion) override {
    ++handed;
    dialog = record;
    callback = completion;
  }
  void dialogFinished() override {
    dialog = nullptr;
    callback = nullptr;
  }
  // One timer tick; true once the dialog ended and its answer was delivered.
  bool timerTick() {
    if (!dialog) return false;
    StringList paths;
    // Nonzero means the tool is still running. Zero means it ended, with paths filled in from its
    // answer.
    if (dialog->poll(paths) != 0) return false;
    // Listeners built with {} carry no callback, so this check is needed before calling it.
    if (callback) callback(paths);
    dialogFinished();
    return true;
  }
  // Repeats ticks for up to ten seconds. It is false if the dialog never ended or was never handed
  // over.
  bool runUntilDone() {
    return eventually([this] { return timerTick(); });
  }

  // Set false to make canOpenDialog refuse every request.
  bool accept = true;
  // Stays -1 until canOpenDialog is called, so a test can see which context reached the manager.
  int lastContext = -1;
  int handed = 0;
  FileDialogProcess* dialog = nullptr;
  FileDialogCallback callback;
};

// Points the dialog tools into a temporary folder (missing until a test writes them) and
// empties the process-wide holders afterwards.
class Dialogs : public ::testing::Test {
 protected:
  // saved_ copies the locations before they are overwritten. The two tool files do not exist until
  // a test writes them, so tool choice starts at NoTool.
  Dialogs() : saved_(systemLocations()) {
    systemLocations().zenityPath = dir_.file("zenity");
    systemLocations().kdialogPath = dir_.file("kdialog");
  }
  // The holders are reset before the paths are restored, because destroying a holder ends its
  // child. The ignore-SIGTERM test shows that reset waits for the child.
  ~Dialogs() override {
    g_messageBoxProcess.reset();
    g_openerProcess.reset();
    g_unmanagedFileDialog.reset();
    systemLocations() = saved_;
  }

  // The shebang line plus mode 0755 let exec run the script directly as the tool.
  std::string tool(const std::string& name, const std::string& body) const {
    const std::string path = dir_.write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  // A stand-in that records its arguments and environment, then answers like zenity.
  std::string answeringTool(const std::string& name, const std::string& answer, int status = 0) const {
    // The script writes $0 and each argument on its own line into "args" and its environment into
    // "env". It then prints the answer with no added newline and exits with status. The answer is
    // pasted inside single quotes, so it must not contain one.
    return tool(name, "printf '%s\\n' \"$0\" \"$@\" > '" + dir_.file("args") + "'\nenv > '" +
                          dir_.file("env") + "'\nprintf '%s' '" + answer + "'\nexit " +
                          std::to_string(status) + "\n");
  }

  TempDir dir_;
  SystemLocations saved_;
};

// The expected list is environ in its own order, minus entries that begin exactly with
// "LD_LIBRARY_PATH=". The lookalike LD_LIBRARY_PATHX must survive, which shows the match takes in
// the '='.
TEST_F(Dialogs, ChildEnvironmentDropsOnlyLibraryPathEntries) {
  ScopedEnv library("LD_LIBRARY_PATH", "/somewhere");
  ScopedEnv lookalike("LD_LIBRARY_PATHX", "kept");
  StringList expected;
  for (char** entry = environ; *entry; ++entry)
    if (strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0) expected.push_back(*entry);
  const StringList environment = childEnvironment();
  EXPECT_EQ(environment, expected);
  EXPECT_NE(std::find(environment.begin(), environment.end(), "LD_LIBRARY_PATHX=kept"), environment.end());
  // rfind(x, 0) == 0 is a starts-with test.
  for (const std::string& entry : environment) EXPECT_NE(entry.rfind("LD_LIBRARY_PATH=", 0), 0u);
}

// zenity wins over kdialog, and a tool must be executable, not merely present.
TEST_F(Dialogs, ToolChoiceFallsBackFromZenityToKdialogToNone) {
  EXPECT_EQ(chooseDialogTool(), DialogTool::NoTool);
  tool("kdialog", "exit 0\n");
  EXPECT_EQ(chooseDialogTool(), DialogTool::Kdialog);
  tool("zenity", "exit 0\n");
  EXPECT_EQ(chooseDialogTool(), DialogTool::Zenity);
  chmod(dir_.file("zenity").c_str(), 0644);  // present but not executable
  EXPECT_EQ(chooseDialogTool(), DialogTool::Kdialog);
}

// An empty title drops --title, and --timeout=5 appears only when the timeout flag is set. YesNo
// relabels the buttons while OkCancel keeps zenity's own labels. Because of --no-markup,
// "<b>x</b>" is shown literally. Empty text still yields "--text=".
TEST_F(Dialogs, ZenityMessageBoxCommandLines) {
  const std::string zenity = systemLocations().zenityPath;
  const struct {
    DialogType type;
    const char* title;
    const char* text;
    bool timeout;
    StringList expected;
  } cases[] = {
      {DialogType::Info, "T", "hello", true,
       {zenity, "--info", "--modal", "--no-markup", "--text=hello", "--title=T", "--timeout=5"}},
      {DialogType::Info, "", "", false, {zenity, "--info", "--modal", "--no-markup", "--text="}},
      {DialogType::YesNo, "Q", "sure?", false,
       {zenity, "--question", "--ok-label=Yes", "--cancel-label=No", "--modal", "--no-markup",
        "--text=sure?", "--title=Q"}},
      {DialogType::OkCancel, "", "go", false, {zenity, "--question", "--modal", "--no-markup", "--text=go"}},
      {DialogType::Error, "E", "<b>x</b>", false,
       {zenity, "--error", "--modal", "--no-markup", "--text=<b>x</b>", "--title=E"}},
  };
  for (const auto& c : cases) {
    // The second constructor argument is the timeout flag.
    DialogProcess box(c.type, c.timeout);
    box.title = c.title;
    box.text = c.text;
    EXPECT_EQ(box.zenityCommandLine(), c.expected);
  }
}

// kdialog takes the text as a bare argument and the title as two arguments, "--title" and its
// value. An empty title is left out.
TEST_F(Dialogs, KdialogMessageBoxCarriesTypeTextAndTitle) {
  DialogProcess box(DialogType::YesNo, false);
  box.title = "Title";
  box.text = "Replace it?";
  EXPECT_EQ(box.kdialogCommandLine(),
            (StringList{systemLocations().kdialogPath, "--yesno", "Replace it?", "--title", "Title"}));
  // The type and title can change after construction, and each call builds the command line
  // afresh.
  box.type = DialogType::Info;
  box.title.clear();
  EXPECT_EQ(box.kdialogCommandLine(), (StringList{systemLocations().kdialogPath, "--msgbox", "Replace it?"}));
}

// With neither tool present, each launch prints the requirement line to stdout. Info goes to
// stdout as "Zelvane Info:title:text" and Error to stderr. run() still reports success, and the
// holder keeps a record with pid -1, meaning no child.
TEST_F(Dialogs, WithoutToolsBoxesGoToTheConsole) {
  const std::string requirement =
      "Zelvane products require 'zenity' or 'kdialog' to interract with the user\n";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  launchInfoMessage(nullptr, "Title", "text");
  DialogProcess error(DialogType::Error, false);
  error.title = "Oops";
  error.text = "bad";
  EXPECT_TRUE(error.run());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The requirement line appears twice, once for each of the two launches.
  EXPECT_EQ(out, requirement + "Zelvane Info:Title:text\n" + requirement);
  EXPECT_EQ(err, "Zelvane Error:Oops:bad\n");
  ASSERT_TRUE(g_messageBoxProcess);
  EXPECT_EQ(g_messageBoxProcess->pid, -1);
}

// kdialog is used when zenity is missing. A null title adds no --title.
TEST_F(Dialogs, KdialogServesWhenZenityIsMissing) {
  answeringTool("kdialog", "", 0);
  testing::internal::CaptureStdout();
  launchInfoMessage(nullptr, nullptr, "note");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, systemLocations().kdialogPath + "\n--msgbox\nnote\n");
  // The "env" file proves the script really ran as a child, not just that a command line was
  // printed.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir_.file("env")); }));
}

// A process that is running, not a zombie waiting to be reaped.
bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

// Gone altogether: ended and reaped (a zombie still answers kill 0).
bool reaped(int pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

// The stand-in dialog tool stays open until the test's "user" closes the box with its
// text, by creating the file "ok-" + text.
class OpenBoxes : public Dialogs {
 protected:
  // The script takes the value of its --text= argument and waits until a file "ok-<text>" exists,
  // so each box can be closed by its own text.
  OpenBoxes() {
    tool("zenity", "for a; do case \"$a\" in --text=*) text=${a#--text=};; esac; done\n"
                   "while [ ! -e '" + dir_.file("ok-") + "'\"$text\" ]; do sleep 0.01; done\n");
  }
  // Ends any box still open before the base fixture resets the holders.
  ~OpenBoxes() override { closeMessageBoxes(); }
  void ok(const std::string& text) const { std::ofstream(dir_.file("ok-" + text)) << "ok"; }
  // Returns the pid now in the holder, or -1 if there is none. Tests compare these to see whether
  // a new box opened.
  int show(const char* title, const char* text, bool closesItself = true) {
    launchInfoMessage(nullptr, title, text, closesItself);
    return g_messageBoxProcess ? g_messageBoxProcess->pid : -1;
  }
};

// Started with a damaged document, then the sound server stopping: the first box must
// not vanish before it is read. Each box stays until its own OK, and its child is reaped
// as soon as the user closes it, without anybody polling it.
TEST_F(OpenBoxes, EveryBoxStaysUntilItsOwnOKAndIsReapedWhenClosed) {
  // The first two boxes close themselves and the third does not. The printed command line for the
  // second confirms that --timeout=5 was passed.
  testing::internal::CaptureStdout();
  const int first = show("One", "first");
  const int second = show("Two", "second");
  const int third = show("Three", "third", false);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_GT(third, 0);
  EXPECT_NE(printed.find("--text=second\n--title=Two\n--timeout=5\n"), std::string::npos) << printed;
  EXPECT_TRUE(running(first)) << "a new box closed the one before it";
  EXPECT_TRUE(running(second));
  EXPECT_TRUE(running(third));

  // The boxes are closed out of order, and nobody polls. Each child must still vanish, zombie
  // state included.
  ok("second");
  EXPECT_TRUE(eventually([&] { return reaped(second); })) << "left a zombie";
  ok("third");
  EXPECT_TRUE(eventually([&] { return reaped(third); })) << "the last box, nobody polls it either";
  EXPECT_TRUE(running(first));
  ok("first");
  EXPECT_TRUE(eventually([&] { return reaped(first); }));
  // With every box gone, the wait must return at once and leave the holder empty.
  waitForMessageBox();  // every box has gone: at once
  EXPECT_FALSE(g_messageBoxProcess);
}

// At program exit the boxes still on screen go with it, the first one included.
TEST_F(OpenBoxes, ProgramExitClosesEveryBoxStillOnScreen) {
  // closeMessageBoxes ends and reaps both children before it returns, so no eventually() is needed
  // here.
  testing::internal::CaptureStdout();
  const int first = show("One", "first");
  const int second = show("Two", "second", false);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(running(first));
  ASSERT_TRUE(running(second));
  closeMessageBoxes();  // what the holders' destruction at exit does
  EXPECT_TRUE(reaped(first));
  EXPECT_TRUE(reaped(second));
  EXPECT_FALSE(g_messageBoxProcess);

  // The real exit, in a process of its own: each box's tool notes its SIGTERM.
  const std::string ended = dir_.file("ended");
  // This script records SIGTERM by appending "ended", and announces its start by appending "up".
  tool("zenity", "trap 'echo ended >> \"" + ended + "\"; exit 0' TERM\necho up >> '" + dir_.file("up") +
                     "'\nwhile :; do sleep 0.01; done\n");
  // EXPECT_EXIT runs the block in a forked process. std::exit runs static destructors, which must
  // end both boxes. If the tools never started, _Exit(2) skips the destructors and makes the exit
  // code wrong.
  EXPECT_EXIT(
      {
        testing::internal::CaptureStdout();
        launchInfoMessage(nullptr, "One", "first");
        launchInfoMessage(nullptr, "Two", "second");
        if (!eventually([&] { return readAll(dir_.file("up")) == "up\nup\n"; })) std::_Exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(eventually([&] { return readAll(ended) == "ended\nended\n"; })) << readAll(ended);
}

// The search restarts one character after each hit, so overlapping matches are counted too.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The same failure over and over (a sound server that keeps dropping) opens one box, not
// one more box and watcher each time; what differs in kind, title or text, or must stay
// where the box on screen closes itself, still opens beside it. Once closed, it may come again.
TEST_F(OpenBoxes, ABoxSayingWhatOneOnScreenSaysIsNotOpenedAgain) {
  // A box is skipped when one still open has the same type, title and text. A self-closing request
  // also yields to a lasting one on screen. A lasting request still opens beside a self-closing
  // twin, because that one goes after 5 s. A null title differs from "Audio". Seven rows open.
  const struct {
    DialogType type;
    const char* title;
    const char* text;
    bool closesItself;
    bool opens;
  } cases[] = {
      {DialogType::Info, "Audio", "server dropped", false, true},
      {DialogType::Info, "Audio", "server dropped", false, false},
      {DialogType::Info, "Audio", "server dropped", true, false},  // the one on screen stays anyway
      {DialogType::Info, "Audio", "device failed", false, true},
      {DialogType::Info, "Recording", "server dropped", false, true},
      {DialogType::Info, nullptr, "server dropped", false, true},
      {DialogType::YesNo, "Audio", "server dropped", false, true},
      {DialogType::Info, "Audio", "late", true, true},
      {DialogType::Info, "Audio", "late", true, false},
      {DialogType::Info, "Audio", "late", false, true},  // must stay: the one on screen goes in 5 s
  };
  TestManager manager;
  // The YesNo question needs a manager that accepts, but it carries no callback.
  const DialogListener listener{&manager, {}};
  std::map<int, std::string> children;  // the text of each box's child
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title ? c.title : "(none)") + ": " + c.text);
    testing::internal::CaptureStdout();
    // A new box replaces the holder's pid. An unchanged pid means the request was merged into a
    // box already open.
    const int before = g_messageBoxProcess ? g_messageBoxProcess->pid : -1;
    if (c.type == DialogType::YesNo)
      launchYesNoQuestion(&listener, c.title, c.text);
    else
      launchInfoMessage(nullptr, c.title, c.text, c.closesItself);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(printed, "--text="), c.opens ? 1u : 0u) << printed;
    const int after = g_messageBoxProcess ? g_messageBoxProcess->pid : -1;
    EXPECT_EQ(after != before, c.opens);
    // Each box's pid is keyed to its text, so the test can later wait for only the boxes it
    // closes.
    if (c.opens) children[after] = c.text;
  }
  EXPECT_EQ(children.size(), 7u);
  for (const auto& [child, text] : children) EXPECT_TRUE(running(child)) << "boxes that differ stand side by side";

  // Four open boxes share this text, under different titles or types. They all wait on the same
  // file, so all four close.
  ok("server dropped");  // the user closes every box of that text
  for (const auto& [child, text] : children) {
    if (text != "server dropped") continue;
    ASSERT_TRUE(eventually([child = child] { return reaped(child); }));
  }
  testing::internal::CaptureStdout();
  // Once closed, a box no longer blocks a repeat, so the same request opens again.
  launchInfoMessage(nullptr, "Audio", "server dropped", false);
  EXPECT_EQ(occurrences(testing::internal::GetCapturedStdout(), "--text=server dropped\n"), 1u)
      << "a box closed by the user comes again the next time";
}

// Boxes asked for from several threads at once: each text opens one box, however many
// threads ask for it.
TEST_F(OpenBoxes, BoxesAskedForFromSeveralThreadsOpenOncePerText) {
  // 160 requests go out, half for each text. Exactly one box per text means checking for a
  // duplicate and launching happen as one step across threads.
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int round = 0; round < kRounds; ++round)
        launchInfoMessage(nullptr, "Audio", t % 2 ? "device failed" : "server dropped", false);
    });
  for (std::thread& thread : threads) thread.join();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(occurrences(printed, "--text=server dropped\n"), 1u) << printed;
  EXPECT_EQ(occurrences(printed, "--text=device failed\n"), 1u) << printed;
  // One thread closes the boxes while this one waits. The wait must return once they are gone.
  std::thread closer([] { closeMessageBoxes(); });
  waitForMessageBox();
  closer.join();
  EXPECT_FALSE(g_messageBoxProcess);
}

// closesItself=false must clear the record's timeout flag and leave --timeout off the command
// line.
TEST_F(Dialogs, ABoxThatMustBeReadStaysUntilClosed) {
  tool("zenity", "exit 0\n");
  testing::internal::CaptureStdout();
  launchInfoMessage(nullptr, "Long", "a long message", false);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(g_messageBoxProcess);
  EXPECT_FALSE(g_messageBoxProcess->timeout);
  EXPECT_EQ(printed.find("--timeout"), std::string::npos) << printed;
}

// The last word of a program that is about to end: the box is waited for, however long
// the user takes (here until the test's "user" closes it), and at once when there is none.
TEST_F(Dialogs, WaitingForTheBoxReturnsOnceItHasGone) {
  // With no box open, the wait returns immediately.
  waitForMessageBox();
  const std::string started = dir_.file("started");
  const std::string release = dir_.file("release");
  // The script marks "started", stays open until "release" exists, then writes "closed" and ends
  // on its own.
  tool("zenity", "touch '" + started + "'\nwhile [ ! -e '" + release + "' ]; do sleep 0.01; done\necho closed > '" +
                     dir_.file("closed") + "'\n");
  testing::internal::CaptureStdout();
  launchInfoMessage(nullptr, "Fatal", "cannot start");
  testing::internal::GetCapturedStdout();
  std::atomic<bool> returned{false};
  bool waitingWhileOpen = false;
  std::thread user([&] {
    eventually([&] { return std::filesystem::exists(started); });
    // This is read before the release. If the wait had already returned, the flag stays false and
    // the test fails.
    waitingWhileOpen = !returned;
    std::ofstream(release) << "ok";
  });
  waitForMessageBox();
  returned = true;
  user.join();
  EXPECT_TRUE(waitingWhileOpen) << "the wait returned while the box was still open";
  // The "closed" file is written only after the loop ends, so it appears only if the tool finished
  // rather than being signalled.
  EXPECT_EQ(readAll(dir_.file("closed")), "closed\n") << "the tool ended on its own, it was not stopped";
  EXPECT_FALSE(g_messageBoxProcess);
}

// A wait that is given up (the program was asked to end) returns with the box still on
// screen; with no box there is nothing to give up.
TEST_F(Dialogs, AWaitThatIsGivenUpLeavesTheBoxOnScreen) {
  tool("zenity", "while :; do sleep 0.01; done\n");
  testing::internal::CaptureStdout();
  launchInfoMessage(nullptr, "Fatal", "cannot start", false);
  testing::internal::GetCapturedStdout();
  int asked = 0;
  // The predicate is asked again and again while the box stays open. The first true answer gives
  // up the wait, which returns false. asked==3 shows it stops there.
  EXPECT_FALSE(waitForMessageBox([&] { return ++asked == 3; }));
  EXPECT_EQ(asked, 3);
  ASSERT_TRUE(g_messageBoxProcess);
  EXPECT_TRUE(g_messageBoxProcess->isOpen());
  closeMessageBoxes();
  // With no box there is nothing to give up, so even a predicate that gives up at once still gets
  // true.
  EXPECT_TRUE(waitForMessageBox([] { return true; }));
}

TEST_F(Dialogs, PollReportsTheBoxExitCode) {
  tool("zenity", "exit 3\n");
  auto* box = new DialogProcess(DialogType::YesNo, false);
  box->text = "q";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(box->run());
  testing::internal::GetCapturedStdout();
  // -7 is a sentinel, so the expect shows that poll wrote the real exit status 3.
  int code = -7;
  // The box is not deleted here. As the comment says, poll has already disposed of the record.
  ASSERT_TRUE(eventually([&] { return box->poll(&code) == 0; }));  // the record is gone now
  EXPECT_EQ(code, 3);
}

// Message boxes are kept in g_messageBoxProcess and never handed to the manager, yet the manager
// is still asked whether anything may open.
TEST_F(Dialogs, MessageBoxesAreNeverHandedToTheFileDialogManager) {
  tool("zenity", "exit 0\n");
  TestManager manager;
  const DialogListener listener{&manager, [](const StringList&) { FAIL() << "no answer for a box"; }};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(launchYesNoQuestion(&listener, "Q", "sure?"));
  EXPECT_EQ(manager.handed, 0);
  ASSERT_TRUE(g_messageBoxProcess);
  EXPECT_EQ(g_messageBoxProcess->type, DialogType::YesNo);
  EXPECT_FALSE(g_messageBoxProcess->timeout);

  launchInfoMessage(&listener, "I", "info");
  EXPECT_EQ(manager.handed, 0);
  EXPECT_EQ(g_messageBoxProcess->type, DialogType::Info);
  testing::internal::GetCapturedStdout();

  // While the manager holds a file dialog (or refuses), no box appears at all.
  g_messageBoxProcess.reset();
  // While the manager refuses, the question reports success but no box appears.
  manager.accept = false;
  EXPECT_TRUE(launchOkCancelQuestion(&listener, "Q", "go?"));
  launchInfoMessage(&listener, "I", "info");
  EXPECT_FALSE(g_messageBoxProcess);

  // With no manager, or no listener at all, a question cannot be asked and reports false. askYesNo
  // answers true regardless.
  const DialogListener noManager{nullptr, {}};
  EXPECT_FALSE(launchYesNoQuestion(&noManager, "Q", "x"));
  EXPECT_FALSE(launchYesNoQuestion(nullptr, "Q", "x"));
  EXPECT_TRUE(askYesNo(nullptr, "Q", "x", 0));  // answers true in every case
  EXPECT_FALSE(g_messageBoxProcess);
}

// Save adds overwrite confirmation. Each extension becomes a filter whose label is the extension
// in capitals, while the pattern keeps the given case: "Midi" gives "MIDI files | *.Midi". "All
// files" follows only when extensions exist. A start path with spaces stays one argument.
TEST_F(Dialogs, ZenityFileDialogCommandLines) {
  const std::string zenity = systemLocations().zenityPath;
  const struct {
    FileDialogMode mode;
    bool multiple;
    const char* title;
    const char* start;
    StringList extensions;
    StringList expected;
  } cases[] = {
      {FileDialogMode::Open, false, "", "", {}, {zenity, "--file-selection"}},
      {FileDialogMode::Save, false, "Save cadenzo file", "/docs/", {"wav"},
       {zenity, "--file-selection", "--save", "--confirm-overwrite", "--title=Save cadenzo file",
        "--filename=/docs/", "--file-filter=WAV files | *.wav", "--file-filter=All files | *"}},
      {FileDialogMode::Folder, false, "Pick", "", {}, {zenity, "--file-selection", "--directory", "--title=Pick"}},
      {FileDialogMode::Open, true, "", "/a b", {"mid", "Midi"},
       {zenity, "--file-selection", "--multiple", "--filename=/a b", "--file-filter=MID files | *.mid",
        "--file-filter=MIDI files | *.Midi", "--file-filter=All files | *"}},
  };
  for (const auto& c : cases) {
    FileDialogProcess dialog;
    dialog.mode = c.mode;
    dialog.multiple = c.multiple;
    dialog.title = c.title;
    dialog.startPath = c.start;
    dialog.extensions = c.extensions;
    EXPECT_EQ(dialog.zenityCommandLine(), c.expected);
  }
}

// Open always asks for one path per line, and only Open adds --multiple. The title takes two
// arguments, and a non-empty start path comes last. Extensions are dropped, as the assignment
// below notes.
TEST_F(Dialogs, KdialogFileDialogCommandLines) {
  const std::string kdialog = systemLocations().kdialogPath;
  const struct {
    FileDialogMode mode;
    bool multiple;
    const char* title;
    const char* start;
    StringList expected;
  } cases[] = {
      {FileDialogMode::Open, false, "", "", {kdialog, "--getopenfilename", "--separate-output"}},
      {FileDialogMode::Open, true, "Load", "/docs",
       {kdialog, "--getopenfilename", "--separate-output", "--multiple", "--title", "Load", "/docs"}},
      {FileDialogMode::Save, false, "Save", "/docs/x", {kdialog, "--getsavefilename", "--title", "Save", "/docs/x"}},
      {FileDialogMode::Folder, false, "", "/", {kdialog, "--getexistingdirectory", "/"}},
  };
  for (const auto& c : cases) {
    FileDialogProcess dialog;
    dialog.mode = c.mode;
    dialog.multiple = c.multiple;
    dialog.title = c.title;
    dialog.startPath = c.start;
    dialog.extensions = {"wav"};  // kdialog gets no filter
    EXPECT_EQ(dialog.kdialogCommandLine(), c.expected);
  }
}

// Save with exactly one extension appends it unless the path already ends with that extension in
// the same case, so ".WAV" gains ".wav". With two extensions, or in Open, nothing is added. Only
// one trailing newline is stripped. An answer that does not begin with '/' yields nothing. zenity
// splits multiple paths on '|' and kdialog on newlines.
TEST_F(Dialogs, AnswersBecomePaths) {
  const struct {
    FileDialogMode mode;
    StringList extensions;
    bool multiple;
    DialogTool tool;
    std::string output;
    StringList expected;
  } cases[] = {
      {FileDialogMode::Save, {"wav"}, false, DialogTool::Zenity, "/a/b\n", {"/a/b.wav"}},
      {FileDialogMode::Save, {"wav"}, false, DialogTool::Zenity, "/a/b.wav\n", {"/a/b.wav"}},
      {FileDialogMode::Save, {"wav"}, false, DialogTool::Zenity, "/a/b.WAV\n", {"/a/b.WAV.wav"}},
      {FileDialogMode::Save, {"wav", "aif"}, false, DialogTool::Zenity, "/a/b\n", {"/a/b"}},
      {FileDialogMode::Open, {"wav"}, false, DialogTool::Zenity, "/a/b\n", {"/a/b"}},
      {FileDialogMode::Open, {}, false, DialogTool::Zenity, "/a/b\n\n", {"/a/b\n"}},
      {FileDialogMode::Open, {}, false, DialogTool::Zenity, "/no newline", {"/no newline"}},
      {FileDialogMode::Open, {}, false, DialogTool::Zenity, "", {}},
      {FileDialogMode::Open, {}, false, DialogTool::Zenity, "relative/path\n", {}},
      {FileDialogMode::Open, {}, false, DialogTool::Zenity, "Gtk-WARNING\n/a\n", {}},
      {FileDialogMode::Open, {}, true, DialogTool::Zenity, "/a|/b c\n", {"/a", "/b c"}},
      {FileDialogMode::Open, {}, true, DialogTool::Kdialog, "/a\n/b|c\n", {"/a", "/b|c"}},
      {FileDialogMode::Open, {}, false, DialogTool::Zenity, std::string(5000, '/'), {std::string(5000, '/')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.substr(0, 40));
    // The answer is written into a pipe, and its read end becomes the record's output. Closing the
    // write end gives end-of-file, so a single poll reads the whole answer.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], c.output.data(), c.output.size()), static_cast<ssize_t>(c.output.size()));
    close(ends[1]);
    auto* dialog = new FileDialogProcess;
    dialog->fd = ends[0];
    dialog->tool = c.tool;
    dialog->mode = c.mode;
    dialog->extensions = c.extensions;
    dialog->multiple = c.multiple;
    // "replaced" checks that poll overwrites the list instead of appending to it.
    StringList paths{"replaced"};
    ASSERT_EQ(dialog->poll(paths), 0);  // no child: ended; the record is gone
    EXPECT_EQ(paths, c.expected);
  }
}

TEST_F(Dialogs, OneRealSaveDialogRunThroughTheManager) {
  answeringTool("zenity", "/home/someone/song\n");
  ScopedEnv library("LD_LIBRARY_PATH", "/should/not/reach/the/child");
  TestManager manager;
  StringList answer{"not called"};
  const DialogListener listener{&manager, [&](const StringList& paths) { answer = paths; }};

  // The one extension "cadenzo" is appended to the bare answer, as shown in the answer checks.
  EXPECT_EQ(showFileDialog("Save cadenzo file", "cadenzo", "/docs/", false, nullptr, &listener), "");
  EXPECT_EQ(manager.handed, 1);
  // While the first dialog runs, a second request does nothing.
  EXPECT_EQ(showFileDialog("Load cadenzo file", "cadenzo", "", true, nullptr, &listener), "");
  EXPECT_EQ(manager.handed, 1);

  ASSERT_TRUE(manager.runUntilDone());
  EXPECT_EQ(answer, (StringList{"/home/someone/song.cadenzo"}));
  // The script's own record of its arguments matches the printed zenity form, and the environment
  // file shows the library path was dropped.
  EXPECT_EQ(linesOf(readAll(dir_.file("args"))),
            (StringList{systemLocations().zenityPath, "--file-selection", "--save", "--confirm-overwrite",
                        "--title=Save cadenzo file", "--filename=/docs/",
                        "--file-filter=CADENZO files | *.cadenzo", "--file-filter=All files | *"}));
  const std::string environment = readAll(dir_.file("env"));
  EXPECT_EQ(environment.find("LD_LIBRARY_PATH="), std::string::npos);
  EXPECT_NE(environment.find("PATH="), std::string::npos);
}

TEST_F(Dialogs, HostCoreFormPassesItsContextAndCompletion) {
  answeringTool("zenity", "/x/doc.cadenzo\n");
  TestManager manager;
  StringList answer;
  // This form takes a context number and a completion callback instead of a listener. The 5 must
  // reach canOpenDialog unchanged.
  EXPECT_EQ(showFileDialog("Load cadenzo file", "cadenzo", "", true, 5,
                           [&](const StringList& paths) { answer = paths; }, &manager),
            "");
  EXPECT_EQ(manager.lastContext, 5);
  ASSERT_TRUE(manager.runUntilDone());
  EXPECT_EQ(answer, (StringList{"/x/doc.cadenzo"}));
  // With a null manager, the call still returns an empty string.
  EXPECT_EQ(showFileDialog("t", "x", "", true, 0, [](const StringList&) {}, nullptr), "");
}

TEST_F(Dialogs, CancelFailureAndMissingToolDeliverAnEmptyAnswer) {
  const struct {
    const char* name;
    const char* script;  // null: no tool installed
  } cases[] = {{"cancel", "exit 1\n"}, {"no tool", nullptr}};
  // Cancel (exit 1) and a missing tool both still go through the manager, and the callback is
  // called with an empty list. The "not called" seed shows it really ran.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file("zenity"));
    if (c.script) tool("zenity", c.script);
    TestManager manager;
    StringList answer{"not called"};
    const DialogListener listener{&manager, [&](const StringList& paths) { answer = paths; }};
    EXPECT_TRUE(showOpenFilesDialog("Open", "", &listener, false));
    ASSERT_TRUE(manager.runUntilDone());
    EXPECT_TRUE(answer.empty());
  }
}

TEST_F(Dialogs, AToolThatCannotRunEndsWith255AndNoAnswer) {
  // The interpreter does not exist, so the child cannot exec. The tests below expect exit status
  // 255 and no answer.
  const std::string broken = dir_.write("zenity", "#!/nonexistent/interpreter\n");
  chmod(broken.c_str(), 0755);
  auto* dialog = new FileDialogProcess;
  ASSERT_TRUE(dialog->runZenity());
  StringList paths{"x"};
  ASSERT_TRUE(eventually([&] { return dialog->poll(paths) == 0; }));
  EXPECT_TRUE(paths.empty());

  auto* box = new DialogProcess(DialogType::Info, false);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(box->run());
  testing::internal::GetCapturedStdout();
  int code = 0;
  ASSERT_TRUE(eventually([&] { return box->poll(&code) == 0; }));
  EXPECT_EQ(code, 255);
}

// None of these calls may run a tool: the "args" file the script would write must never appear.
// The FAIL callbacks prove no answer is delivered.
TEST_F(Dialogs, RequestsWithoutAManagerDoNothing) {
  answeringTool("zenity", "/a\n");
  const DialogListener noManager{nullptr, [](const StringList&) { FAIL(); }};
  EXPECT_EQ(launchFileDialog("t", "wav", "", true, nullptr, nullptr), "");
  EXPECT_EQ(launchFileDialog("t", "wav", "", true, nullptr, &noManager), "");
  EXPECT_FALSE(launchOpenFilesDialog("t", "", &noManager, true));
  EXPECT_EQ(launchFolderDialog("t", &noManager, ""), "");
  TestManager refusing;
  refusing.accept = false;
  const DialogListener listener{&refusing, {}};
  EXPECT_FALSE(showOpenFilesDialog("t", "", &listener, true));
  EXPECT_EQ(showFolderDialog("t", &listener, "/"), "");
  EXPECT_EQ(refusing.handed, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("args")));
}

TEST_F(Dialogs, UnmanagedOpenDialogIsKeptInItsHolder) {
  // Without a tool, launching gives -1. With one, it gives 1 and the record is kept in
  // g_unmanagedFileDialog.
  EXPECT_EQ(launchOpenDialogUnmanaged("/start"), -1);
  answeringTool("zenity", "/picked\n");
  EXPECT_EQ(showOpenDialogUnmanaged("/start"), 1);
  ASSERT_TRUE(g_unmanagedFileDialog);
  // Polled through its holder: the poll deletes the ended record and the holder forgets
  // it, so it is freed exactly once.
  StringList paths;
  ASSERT_TRUE(eventually([&] { return pollHeld(g_unmanagedFileDialog, paths) == 0; }));
  EXPECT_FALSE(g_unmanagedFileDialog);
  EXPECT_EQ(paths, (StringList{"/picked"}));
  // Polling an empty holder reports "ended" again and touches nothing.
  EXPECT_EQ(pollHeld(g_unmanagedFileDialog, paths), 0);  // empty holder
}

// An answer larger than the pipe's buffer: the child can only end once the parent has
// read part of it, so the pipe is read while the child runs.
TEST_F(Dialogs, AnswerLargerThanThePipeArrivesWhole) {
  // The answer is "/" plus 199999 'a's, 200000 bytes, well beyond a default Linux pipe's 64 KiB.
  // Reading only after exit would leave the child blocked.
  tool("zenity", "printf /; head -c 199999 /dev/zero | tr '\\0' a\n");
  TestManager manager;
  StringList answer;
  const DialogListener listener{&manager, [&](const StringList& paths) { answer = paths; }};
  EXPECT_EQ(showFileDialog("Open", nullptr, "", true, nullptr, &listener), "");
  ASSERT_TRUE(manager.runUntilDone());
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0], "/" + std::string(199999, 'a'));
}

// Files the program opened without close-on-exec never reach a tool: a dialog tool and
// the desktop opener each report whether descriptor 57 is open in them.
TEST_F(Dialogs, ChildrenGetOnlyTheStandardStreams) {
  // dup2 leaves descriptor 57 without close-on-exec, so only the launcher's own handling keeps it
  // out of children.
  const int leaked = dup2(open(dir_.write("secret", "x").c_str(), O_RDONLY), 57);
  ASSERT_EQ(leaked, 57);
  const std::string probe = "if [ -e /proc/$$/fd/57 ]; then echo open; else echo closed; fi > '";
  tool("zenity", probe + dir_.file("dialog") + "'\n");
  tool("xdg-open", probe + dir_.file("opener") + "'\n");
  // The temporary folder goes first on PATH, so the xdg-open script written here is the one found.
  const std::string path = dir_.path().string() + ":/usr/bin:/bin";
  ScopedEnv searchPath("PATH", path.c_str());

  auto* dialog = new FileDialogProcess;
  ASSERT_TRUE(dialog->runZenity());
  StringList paths;
  ASSERT_TRUE(eventually([&] { return dialog->poll(paths) == 0; }));
  openURL("https://example.org");
  ASSERT_TRUE(eventually([&] { return readAll(dir_.file("opener")) == "closed\n"; }));
  EXPECT_EQ(readAll(dir_.file("dialog")), "closed\n");
  close(57);
}

// A tool that ignores SIGTERM is killed after a short grace period instead of hanging
// the program that ends it.
TEST_F(Dialogs, EndingAChildThatIgnoresSigtermKillsIt) {
  // An ignored signal stays ignored across exec, so the sleep keeps the pid and ignores SIGTERM.
  // The "ready" file confirms the trap is set before the test proceeds.
  tool("zenity", "trap '' TERM\necho ready > '" + dir_.file("ready") + "'\nexec sleep 60\n");
  launchInfoMessage(nullptr, "t", "stubborn");
  ASSERT_TRUE(g_messageBoxProcess);
  const int pid = g_messageBoxProcess->pid;
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] { return readAll(dir_.file("ready")) == "ready\n"; }));
  // reset runs on its own thread, so a reset that never returns is caught by the 30 s limit
  // instead of hanging the suite.
  auto ended = std::async(std::launch::async, [] { g_messageBoxProcess.reset(); });
  if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    kill(pid, SIGKILL);  // unblock the waiting thread before failing
    ended.wait();
    FAIL() << "the child was waited for without end";
  }
  EXPECT_EQ(kill(pid, 0), -1);  // ended and reaped
  EXPECT_EQ(errno, ESRCH);
}

// The box kept in its holder is polled through it, as the unmanaged file dialog is.
TEST_F(Dialogs, HeldMessageBoxIsPolledWithOneOwner) {
  tool("zenity", "exit 4\n");
  testing::internal::CaptureStdout();
  launchInfoMessage(nullptr, "t", "box");
  testing::internal::GetCapturedStdout();
  int code = -7;
  // pollHeld returns 0 once the tool ends. It hands back exit status 4 and empties the holder.
  ASSERT_TRUE(eventually([&] { return pollHeld(g_messageBoxProcess, &code) == 0; }));
  EXPECT_FALSE(g_messageBoxProcess);
  EXPECT_EQ(code, 4);
}

TEST_F(Dialogs, DesktopOpenerRunsXdgOpenWithTheTarget) {
  // The script writes each argument on its own line, so a target containing a space must arrive as
  // one argument.
  tool("xdg-open", "printf '%s\\n' \"$@\" > '" + dir_.file("opened") + "'\n");
  const std::string path = dir_.path().string() + ":/usr/bin:/bin";
  ScopedEnv searchPath("PATH", path.c_str());
  openURL("https://example.org/a b");
  ASSERT_TRUE(g_openerProcess);
  EXPECT_EQ(g_openerProcess->target, "https://example.org/a b");
  ASSERT_TRUE(eventually([&] { return readAll(dir_.file("opened")) == "https://example.org/a b\n"; }));
  // The opener is ended here instead of being left to the fixture.
  g_openerProcess.reset();
}

TEST(FileSelector, SelectsNothingAndFreesTheResultBuffers) {
  // The request starts with stale results: an owned 16-byte text and a two-slot list. These let
  // the test check that they are cleared and released.
  FileSelectorRequest request{};
  request.mode = 1;
  request.resultText = static_cast<char*>(malloc(16));
  strcpy(request.resultText, "stale");
  request.resultTextLength = 5;
  request.ownsResultText = 1;
  request.resultList = static_cast<char**>(calloc(2, sizeof(char*)));
  request.resultCount = 2;
  {
    PFileSelector selector(nullptr);
    // With mode 1, run selects nothing: it returns 0, sets the count to zero and leaves the text
    // empty.
    EXPECT_EQ(selector.run(&request, 0), 0);
    EXPECT_EQ(request.resultCount, 0);
    EXPECT_STREQ(request.resultText, "");
  }
  // After the selector is destroyed, the text pointer, its length and the list are all zero, as
  // its destructor released them.
  EXPECT_EQ(request.resultText, nullptr);
  EXPECT_EQ(request.resultTextLength, 0);
  EXPECT_EQ(request.resultList, nullptr);
  // A selector that never ran is destroyed with no request, and it must not touch anything.
  PFileSelector unbound(nullptr);  // destroying one that never ran touches nothing
}

}  // namespace
