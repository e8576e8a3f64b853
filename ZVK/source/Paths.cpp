// Special folders, temporary names and small file-system changes.
#include "ZVK/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

namespace zelvane {

namespace fs = std::filesystem;

// Built on first use and shared by every caller, including the dialog command lines.
SystemLocations& systemLocations() {
  static SystemLocations locations;
  return locations;
}

namespace {

// The processor's time-stamp counter: it advances between two reads, so names taken one
// after the other differ.
uint64_t uniqueCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

zvnstring counterText() {
  char text[32];
  // PRIu64 prints the 64-bit counter on every platform.
  snprintf(text, sizeof text, "%" PRIu64, uniqueCounter());
  return text;
}

zvnstring environmentValue(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value ? value : fallback;
}

}  // namespace

zvnstring getTempDirectory() { return environmentValue("TMPDIR", "/tmp"); }

zvnstring makeTempFilePath(const zvnstring& suffix) {
  // Example: with TMPDIR unset and suffix ".wav", this gives /tmp/zvn followed by the counter
  // digits and ".wav". No file is created.
  return getTempDirectory() + "/zvn" + counterText() + suffix;
}

zvnstring getHomeDirectory() {
  if (const char* home = getenv("HOME")) return home;
  // No HOME (a service or a stripped environment): the account's home folder.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, in which case a 16384-byte buffer is used.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  // Without HOME and without an account entry the result is empty, which the callers below treat
  // as no home folder.
  return {};
}

zvnstring getUserName() { return environmentValue("USER", "NO_USER"); }

zvnstring getDesktopDirectory() {
  const zvnstring home = getHomeDirectory();
  // Empty when no home folder was found, so a bare "/Desktop" is never returned.
  return home.empty() ? zvnstring() : home + "/Desktop";
}

bool isDirectoryWritable(const zvnstring& folder) {
  if (folder.empty()) return false;
  const zvnstring probe = folder + "/ zvn" + counterText() + ".tmp";
  FILE* file = fopen(probe.c_str(), "wb");
  // Write access is judged only by whether a probe file can be created. The probe is removed
  // again.
  if (!file) return false;
  fclose(file);
  unlink(probe.c_str());
  return true;
}

bool deleteFile(const zvnstring& path) { return unlink(path.c_str()) == 0; }

zvnstring getExecutablePath(int /*unused*/) {
  char target[256];
  // readlink does not terminate its text, so the returned length bounds the string.
  const ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
  if (length < 0) return {};
  return zvnstring(target, static_cast<size_t>(length));
}

zvnstring getUnknownLocationPath(int /*unused*/) { return "/NOCLUE"; }

bool copyFile(const zvnstring& from, const zvnstring& to, bool overwrite) {
  std::error_code error;
  fs::copy_file(from, to, overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing,
                error);
  if (!error) return false;
  std::cerr << "Error copying file: " << error.message() << "\n";
  return true;
}

int createDirectories(const zvnstring& path) {
  std::error_code error;
  // Any existing path counts as success, whatever its kind. Only a failed creation returns 2.
  if (fs::exists(fs::status(path, error))) return 0;
  error.clear();
  fs::create_directories(path, error);
  return error ? 2 : 0;
}

zvnstring getAppDataDirectory(const zvnstring& company, const zvnstring& product) {
  const zvnstring home = getHomeDirectory();
  if (home.empty()) return {};
  // One maker name is replaced by a fixed folder word, and other companies are used as given.
  // Example: home /home/u, company X and product P give /home/u/.config/X/P.
  const zvnstring maker = company == kMakerCompanyName ? zvnstring(kMakerWord) : company;
  const zvnstring path = home + "/.config/" + maker + "/" + product;
  // Returns empty when the folder cannot be created.
  return createDirectories(path) == 0 ? path : zvnstring();
}

void showInfoMessage(const DialogListener* listener, const zvnstring& title, const zvnstring& text) {
  launchInfoMessage(listener, title.c_str(), text.c_str());
}

void showInfoMessage(PFileDialogManager* manager, const zvnstring& title, const zvnstring& text) {
  // With no manager, the null argument selects the overload that takes no listener.
  if (!manager) return showInfoMessage(nullptr, title, text);
  const DialogListener listener{manager, {}};
  showInfoMessage(&listener, title, text);
}

void showInfoMessage(std::nullptr_t, const zvnstring& title, const zvnstring& text, bool closesItself) {
  launchInfoMessage(nullptr, title.c_str(), text.c_str(), closesItself);
}

bool askYesNo(const DialogListener* listener, const zvnstring& title, const zvnstring& text,
              int /*unused*/) {
  // The question is only launched, so true is returned whatever the answer.
  launchYesNoQuestion(listener, title.c_str(), text.c_str());
  return true;
}

bool askYesNo(PFileDialogManager* manager, const zvnstring& title, const zvnstring& text,
              int unused) {
  const DialogListener listener{manager, {}};
  return askYesNo(&listener, title, text, unused);
}

bool askYesNo(std::nullptr_t, const zvnstring& title, const zvnstring& text, int unused) {
  // The cast selects the listener overload, so this call does not resolve back to itself.
  return askYesNo(static_cast<const DialogListener*>(nullptr), title, text, unused);
}

bool askOkCancel(const DialogListener* listener, const zvnstring& title, const zvnstring& text) {
  launchOkCancelQuestion(listener, title.c_str(), text.c_str());
  return true;
}

// Both URLs and paths are handed to the desktop's default handler.
void openURL(const zvnstring& url) { openWithDesktop(url.c_str()); }

void openPath(const zvnstring& path) { openWithDesktop(path.c_str()); }

}  // namespace zelvane
