/*
 * Reads whole regular files into memory under a cap, and writes the sizes for the messages that
 * refuse them. readFileCapped learns the size as it opens the file, so a file over the cap is
 * refused before any memory is taken.
 */
#include "media/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

constexpr uint64_t kBytesShownWhole = 100000;  // below, a size is counted in bytes
constexpr double kMiB = 1024.0 * 1024.0;
// Decimals of MiB tried before two different sizes are shown as byte counts.
constexpr int kMostDecimals = 3;

std::string bytesText(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

std::string sizeText(uint64_t bytes, int decimals) {
  // Below 100000 bytes a size is the exact count; from there up it is in MiB with the given
  // decimals.
  if (bytes < kBytesShownWhole) return bytesText(bytes);
  char text[48];
  snprintf(text, sizeof text, "%.*f MiB", decimals, static_cast<double>(bytes) / kMiB);
  return text;
}

}  // namespace

std::string describeSize(uint64_t bytes) { return sizeText(bytes, 1); }

std::pair<std::string, std::string> describeSizes(uint64_t first, uint64_t second) {
  // 67,108,865 bytes against 67,108,864 read "64.0", "64.00" and "64.000 MiB" alike, so the loop
  // ends and the byte counts are shown.
  for (int decimals = 1; decimals <= kMostDecimals; ++decimals) {
    std::pair<std::string, std::string> texts{sizeText(first, decimals), sizeText(second, decimals)};
    if (first == second || texts.first != texts.second) return texts;
  }
  return {bytesText(first), bytesText(second)};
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
    const auto [shown, most] = describeSizes(size, cap);
    reason = "The file is too large (" + shown + "; at most " + most + ")";
    return false;
  }
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    fclose(file);
    reason = "Not enough memory to read the file";
    return false;
  }
  // An empty file reads as zero bytes, without fread.
  const size_t got = size ? fread(bytes.data(), 1, size, file) : 0;
  fclose(file);
  if (got != size) {
    // A short read leaves the vector empty, never partial.
    bytes.clear();
    reason = "The file cannot be read whole";
    return false;
  }
  return true;
}

}  // namespace zelvane
