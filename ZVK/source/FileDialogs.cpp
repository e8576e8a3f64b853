// File dialogs as child processes, their answers, and the synchronous selector.
#include "ZVK/FileDialogs.h"

#include <cstdlib>

#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

// Holds the one dialog started without a manager. launchOpenDialogUnmanaged replaces it, which
// destroys any previous record first.
std::unique_ptr<FileDialogProcess> g_unmanagedFileDialog;

namespace {

// Builds a heap record that the caller hands on, either to a manager through startManaged or into
// g_unmanagedFileDialog. A null title leaves the title as constructed.
FileDialogProcess* makeDialog(const char* title, FileDialogMode mode, const zvnstring& startPath) {
  auto* dialog = new FileDialogProcess;
  if (title) dialog->title = title;
  dialog->mode = mode;
  dialog->startPath = startPath;
  return dialog;
}

// Hands the record to the manager, then starts it. Without a tool, or when the start
// fails, the record has no child and its first poll delivers an empty answer.
void startManaged(FileDialogProcess* dialog, PFileDialogManager* manager,
                  const FileDialogCallback& callback) {
  // Registration comes before the spawn, so the manager holds the record even when no child is
  // started.
  manager->setDialog(dialog, callback);
  switch (dialog->tool) {
    case DialogTool::Zenity: dialog->runZenity(); break;
    case DialogTool::Kdialog: dialog->runKdialog(); break;
    case DialogTool::NoTool: break;
  }
}

bool endsWith(const zvnstring& text, const zvnstring& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

// The tool is chosen once per record. Every later command line and the answer parsing depend on
// it.
FileDialogProcess::FileDialogProcess() { tool = chooseDialogTool(); }

StringList FileDialogProcess::zenityCommandLine() const {
  // Example: a Save dialog titled "Export" for extension "wav" gives zenityPath, --file-selection,
  // --save, --confirm-overwrite, --title=Export, --file-filter=WAV files | *.wav,
  // --file-filter=All files | *.
  StringList line{systemLocations().zenityPath, "--file-selection"};
  switch (mode) {
    case FileDialogMode::Folder: line.push_back("--directory"); break;
    case FileDialogMode::Save: line.insert(line.end(), {"--save", "--confirm-overwrite"}); break;
    case FileDialogMode::Open: break;
  }
  if (multiple) line.push_back("--multiple");
  if (!title.empty()) line.push_back("--title=" + title);
  if (!startPath.empty()) line.push_back("--filename=" + startPath);
  for (const zvnstring& extension : extensions) {
    zvnstring upper;
    toUpperCase(extension, upper);
    line.push_back("--file-filter=" + upper + " files | *." + extension);
  }
  // The catch-all filter follows only after at least one named filter, so a dialog without
  // extensions shows no filter list.
  if (!extensions.empty()) line.push_back("--file-filter=All files | *");
  return line;
}

StringList FileDialogProcess::kdialogCommandLine() const {
  // Unlike zenity, kdialog gets no extension filters here, and the start path is a positional
  // argument rather than an option.
  StringList line{systemLocations().kdialogPath};
  switch (mode) {
    // --separate-output puts each chosen path on its own line, which readAnswer relies on when
    // splitting several paths.
    case FileDialogMode::Open: line.insert(line.end(), {"--getopenfilename", "--separate-output"}); break;
    case FileDialogMode::Save: line.push_back("--getsavefilename"); break;
    case FileDialogMode::Folder: line.push_back("--getexistingdirectory"); break;
  }
  if (multiple) line.push_back("--multiple");
  if (!title.empty()) line.insert(line.end(), {"--title", title});
  if (!startPath.empty()) line.push_back(startPath);
  return line;
}

bool FileDialogProcess::runZenity() { return spawn(zenityCommandLine()); }

bool FileDialogProcess::runKdialog() { return spawn(kdialogCommandLine()); }

// Turns the child's captured output into paths. paths stays empty when the pipe cannot be drained,
// or when the text is empty or does not start with '/'.
void FileDialogProcess::readAnswer(StringList& paths) {
  paths.clear();
  if (!drainPipe()) return;
  zvnstring text = output;
  if (text.empty() || text[0] != '/') return;  // cancelled, or not a path
  // Only one trailing newline is removed.
  if (text.back() == '\n') text.pop_back();

  if (multiple) {
    // zenity separates several paths with '|', kdialog (--separate-output) with lines.
    StringList pieces;
    splitString(text, tool == DialogTool::Kdialog ? "\n" : "|", pieces);
    for (zvnstring& piece : pieces)
      if (!piece.empty()) paths.push_back(std::move(piece));
    return;
  }
  // For a Save with exactly one extension, a missing ending is appended. Example: "/home/u/song"
  // with "wav" becomes "/home/u/song.wav", while "/home/u/song.wav" is kept as it is.
  if (mode == FileDialogMode::Save && extensions.size() == 1) {
    const zvnstring ending = "." + extensions.front();
    if (!endsWith(text, ending)) text += ending;
  }
  paths.push_back(std::move(text));
}

// Returns 1 while checkChild reports 1. Otherwise it fills paths, destroys the record and returns
// 0, so the caller must drop its pointer after a 0.
int FileDialogProcess::poll(StringList& paths) {
  if (checkChild() == 1) return 1;
  readAnswer(paths);
  delete this;  // the child is reaped; closes the pipe
  return 0;
}

zvnstring launchFileDialog(const char* title, const char* extension, const zvnstring& startPath,
                           bool open, void* /*context*/, const DialogListener* listener) {
  // Opens nothing when there is no listener, no manager, or the manager refuses a new dialog.
  if (!listener || !listener->manager || !listener->manager->canOpenDialog()) return {};
  FileDialogProcess* dialog =
      makeDialog(title, open ? FileDialogMode::Open : FileDialogMode::Save, startPath);
  if (extension) dialog->extensions.push_back(extension);
  startManaged(dialog, listener->manager, listener->callback);
  // The answer arrives later through the callback, so the returned string is empty in every case.
  return {};
}

zvnstring showFileDialog(const char* title, const char* extension, const zvnstring& startPath,
                         bool open, int managerContext, const FileDialogCallback& completion,
                         PFileDialogManager* manager) {
  // Works like launchFileDialog, but the manager and callback are passed directly, and
  // managerContext goes to canOpenDialog.
  if (!manager || !manager->canOpenDialog(managerContext)) return {};
  FileDialogProcess* dialog =
      makeDialog(title, open ? FileDialogMode::Open : FileDialogMode::Save, startPath);
  if (extension) dialog->extensions.push_back(extension);
  startManaged(dialog, manager, completion);
  return {};
}

bool launchOpenFilesDialog(const char* title, const zvnstring& startPath,
                           const DialogListener* listener, bool multiple) {
  if (!listener || !listener->manager || !listener->manager->canOpenDialog()) return false;
  FileDialogProcess* dialog = makeDialog(title, FileDialogMode::Open, startPath);
  // multiple must be set before startManaged, because the command line is built when the child
  // starts.
  dialog->multiple = multiple;
  startManaged(dialog, listener->manager, listener->callback);
  return true;
}

zvnstring launchFolderDialog(const char* title, const DialogListener* listener,
                             const zvnstring& startPath) {
  if (!listener || !listener->manager || !listener->manager->canOpenDialog()) return {};
  startManaged(makeDialog(title, FileDialogMode::Folder, startPath), listener->manager,
               listener->callback);
  return {};
}

int launchOpenDialogUnmanaged(const zvnstring& startPath) {
  g_unmanagedFileDialog.reset();
  // The explicit reset destroys the previous record before a new one is built.
  g_unmanagedFileDialog.reset(makeDialog(nullptr, FileDialogMode::Open, startPath));
  // Returns 1 when the child started, 0 when the spawn failed and -1 when no tool was found. The
  // record stays in g_unmanagedFileDialog in each case.
  switch (g_unmanagedFileDialog->tool) {
    case DialogTool::Zenity: return g_unmanagedFileDialog->runZenity() ? 1 : 0;
    case DialogTool::Kdialog: return g_unmanagedFileDialog->runKdialog() ? 1 : 0;
    case DialogTool::NoTool: break;
  }
  return -1;
}

// Opens nothing. It remembers the request for the destructor, reports zero results with an emptied
// result text, and returns 0.
int PFileSelector::run(FileSelectorRequest* request, int /*unused*/) {
  request_ = request;
  if (!request) return 0;
  request->resultCount = 0;
  if (request->resultText) request->resultText[0] = '\0';
  return 0;
}

// Frees the result text only when the request owns it, and frees the list entries up to
// resultCount. Each freed pointer is nulled, so the request keeps no dangling ones.
PFileSelector::~PFileSelector() {
  if (!request_) return;
  if (request_->ownsResultText == 1 && request_->resultText) {
    free(request_->resultText);
    request_->resultText = nullptr;
    request_->resultTextLength = 0;
  }
  if (request_->resultList) {
    for (int32_t i = 0; i < request_->resultCount; ++i) {
      free(request_->resultList[i]);
      request_->resultList[i] = nullptr;
    }
    free(request_->resultList);
    request_->resultList = nullptr;
  }
}

}  // namespace zelvane
