// The chip-profile bank file, read through the chunk-tree reader.
#include "chips/ChipProfileBank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "ZVK/ConsoleLogger.h"
#include "ZVK/PlatformTools.h"
#include "media/IFFTree.h"

namespace {

using zelvane::IFFTree;
using zelvane::IFFTreeNode;

// A bank describes console models; far more profiles than this only come from a broken
// or hostile file, which would otherwise cost memory out of proportion to its size.
constexpr size_t kMaxProfiles = 1024;

constexpr float kDefaultLevelScale = 10000.0f;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// A data folder without a bank is usual (the default profile plays then), and every
// activation of every instance looks again: the absence is said once per path, and
// again only after a bank was found in between.
class MissingBankNotice {
 public:
  void missing(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    if (reported_ && path == path_) return;
    reported_ = true;
    path_ = path;
    zelvane::logInfo("No chip-profile bank at \"" + path + "\": the default profile plays");
  }
  void found() {
    std::lock_guard<std::mutex> hold(lock_);
    reported_ = false;
  }

 private:
  std::mutex lock_;
  bool reported_ = false;
  std::string path_;
};

MissingBankNotice& missingBankNotice() {
  static MissingBankNotice notice;
  return notice;
}

// Copies up to capacity bytes of a child chunk's data into destination; returns the
// bytes copied, or -1 when the chunk is missing or cannot be read.
int64_t copyChunk(IFFTree& tree, const IFFTreeNode& profile, const char* id, void* destination,
                  uint64_t capacity) {
  const IFFTreeNode* node = profile.findChild(id);
  if (!node) return -1;
  const uint8_t* data = tree.readChunkData(node, false);
  if (!data) return -1;
  uint64_t n = std::min(node->size, capacity);
  if (n) std::memcpy(destination, data, n);
  tree.releaseChunkData(data);
  return static_cast<int64_t>(n);
}

// floor(x + 0.5) inside the int16 range; NaN (from a corrupt file) counts as 0.
int16_t roundToSample(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 32767.0f) return 32767;
  if (x <= -32768.0f) return -32768;
  return static_cast<int16_t>(std::floor(x + 0.5f));
}

void readName(IFFTree& tree, const IFFTreeNode& node, ChipProfile& profile) {
  const IFFTreeNode* chunk = node.findChild("Name");
  profile.name.clear();
  if (!chunk || chunk->size <= 1) return;
  const uint8_t* data = tree.readChunkData(chunk, false);
  if (!data) return;
  // The size counts the closing NUL (and a pad byte when odd); the text ends at the NUL.
  const char* text = reinterpret_cast<const char*>(data);
  profile.name.assign(text, strnlen(text, chunk->size - 1));
  tree.releaseChunkData(data);
}

void readDacCurve(IFFTree& tree, const IFFTreeNode& node, ChipProfile& profile) {
  float m[ChipProfile::kDacEntries] = {};
  float mid = 0.0f;
  if (copyChunk(tree, node, "Mdac", m, sizeof m) >= 0) mid = m[256];
  for (int i = 0; i < ChipProfile::kDacEntries; ++i)
    profile.dacCurve[static_cast<size_t>(i)] = roundToSample((m[i] - mid) * 16384.0f);
}

// The PSG levels follow the DAC's rise over its first 32 entries, so that the PSG keeps
// its balance against the FM output of that console model.
void readPsgLevels(IFFTree& tree, const IFFTreeNode& node, ChipProfile& profile) {
  float d[1 + ChipProfile::kPsgLevels];
  d[0] = kDefaultLevelScale;
  for (int i = 0; i < ChipProfile::kPsgLevels; ++i)
    d[1 + i] = static_cast<float>(kChipProfileLevels[i % 16]);
  copyChunk(tree, node, "Dgvl", d, sizeof d);
  const float scale = d[0];
  float f = static_cast<float>(profile.dacCurve[32] - profile.dacCurve[0]);
  f = f * 2.0f / 21.0f / scale;
  for (int i = 0; i < ChipProfile::kPsgLevels; ++i)
    profile.psgLevels[static_cast<size_t>(i)] = i % 16 == 15 ? 0 : roundToSample(d[1 + i] * f);
}

void readProfile(IFFTree& tree, const IFFTreeNode& node, ChipProfile& profile) {
  profile.outputFilter.fill(0.0f);
  copyChunk(tree, node, "Flpf", profile.outputFilter.data(), sizeof profile.outputFilter);
  readName(tree, node, profile);
  readDacCurve(tree, node, profile);
  readPsgLevels(tree, node, profile);
}

}  // namespace

void prepareDefaultBank(ChipProfileBank& bank) {
  if (bank.empty()) bank.emplace_back();
  bank.resize(1);
  bank[0].dacCurve = storedDefaultDacCurve();
}

bool loadChipProfileBank(const char* path, ChipProfileBank& bank) {
  const std::string bankPath = path ? path : "";
  std::unique_ptr<FILE, FileCloser> file(zelvane::openRegularFileStream(bankPath, "rb"));
  if (!file) {
    missingBankNotice().missing(bankPath);
    return false;
  }
  missingBankNotice().found();
  IFFTree tree(bankPath, file.get());  // the tree reads the stream; the file outlives it
  if (!tree.parse(IFFTree::kStdio)) return false;
  const IFFTreeNode* root = tree.getRoot();
  const IFFTreeNode* profiles = root->children.empty() ? nullptr : root->children[0].get();
  // A file without profiles would leave the consoles nothing to read: keep the bank.
  if (!profiles || profiles->children.empty() || profiles->children.size() > kMaxProfiles)
    return false;

  ChipProfileBank loaded;
  try {
    loaded.resize(profiles->children.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t k = 0; k < loaded.size(); ++k) readProfile(tree, *profiles->children[k], loaded[k]);
  bank.swap(loaded);  // the bank object itself stays where the other consoles point
  return true;
}

void clampProfileSelections(const ChipProfileBank& bank, int32_t& dacProfile,
                            int32_t& paramProfile) {
  const auto count = static_cast<int64_t>(bank.size());
  if (dacProfile < 0 || dacProfile >= count) dacProfile = 0;
  if (paramProfile < 0 || paramProfile >= count) paramProfile = -1;
}
