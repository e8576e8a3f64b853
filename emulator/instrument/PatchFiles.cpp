/*
 * Loads a patch file's bytes, picks a reader by lower-case extension and exact image size, and
 * reads into a copy of the patch. refusal explains DMP files that readImage turned down, and
 * exportPath with writeTFI save a patch as TFI.
 */
#include "instrument/PatchFiles.h"

#include "ZVK/PlatformTools.h"
#include "media/VirtualFile.h"

namespace patchfiles {

bool readWholeFile(zelvane::VirtualFile& file, std::vector<uint8_t>& bytes) {
  const uint64_t size = file.size();
  // The size is checked before the buffer is sized, so an oversized file never allocates.
  if (size > kMaxFileBytes) return false;
  bytes.assign(size, 0);
  if (!file.seek(0)) return false;
  // A short read gives false; bytes keeps its full size, zero past what arrived.
  return file.read(bytes.data(), size) == size;
}

std::string lowerExtension(std::string_view fileName) {
  zelvane::zvnstring lower;
  zelvane::toLowerCase(zelvane::getFileExtension(zelvane::zvnstring(fileName)), lower);
  return lower;
}

bool readImage(std::string_view extension, std::span<const uint8_t> bytes, bool presetAllowed,
               FMPatch& patch) {
  // Every reader works on a copy, so that only an accepted image reaches the patch.
  FMPatch read = patch;
  if (extension == "opm") {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Only voice 0 of the OPM text is read, and its reader alone decides whether the text is
    // accepted.
    if (!read.readOPM(text, 0)) return false;
  } else if (extension == "tfi" && bytes.size() == FMPatch::kTFISize) {
    read.readTFI(bytes.first<FMPatch::kTFISize>());
  } else if (extension == "y12" && bytes.size() == FMPatch::kY12Size) {
    read.readY12(bytes.first<FMPatch::kY12Size>());
  } else if (extension == "dmp" &&
             (bytes.size() == FMPatch::kDMPSize || bytes.size() == FMPatch::kDMPOldSize)) {
    // Both DMP sizes go to one reader, which may still refuse the image.
    if (!read.readDMP(bytes.data(), bytes.size())) return false;
  } else if (extension == "cadenzop" && presetAllowed) {
    read.readCadenzoPreset(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } else {
    return false;
  }
  patch = read;
  return true;
}

std::string refusal(std::string_view extension, std::span<const uint8_t> bytes) {
  return extension == "dmp" ? FMPatch::dmpRefusal(bytes) : std::string();
}

std::string exportPath(std::string_view path) {
  std::string name(path);
  const size_t dot = name.rfind('.');
  // The compare is case-sensitive: "song.TFI" becomes "song.TFI.tfi", and "song" becomes
  // "song.tfi".
  if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, "tfi") != 0)
    name += ".tfi";
  return name;
}

bool writeTFI(const FMPatch& patch, const std::string& path) {
  std::vector<uint8_t> image;
  patch.writeTFI(image);
  return zelvane::writeFile(path, image.data(), image.size());
}

}  // namespace patchfiles
