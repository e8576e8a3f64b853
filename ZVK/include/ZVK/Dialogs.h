#pragma once
// Message boxes and the desktop opener, run as child processes of an external tool
// ("zenity", else "kdialog", else the console) so that no toolkit is linked for them.
// The parent never blocks on a box. Every child gets an argument vector (no shell) and
// the program's environment without its "LD_LIBRARY_PATH=" entries.
// Threads: message boxes may be asked for, waited for and closed from any thread; file
// dialogs and the opener belong to the GUI or control thread.
#include <functional>
#include <memory>
#include <utility>

#include "ZVK/zvnstring.h"

namespace zelvane {

enum class DialogTool : int { NoTool = -1, Zenity = 0, Kdialog = 1 };
enum class DialogType : int { YesNo = 0, OkCancel = 1, Info = 2, Error = 3 };

class FileDialogProcess;

// Receives the paths chosen in a file dialog (empty after a cancel or an error).
using FileDialogCallback = std::function<void(const StringList& paths)>;

// The owner of asynchronous file dialogs (the standalone host core). It holds at most one
// dialog, polls it from a timer on the GUI thread with FileDialogProcess::poll and, once
// the poll answers 0, calls the callback with the paths and forgets both. Only file
// dialogs are ever handed to it. No virtual destructor: the owner is never deleted
// through this interface.
class PFileDialogManager {
 public:
  // True when the manager holds no dialog. `context` is the caller's value, passed
  // through unread by this library.
  virtual bool canOpenDialog(int context = 0) = 0;
  // Takes ownership of a dialog that is about to start and keeps a copy of the callback.
  virtual void setDialog(FileDialogProcess* dialog, const FileDialogCallback& callback) = 0;
  // Forgets the dialog (already destroyed by its last poll) and the callback copy.
  virtual void dialogFinished() = 0;

 protected:
  ~PFileDialogManager() = default;
};

// Routes a dialog through a manager; the callback receives a file dialog's answer.
struct DialogListener {
  PFileDialogManager* manager = nullptr;
  FileDialogCallback callback;
};

// "zenity" when it can be executed, else "kdialog", else none. Checked for every new
// dialog, so a tool installed while the program runs serves the next one.
DialogTool chooseDialogTool();

// The program's environment in order, less every entry starting with "LD_LIBRARY_PATH=".
StringList childEnvironment();

// Ends a child: when it still runs it gets SIGTERM, and SIGKILL when it has not ended
// half a second later; it is then reaped, as is an exited one. `pid` becomes -1.
void endChildProcess(int& pid);

// The child-process part of a dialog record: the tool, the child, the read end of the
// pipe on the child's standard output, the exit code (-1 until a normal exit) and the
// output read so far. Children get only the standard streams of the program's open files.
class DialogChild {
 public:
  DialogTool tool = DialogTool::NoTool;
  int pid = -1;
  int fd = -1;  // non-blocking
  int exitCode = -1;
  zvnstring output;         // what the child wrote so far
  bool outputLost = false;  // a read of the pipe failed

  DialogChild() = default;
  DialogChild(const DialogChild&) = delete;
  DialogChild& operator=(const DialogChild&) = delete;
  ~DialogChild();  // ends the child and closes the pipe

 protected:
  // Ends the previous child, then starts commandLine[0] (searched on PATH when it holds
  // no '/') with its standard output on a new pipe. False when no child was started.
  bool spawn(const StringList& commandLine);
  // Reads what the pipe holds now, so that the child never blocks on a full pipe;
  // 1 while the child runs (or is stopped); 0 once it ended or when there is none.
  int checkChild();
  // Appends what the pipe holds now to `output`; false once a read has failed.
  bool drainPipe();
  void closePipe();
};

// Polls a record kept in a holder (g_messageBoxProcess, g_unmanagedFileDialog): the holder
// gives the record up for the poll, which deletes it once it ended, and takes it back while
// it runs, so the record always has exactly one owner. 0 when the holder is empty.
template <class Record, class Answer>
int pollHeld(std::unique_ptr<Record>& holder, Answer&& answer) {
  if (!holder) return 0;
  Record* record = holder.release();
  if (record->poll(std::forward<Answer>(answer)) == 0) return 0;
  holder.reset(record);
  return 1;
}

// One message box. Its child is reaped by a watcher thread of its own as soon as the
// user closes it, so that a box nobody polls leaves no zombie behind.
class DialogProcess : public DialogChild {
 public:
  zvnstring title;  // may be empty
  zvnstring text;
  DialogType type = DialogType::Info;
  bool timeout = false;  // zenity closes the box after 5 s

  // Chooses the tool now.
  explicit DialogProcess(DialogType type = DialogType::Info, bool timeout = false);
  // Closes the box when it is still open.
  ~DialogProcess();

  // Prints the command line and starts the box; without a tool prints the box on the
  // console. False when the child could not be started.
  bool run();
  bool runZenity();
  // Non-blocking: 1 while the box is open; 0 once it ended, after storing its exit code
  // in *exitCode (-1 after a signal) and DELETING this record.
  int poll(int* exitCode);
  // True while the box is on screen. Non-blocking.
  bool isOpen();

  StringList zenityCommandLine() const;
  StringList kdialogCommandLine() const;

 private:
  struct Watcher;

  bool printAndSpawn(const StringList& commandLine);
  void printToConsole() const;
  // Ends the child when it still runs (SIGTERM, SIGKILL after a grace period) and the
  // watcher with it.
  void endWatchedChild();

  std::unique_ptr<Watcher> watcher_;
};

// The child of the last desktop opener.
struct OpenerProcess {
  int pid = -1;
  zvnstring target;
  OpenerProcess() = default;
  OpenerProcess(const OpenerProcess&) = delete;
  OpenerProcess& operator=(const OpenerProcess&) = delete;
  ~OpenerProcess() { endChildProcess(pid); }
};

// The last message box shown and the last opener. Resetting a holder ends its child. The
// boxes shown before the last one are kept apart, each until it ends. At program exit the
// opener is ended first, then every box still on screen: a box belongs to the program
// that shows it, as its windows do. The functions below reach the box holder under a lock
// of their own; direct use of it is for one thread only (a test).
extern std::unique_ptr<DialogProcess> g_messageBoxProcess;
extern std::unique_ptr<OpenerProcess> g_openerProcess;

// Information box. Every box stays until its own OK: a new one joins those on screen and
// closes none of them. Without a listener it closes itself after 5 s, unless
// `closesItself` is false (for a message that must not be gone before it is read). With a
// listener it shows only when the manager exists and has no file dialog open. While a box
// of the same kind, title and text is on screen, no other is opened (a box that closes
// itself does not stand in for one that must stay). `title` may be null, `text` must not.
void launchInfoMessage(const DialogListener* listener, const char* title, const char* text,
                       bool closesItself = true);
// Waits until every message box on screen has been dismissed or has closed itself;
// returns at once when there is none (or they went to the console). For the last word of
// a program that is about to end, which would otherwise close its boxes unseen.
void waitForMessageBox();
// The same wait, which asks `giveUp` between its looks at the boxes (every 20 ms) and
// ends when it answers true: false then, with the boxes left on screen.
bool waitForMessageBox(const std::function<bool()>& giveUp);
// Closes every message box still on screen, as program exit does.
void closeMessageBoxes();
// Question boxes, only through a listener with a manager that has no file dialog open.
// False without listener or manager, true otherwise. The answer is not delivered.
bool launchYesNoQuestion(const DialogListener* listener, const char* title, const char* text);
bool launchOkCancelQuestion(const DialogListener* listener, const char* title, const char* text);

// Opens a URL or file with the desktop's default application ("xdg-open"); the previous
// opener child is ended first. `target` must not be null.
void openWithDesktop(const char* target);

}  // namespace zelvane
