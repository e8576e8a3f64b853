#pragma once
// What the test process holds now: heap bytes in use and running threads, so that a
// test can see something freed or a thread end.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

// A sanitizer runtime keeps its own heap and says what is in use there. Weak, since the
// test code itself is built without the sanitizer while the program may link its runtime.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace testing_support {

// Heap bytes in use by the whole process.
inline int64_t heapBytesInUse() {
  if (__sanitizer_get_current_allocated_bytes) return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// Threads of the process that have not ended.
inline size_t runningThreads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

}  // namespace testing_support
