// Saving a chip-music document as VGMX: one XML element per chip and per event.
#include <fcntl.h>
#include <tinyxml.h>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "ZVK/PlatformTools.h"
#include "media/VGMX.h"

namespace VGM {

namespace {

std::string formatted(const char* format, uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string decimal(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return text;
}

void addMetadata(TiXmlElement& parent, const zelvane::StringMap& metadata) {
  for (const auto& [name, value] : metadata) {
    auto element = std::make_unique<TiXmlElement>("Metadata");
    element->SetAttribute("name", name);
    element->SetAttribute("value", value);
    parent.LinkEndChild(element.release());
  }
}

std::unique_ptr<TiXmlElement> chipElement(const VGMXChip& chip, int position) {
  auto element = std::make_unique<TiXmlElement>("Chip");
  element->SetAttribute("id", decimal(position));
  element->SetAttribute("type", chip.modelName);
  // Whole, however large: a clock beyond 32 bits reads back as itself, and one that was
  // no number reads back as the same text, left out again.
  element->SetAttribute("clock", chip.clockWritten.value_or(std::to_string(chip.clock)));
  if (chip.ssgClockWritten)
    element->SetAttribute("ssgclock", *chip.ssgClockWritten);
  else if (chip.ssgHalved)
    element->SetAttribute("ssgclock", "half");
  element->SetAttribute("rate", decimal(chip.rate));
  if (chip.version) element->SetAttribute("version", decimal(chip.version));
  addMetadata(*element, chip.metadata);
  for (const VGMXEvent& event : chip.events) {
    const char name[2] = {event.kind, 0};
    auto child = std::make_unique<TiXmlElement>(name);
    const bool registerWrite = event.kind == 'W' || event.kind == 'R';
    if (registerWrite && chip.registerFlag) child->SetAttribute("hr", formatted("%02X", event.reg));
    if (registerWrite) child->SetAttribute("hv", formatted("%02X", event.value));
    if (registerWrite && chip.portFlag) child->SetAttribute("p", decimal(event.port));
    if (event.delta) child->SetAttribute("dt", formatted("%u", event.delta));
    element->LinkEndChild(child.release());
  }
  return element;
}

// Builds the tree and prints it to the stream, which this closes; true when every
// byte reached the file.
bool saveTo(const VGMXSong& song, FILE* file) {
  bool saved = false;
  try {
    TiXmlDocument document;
    auto root = std::make_unique<TiXmlElement>("VGM");
    root->SetAttribute("version", decimal(static_cast<int32_t>(song.leadingWord)));
    addMetadata(*root, song.metadata);
    int position = 0;
    for (const auto& [id, chip] : song.chips) root->LinkEndChild(chipElement(chip, position++).release());
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    document.LinkEndChild(root.release());
    saved = document.SaveFile(file) && std::ferror(file) == 0;
  } catch (const std::exception&) {
    saved = false;
  }
  return std::fclose(file) == 0 && saved;
}

}  // namespace

bool VGMX::writeVGMX(const zelvane::zvnstring& path) {
  FILE* file = zelvane::openRegularFileStream(path, "wb");
  return file && saveTo(song, file);
}

bool VGMX::writeNewVGMX(const zelvane::zvnstring& path) {
  // O_EXCL: an existing file, or one that appears meanwhile, is never replaced.
  const int descriptor = zelvane::openRegularFile(path, O_WRONLY | O_CREAT | O_EXCL);
  if (descriptor < 0) return false;
  FILE* file = fdopen(descriptor, "wb");
  if (!file) {
    close(descriptor);
    return false;
  }
  return saveTo(song, file);
}

}  // namespace VGM
