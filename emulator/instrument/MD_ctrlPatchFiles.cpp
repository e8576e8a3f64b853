// Importing patch files into instruments A-P and exporting them as TFI files.
#include <cstring>
#include <string>
#include <vector>

#include "instrument/MD_ctrl.h"
#include "instrument/PatchFiles.h"
#include "media/VirtualFile.h"

namespace {

constexpr uint64_t kInstrumentSlots = 16;

}  // namespace

bool MD_ctrl::importPatch(uint64_t slot, zelvane::VirtualFile& file) {
  importRefusal_.clear();
  // A refused file leaves the instrument and any music-file playback as they were.
  if (slot >= kInstrumentSlots) return false;
  const auto instrument = static_cast<int32_t>(slot);
  if (!instrumentPatch(instrument)) return false;
  std::vector<uint8_t> bytes;
  if (!patchfiles::readWholeFile(file, bytes)) return false;
  const bool presetAllowed = instrument >= 2;
  // Read without the instrument, which the block may be changing: over two patches that
  // differ in every cell, so that the cells both readings agree on are the file's and
  // the others keep what the instrument holds when the block puts the patch in.
  FMPatch overZeros{};
  FMPatch overOnes{};
  std::memset(&overOnes, 0xFF, sizeof overOnes);
  const std::string extension = patchfiles::lowerExtension(file.getName());
  if (!patchfiles::readImage(extension, bytes, presetAllowed, overZeros) ||
      !patchfiles::readImage(extension, bytes, presetAllowed, overOnes)) {
    importRefusal_ = patchfiles::refusal(extension, bytes);
    return false;
  }
  PatchCells set{};
  for (int cell = 0; cell < FMPatch::kFieldCount; ++cell) set[cell] = overZeros.field(cell) == overOnes.field(cell);
  imports.post(slot, overZeros, set);
  return true;
}

void MD_ctrl::installImports() {
  imports.collect([this](size_t slot, const FMPatch& read, const PatchCells& set) {
    const auto instrument = static_cast<int32_t>(slot);
    FMPatch* patch = instrumentPatch(instrument);
    if (!patch) return;
    for (int cell = 0; cell < FMPatch::kFieldCount; ++cell)
      if (set[cell]) patch->field(cell) = read.field(cell);
    applyPatch(instrument);
  });
}

bool MD_ctrl::exportPatch(uint64_t slot, const char* path) {
  if (!path || !*path || slot >= kInstrumentSlots) return false;
  const FMPatch* patch = instrumentPatch(static_cast<int32_t>(slot));
  if (!patch) return false;
  return patchfiles::writeTFI(*patch, patchfiles::exportPath(path));
}

bool MD_ctrl::importFile(uint64_t slot, zelvane::VirtualFile* file) {
  return file && importPatch(slot, *file);
}

bool MD_ctrl::exportFile(uint64_t slot, const char* path) { return exportPatch(slot, path); }
