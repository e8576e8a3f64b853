// Importing patch files into instruments A-P and exporting them as TFI files.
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
  FMPatch* patch = instrumentPatch(instrument);
  if (!patch) return false;
  std::vector<uint8_t> bytes;
  if (!patchfiles::readWholeFile(file, bytes)) return false;
  const bool presetAllowed = instrument >= 2;
  const std::string extension = patchfiles::lowerExtension(file.getName());
  if (!patchfiles::readImage(extension, bytes, presetAllowed, *patch)) {
    importRefusal_ = patchfiles::refusal(extension, bytes);
    return false;
  }
  applyPatch(instrument);
  return true;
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
