#pragma once
// Whole files of outside data read into memory with a size cap, so that a huge file, a
// device or a FIFO is refused with a reason instead of exhausting memory or blocking.
// Any thread but the audio thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelvane {

// The most a music file, an archive member or an inflated stream may hold.
constexpr uint64_t kMaxMediaBytes = uint64_t{64} << 20;

// Reads the regular file at path whole; false, with a reason a musician understands,
// when it cannot be opened, is not a regular file, is larger than cap or cannot be read.
bool readFileCapped(const std::string& path, uint64_t cap, std::vector<uint8_t>& bytes,
                    std::string& reason);

// "12.5 MiB"-style size text for messages ("81234 bytes" below 100000 bytes).
std::string describeSize(uint64_t bytes);
// Two sizes that a message sets side by side ("size; at most limit"): as describeSize
// gives them, with more decimals, or at last the exact byte counts, where the figures
// would otherwise read alike although the sizes differ.
std::pair<std::string, std::string> describeSizes(uint64_t first, uint64_t second);

}  // namespace zelvane
