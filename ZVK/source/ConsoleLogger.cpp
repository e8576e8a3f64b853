// The process log file and its line format.
#include "ZVK/ConsoleLogger.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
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

// Local time as asctime writes it, without its newline.
zvnstring localDateText() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char buffer[80] = {};
  if (!asctime_r(&local, buffer)) return {};
  zvnstring text(buffer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// True when the file exists, is not empty and its last byte is not the end marker.
bool endsUncleanly(const zvnstring& path) {
  if (getFileSize(path) == 0) return false;
  FILE* file = openRegularFileStream(path, "rb");
  if (!file) return false;
  int last = EOF;
  if (fseek(file, -1, SEEK_END) == 0) last = fgetc(file);
  fclose(file);
  return last != '@';
}

// The newest kKeptUnfinishedLogs copies of unfinished logs of `path` stay; older ones go.
void removeOldUnfinishedCopies(const zvnstring& path) {
  namespace fs = std::filesystem;
  const zvnstring prefix = getFileName(path) + "_";
  std::vector<std::pair<fs::file_time_type, fs::path>> copies;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(getDirectoryName(path), error)) {
    const zvnstring name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".log") || !entry.is_regular_file(error)) continue;
    copies.emplace_back(entry.last_write_time(error), entry.path());
  }
  if (copies.size() <= ConsoleLogger::kKeptUnfinishedLogs) return;
  std::sort(copies.begin(), copies.end(), std::greater<>());  // newest first
  for (size_t i = ConsoleLogger::kKeptUnfinishedLogs; i < copies.size(); ++i) fs::remove(copies[i].second, error);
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
  path_ = path;
  zvnstring fileDate = localDateText();
  for (char& c : fileDate)
    if (c == ':') c = '_';

  // The copy's outcome changes nothing: a failure is reported by copyFile itself.
  if (endsUncleanly(path_)) {
    copyFile(path_, path_ + "_" + fileDate + ".log", true);
    removeOldUnfinishedCopies(path_);
  }

  {
    // Other threads may be writing to the file this logger has open.
    std::lock_guard<std::mutex> lock(logMutex);
    closeFile();
  }
  const int fd = openRegularFile(path_, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd >= 0) {
    file_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::binary);
    stream_.rdbuf(file_.get());  // also clears the state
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
