/*
 * Tests ConsoleLogger through the files it leaves on disk. Each test opens a logger on a path
 * inside a TempDir and logs through logInfo, logWarning or logError. It then reads the file back
 * and takes it apart with the local helpers: parse for single lines, dateIn for header dates and
 * datedCopies for renamed files next to the log. The tests expect three header lines, then the
 * logged lines, and on a clean close a separator, a closing line and a final '@'. Several tests
 * also check g_pluginStream, the global stream that the log calls write through.
 */
#include "ZVK/ConsoleLogger.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "TempDir.h"

using namespace zelvane;
using testing_support::TempDir;

namespace {

// Reads the file as raw bytes so a trailing '@' or stray NUL bytes survive. A missing file gives
// an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final line without a newline, such as a lone '@', still comes out as a line of its own.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The sign is only allowed in front: "-" alone gives start 1 with size 1, so it fails, and an
// empty string fails too.
bool allDigits(const std::string& text, bool allowSign = false) {
  size_t start = allowSign && !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() <= start) return false;
  for (size_t i = start; i < text.size(); ++i)
    if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// "L:cpu:thread:clock:text" taken apart; ok is false for anything else.
struct LogLine {
  bool ok = false;
  char level = 0;
  unsigned long cpu = 0;
  std::string thread, text;
};

// Only the first four colons split the line, so colons in the text stay in it. For example,
// "W:3:1234:-5:warning: with a colon" gives fields W, 3, 1234 and -5, and the text "warning: with
// a colon". The clock field alone may be negative.
LogLine parse(const std::string& line) {
  LogLine parsed;
  std::vector<std::string> fields;
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t colon = line.find(':', start);
    if (colon == std::string::npos) return parsed;
    fields.push_back(line.substr(start, colon - start));
    start = colon + 1;
  }
  if (fields[0].size() != 1 || std::string("IWE").find(fields[0][0]) == std::string::npos) return parsed;
  if (!allDigits(fields[1]) || !allDigits(fields[2]) || !allDigits(fields[3], true)) return parsed;
  parsed.ok = true;
  parsed.level = fields[0][0];
  parsed.cpu = std::stoul(fields[1]);
  parsed.thread = fields[2];
  parsed.text = line.substr(start);
  return parsed;
}

// A bad line yields a visible marker rather than an empty string, so a failing comparison shows
// the raw line.
std::string textOf(const std::string& line) {
  LogLine parsed = parse(line);
  return parsed.ok ? parsed.text : "<malformed: " + line + ">";
}

// The date between `before` and `after` in a header or footer text.
std::string dateIn(const std::string& text, const std::string& before, const std::string& after) {
  const size_t from = text.find(before);
  if (from == std::string::npos) return {};
  const size_t begin = from + before.size();
  // An empty `after` takes everything up to the end, as used for the BUILD date and the closing
  // date.
  const size_t end = after.empty() ? text.size() : text.find(after, begin);
  return end == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

// Matches names that start with base plus '_' but are not base itself. With base "host", files
// like "host_100.log" match but "host.log" does not.
std::vector<std::string> datedCopies(const TempDir& dir, const std::string& base) {
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != base && name.rfind(base + "_", 0) == 0) copies.push_back(name);
  }
  return copies;
}

TEST(ConsoleLogger, HeaderLinesAndLineFormat) {
  TempDir dir;
  const std::string path = dir.file("host.log");
  {
    ConsoleLogger logger;
    ASSERT_TRUE(logger.open(path));
    EXPECT_TRUE(logger.isOpen());
    logInfo("info text");
    logWarning("warning: with a colon");
    logError("error text");

    // Read while the logger is still open, so no closing lines are there yet: three header lines
    // plus the three logged ones.
    const std::vector<std::string> lines = splitLines(readAll(path));
    ASSERT_EQ(lines.size(), 6u);
    const std::string first = textOf(lines[0]);
    EXPECT_EQ(first.rfind("g_pluginStream:0x", 0), 0u) << first;
    const std::string second = textOf(lines[1]);
    EXPECT_EQ(second.rfind(path + " opened on: ", 0), 0u) << second;
    const std::string date = dateIn(second, " opened on: ", " BUILD:");
    EXPECT_EQ(date.size(), 24u) << date;  // "Wed Jun 30 21_49_08 1993"
    EXPECT_EQ(date.find(':'), std::string::npos) << date;
    // An asctime-style date is 24 characters, and index 13 falls between the hours and the
    // minutes.
    EXPECT_EQ(date.substr(13, 1), "_");
    // Eleven characters is the length of the compiler's __DATE__ form.
    EXPECT_EQ(dateIn(second, " BUILD:", "").size(), 11u);  // "Mmm dd yyyy"
    EXPECT_EQ(textOf(lines[2]), std::string(79, '-'));

    const struct {
      char level;
      const char* text;
    } expected[] = {{'I', "info text"}, {'W', "warning: with a colon"}, {'E', "error text"}};
    for (size_t i = 0; i < 3; ++i) {
      const LogLine line = parse(lines[3 + i]);
      ASSERT_TRUE(line.ok) << lines[3 + i];
      EXPECT_EQ(line.level, expected[i].level);
      EXPECT_LE(line.cpu, 65535u);
      // The thread field is the numeric pthread_self of the logging thread, which here is the
      // test's own.
      EXPECT_EQ(line.thread, std::to_string(static_cast<unsigned long>(pthread_self())));
      EXPECT_EQ(line.text, expected[i].text);
    }
  }
  // Once the only logger is destroyed, the global stream is expected to be null again.
  EXPECT_EQ(g_pluginStream.load(), nullptr);
}

TEST(ConsoleLogger, CleanCloseEndsWithSeparatorClosingLineAndMarker) {
  TempDir dir;
  const std::string path = dir.file("host.log");
  {
    ConsoleLogger logger;
    ASSERT_TRUE(logger.open(path));
  }
  const std::string text = readAll(path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '@');
  // The marker follows the final newline, so it sits alone on the last line.
  EXPECT_EQ(text[text.size() - 2], '\n');
  const std::vector<std::string> lines = splitLines(text.substr(0, text.size() - 1));
  // Five lines remain after the marker is dropped: the three header lines, the separator and the
  // closing line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(textOf(lines[3]), std::string(79, '-'));
  const std::string closing = textOf(lines[4]);
  EXPECT_EQ(closing.rfind(path + " closed on: ", 0), 0u) << closing;
  // The closing date keeps the ':' that the opening one replaces by '_'.
  const std::string date = dateIn(closing, " closed on: ", "");
  ASSERT_EQ(date.size(), 24u) << date;
  // Indices 13 and 16 are the two time separators in the 24-character date.
  EXPECT_EQ(date.substr(13, 1), ":");
  EXPECT_EQ(date.substr(16, 1), ":");
}

TEST(ConsoleLogger, PreviousLogIsKeptOnlyWhenUnfinished) {
  const struct {
    const char* previous;
    bool kept;
  } cases[] = {{"old lines\n@", false}, {"old lines\nno marker", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.previous);
    TempDir dir;
    const std::string path = dir.write("host.log", c.previous);
    {
      ConsoleLogger logger;
      ASSERT_TRUE(logger.open(path));
    }
    const std::vector<std::string> copies = datedCopies(dir, "host.log");
    if (!c.kept) {
      EXPECT_TRUE(copies.empty());
      continue;
    }
    ASSERT_EQ(copies.size(), 1u);
    // path + "_" + date with '_' for ':' + ".log"
    const std::string& copy = copies[0];
    // 9 characters for "host.log_", 24 for the date and 4 for ".log", which makes 37.
    EXPECT_EQ(copy.size(), std::string("host.log_").size() + 24 + 4) << copy;
    EXPECT_EQ(copy.find(':'), std::string::npos) << copy;
    EXPECT_EQ(copy.substr(copy.size() - 4), ".log");
    // The copy holds the old content byte for byte, while the path itself is restarted with a
    // fresh header.
    EXPECT_EQ(readAll(dir.file(copy)), c.previous);
    EXPECT_EQ(textOf(splitLines(readAll(path))[0]).rfind("g_pluginStream:", 0), 0u);
  }
}

// A program that keeps ending uncleanly leaves a copy each time: only the newest are
// kept, and copies of other logs in the folder are not touched.
TEST(ConsoleLogger, OnlyTheNewestCopiesOfUnfinishedLogsAreKept) {
  TempDir dir;
  const auto now = std::filesystem::file_time_type::clock::now();
  const size_t older = ConsoleLogger::kKeptUnfinishedLogs + 3;
  for (size_t i = 0; i < older; ++i) {
    // Copy i is given an age of 24 × (older − i) hours, so i = 0 is the oldest and i = older − 1
    // is one day old.
    const std::string copy = dir.write("host.log_Mon Jan  " + std::to_string(i + 1) + " 10_00_00 2024.log", "old");
    std::filesystem::last_write_time(copy, now - std::chrono::hours(24 * (older - i)));
  }
  // This copy of another log is older than all the rest, so it would be the first to go if other
  // bases were counted.
  const std::string other = dir.write("other.log_Mon Jan  1 10_00_00 2024.log", "another program's");
  std::filesystem::last_write_time(other, now - std::chrono::hours(24 * 100));
  // This name shares the "host.log_" prefix, so datedCopies lists it; it is erased from the list
  // before counting.
  const std::string unrelated = dir.write("host.log_notes.txt", "not a copy");
  const std::string path = dir.write("host.log", "crashed\n");
  {
    ConsoleLogger logger;
    ASSERT_TRUE(logger.open(path));
  }
  std::vector<std::string> copies = datedCopies(dir, "host.log");
  std::erase(copies, "host.log_notes.txt");
  std::sort(copies.begin(), copies.end());
  ASSERT_EQ(copies.size(), ConsoleLogger::kKeptUnfinishedLogs);
  // The new copy and the newest older ones.
  size_t fresh = 0;
  // Only the copy made by this open holds "crashed\n"; the older ones hold "old".
  for (const std::string& copy : copies) fresh += readAll(dir.file(copy)) == "crashed\n";
  EXPECT_EQ(fresh, 1u);
  // The kKeptUnfinishedLogs − 1 survivors must be the youngest: i from older −
  // (kKeptUnfinishedLogs − 1) up to older − 1.
  for (size_t i = older - (ConsoleLogger::kKeptUnfinishedLogs - 1); i < older; ++i)
    EXPECT_TRUE(std::filesystem::exists(dir.file("host.log_Mon Jan  " + std::to_string(i + 1) + " 10_00_00 2024.log")))
        << i;
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(unrelated));

  // A clean previous log makes no copy and removes none.
  {
    // The open above closed host.log cleanly with '@', so both of these opens find a finished log.
    ConsoleLogger logger;
    ASSERT_TRUE(logger.open(path));
  }
  {
    ConsoleLogger logger;
    ASSERT_TRUE(logger.open(path));
  }
  copies = datedCopies(dir, "host.log");
  EXPECT_EQ(copies.size(), ConsoleLogger::kKeptUnfinishedLogs + 1) << "the copies and the unrelated file";
}

// A crash leaves its log unfinished; the copy the next start keeps is named after the
// time the crashed run last wrote it, not after the next start.
TEST(ConsoleLogger, ACopyOfAnUnfinishedLogIsNamedAfterItsOwnTime) {
  TempDir dir;
  const std::string path = dir.write("host.log", "the last line before the crash\n");
  // Moving the time back 50 hours makes the modification date differ from the time of the next
  // open.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  tm local{};
  localtime_r(&info.st_mtime, &local);
  // asctime_r needs at least 26 bytes, so 80 leaves room.
  char crashed[80] = {};
  ASSERT_NE(asctime_r(&local, crashed), nullptr);
  std::string date(crashed);
  date.pop_back();  // the newline
  // The expected name is rebuilt the same way: local time from st_mtime in asctime form, trailing
  // newline dropped, ':' replaced by '_'.
  std::replace(date.begin(), date.end(), ':', '_');
  {
    ConsoleLogger logger;
    ASSERT_TRUE(logger.open(path));
  }
  EXPECT_EQ(datedCopies(dir, "host.log"), std::vector<std::string>{"host.log_" + date + ".log"});
}

// A log opened in one process while another that runs holds it: a second copy of the
// same program. The first copy's log is neither truncated nor kept as unfinished, its
// later lines follow its earlier ones, and the second copy writes a log of its own.
TEST(ConsoleLogger, ASecondCopyWritesItsOwnLogAndLeavesTheFirstOnesAlone) {
  TempDir dir;
  const std::string path = dir.file("host.log");
  // The child writes to `opened` once its first line is logged. It reads from `proceed` before
  // logging again, which holds the child inside its logger's lifetime while the parent works.
  int opened[2], proceed[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(proceed), 0);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    char go = 0;
    {
      ConsoleLogger logger;
      logger.open(path);
      logInfo("first copy, before");
      // _exit skips the test framework's exit handlers in the child. Exit code 2 marks a broken
      // handshake, and the parent's status check catches it.
      if (write(opened[1], "o", 1) != 1 || read(proceed[0], &go, 1) != 1) _exit(2);
      logInfo("first copy, after");
    }
    _exit(0);
  }
  char ready = 0;
  ASSERT_EQ(read(opened[0], &ready, 1), 1);
  // This snapshot is taken while the child holds the log, to check later that the second open
  // changed nothing in it.
  const std::string firstBefore = readAll(path);
  // The expected own log is the stem of the usual name plus '_', this process's pid and ".log".
  const std::string own = dir.file("host_" + std::to_string(getpid()) + ".log");
  {
    ConsoleLogger second;
    ASSERT_TRUE(second.open(path));
    EXPECT_EQ(second.path(), own);
    logInfo("second copy");
    EXPECT_EQ(readAll(path), firstBefore) << "the first copy's log is left as it is";
    EXPECT_TRUE(datedCopies(dir, "host.log").empty()) << "a live log is no unfinished one";
    ASSERT_EQ(write(proceed[1], "p", 1), 1);
    int status = -1;
    // The child has to end cleanly, closing its log with the footer, before that file is examined.
    ASSERT_EQ(waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int fd : {opened[0], opened[1], proceed[0], proceed[1]}) close(fd);

  std::string firstLog = readAll(path);
  // A NUL byte here would show the file had been truncated and then written at the child's old
  // offset.
  EXPECT_EQ(firstLog.find('\0'), std::string::npos);
  ASSERT_FALSE(firstLog.empty());
  EXPECT_EQ(firstLog.back(), '@');
  firstLog.pop_back();
  std::vector<std::string> texts;
  for (const std::string& line : splitLines(firstLog)) texts.push_back(textOf(line));
  // Seven lines: three header lines, the two lines from before and after the second open, the
  // separator and the closing line.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[1].rfind(path + " opened on: ", 0), 0u);
  EXPECT_EQ(texts[3], "first copy, before");
  EXPECT_EQ(texts[4], "first copy, after");
  EXPECT_EQ(texts[6].rfind(path + " closed on: ", 0), 0u);

  std::string secondText = readAll(own);
  ASSERT_FALSE(secondText.empty());
  EXPECT_EQ(secondText.back(), '@');
  secondText.pop_back();
  const std::vector<std::string> secondLog = splitLines(secondText);
  // Six lines: three header lines, one logged line, the separator and the closing line, with the
  // '@' already removed.
  ASSERT_EQ(secondLog.size(), 6u);
  EXPECT_EQ(textOf(secondLog[1]).rfind(own + " opened on: ", 0), 0u);
  EXPECT_EQ(textOf(secondLog[3]), "second copy");

  // Once the first copy has ended, the usual log is free again.
  ConsoleLogger next;
  ASSERT_TRUE(next.open(path));
  EXPECT_EQ(next.path(), path);
}

// Logs of copies that found the usual one in use are kept to the newest few that no
// running process writes; other files are left alone.
TEST(ConsoleLogger, LogsOfSecondCopiesDoNotPileUp) {
  TempDir dir;
  const auto now = std::filesystem::file_time_type::clock::now();
  const size_t ended = ConsoleLogger::kKeptUnfinishedLogs + 3;
  for (size_t i = 0; i < ended; ++i) {
    const std::string log = dir.write("host_" + std::to_string(100 + i) + ".log", "an ended copy's log\n@");
    // File i is (ended − i) hours old. Every one ends in '@' and holds the same text, so only age
    // and name tell them apart.
    std::filesystem::last_write_time(log, now - std::chrono::hours(ended - i));
  }
  const std::string notACopy = dir.write("host_notes.log", "mine");
  // Although it is the oldest file here, this one must survive; the test expects only the
  // pid-numbered logs to be pruned.
  std::filesystem::last_write_time(notACopy, now - std::chrono::hours(1000));
  ConsoleLogger usual;
  ASSERT_TRUE(usual.open(dir.file("host.log")));
  ConsoleLogger second;  // finds the usual log held
  ASSERT_TRUE(second.open(dir.file("host.log")));
  const std::string own = "host_" + std::to_string(getpid()) + ".log";
  EXPECT_EQ(second.path(), dir.file(own));

  // The "host" base matches the pid-numbered logs but not host.log itself.
  std::vector<std::string> logs = datedCopies(dir, "host");
  std::sort(logs.begin(), logs.end());
  std::vector<std::string> expected = {own, "host_notes.log"};
  // The kKeptUnfinishedLogs youngest old logs remain, from i = ended − kKeptUnfinishedLogs up to
  // ended − 1, next to the new own log and host_notes.log.
  for (size_t i = ended - ConsoleLogger::kKeptUnfinishedLogs; i < ended; ++i)
    expected.push_back("host_" + std::to_string(100 + i) + ".log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logs, expected);
}

TEST(ConsoleLogger, WithoutLoggerNothingIsWritten) {
  // This relies on no earlier test in the process leaving a logger alive.
  ASSERT_EQ(g_pluginStream.load(), nullptr);
  logInfo("goes nowhere");
  logError("goes nowhere either");
  ConsoleLogger neverOpened;  // its destruction writes nothing and fails on nothing
  EXPECT_FALSE(neverOpened.isOpen());
}

TEST(ConsoleLogger, UnwritablePathFailsWithoutHeader) {
  TempDir dir;
  ConsoleLogger logger;
  // The folder does not exist, so the file cannot be created.
  EXPECT_FALSE(logger.open(dir.file("missing-folder/host.log")));
  EXPECT_FALSE(logger.isOpen());
  EXPECT_NE(g_pluginStream.load(), nullptr);  // a failed stream: log sites write nothing
  logInfo("dropped");
}

TEST(ConsoleLogger, FifoOrFolderIsRefusedWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir.file("host.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Both a FIFO and a directory are paths that exist but are not regular files.
  for (const std::string& path : {fifo, dir.path().string()}) {
    ConsoleLogger logger;
    EXPECT_FALSE(logger.open(path));  // a FIFO without a reader used to block here
    EXPECT_FALSE(logger.isOpen());
  }
  // A refused special file leaves no stream behind, unlike the failed open in the test above.
  EXPECT_EQ(g_pluginStream.load(), nullptr);
}

// With two loggers, each one's closing lines go to its own file, and closing the older one
// leaves the newer one the process log.
TEST(ConsoleLogger, ClosingLinesGoToTheLoggersOwnFile) {
  TempDir dir;
  const std::string first = dir.file("first.log"), second = dir.file("second.log");
  auto older = std::make_unique<ConsoleLogger>();
  ASSERT_TRUE(older->open(first));
  ConsoleLogger newer;
  ASSERT_TRUE(newer.open(second));
  // The older logger is destroyed after the newer one took over, so its footer must still reach
  // first.log.
  older.reset();
  logInfo("after the older one closed");

  const std::string firstText = readAll(first);
  ASSERT_FALSE(firstText.empty());
  EXPECT_EQ(firstText.back(), '@');
  EXPECT_NE(firstText.find(first + " closed on: "), std::string::npos);
  const std::vector<std::string> lines = splitLines(readAll(second));
  // Three header lines plus the one line logged after the older logger closed.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(textOf(lines[3]), "after the older one closed");
  EXPECT_NE(g_pluginStream.load(), nullptr);
}

// Opening again closes the previous file under the log lock: threads that log meanwhile
// write whole lines to one file or the other, and nothing breaks.
TEST(ConsoleLogger, OpeningAgainWhileOtherThreadsLog) {
  TempDir dir;
  const std::string paths[2] = {dir.file("a.log"), dir.file("b.log")};
  std::atomic<bool> stop{false};
  {
    ConsoleLogger logger;
    ASSERT_TRUE(logger.open(paths[0]));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&stop] {
        while (!stop.load()) logWarning(std::string(100, 'w'));
      });
    }
    // i % 2 alternates b.log and a.log, so forty opens switch files forty times and end on a.log.
    for (int i = 1; i <= 40; ++i) EXPECT_TRUE(logger.open(paths[i % 2]));
    stop = true;
    for (std::thread& thread : threads) thread.join();
  }
  for (const std::string& path : paths) {
    std::string text = readAll(path);
    ASSERT_FALSE(text.empty());
    // A file may or may not end in '@' depending on how it was last closed, so the marker is
    // dropped only when present.
    if (text.back() == '@') text.pop_back();
    // Every remaining line must parse on its own; a line cut by a switch of files would fail here.
    for (const std::string& line : splitLines(text)) ASSERT_TRUE(parse(line).ok) << line;
  }
}

// The common library is compiled with hidden symbols, so two plug-in modules loaded into
// one host each keep their own log stream: neither exports it, and neither binds to the
// other's (as default-visibility symbols would once the first module is loaded globally).
TEST(ConsoleLogger, EveryModuleHasItsOwnLogStream) {
  TempDir dir;
  void* modules[2] = {};
  void* addresses[2] = {};
  for (int i = 0; i < 2; ++i) {
    // Each copy gets its own path, so dlopen loads two separate instances; a second dlopen of the
    // same path would return the same handle.
    const std::string copy = dir.file("probe" + std::to_string(i) + ".so");
    std::filesystem::copy_file(KORVIX_LOG_PROBE, copy);
    // RTLD_GLOBAL exposes each module's exported symbols to modules loaded later, which is the
    // case the test guards against.
    modules[i] = dlopen(copy.c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(modules[i], nullptr) << dlerror();
    EXPECT_EQ(dlsym(modules[i], "_ZN7zelvane14g_pluginStreamE"), nullptr);
    // The probe is expected to export logStreamAddress, which returns the address of that module's
    // own stream.
    auto address = reinterpret_cast<void* (*)()>(dlsym(modules[i], "logStreamAddress"));
    ASSERT_NE(address, nullptr);
    addresses[i] = address();
  }
  EXPECT_NE(addresses[0], addresses[1]);
  // The test binary's stream must also be separate from both modules' streams.
  EXPECT_NE(addresses[0], static_cast<void*>(&g_pluginStream));
  for (void* module : modules) dlclose(module);
}

TEST(ConsoleLogger, LinesFromManyThreadsNeverInterleave) {
  TempDir dir;
  const std::string path = dir.file("host.log");
  // The thread index is written as a single digit, so kThreads has to stay at ten or below for
  // line.text[0] to decode it.
  constexpr int kThreads = 6;
  constexpr int kLines = 150;
  constexpr size_t kPayload = 200;
  {
    ConsoleLogger logger;
    ASSERT_TRUE(logger.open(path));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        const std::string payload(kPayload, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) logWarning(std::to_string(t) + "#" + payload);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::string text = readAll(path);
  ASSERT_EQ(text.back(), '@');
  text.pop_back();
  const std::vector<std::string> lines = splitLines(text);
  // 3 header lines + 6 × 150 logged lines + 2 closing lines = 905.
  ASSERT_EQ(lines.size(), 3u + kThreads * kLines + 2u);
  std::vector<int> perThread(kThreads, 0);
  for (size_t i = 3; i < 3 + kThreads * kLines; ++i) {
    const LogLine line = parse(lines[i]);
    ASSERT_TRUE(line.ok) << lines[i];
    ASSERT_EQ(line.level, 'W');
    const int t = line.text[0] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
    // Each line must carry its thread's full 200-character payload, so a mix of two writers' bytes
    // in one line fails.
    EXPECT_EQ(line.text, std::to_string(t) + "#" + std::string(kPayload, static_cast<char>('a' + t)));
    ++perThread[t];
  }
  // Each thread's 150 lines must all arrive, none lost or merged into another.
  for (int count : perThread) EXPECT_EQ(count, kLines);
}

}  // namespace
