#pragma once
// File dialogs (open, save, folder) as child processes of "zenity" or "kdialog" whose
// standard output is read back through a pipe. A request never blocks: the record is
// handed to a PFileDialogManager, which polls it and passes the chosen paths to the
// caller's callback. Threads: the GUI thread (requests and polls alike).
#include <cstdint>

#include "ZVK/Dialogs.h"
#include "ZVK/zvnstring.h"

namespace zelvane {

enum class FileDialogMode : int { Open = 0, Save = 1, Folder = 2 };

// One file dialog and its child process.
class FileDialogProcess : public DialogChild {
 public:
  zvnstring startPath;  // file or folder the dialog starts at; may be empty
  zvnstring title;      // may be empty
  bool multiple = false;
  FileDialogMode mode = FileDialogMode::Open;
  StringList extensions;  // without the dot; empty means no filter

  // Chooses the tool now.
  FileDialogProcess();

  // Non-blocking: 1 while the dialog runs; 0 once it ended, after replacing `paths` by the
  // answer (empty after a cancel, an error or without a tool) and DELETING this record.
  int poll(StringList& paths);
  // Build the tool's command line and start the child; false when it did not start.
  bool runZenity();
  bool runKdialog();
  // Reads the rest of the ended child's output and turns it all into the list of paths.
  void readAnswer(StringList& paths);

  StringList zenityCommandLine() const;
  StringList kdialogCommandLine() const;
};

// Open (`open` true) or save dialog through the listener's manager; the answer reaches
// the listener's callback. `title` and `extension` may be null; `context` is unused.
// Nothing happens without a manager or while it holds a dialog. Always returns "".
zvnstring launchFileDialog(const char* title, const char* extension, const zvnstring& startPath,
                           bool open, void* context, const DialogListener* listener);
inline zvnstring showFileDialog(const char* title, const char* extension,
                                const zvnstring& startPath, bool open, void* context,
                                const DialogListener* listener) {
  return launchFileDialog(title, extension, startPath, open, context, listener);
}
// The same with the manager and the completion given apart; `managerContext` is passed
// to the manager's canOpenDialog.
zvnstring showFileDialog(const char* title, const char* extension, const zvnstring& startPath,
                         bool open, int managerContext, const FileDialogCallback& completion,
                         PFileDialogManager* manager);

// Open dialog, optionally for several files; true when it was handed to the manager.
bool launchOpenFilesDialog(const char* title, const zvnstring& startPath,
                           const DialogListener* listener, bool multiple);
inline bool showOpenFilesDialog(const char* title, const zvnstring& startPath,
                                const DialogListener* listener, bool multiple) {
  return launchOpenFilesDialog(title, startPath, listener, multiple);
}
// Folder dialog through a manager. Always returns "".
zvnstring launchFolderDialog(const char* title, const DialogListener* listener,
                             const zvnstring& startPath);
inline zvnstring showFolderDialog(const char* title, const DialogListener* listener,
                                  const zvnstring& startPath) {
  return launchFolderDialog(title, listener, startPath);
}
// Open dialog without a manager: 1 started, 0 failed, -1 no tool. The record is kept in
// g_unmanagedFileDialog, replaced by the next such dialog and ended at exit; whoever wants
// its answer polls it with pollHeld(g_unmanagedFileDialog, paths).
int launchOpenDialogUnmanaged(const zvnstring& startPath);
inline int showOpenDialogUnmanaged(const zvnstring& startPath) {
  return launchOpenDialogUnmanaged(startPath);
}
extern std::unique_ptr<FileDialogProcess> g_unmanagedFileDialog;

// The synchronous selector's request: filters in, result out.
struct FileSelectorFilter {
  char name[128];
  char extensions[3][16];  // upper case, lower case, lower case
  char mimeTypes[2][128];
};

struct FileSelectorRequest {
  int32_t mode;  // 0 open, 1 save
  int32_t filterCount;
  FileSelectorFilter* filters;
  char title[1024];  // at most 1022 characters and a NUL
  // Result part, managed by PFileSelector and released (malloc'd buffers) by its destructor.
  char* resultText;
  int32_t resultTextLength;
  char** resultList;
  int32_t resultCount;
  int32_t ownsResultText;  // 1: resultText belongs to the request and is freed with it
};

// Synchronous selector; this platform selects nothing with it (the asynchronous dialogs
// above are the ones that ask the user). GUI thread.
class PFileSelector {
 public:
  explicit PFileSelector(void* owner) : owner_(owner) {}
  virtual ~PFileSelector();  // frees the bound request's result buffers
  PFileSelector(const PFileSelector&) = delete;
  PFileSelector& operator=(const PFileSelector&) = delete;

  // Binds the request, empties its result and returns 0: nothing is selected.
  int run(FileSelectorRequest* request, int unused = 0);

 private:
  void* owner_;
  FileSelectorRequest* request_ = nullptr;
};

}  // namespace zelvane
