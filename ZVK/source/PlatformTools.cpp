// Clocks, file access and the random source of the platform tools.
#include "ZVK/PlatformTools.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <sstream>
#include <string_view>

namespace zelvane {

// Wall-clock milliseconds from gettimeofday, which follow any change of the system clock.
double getTimeMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return (static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0) * 1000.0;
}

// The product is computed in useconds_t, in microseconds.
void sleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

void debugPrintf(const char* format, ...) {
  // Formatted so that callers' arguments are checked, but emitted nowhere.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
}

// Seconds since the system clock's epoch; getSteadyTimeSeconds below uses the monotonic clock
// instead, which suits measuring intervals.
double getSystemTimeSeconds() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<double>(ns.count()) / 1000000000.0;
}

double getSteadyTimeSeconds() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<double>(ns.count()) / 1000000000.0;
}

// Succeeds for anything stat can reach, directories included, following symbolic links.
bool fileExists(const zvnstring& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool pathExists(const zvnstring& path) { return fileExists(path); }

int64_t getFileModificationTime(const zvnstring& path) {
  struct stat st {};
  // 0 when stat fails, which cannot be told apart from a time of 0.
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

uint64_t getFileSize(const zvnstring& path) {
  struct stat st {};
  // 0 when stat fails, the same as for an empty file.
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// O_NONBLOCK keeps the open call from waiting, for example on a FIFO without a writer. The call is
// retried when a signal interrupts it, and anything that is not a regular file is closed and
// refused.
int openRegularFile(const zvnstring& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // If fstat fails, st stays zeroed, so S_ISDIR is false and the error becomes EINVAL. The error
    // is saved because close may change errno.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return -1;
  }
  // Reads and writes of the regular file block as usual.
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// EINVAL is what openRegularFile sets for an object that opened but is not a regular file.
OpenFailure classifyOpenFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return OpenFailure::kMissing;
    case EACCES:
    case EPERM: return OpenFailure::kNoPermission;
    case EISDIR:
    case EINVAL: return OpenFailure::kNotAFile;  // EINVAL: opened, but not a regular file
    default: return OpenFailure::kOther;
  }
}

zvnstring describeOpenFailure(int error) {
  switch (classifyOpenFailure(error)) {
    case OpenFailure::kMissing: return "The file does not exist";
    case OpenFailure::kNoPermission: return "The file cannot be read: permission denied";
    case OpenFailure::kNotAFile: return "This is not a regular file";
    case OpenFailure::kOther: break;
  }
  return "The file cannot be opened";
}

bool signalIgnored(int signal) {
  struct sigaction current {};
  // Passing a null new action only reads the current disposition and leaves it unchanged.
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

zvnstring libraryPathRefusal(const zvnstring& path) {
  // A name without a slash is not checked here and passes. Otherwise the result is empty when the
  // path opens as a regular file, or the reason it does not.
  if (path.find('/') == zvnstring::npos) return {};
  const int file = openRegularFile(path, O_RDONLY);
  if (file < 0) return describeOpenFailure(errno);
  close(file);
  return {};
}

FILE* openRegularFileStream(const zvnstring& path, const char* mode) {
  static const struct {
    const char* mode;
    int flags;
  } kModes[] = {
      {"r", O_RDONLY},
      {"w", O_WRONLY | O_CREAT | O_TRUNC},
      {"a", O_WRONLY | O_CREAT | O_APPEND},
      {"r+", O_RDWR},
      {"w+", O_RDWR | O_CREAT | O_TRUNC},
  };
  if (!mode) return nullptr;
  // The 'b' is dropped for the table lookup, but fdopen still receives the caller's mode
  // unchanged.
  zvnstring plain;  // the mode without its "b", which changes nothing here
  for (const char* c = mode; *c; ++c)
    if (*c != 'b') plain += *c;
  for (const auto& entry : kModes) {
    if (plain != entry.mode) continue;
    const int fd = openRegularFile(path, entry.flags);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, mode);
    // If fdopen fails, the descriptor is closed so that it does not leak.
    if (!file) close(fd);
    return file;
  }
  // Any mode missing from the table, such as "a+", is refused with EINVAL.
  errno = EINVAL;
  return nullptr;
}

FILE* openRegularFileForReading(const zvnstring& path, uint64_t& size) {
  size = 0;
  FILE* file = openRegularFileStream(path, "rb");
  if (!file) return nullptr;
  struct stat st {};
  // The size is taken from the open descriptor, so it is the size of the file actually opened.
  if (fstat(fileno(file), &st) != 0 || st.st_size < 0) {
    fclose(file);
    return nullptr;
  }
  size = static_cast<uint64_t>(st.st_size);
  return file;
}

bool isRegularFile(const zvnstring& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The whole content of a regular file; false when it cannot be opened or read.
bool readWholeFile(const zvnstring& path, zvnstring& content) {
  FILE* file = openRegularFileStream(path, "rb");
  if (!file) return false;
  // The content is cleared only once the file has opened, so a failed open leaves it as it was.
  content.clear();
  char piece[65536];
  size_t got;
  while ((got = fread(piece, 1, sizeof piece, file)) > 0) content.append(piece, got);
  // fread returning 0 ends the loop both at end of file and on error; ferror tells the two apart.
  const bool ok = !ferror(file);
  fclose(file);
  return ok;
}

// Size of an open file by seeking to its end; -1 when it cannot be told.
int64_t measureFile(FILE* file) {
  // Seeks back to the start after measuring, so the caller reads from offset 0.
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  off_t size = ftello(file);
  if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

}  // namespace

// pad is taken as the extra bytes wanted and comes back as the zeroed tail actually allocated. The
// total is rounded up to a multiple of 16: size 100 with pad 8 gives 108, rounded to 112, so pad
// becomes 12. The buffer comes from new[], and freeBuffer releases it.
uint8_t* binFileInternalize(const zvnstring& path, uint64_t& size, uint64_t& pad) {
  size = 0;
  FILE* file = openRegularFileStream(path, "rb");
  if (!file) return nullptr;
  int64_t measured = measureFile(file);
  if (measured < 0) {  // size unknown: nothing can be read whole
    fclose(file);
    return nullptr;
  }
  size = static_cast<uint64_t>(measured);
  uint64_t total = size + pad;
  // Refuses a size plus pad that wraps around, or a total that rounding up to 16 would make wrap.
  if (total < size || total > UINT64_MAX - 15) {
    fclose(file);
    return nullptr;
  }
  total = (total + 15) & ~uint64_t{15};
  uint8_t* buffer = new (std::nothrow) uint8_t[total]();
  if (!buffer) {
    fclose(file);
    return nullptr;
  }
  // An empty file skips fread and succeeds with only the zeroed padding.
  size_t got = size ? fread(buffer, 1, size, file) : 0;
  fclose(file);
  if (got != size) {
    delete[] buffer;
    return nullptr;
  }
  pad = total - size;
  return buffer;
}

bool binFileInternalize(const zvnstring& path, std::vector<uint8_t>& bytes) {
  FILE* file = openRegularFileStream(path, "rb");
  if (!file) return false;
  if (fseeko(file, 0, SEEK_END) != 0) {
    fprintf(stderr, "binFileInternalize %s SEEK_END fail\n", path.c_str());
    fclose(file);
    return false;
  }
  off_t size = ftello(file);
  if (fseeko(file, 0, SEEK_SET) != 0) {
    fprintf(stderr, "binFileInternalize %s SEEK_SET 0 fail\n", path.c_str());
    fclose(file);
    return false;
  }
  if (size < 0) {
    fclose(file);
    return false;
  }
  try {
    // Zero-fills the vector to the measured size; an allocation failure is caught and reported as
    // false.
    bytes.assign(static_cast<size_t>(size), 0);
  } catch (const std::exception&) {
    fclose(file);
    return false;
  }
  size_t got = size ? fread(bytes.data(), 1, bytes.size(), file) : 0;
  fclose(file);
  return got == bytes.size();
}

// The bytes are uninitialized; nullptr comes back when allocation fails.
uint8_t* allocateBuffer(uint64_t bytes) { return new (std::nothrow) uint8_t[bytes]; }

void freeBuffer(uint8_t* buffer) { delete[] buffer; }

bool writeFile(const zvnstring& path, const void* data, uint64_t bytes) {
  // "wb" truncates the existing file in place, so a failure part way through leaves it cut short;
  // replaceFile avoids this. A byte count of 0 leaves an empty file.
  FILE* file = openRegularFileStream(path, "wb");
  if (!file) return false;
  bool ok = bytes == 0 || fwrite(data, 1, bytes, file) == bytes;
  // A full disk often shows only when the buffered bytes are flushed or the file closed.
  ok = fflush(file) == 0 && ok;
  ok = fclose(file) == 0 && ok;
  return ok;
}

namespace {

constexpr std::string_view kReplacementMark = ".tmp";

// The process id in the name of a new file of replaceFile, "<name>.tmp<pid>_<serial>";
// 0 for any other name.
pid_t replacementWriter(std::string_view name) {
  const size_t mark = name.rfind(kReplacementMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  const std::string_view rest = name.substr(mark + kReplacementMark.size());
  const size_t separator = rest.find('_');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (separator == std::string_view::npos || !digits(rest.substr(0, separator)) ||
      !digits(rest.substr(separator + 1)))
    return 0;
  const unsigned long pid = std::stoul(std::string(rest.substr(0, separator)));
  // A number outside the positive pid_t range gives 0, so no real process is ever asked about it.
  return pid > 0 && pid <= static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) ? static_cast<pid_t>(pid)
                                                                                         : 0;
}

}  // namespace

// Writes a sibling temporary file and renames it over the path, so the path names either the old
// or the new content whole. The process id and the atomic serial keep temporary names apart across
// processes and threads, and O_EXCL refuses any name that already exists.
bool replaceFile(const zvnstring& path, const void* data, uint64_t bytes) {
  static std::atomic<unsigned> serial{0};
  const zvnstring temporary =
      path + zvnstring(kReplacementMark) + std::to_string(getpid()) + "_" + std::to_string(serial++);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat previous {};
  // The new file takes the permission bits of the file it replaces, when there is one.
  if (stat(path.c_str(), &previous) == 0) fchmod(fd, previous.st_mode & 07777);
  const auto* at = static_cast<const uint8_t*>(data);
  bool written = true;
  // Loops because write may store fewer bytes than asked; EINTR retries the call, and a zero-byte
  // write is reported as ENOSPC.
  for (uint64_t done = 0; written && done < bytes;) {
    const ssize_t count = write(fd, at + done, static_cast<size_t>(bytes - done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count == 0) errno = ENOSPC;
      written = false;
    } else {
      done += static_cast<uint64_t>(count);
    }
  }
  // fsync runs before the rename, so the new name never points at data still only in memory.
  written = written && fsync(fd) == 0;
  int error = written ? 0 : errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
  if (written) error = errno;
  // On any failure the temporary is removed and errno is set back to the first error seen.
  unlink(temporary.c_str());
  errno = error;
  return false;
}

StringList removeStaleReplacements(const zvnstring& folder) {
  StringList removed;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return removed;
  while (const dirent* entry = readdir(dir)) {
    const pid_t writer = replacementWriter(entry->d_name);
    // A process that runs (or one of another user, EPERM) may still be writing.
    if (writer == 0 || kill(writer, 0) == 0 || errno != ESRCH) continue;
    const zvnstring path = folder + "/" + entry->d_name;
    struct stat info {};
    // lstat does not follow symbolic links, so only regular files themselves are removed.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (unlink(path.c_str()) == 0) removed.push_back(path);
  }
  closedir(dir);
  return removed;
}

zvnstring setFileAside(const zvnstring& path) {
  // The new name is the path plus ".damaged-" and the local date and time, with "-2", "-3" and so
  // on appended until a free name is found. It is returned on success, or an empty string when the
  // rename fails.
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char date[32];
  strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
  const zvnstring base = path + ".damaged-" + date;
  zvnstring kept = base;
  for (int n = 2; pathExists(kept); ++n) kept = base + "-" + std::to_string(n);
  if (rename(path.c_str(), kept.c_str()) != 0) return {};
  return kept;
}

// CR, LF and CRLF each end a line. The result is false only for an empty line at the end of the
// stream, so "a\n\nb" reads "a", "", "b", while "a\n" reads just "a".
bool readLine(std::istream& in, zvnstring& line) {
  line.clear();
  for (;;) {
    int c = in.get();
    if (c == std::char_traits<char>::eof()) break;
    if (c == '\n') break;
    if (c == '\r') {
      if (in.peek() == '\n') in.get();
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  return !line.empty() || in.good();
}

// Lines are appended to what the list already holds.
bool readTextFileLines(const zvnstring& path, StringList& lines) {
  zvnstring content;
  if (!readWholeFile(path, content)) return false;
  std::istringstream in(content);
  zvnstring line;
  while (readLine(in, line)) lines.push_back(line);
  return true;
}

// Every line read gets '\n', so CR and CRLF become LF and a missing final break is added; the text
// is appended to, not replaced.
bool readTextFile(const zvnstring& path, zvnstring& text) {
  zvnstring content;
  if (!readWholeFile(path, content)) return false;
  std::istringstream in(content);
  zvnstring line;
  while (readLine(in, line)) {
    text += line;
    text += '\n';
  }
  return true;
}

// Splits each line at the first separator, so the value may contain it, and trims both sides.
// Comments are recognized only by their first byte, lines without the separator are skipped, and a
// repeated key keeps its last value.
bool readKeyValueFile(const zvnstring& path, StringMap& map, char separator, bool skipComments) {
  zvnstring content;
  if (!readWholeFile(path, content)) return false;
  std::istringstream in(content);
  zvnstring line;
  while (readLine(in, line)) {
    if (line.empty()) continue;
    if (skipComments && (line[0] == '/' || line[0] == '#')) continue;
    size_t at = line.find(separator);
    if (at == zvnstring::npos) continue;
    zvnstring key, value;
    trimWhitespace(line.substr(0, at), key);
    trimWhitespace(line.substr(at + 1), value);
    map[key] = value;
  }
  return true;
}

// The random generators share the C library's rand(); this flag silences them, and every
// RandomSource, for good. Atomic: the audio thread reads it at every draw.
static std::atomic<bool> randomDisabled{false};

// Relaxed ordering is enough because only the flag itself is read; no other data is published with
// it.
void disableRandom() { randomDisabled.store(true, std::memory_order_relaxed); }

bool randomIsDisabled() { return randomDisabled.load(std::memory_order_relaxed); }

double randomUnit() {
  if (randomIsDisabled()) return 0.0;
  // rand() scaled by 1/2147483647; where RAND_MAX is 2147483647, this spans 0 to 1.
  return rand() * (1.0 / 2147483647.0);
}

float randomUnitFloat() { return static_cast<float>(randomUnit()); }

double randomBipolar() {
  if (randomIsDisabled()) return 0.0;
  // The same scaling doubled and shifted down by 1, spanning -1 to 1 under the same RAND_MAX.
  return rand() * (2.0 / 2147483647.0) - 1.0;
}

float randomBipolarFloat() { return static_cast<float>(randomBipolar()); }

// Seeds only the C library generator shared by randomUnit and randomBipolar.
void seedRandom(int seed) { srand(static_cast<unsigned>(seed)); }

}  // namespace zelvane
