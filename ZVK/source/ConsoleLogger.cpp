// The process log file and its line format.
#include "ZVK/ConsoleLogger.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/ZVNSConv.h"

namespace zelvane {

std::atomic<std::ostream*> g_pluginStream{nullptr};

namespace {

// Guards the stream pointer and every write to the stream it designates.
constinit std::mutex logMutex;

// Constant data: a module's logger is closed by its static clean-up, after dynamic objects
// of this file may already be gone.
constexpr std::string_view kSeparator =
    "-------------------------------------------------------------------------------";
static_assert(kSeparator.size() == 79);

zvnstring formatLogLine(LogLevel level, std::string_view text) {
  zvnstring line;
  line.reserve(text.size() + 48);
  line += static_cast<char>(level);
  line += ':';
  line += std::to_string(static_cast<uint16_t>(sched_getcpu()));  // 65535 when unknown
  line += ':';
  line += std::to_string(static_cast<unsigned long>(pthread_self()));
  line += ':';
  line += std::to_string(static_cast<long>(clock()));
  line += ':';
  line += text;
  line += '\n';
  return line;
}

// A time as asctime writes it, without its newline.
zvnstring dateText(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  char buffer[80] = {};
  if (!asctime_r(&local, buffer)) return {};
  zvnstring text(buffer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

zvnstring localDateText() { return dateText(time(nullptr)); }

// Dates in file names carry '_' in place of ':'.
zvnstring fileDateText(time_t when) {
  zvnstring text = dateText(when);
  std::replace(text.begin(), text.end(), ':', '_');
  return text;
}

// Takes the lock a logger holds on its file until the file is closed (also when its
// process ends in any way). False only when a running process (or another logger of this
// one) holds it: a file system without such locks lets every logger write as before.
bool lockLogFile(int fd) {
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 || errno != EWOULDBLOCK;
}

// Opens the log without truncating it and takes its lock. -1 with errno set; EWOULDBLOCK
// when another holds it.
int claimLogFile(const zvnstring& path) {
  const int fd = openRegularFile(path, O_RDWR | O_CREAT);
  if (fd < 0 || lockLogFile(fd)) return fd;
  close(fd);
  errno = EWOULDBLOCK;
  return -1;
}

bool isHeldByAnother(const zvnstring& path) {
  const int fd = openRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  const bool held = !lockLogFile(fd);
  close(fd);
  return held;
}

// The log of a copy that finds `path` in use: the process id before the extension.
zvnstring ownLogPath(const zvnstring& path) {
  const zvnstring pid = std::to_string(getpid());
  if (path.ends_with(".log")) return path.substr(0, path.size() - 4) + "_" + pid + ".log";
  return path + "_" + pid;
}

// The last change of a claimed log that is not empty and does not end with the end
// marker: the time its process stopped writing it. Nothing for a finished or empty log.
std::optional<time_t> unfinishedSince(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size == 0) return std::nullopt;
  char last = 0;
  if (pread(fd, &last, 1, info.st_size - 1) != 1 || last == '@') return std::nullopt;
  return info.st_mtime;
}

// Of the files in the folder of `path` whose names `matches` accepts, the newest
// kKeptUnfinishedLogs that no running process holds stay; older ones go.
void removeOldLogs(const zvnstring& path, const std::function<bool(const zvnstring&)>& matches) {
  namespace fs = std::filesystem;
  std::vector<std::pair<fs::file_time_type, fs::path>> logs;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(getDirectoryName(path), error)) {
    if (!matches(entry.path().filename().string()) || !entry.is_regular_file(error)) continue;
    if (isHeldByAnother(entry.path().string())) continue;
    logs.emplace_back(entry.last_write_time(error), entry.path());
  }
  if (logs.size() <= ConsoleLogger::kKeptUnfinishedLogs) return;
  std::sort(logs.begin(), logs.end(), std::greater<>());  // newest first
  for (size_t i = ConsoleLogger::kKeptUnfinishedLogs; i < logs.size(); ++i) fs::remove(logs[i].second, error);
}

// Copies of unfinished logs of `path`: its name, "_", a date, ".log".
void removeOldUnfinishedCopies(const zvnstring& path) {
  const zvnstring prefix = getFileName(path) + "_";
  removeOldLogs(path, [&](const zvnstring& name) { return name.starts_with(prefix) && name.ends_with(".log"); });
}

// Logs of copies that found the usual log in use: its name with "_" and a process id.
void removeOldCopyLogs(const zvnstring& usualPath) {
  const zvnstring name = getFileName(usualPath);
  const bool hasExtension = name.ends_with(".log");
  const zvnstring prefix = (hasExtension ? name.substr(0, name.size() - 4) : name) + "_";
  const zvnstring suffix = hasExtension ? ".log" : "";
  removeOldLogs(usualPath, [&](const zvnstring& candidate) {
    if (candidate.size() <= prefix.size() + suffix.size() || !candidate.starts_with(prefix) ||
        !candidate.ends_with(suffix))
      return false;
    const std::string_view digits(candidate.data() + prefix.size(), candidate.size() - prefix.size() - suffix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  });
}

}  // namespace

void logLine(LogLevel level, std::string_view text) {
  if (!g_pluginStream.load(std::memory_order_acquire)) return;
  const zvnstring line = formatLogLine(level, text);
  std::lock_guard<std::mutex> lock(logMutex);
  std::ostream* stream = g_pluginStream.load(std::memory_order_relaxed);
  if (!stream) return;
  stream->write(line.data(), static_cast<std::streamsize>(line.size()));
  stream->flush();
}

void ConsoleLogger::closeFile() {
  if (g_pluginStream.load(std::memory_order_relaxed) == &stream_)
    g_pluginStream.store(nullptr, std::memory_order_release);
  if (file_) stream_.flush();
  stream_.rdbuf(nullptr);
  file_.reset();  // closes the descriptor
}

bool ConsoleLogger::open(const zvnstring& path) {
  {
    // Other threads may be writing to the file this logger has open. Closing it first
    // also gives up its lock, so that opening the same path again finds it free.
    std::lock_guard<std::mutex> lock(logMutex);
    closeFile();
  }
  path_ = path;
  const zvnstring fileDate = fileDateText(time(nullptr));

  // A log that another running copy writes is left alone: this copy writes its own.
  int fd = claimLogFile(path_);
  if (fd < 0 && errno == EWOULDBLOCK) {
    path_ = ownLogPath(path);
    fd = claimLogFile(path_);
    if (fd >= 0) removeOldCopyLogs(path);
  }
  if (fd >= 0) {
    // An unfinished log that nobody holds is what a crash left; its copy is named after
    // the time it stopped. The copy's outcome changes nothing: copyFile reports a failure.
    if (const std::optional<time_t> stopped = unfinishedSince(fd)) {
      copyFile(path_, path_ + "_" + fileDateText(*stopped) + ".log", true);
      removeOldUnfinishedCopies(path_);
    }
    if (ftruncate(fd, 0) == 0) {
      file_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::binary);
      stream_.rdbuf(file_.get());  // also clears the state
    } else {
      close(fd);
    }
  }
  {
    std::lock_guard<std::mutex> lock(logMutex);
    g_pluginStream.store(&stream_, std::memory_order_release);
  }
  if (!isOpen()) return false;

  std::ostringstream address;
  address << static_cast<const void*>(&stream_);
  logInfo("g_pluginStream:" + address.str());
  if (!stream_.good()) return false;
  logInfo(ZVNSConvToUTF8(path_, UTF8) + " opened on: " + fileDate + " BUILD:" + __DATE__);
  logInfo(kSeparator);
  return true;
}

ConsoleLogger::~ConsoleLogger() {
  const zvnstring closing =
      formatLogLine(LogLevel::Info, kSeparator) +
      formatLogLine(LogLevel::Info, ZVNSConvToUTF8(path_, UTF8) + " closed on: " + localDateText());
  // One locked write, so that no other thread's line lands after the end marker. The
  // lines go to this logger's own file, never to another logger's.
  std::lock_guard<std::mutex> lock(logMutex);
  if (file_) stream_ << closing << '@';
  closeFile();
}

bool ConsoleLogger::isOpen() const { return file_ && stream_.good(); }

}  // namespace zelvane
