#pragma once
// Patch files as whole images: reading a file's bytes, choosing the reader by the
// file's extension and size, and writing an instrument as a TFI file. The instrument
// decides which of its instruments takes or gives the patch. Control thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/FMPatch.h"

namespace zelvane {
class VirtualFile;
}

namespace patchfiles {

// Patch files are a few hundred kilobytes at most (an OPM bank of 128 voices); a larger
// file is not a patch file and is not read into memory.
constexpr uint64_t kMaxFileBytes = 4u << 20;

// The whole file from its start; false when it is larger than kMaxFileBytes or fewer
// bytes arrive than its size promised.
bool readWholeFile(zelvane::VirtualFile& file, std::vector<uint8_t>& bytes);

// The file name's extension in lower case ("" when it has none).
std::string lowerExtension(std::string_view fileName);

// Reads the image by its extension ("tfi" 42 bytes, "y12" 128, "dmp" 49 or 51, "opm"
// voice 0, "cadenzop" only when presetAllowed) into patch. False, with the patch
// untouched, for an unknown extension, a wrong size or an image its reader refuses.
bool readImage(std::string_view extension, std::span<const uint8_t> bytes, bool presetAllowed,
               FMPatch& patch);

// Why readImage refused a file whose own header says what it holds instead (a DMP file
// of a PSG or YM2413 instrument), in words for a musician; empty when the file says
// nothing of the kind.
std::string refusal(std::string_view extension, std::span<const uint8_t> bytes);

// The file an export to path writes: path, with ".tfi" appended unless the text after
// its last '.' is exactly "tfi".
std::string exportPath(std::string_view path);

// Writes the patch's 42-byte TFI image to path; false when the file cannot be written.
bool writeTFI(const FMPatch& patch, const std::string& path);

}  // namespace patchfiles
