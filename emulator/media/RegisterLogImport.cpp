// YM7129 register logs: 4-byte records of a big-endian delta, a register and a value.
#include <vector>

#include "ZVK/PlatformTools.h"
#include "media/CaptureBytes.h"
#include "media/ChipIds.h"
#include "media/FileBytes.h"
#include "media/VGMX.h"

namespace VGM {

namespace {

constexpr uint64_t kRecordSize = 4;
// 262144 records: the VGMX copy is written through a document tree, which for a log of
// 4 MB takes seconds and over 600 MB.
constexpr uint64_t kMaxLogBytes = 1048576;

}  // namespace

bool VGMX::importRegisterLog(const uint8_t* bytes, uint64_t length) {
  VGMXChip chip(chip_ids::kYM7129, 3579545, "YM7129", "OPK2");
  chip.rate = 180000;
  addChip(chip, true);
  song.chips[chip_ids::kYM7129].events.reserve(1 + length / kRecordSize);
  const CaptureBytes log{bytes, length};
  // A trailing partial record is left out; the first record's delta is not used.
  for (uint64_t at = 0; log.holds(at, kRecordSize); at += kRecordSize) {
    const uint32_t delta = at == 0 ? 0 : log.bigEndian(at, 2);
    pushEvent(chip_ids::kYM7129, delta, bytes[at + 3], 0, bytes[at + 2], 'W');
  }
  song.loaded = true;
  return true;
}

bool VGMX::importBin(const zelvane::zvnstring& path) {
  sourcePath = path;
  std::vector<uint8_t> file;
  zelvane::zvnstring reason;
  if (!zelvane::readFileCapped(path, kMaxLogBytes, file, reason)) return refuse(reason);
  importRegisterLog(file.data(), file.size());
  // The copy goes beside the log, but never over a file the user already has there.
  const zelvane::zvnstring copyPath = zelvane::removeFileExtension(path) + ".vgmx";
  if (zelvane::pathExists(copyPath))
    log += "VGMX copy not written: " + copyPath + " already exists\n";
  else if (!writeNewVGMX(copyPath))
    log += "VGMX copy could not be written: " + copyPath + "\n";
  return song.loaded;
}

}  // namespace VGM
