#include "media/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "ZVK/PlatformTools.h"

namespace zelvane {

std::string describeSize(uint64_t bytes) {
  char text[48];
  if (bytes < 10000)
    snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

bool readFileCapped(const std::string& path, uint64_t cap, std::vector<uint8_t>& bytes,
                    std::string& reason) {
  bytes.clear();
  uint64_t size = 0;
  FILE* file = openRegularFileForReading(path, size);
  if (!file) {
    reason = describeOpenFailure(errno);
    return false;
  }
  if (size > cap) {
    fclose(file);
    reason = "The file is too large (" + describeSize(size) + "; at most " + describeSize(cap) + ")";
    return false;
  }
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    fclose(file);
    reason = "Not enough memory to read the file";
    return false;
  }
  const size_t got = size ? fread(bytes.data(), 1, size, file) : 0;
  fclose(file);
  if (got != size) {
    bytes.clear();
    reason = "The file cannot be read whole";
    return false;
  }
  return true;
}

}  // namespace zelvane
