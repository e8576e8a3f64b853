#pragma once
// Process-level helpers: byte order and byte swaps, bit reversal, a seconds clock, the
// open-file limit, and a one-time system report for the log file.
#include <cstddef>
#include <cstdint>

#include "ZVK/zvnstring.h"

namespace zelvane {

bool isLittleEndian();                                  // any thread
uint8_t reverseBits8(const uint8_t* byte);              // bit 0 becomes bit 7; any thread
void byteSwap16Array(uint16_t* values, size_t count);   // in place; any thread
void byteSwap32Array(uint32_t* values, size_t count);   // in place; any thread
void getTimeSeconds(double* seconds);                   // wall clock; any thread

// Raises the soft limit of open files to 0x80000, or to the hard limit when that is lower
// (with a warning). Never ends the program. Main thread, before other threads start.
void setMaxFileHandles();

enum TimerMethod_t : int { TIMER_METHOD_DEFAULT = 0 };

class System {
 public:
  // Writes the system report to the log; only the first call in the process does anything.
  // Any thread.
  static void init(TimerMethod_t method);

  static void logByteOrder();
  static void logCPUReport(const zvnstring& cpuInfoPath = "/proc/cpuinfo");
  static void logMemoryReport();
  // PRETTY_NAME, else VERSION, without surrounding quotes; `name` untouched when neither.
  static void readOSDescription(zvnstring& name, const zvnstring& osReleasePath = "/etc/os-release");
  static bool mathSelfTest();

  static int getActiveCores();    // online processors found by init; 1 before
  static double getCPUSpeedMHz(); // from the CPU report; 0 before or when unknown
};

}  // namespace zelvane
