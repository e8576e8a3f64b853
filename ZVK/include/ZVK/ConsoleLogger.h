#pragma once
// The process log file. One logger per host deliverable opens the file; every log site
// of the process then writes its lines there through logLine. A log that ends with the
// marker "@" was closed cleanly; an unfinished one is kept aside under the date it was
// last written when the next logger opens the same path, and only the newest of those
// copies are kept. A logger holds a lock on its file while it is open: a second running
// copy of the same program finds the log in use and writes its own, named with its
// process id, instead of taking over the first one's.
#include <atomic>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "ZVK/zvnstring.h"

namespace zelvane {

// The stream of the most recently opened logger (also when opening its file failed);
// null while no logger is open. Log sites write through logLine, never directly.
extern std::atomic<std::ostream*> g_pluginStream;

enum class LogLevel : char { Info = 'I', Warning = 'W', Error = 'E' };

// Writes "L:cpu:thread:clock:text" and a newline, then flushes; nothing while no logger is
// open. Any thread (not the audio thread): each line is built whole and written under one
// process-wide lock, so lines of different threads never interleave.
void logLine(LogLevel level, std::string_view text);
inline void logInfo(std::string_view text) { logLine(LogLevel::Info, text); }
inline void logWarning(std::string_view text) { logLine(LogLevel::Warning, text); }
inline void logError(std::string_view text) { logLine(LogLevel::Error, text); }

class ConsoleLogger {
 public:
  // Copies of unfinished logs kept beside a log (its path, "_", a date, ".log"): a
  // program that keeps crashing must not fill the folder.
  static constexpr size_t kKeptUnfinishedLogs = 5;

  ConsoleLogger() = default;
  // Writes the closing lines and the end marker to this logger's own file, closes it and,
  // when it is the process log, leaves the process without one. Control thread.
  virtual ~ConsoleLogger();
  ConsoleLogger(const ConsoleLogger&) = delete;
  ConsoleLogger& operator=(const ConsoleLogger&) = delete;

  // Takes the file's lock; when another running process (or another logger) holds it,
  // writes "name_<process id>.log" beside it instead (of those, only the newest
  // kKeptUnfinishedLogs that no process holds are kept). Keeps an unfinished previous log
  // aside (removing the oldest copies beyond kKeptUnfinishedLogs), truncates the file,
  // makes it the process log and writes the header. False (no header) when the file
  // cannot be written or is not a regular file. Opening again closes the previous file
  // under the log lock, so threads that log meanwhile are safe. Control thread.
  bool open(const zvnstring& path);
  bool isOpen() const;  // any thread
  // The file this logger writes: the path it was opened with, or its own when that was
  // in use. Control thread.
  const zvnstring& path() const { return path_; }

 private:
  void closeFile();  // with the log lock held

  zvnstring path_;
  std::unique_ptr<std::streambuf> file_;  // the open file; null when none
  std::ostream stream_{nullptr};
};

}  // namespace zelvane
