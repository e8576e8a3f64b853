// Message boxes and the desktop opener as child processes of external tools.
#include "ZVK/Dialogs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ZVK/Paths.h"

extern char** environ;

namespace zelvane {

namespace {
// Guards both holders of message boxes: a box may be asked for from any thread.
std::mutex g_boxesLock;
// The boxes shown before the last one, while they may be on screen. Defined before the
// holders, so that at exit they are closed after the opener and the last box.
std::vector<std::unique_ptr<DialogProcess>> g_earlierBoxes;
}  // namespace

// Declared in this order so that the opener holder is emptied first at exit.
std::unique_ptr<DialogProcess> g_messageBoxProcess;
std::unique_ptr<OpenerProcess> g_openerProcess;

namespace {

constexpr char kLibraryPathEntry[] = "LD_LIBRARY_PATH=";
constexpr size_t kLibraryPathEntryLength = sizeof kLibraryPathEntry - 1;  // 16

// Pointers into `texts`, terminated by a null pointer, as exec wants them.
std::vector<char*> toArgumentVector(const StringList& texts) {
  std::vector<char*> vector;
  vector.reserve(texts.size() + 1);
  for (const zvnstring& text : texts) vector.push_back(const_cast<char*>(text.c_str()));
  vector.push_back(nullptr);
  return vector;
}

void closeDescriptor(int& fd) {
  if (fd != -1) close(fd);
  fd = -1;
}

// Between fork and exec: only the standard streams reach the tool, never a file, socket
// or pipe that the program (or a host around a plug-in) opened without close-on-exec.
// `limit` is taken before the fork, for kernels without close_range.
void closeInheritedDescriptors(long limit) {
  if (close_range(3, ~0U, 0) == 0) return;
  for (long fd = 3; fd < limit; ++fd) close(static_cast<int>(fd));
}

long descriptorLimit() {
  const long limit = sysconf(_SC_OPEN_MAX);
  return limit > 0 ? limit : 1024;
}

// True once the child has ended (and is reaped), polling for up to `milliseconds`.
bool waitForExit(int pid, int milliseconds) {
  for (int waited = 0;; waited += 5) {
    int status = 0;
    const pid_t result = waitpid(pid, &status, WNOHANG);
    if (result == pid || (result < 0 && errno != EINTR)) return true;
    if (waited >= milliseconds) return false;
    usleep(5000);
  }
}

// How long a child may take to end after SIGTERM before it gets SIGKILL.
constexpr int kTerminationGraceMs = 500;

const char* consolePrefix(DialogType type) {
  switch (type) {
    case DialogType::YesNo: return "Zelvane YesNo:";
    case DialogType::OkCancel: return "Zelvane OkCancel:";
    case DialogType::Info: return "Zelvane Info:";
    case DialogType::Error: return "Zelvane Error:";
  }
  return "";
}

// Under g_boxesLock.
void forgetClosedBoxes() {
  std::erase_if(g_earlierBoxes, [](const std::unique_ptr<DialogProcess>& box) { return !box->isOpen(); });
}

// True while `box` is on screen saying what a new box would, so that the new one would
// only pile up on it. A box that closes itself does not stand in for one that must stay.
bool saysTheSameOnScreen(DialogProcess& box, DialogType type, const char* title, const char* text, bool timeout) {
  return box.type == type && box.title == (title ? title : "") && box.text == text && (!box.timeout || timeout) &&
         box.isOpen();
}

// The new box becomes the last one; the one before it stays on screen until its own OK.
// A failure that repeats (a sound server that keeps dropping) opens no box, nor watcher,
// while its box is still on screen.
void showBox(DialogType type, const char* title, const char* text, bool timeout) {
  std::lock_guard<std::mutex> hold(g_boxesLock);
  forgetClosedBoxes();
  const auto same = [&](const std::unique_ptr<DialogProcess>& box) {
    return box && saysTheSameOnScreen(*box, type, title, text, timeout);
  };
  if (same(g_messageBoxProcess) || std::any_of(g_earlierBoxes.begin(), g_earlierBoxes.end(), same)) return;
  if (g_messageBoxProcess) g_earlierBoxes.push_back(std::move(g_messageBoxProcess));
  g_messageBoxProcess = std::make_unique<DialogProcess>(type, timeout);
  if (title) g_messageBoxProcess->title = title;
  g_messageBoxProcess->text = text;
  g_messageBoxProcess->run();
}

// Boxes are never handed to the file-dialog manager (it polls file dialogs only): a box
// with a listener is shown like an unmanaged one, and only while the manager has no file
// dialog open.
bool showListenedBox(const DialogListener* listener, DialogType type, const char* title,
                     const char* text) {
  if (!listener || !listener->manager) return false;
  if (!listener->manager->canOpenDialog()) return true;
  showBox(type, title, text, false);
  return true;
}

}  // namespace

DialogTool chooseDialogTool() {
  const SystemLocations& places = systemLocations();
  if (access(places.zenityPath.c_str(), X_OK) == 0) return DialogTool::Zenity;
  if (access(places.kdialogPath.c_str(), X_OK) == 0) return DialogTool::Kdialog;
  return DialogTool::NoTool;
}

StringList childEnvironment() {
  StringList entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (strncmp(*entry, kLibraryPathEntry, kLibraryPathEntryLength) == 0) continue;
    entries.emplace_back(*entry);
  }
  return entries;
}

void endChildProcess(int& pid) {
  if (pid == -1) return;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGTERM);
    // A tool that ignores SIGTERM must not hang the program.
    if (!waitForExit(pid, kTerminationGraceMs)) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  pid = -1;
}

DialogChild::~DialogChild() {
  endChildProcess(pid);
  closePipe();
}

void DialogChild::closePipe() { closeDescriptor(fd); }

bool DialogChild::drainPipe() {
  if (fd == -1) return !outputLost;
  char piece[4096];
  for (;;) {
    const ssize_t count = read(fd, piece, sizeof piece);
    if (count > 0) {
      output.append(piece, static_cast<size_t>(count));
    } else if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      break;  // the end, or nothing more for now
    } else if (errno != EINTR) {
      outputLost = true;
      break;
    }
  }
  return !outputLost;
}

bool DialogChild::spawn(const StringList& commandLine) {
  if (commandLine.empty()) return false;
  // Everything the child needs is built before the fork: the child only execs.
  std::vector<char*> arguments = toArgumentVector(commandLine);
  const StringList environment = childEnvironment();
  std::vector<char*> environmentVector = toArgumentVector(environment);
  const long limit = descriptorLimit();

  endChildProcess(pid);
  closePipe();
  output.clear();
  outputLost = false;

  int ends[2];
  // Close-on-exec keeps this pipe out of any other child started meanwhile.
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  // Read while the child runs: a child whose output fills the pipe would never end.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (child == 0) {
    close(ends[0]);
    if (ends[1] == STDOUT_FILENO) {
      if (fcntl(STDOUT_FILENO, F_SETFD, 0) != 0) _exit(1);
    } else {
      if (dup2(ends[1], STDOUT_FILENO) < 0) _exit(1);
      close(ends[1]);
    }
    closeInheritedDescriptors(limit);
    execvpe(arguments[0], arguments.data(), environmentVector.data());
    _exit(255);
  }
  pid = child;
  close(ends[1]);
  fd = ends[0];
  return true;
}

int DialogChild::checkChild() {
  drainPipe();
  if (pid == -1) return 0;
  int status = 0;
  const pid_t result = waitpid(pid, &status, WNOHANG);
  if (result == 0) return 1;  // still running, or stopped
  if (result == pid && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  pid = -1;  // reaped (or gone): never wait for this id again
  return 0;
}

// The child's end as the watcher saw it. The watcher reaps the child only while holding
// `lock`, and the child is signalled only under it while `ended` is false: a signal never
// reaches a process that took over a reaped child's id.
struct DialogProcess::Watcher {
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
  int exitCode = -1;
  std::thread thread;

  void watch(pid_t child) {
    siginfo_t info{};
    // Waits for the end without reaping, so that the id stays the child's until below.
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> hold(lock);
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped == child && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
    ended = true;
    changed.notify_all();
  }
};

DialogProcess::DialogProcess(DialogType type, bool timeout) : type(type), timeout(timeout) {
  tool = chooseDialogTool();
}

DialogProcess::~DialogProcess() { endWatchedChild(); }

void DialogProcess::endWatchedChild() {
  if (!watcher_) return;
  {
    std::unique_lock<std::mutex> hold(watcher_->lock);
    if (!watcher_->ended) {
      kill(pid, SIGTERM);
      // A tool that ignores SIGTERM must not hang the program.
      if (!watcher_->changed.wait_for(hold, std::chrono::milliseconds(kTerminationGraceMs),
                                      [this] { return watcher_->ended; }))
        kill(pid, SIGKILL);
    }
  }
  watcher_->thread.join();
  watcher_.reset();
  pid = -1;
}

bool DialogProcess::isOpen() {
  if (!watcher_) return false;
  std::lock_guard<std::mutex> hold(watcher_->lock);
  return !watcher_->ended;
}

StringList DialogProcess::zenityCommandLine() const {
  StringList line{systemLocations().zenityPath};
  switch (type) {
    case DialogType::YesNo:
      line.insert(line.end(), {"--question", "--ok-label=Yes", "--cancel-label=No"});
      break;
    case DialogType::OkCancel: line.push_back("--question"); break;
    case DialogType::Info: line.push_back("--info"); break;
    case DialogType::Error: line.push_back("--error"); break;
  }
  line.push_back("--modal");
  line.push_back("--no-markup");
  line.push_back("--text=" + text);
  if (!title.empty()) line.push_back("--title=" + title);
  if (timeout) line.push_back("--timeout=5");
  return line;
}

StringList DialogProcess::kdialogCommandLine() const {
  StringList line{systemLocations().kdialogPath};
  switch (type) {
    case DialogType::YesNo: line.insert(line.end(), {"--yesno", text}); break;
    case DialogType::OkCancel:
      line.insert(line.end(), {"--yesno", text, "--yes-label", "OK", "--no-label", "Cancel"});
      break;
    case DialogType::Info: line.insert(line.end(), {"--msgbox", text}); break;
    case DialogType::Error: line.insert(line.end(), {"--error", text}); break;
  }
  if (!title.empty()) line.insert(line.end(), {"--title", title});
  return line;
}

bool DialogProcess::printAndSpawn(const StringList& commandLine) {
  for (const zvnstring& argument : commandLine) {
    fwrite(argument.data(), 1, argument.size(), stdout);
    fputc('\n', stdout);
  }
  fflush(stdout);
  endWatchedChild();
  if (!spawn(commandLine)) return false;
  watcher_ = std::make_unique<Watcher>();
  Watcher* watcher = watcher_.get();
  watcher->thread = std::thread([watcher, child = pid] { watcher->watch(child); });
  return true;
}

void DialogProcess::printToConsole() const {
  fputs("Zelvane products require 'zenity' or 'kdialog' to interract with the user\n", stdout);
  FILE* out = type == DialogType::Error ? stderr : stdout;
  const zvnstring line = consolePrefix(type) + title + ":" + text + "\n";
  fwrite(line.data(), 1, line.size(), out);
  fflush(stdout);
  fflush(stderr);
}

bool DialogProcess::runZenity() { return printAndSpawn(zenityCommandLine()); }

bool DialogProcess::run() {
  switch (tool) {
    case DialogTool::Zenity: return runZenity();
    case DialogTool::Kdialog: return printAndSpawn(kdialogCommandLine());
    case DialogTool::NoTool: break;
  }
  printToConsole();
  return true;
}

int DialogProcess::poll(int* exitCodeOut) {
  drainPipe();
  if (isOpen()) return 1;
  if (watcher_) {
    exitCode = watcher_->exitCode;
    endWatchedChild();  // ended: only the watcher is left to join
  }
  if (exitCodeOut) *exitCodeOut = exitCode;
  delete this;  // ends nothing more: the child is reaped; closes the pipe
  return 0;
}

void launchInfoMessage(const DialogListener* listener, const char* title, const char* text, bool closesItself) {
  if (listener) {
    showListenedBox(listener, DialogType::Info, title, text);
    return;
  }
  showBox(DialogType::Info, title, text, closesItself);
}

void waitForMessageBox() {
  waitForMessageBox([] { return false; });
}

bool waitForMessageBox(const std::function<bool()>& giveUp) {
  int exitCode = -1;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(g_boxesLock);
      forgetClosedBoxes();
      if (pollHeld(g_messageBoxProcess, &exitCode) == 0 && g_earlierBoxes.empty()) return true;
    }
    if (giveUp()) return false;
    usleep(20000);
  }
}

void closeMessageBoxes() {
  std::unique_ptr<DialogProcess> last;
  std::vector<std::unique_ptr<DialogProcess>> earlier;
  {
    std::lock_guard<std::mutex> hold(g_boxesLock);
    last = std::move(g_messageBoxProcess);
    earlier.swap(g_earlierBoxes);
  }
  // Ended outside the lock: a tool that ignores SIGTERM takes its grace period.
  last.reset();
  earlier.clear();
}

bool launchYesNoQuestion(const DialogListener* listener, const char* title, const char* text) {
  return showListenedBox(listener, DialogType::YesNo, title, text);
}

bool launchOkCancelQuestion(const DialogListener* listener, const char* title, const char* text) {
  return showListenedBox(listener, DialogType::OkCancel, title, text);
}

void openWithDesktop(const char* target) {
  g_openerProcess.reset();
  g_openerProcess = std::make_unique<OpenerProcess>();
  g_openerProcess->target = target;

  const StringList commandLine{"xdg-open", g_openerProcess->target};
  std::vector<char*> arguments = toArgumentVector(commandLine);
  const StringList environment = childEnvironment();
  std::vector<char*> environmentVector = toArgumentVector(environment);
  const long limit = descriptorLimit();

  const pid_t child = fork();
  if (child == 0) {
    closeInheritedDescriptors(limit);
    execvpe(arguments[0], arguments.data(), environmentVector.data());
    _exit(255);
  }
  if (child > 0) g_openerProcess->pid = child;
}

}  // namespace zelvane
