// Byte order, the seconds clock, the open-file limit and the system report.
#include "ZVK/System.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "ZVK/ConsoleLogger.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

// Soft open-file limit wanted by setMaxFileHandles; a current soft limit at or above it is left
// alone.
constexpr rlim_t kWantedFileHandles = 0x80000;

// Starts at 1; System::init swaps it to 0 atomically, so only the first call to init does the
// work, even when threads call it together.
std::atomic<int> firstRun{1};
std::atomic<int> activeCores{1};
std::atomic<double> cpuSpeedMHz{0.0};

// Builds at compile time a table giving each byte its bit-reversed value: bit b moves to bit 7-b,
// so 0x01 becomes 0x80 and 0x06 becomes 0x60.
constexpr std::array<uint8_t, 256> makeReversedBytes() {
  std::array<uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if (value & (1u << bit)) reversed |= 0x80u >> bit;
    table[value] = static_cast<uint8_t>(reversed);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kReversedBytes = makeReversedBytes();

// Formats through a default stream, so a double prints with at most six significant digits.
template <class T>
zvnstring numberText(T value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// A missing key yields an empty string, so callers treat an absent key and an empty value the
// same.
zvnstring valueOf(const StringMap& map, const char* key) {
  const auto found = map.find(key);
  return found == map.end() ? zvnstring() : found->second;
}

}  // namespace

// Stores 1 in two bytes and reads the byte at the lower address, which holds the 1 only on a
// little-endian machine.
bool isLittleEndian() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

uint8_t reverseBits8(const uint8_t* byte) { return kReversedBytes[*byte]; }

// Swaps each element in place, so 0x1234 becomes 0x3412; a count of 0 changes nothing.
void byteSwap16Array(uint16_t* values, size_t count) {
  for (size_t i = 0; i < count; ++i) values[i] = __builtin_bswap16(values[i]);
}

void byteSwap32Array(uint32_t* values, size_t count) {
  for (size_t i = 0; i < count; ++i) values[i] = __builtin_bswap32(values[i]);
}

// Seconds on the same clock as getTimeMs; TimerRectifier reads time only through this.
void getTimeSeconds(double* seconds) { *seconds = getTimeMs() / 1000.0; }

// Raises the soft open-file limit to 0x80000, or to the hard limit when that is lower. Each step
// is printed, and a failing system call ends the function with a perror message.
void setMaxFileHandles() {
  rlimit limits{};
  if (getrlimit(RLIMIT_NOFILE, &limits) != 0) {
    perror("getrlimit()");
    return;
  }
  printf("SetFileLimits before %d %d ", static_cast<int>(limits.rlim_cur),
         static_cast<int>(limits.rlim_max));
  if (limits.rlim_cur > kWantedFileHandles - 1) {
    puts("No need to change anything");
    return;
  }
  rlim_t wanted = kWantedFileHandles;
  if (limits.rlim_max < wanted) {
    // Many machines cap the hard limit lower; the program runs with what it may have.
    wanted = limits.rlim_max;
    const zvnstring warning = "open-file hard limit " + std::to_string(limits.rlim_max) +
                              " is below " + std::to_string(kWantedFileHandles) +
                              ": using the hard limit";
    printf("%s\n", warning.c_str());
    logWarning(warning);
  }
  limits.rlim_cur = wanted;
  // Reads the limits back after setting them so the printed values are those now in force; a
  // failure of either call is reported under setrlimit.
  if (setrlimit(RLIMIT_NOFILE, &limits) != 0 || getrlimit(RLIMIT_NOFILE, &limits) != 0) {
    perror("setrlimit()");
    return;
  }
  printf("setMaxFileHandles after %d %d \n", static_cast<int>(limits.rlim_cur),
         static_cast<int>(limits.rlim_max));
  fflush(stdout);
}

// The timer argument is ignored, and the log always names gettimeofday. A failed math self-test
// aborts the process after logging.
void System::init(TimerMethod_t /*method*/) {
  int expected = 1;
  // Only the caller that finds 1 continues; any other call returns at once, possibly before the
  // first caller has finished.
  if (!firstRun.compare_exchange_strong(expected, 0)) return;

  utsname names{};
  if (uname(&names) != 0) {
    logError("Failed to get system info");
  } else {
    logInfo(zvnstring("System : ") + names.sysname);
    logInfo(zvnstring("Node   : ") + names.nodename);
    logInfo(zvnstring("Release: ") + names.release);
    logInfo(zvnstring("Version: ") + names.version);
    logInfo(zvnstring("Machine: ") + names.machine);
  }
  // Stored before logCPUReport so that its report shows the count.
  activeCores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));

  for (const char* name :
       {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "XDG_SESSION_TYPE", "GDMSESSION", "TERM"}) {
    if (const char* value = getenv(name)) logInfo(zvnstring(name) + ": " + value);
  }
  logInfo("TIMER METHOD: gettimeofday()");
  logCPUReport();
  logByteOrder();

  seedRandom(static_cast<int>(time(nullptr)));
  zvnstring randomLine = "Testing random numbers:";
  for (int i = 0; i < 4; ++i) {
    randomLine += ' ';
    randomLine += numberText(randomUnit());
  }
  logInfo(randomLine);

  logInfo("Math assessments--------");
  if (!mathSelfTest()) {
    logError("Math assessments FAILED!!!!");
    abort();  // floor/ceil are wrong: nothing the program computes can be trusted
  }
  logInfo("Math assessments passed");
  logInfo("Initialising System Done!");
}

void System::logByteOrder() {
  logInfo(isLittleEndian() ? "System: Little Endian" : "System: Big Endian");
}

// Reads the file as key:value pairs. When cpu MHz is missing, every pair is logged in the map's
// order. An unreadable file skips both branches, so only the last two lines are logged, with
// whatever speed was stored before.
void System::logCPUReport(const zvnstring& cpuInfoPath) {
  StringMap info;
  if (readKeyValueFile(cpuInfoPath, info, ':', false)) {
    if (info.find("cpu MHz") == info.end()) {
      logInfo("------/proc/cpuinfo is in a different format, logging fields out of order");
      for (const auto& [key, value] : info) logInfo(key + ":" + value);
      logInfo("------");
    } else {
      double speed = 0.0;
      parseDouble(valueOf(info, "cpu MHz").c_str(), speed);
      cpuSpeedMHz = speed;
      logInfo("cpu MHz:" + valueOf(info, "cpu MHz"));
      logInfo("model name:" + valueOf(info, "model name"));
      logInfo("flags:" + valueOf(info, "flags"));
    }
  }
  logInfo("Detecting CPU speed: " + numberText(cpuSpeedMHz.load()) + " MHz");
  logInfo("Active cores : " + std::to_string(activeCores.load()));
}

void System::logMemoryReport() {
  // Physical memory and swap come from sysinfo; the virtual figures are their sums. This
  // platform has no small-block heap and one process heap.
  struct sysinfo figures {};
  // figures starts zeroed, so if the call fills nothing every figure reports 0.
  sysinfo(&figures);
  // A zero unit size is taken as one byte.
  const uint64_t unit = figures.mem_unit ? figures.mem_unit : 1;
  const uint64_t values[6] = {
      figures.totalram * unit,  figures.freeram * unit,
      figures.totalswap * unit, figures.freeswap * unit,
      (figures.totalram + figures.totalswap) * unit,
      (figures.freeram + figures.freeswap) * unit,
  };
  static const char* const kLabels[6] = {
      " total Mbytes of physical memory.\n", " free  Mbytes of physical memory.\n\n",
      " total Mbytes of paging file.\n",     " free  Mbytes of paging file.\n\n",
      " total Mbytes of virtual memory.\n",  " free  Mbytes of virtual memory.\n",
  };
  zvnstring report = "\nCurrent Memory footprint:\n";
  for (int i = 0; i < 6; ++i) {
    char number[32];
    // Whole megabytes, truncated: 8589934592 bytes gives 8192.
    snprintf(number, sizeof number, "%u", static_cast<unsigned>(values[i] / 1048576));
    report += number;
    report += kLabels[i];
  }
  report += "get_sbh_threshold:0\ndistincs process heaps:1\n";
  logInfo(report);
}

// Uses PRETTY_NAME, else VERSION; if both are empty or missing, name keeps its previous value. One
// pair of surrounding double quotes is removed, so "Example 1" becomes Example 1.
void System::readOSDescription(zvnstring& name, const zvnstring& osReleasePath) {
  StringMap release;
  readKeyValueFile(osReleasePath, release, '=', false);
  zvnstring value = valueOf(release, "PRETTY_NAME");
  if (value.empty()) value = valueOf(release, "VERSION");
  if (value.empty()) return;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  name = value;
}

bool System::mathSelfTest() {
  struct Case {
    float input, floor, ceiling;
  };
  static const Case kCases[] = {
      {4.5623f, 4, 5},           {-3.14159f, -4, -3},       {-4.5623f, -5, -4},
      {65536.5f, 65536, 65537},  {-65536.5f, -65537, -65536}, {-0.4f, -1, 0},
      {-0.5f, -1, 0},            {-0.6f, -1, 0},
  };
  for (const Case& c : kCases)
    if (std::floor(c.input) != c.floor || std::ceil(c.input) != c.ceiling) return false;
  return true;
}

// Both getters give the defaults 1 and 0.0 until init and logCPUReport have run.
int System::getActiveCores() { return activeCores.load(); }

double System::getCPUSpeedMHz() { return cpuSpeedMHz.load(); }

}  // namespace zelvane
