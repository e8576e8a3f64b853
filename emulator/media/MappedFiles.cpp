// The mapping cache: each live mapping with its descriptor and length.
#include "media/MappedFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

// Each record keeps the file's descriptor open for as long as its mapping lives, together with the
// length that munmap needs later.
struct Mapping {
  int descriptor;
  uint64_t size;
};

// Trees on different threads may map at once, so the records are guarded.
std::mutex& mappingsLock() {
  static std::mutex lock;
  return lock;
}

// Function-local statics are built on first use, so the lock and the map exist before any caller
// needs them.
std::map<const void*, Mapping>& mappings() {
  static std::map<const void*, Mapping> records;
  return records;
}

constexpr uint64_t kLargestMapping = 0xFFFFFFFEu;

}  // namespace

const uint8_t* mapFile(const zvnstring& path, uint64_t& size) {
  size = 0;
  const int descriptor = openRegularFile(path, O_RDONLY);
  if (descriptor < 0) return nullptr;
  // Seeking to the end gives the file length: -1 on error and 0 for an empty file both fail the
  // next test.
  off_t end = lseek(descriptor, 0, SEEK_END);
  if (end <= 0 || static_cast<uint64_t>(end) > kLargestMapping) {
    close(descriptor);
    return nullptr;
  }
  void* address = mmap(nullptr, static_cast<size_t>(end), PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (address == MAP_FAILED) {
    close(descriptor);
    return nullptr;
  }
  size = static_cast<uint64_t>(end);
  // The lock is taken only after mmap succeeds, so the system calls run outside it.
  std::lock_guard<std::mutex> hold(mappingsLock());
  mappings()[address] = Mapping{descriptor, size};
  return static_cast<const uint8_t*>(address);
}

void unmapFile(const void* address) {
  Mapping mapping{};
  {
    std::lock_guard<std::mutex> hold(mappingsLock());
    auto found = mappings().find(address);
    // An address that mapFile never returned leaves here, before any munmap.
    if (found == mappings().end()) return;
    mapping = found->second;
    mappings().erase(found);
  }
  // Unmapped and closed from the copied record after the lock is released.
  munmap(const_cast<void*>(address), static_cast<size_t>(mapping.size));
  close(mapping.descriptor);
}

}  // namespace zelvane
