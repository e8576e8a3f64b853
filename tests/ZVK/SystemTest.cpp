/*
 * Tests the platform helpers in System.h: bit reversal and byte swaps, the seconds clock, raising
 * the open-file limit, and the reports System writes to the log. LogCapture collects log entries
 * as strings prefixed with "I:" or "E:", and TempDir supplies files so the cpuinfo and os-release
 * parsers read chosen text instead of the machine's own files. The open-file tests run in
 * death-test children because lowering a hard limit cannot be undone in the process. Some
 * expectations depend on the host: its byte order, its number of cores and its hard open-file
 * limit.
 */
#include "ZVK/System.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "LogCapture.h"
#include "TempDir.h"
#include "ZVK/PlatformTools.h"

using namespace zelvane;
using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SystemBits, ByteOrderSwapsAndReversal) {
  EXPECT_TRUE(isLittleEndian());

  const struct {
    uint8_t in, out;
  } reversals[] = {{0x01, 0x80}, {0x0F, 0xF0}, {0x00, 0x00}, {0xFF, 0xFF}, {0x12, 0x48}, {0xA5, 0xA5}};
  // reverseBits8 takes a pointer to the byte; the input is streamed as an int so a failure prints
  // a number, not a character.
  for (const auto& r : reversals) EXPECT_EQ(reverseBits8(&r.in), r.out) << int(r.in);

  uint16_t shorts[3] = {0x1234, 0xABCD, 0x00FF};
  byteSwap16Array(shorts, 3);
  EXPECT_EQ(shorts[0], 0x3412);
  EXPECT_EQ(shorts[1], 0xCDAB);
  EXPECT_EQ(shorts[2], 0xFF00);
  // A count of zero must leave the array untouched, so element 0 keeps the value swapped above.
  byteSwap16Array(shorts, 0);
  EXPECT_EQ(shorts[0], 0x3412);

  uint32_t longs[3] = {0x12345678u, 0xA1B2C3D4u, 1u};
  byteSwap32Array(longs, 3);
  EXPECT_EQ(longs[0], 0x78563412u);
  EXPECT_EQ(longs[1], 0xD4C3B2A1u);
  EXPECT_EQ(longs[2], 0x01000000u);
  byteSwap32Array(longs, 0);
  EXPECT_EQ(longs[0], 0x78563412u);
}

TEST(SystemBits, SecondsClockAndMathSelfTest) {
  double seconds = 0.0;
  getTimeSeconds(&seconds);
  // The two clocks are read moments apart, so the one-second tolerance only checks that both use
  // the same epoch and unit.
  EXPECT_NEAR(seconds, getTimeMs() / 1000.0, 1.0);
  EXPECT_TRUE(System::mathSelfTest());
}

// The limit tests lower the hard limit, which cannot be undone: they run in a child.
// Its standard output goes to standard error, where the death test looks.
void runWithLimits(rlim_t soft, rlim_t hard, rlim_t expectedSoft) {
  // Makes descriptor 1 refer to standard error, so what setMaxFileHandles prints on standard
  // output reaches the death test's matcher.
  dup2(2, 1);
  rlimit limits{soft, hard};
  // Exit code 2 marks a failed setup, apart from code 1 for a wrong resulting limit.
  if (setrlimit(RLIMIT_NOFILE, &limits) != 0) _exit(2);
  setMaxFileHandles();
  // _exit does not flush stdio buffers, so output still buffered would be lost without this flush.
  fflush(stdout);
  getrlimit(RLIMIT_NOFILE, &limits);
  _exit(limits.rlim_cur == expectedSoft ? 0 : 1);
}

TEST(FileHandleLimit, LowHardLimitIsUsedWithAWarningInsteadOfEndingTheProgram) {
  // A hard limit of 4096 is below the wanted 524288, so the soft limit is raised only to 4096 and
  // a warning is printed. The expected text is a regular expression searched for in standard
  // error.
  EXPECT_EXIT(runWithLimits(1000, 4096, 4096), ::testing::ExitedWithCode(0),
              "SetFileLimits before 1000 4096 open-file hard limit 4096 is below 524288: using the "
              "hard limit\nsetMaxFileHandles after 4096 4096 \n");
}

TEST(FileHandleLimit, RaisesToTheWantedLimitOrLeavesAHighOneAlone) {
  rlimit current{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &current), 0);
  // A child cannot raise its hard limit, so setting a hard limit of 524288 would fail on this
  // host.
  if (current.rlim_max < 0x80000) GTEST_SKIP() << "hard open-file limit below 524288 here";
  // A soft limit one below 524288 is raised to it; in the second call the soft limit already
  // equals it, and the "No need" message appears instead of the after line.
  EXPECT_EXIT(runWithLimits(0x7FFFF, 0x80000, 0x80000), ::testing::ExitedWithCode(0),
              "SetFileLimits before 524287 524288 setMaxFileHandles after 524288 524288");
  EXPECT_EXIT(runWithLimits(0x80000, 0x80000, 0x80000), ::testing::ExitedWithCode(0),
              "SetFileLimits before 524288 524288 No need to change anything\n");
}

TEST(SystemReport, WrittenOnceToTheLog) {
  LogCapture log;
  // init writes its report only on its first call in the process, so a capture that sees nothing
  // means an earlier call already wrote it.
  System::init(TIMER_METHOD_DEFAULT);
  const std::vector<std::string> first = log.entries();
  if (first.empty()) GTEST_SKIP() << "the report was already written earlier in this process";
  // rfind starting at position 0 checks only whether the first entry begins with the prefix.
  EXPECT_EQ(first.front().rfind("I:System : ", 0), 0u);
  EXPECT_TRUE(contains(first, "I:TIMER METHOD: gettimeofday()"));
  EXPECT_TRUE(contains(first, "I:System: Little Endian"));
  EXPECT_TRUE(contains(first, "I:Active cores : " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN))));
  EXPECT_TRUE(contains(first, "I:Math assessments--------"));
  EXPECT_TRUE(contains(first, "I:Math assessments passed"));
  EXPECT_EQ(first.back(), "I:Initialising System Done!");
  EXPECT_EQ(System::getActiveCores(), sysconf(_SC_NPROCESSORS_ONLN));

  // A second init must add no entries.
  System::init(TIMER_METHOD_DEFAULT);
  EXPECT_EQ(log.entries().size(), first.size());
}

TEST(SystemReport, CpuInfoWithAndWithoutSpeed) {
  TempDir dir;
  LogCapture log;
  // Without a speed every key is logged, in key order, between two separator lines.
  const double speedBefore = System::getCPUSpeedMHz();
  System::logCPUReport(dir.write("odd", "processor : 0\nvendor : Someone\nbogomips : 10\n"));
  std::vector<std::string> lines = log.entries();
  std::ostringstream speed;
  // The speed line prints the stored double in the default stream format, so the expected text is
  // built the same way.
  speed << speedBefore;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{
                "I:------/proc/cpuinfo is in a different format, logging fields out of order",
                "I:bogomips:10", "I:processor:0", "I:vendor:Someone", "I:------"}));
  EXPECT_EQ(lines[5], "I:Detecting CPU speed: " + speed.str() + " MHz");
  // The file has no "cpu MHz" key, so the stored speed is left as it was.
  EXPECT_EQ(System::getCPUSpeedMHz(), speedBefore);

  // With several processors the last one's values are used.
  System::logCPUReport(dir.write("cpuinfo",
                                 "processor\t: 0\ncpu MHz\t\t: 1000.0\nmodel name\t: First\n\n"
                                 "processor\t: 1\ncpu MHz\t\t: 2400.5\nmodel name\t: Second\nflags\t: fpu sse\n"));
  lines = log.entries();
  // The last five entries hold the second processor's three fields, the speed line and one entry
  // left unchecked.
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail[0], "I:cpu MHz:2400.5");
  EXPECT_EQ(tail[1], "I:model name:Second");
  EXPECT_EQ(tail[2], "I:flags:fpu sse");
  EXPECT_EQ(tail[3], "I:Detecting CPU speed: 2400.5 MHz");
  // The value from the last processor block, 2400.5, becomes the stored speed.
  EXPECT_DOUBLE_EQ(System::getCPUSpeedMHz(), 2400.5);
}

TEST(SystemReport, OperatingSystemName) {
  TempDir dir;
  const struct {
    const char* release;
    const char* expected;
  } cases[] = {
      {"NAME=\"X\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=\nVERSION=\"12 (bookworm)\"\n", "12 (bookworm)"},
      {"PRETTY_NAME=Plain\n", "Plain"},
      {"NAME=Only\n", "unchanged"},
  };
  // Covered cases: a quoted PRETTY_NAME loses its quotes, an empty PRETTY_NAME falls back to
  // VERSION, an unquoted value is taken as it is, and a file with neither key leaves the name
  // alone.
  for (const auto& c : cases) {
    std::string name = "unchanged";
    System::readOSDescription(name, dir.write("os-release", c.release));
    EXPECT_EQ(name, c.expected);
  }
  std::string name = "unchanged";
  // A missing file leaves the name untouched rather than clearing it.
  System::readOSDescription(name, dir.file("missing"));
  EXPECT_EQ(name, "unchanged");
}

TEST(SystemReport, MemoryReportIsOneLogEntry) {
  LogCapture log;
  System::logMemoryReport();
  const std::vector<std::string> lines = log.lines();
  std::string all;
  // Joins the captured lines back with newlines, so each search can match text that spans line
  // ends inside the report.
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_NE(all.find("Current Memory footprint:\n"), std::string::npos);
  EXPECT_NE(all.find(" total Mbytes of physical memory.\n"), std::string::npos);
  EXPECT_NE(all.find("\ndistincs process heaps:1\n"), std::string::npos);
}

}  // namespace
