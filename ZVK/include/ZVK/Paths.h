#pragma once
// Where things live on the running machine: the temporary folder and unique temporary
// names, the home folder, the running program, the per-user support folder of a product;
// the few file-system changes the system needs; and the string-taking entry points of
// the message boxes and the desktop opener.
// The environment (HOME, TMPDIR, USER) is read on every call. Any thread unless stated.
#include <cstddef>

#include "ZVK/Dialogs.h"
#include "ZVK/zvnstring.h"

namespace zelvane {

// Fixed places outside the home folder. The program keeps the defaults; tests point them
// into a temporary folder before using the units that read them. Set before any use.
struct SystemLocations {
  zvnstring systemConfigRoot = "/opt";  // system-level configurations live below it
  zvnstring zenityPath = "/usr/bin/zenity";
  zvnstring kdialogPath = "/usr/bin/kdialog";
};
SystemLocations& systemLocations();

// The maker's full company name, as the product descriptors carry it, and the one word
// that stands for it in folder and configuration names.
inline constexpr const char* kMakerCompanyName = "Zelvane Audio";
inline constexpr const char* kMakerWord = "Zelvane";

// TMPDIR when set (even when empty), else "/tmp".
zvnstring getTempDirectory();
// Temporary folder + "/zvn" + the processor's time-stamp counter + suffix; creates nothing.
zvnstring makeTempFilePath(const zvnstring& suffix);
// HOME; when HOME is not set, the home folder of the user's account; "" when neither is known.
zvnstring getHomeDirectory();
zvnstring getUserName();          // USER, else "NO_USER"
zvnstring getDesktopDirectory();  // home folder + "/Desktop"; "" without a home folder
// True when a probe file can be created in the folder (it is removed again).
bool isDirectoryWritable(const zvnstring& folder);
bool deleteFile(const zvnstring& path);  // true when unlink succeeds
// Target of /proc/self/exe, at most 255 characters; "" when it cannot be read.
zvnstring getExecutablePath(int unused = 0);
// "/NOCLUE": a location this platform cannot name.
zvnstring getUnknownLocationPath(int unused = 0);
// Copies one regular file. Returns true on FAILURE (message on standard error); an
// existing target without `overwrite` is left alone, which is no failure.
bool copyFile(const zvnstring& from, const zvnstring& to, bool overwrite);
// 0 when the path exists (as anything) or was created with its parents; 2 on failure.
int createDirectories(const zvnstring& path);
// Home folder + "/.config/" + company + "/" + product, created when missing; "" when it
// cannot be created or there is no home folder. The maker's full name becomes kMakerWord.
zvnstring getAppDataDirectory(const zvnstring& company, const zvnstring& product);

// Message boxes (see Dialogs.h). A null listener shows an unmanaged information box.
// GUI or control thread; not from two threads at once.
void showInfoMessage(const DialogListener* listener, const zvnstring& title, const zvnstring& text);
void showInfoMessage(PFileDialogManager* manager, const zvnstring& title, const zvnstring& text);
void showInfoMessage(std::nullptr_t, const zvnstring& title, const zvnstring& text, bool closesItself = true);
// Question boxes; the answer is not returned, the result is always true.
bool askYesNo(const DialogListener* listener, const zvnstring& title, const zvnstring& text,
              int unused = 0);
bool askYesNo(PFileDialogManager* manager, const zvnstring& title, const zvnstring& text,
              int unused = 0);
bool askYesNo(std::nullptr_t, const zvnstring& title, const zvnstring& text, int unused = 0);
bool askOkCancel(const DialogListener* listener, const zvnstring& title, const zvnstring& text);
// Hand a link or a file to the desktop's default application.
void openURL(const zvnstring& url);
void openPath(const zvnstring& path);

}  // namespace zelvane
