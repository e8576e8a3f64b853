// Reading a VGMX file: the chips and their events, nothing else.
#include <cctype>
#include <cstdlib>

#include "ZVK/PlatformTools.h"
#include "media/VGMX.h"
#include "media/VGMXVisitor.h"
#include "media/XMLFile.h"

namespace VGM {

namespace {

// Long enough for every name and number a VGMX file holds; longer tokens are cut.
constexpr size_t kTokenCapacity = 4096;

// Model names the VGM parser gives chips that the chip-name table does not list, so
// that a parsed song saved as VGMX reads back with all of its chips.
const std::map<zelvane::zvnstring, int32_t> kParserModelTypes = {
    {"Sega PSG", 0}, {"Sega GG", 0},  {"AY8912", 31},  {"AY8913", 31},  {"YM2149", 31},
    {"YM3439", 31},  {"YMZ284", 31},  {"YMZ294", 31},  {"Pokey", 36},   {"WSwan", 51},
    {"VSU-VUE", 52}, {"ES5503", 54},  {"ES5506", 55},  {"X1-010", 56},  {"C352", 57},
    {"GA20", 58},
};

int32_t chipTypeOf(const zelvane::zvnstring& name) {
  const int type = chipTypeFromName(name);
  if (type != 100) return type;
  auto found = kParserModelTypes.find(name);
  return found == kParserModelTypes.end() ? 100 : found->second;
}

// Number parsing in the manner of sscanf: leading blanks, then as many digits as
// there are; false when there is none, leaving the caller's value as it was.
bool parseNumber(const zelvane::zvnstring& text, int base, uint64_t& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  const bool negative = text.find('-') != zelvane::zvnstring::npos;
  const uint64_t parsed = negative ? static_cast<uint64_t>(std::strtoll(start, &end, base))
                                   : std::strtoull(start, &end, base);
  if (end == start) return false;
  value = parsed;
  return true;
}

template <typename Field>
void setLowBits(const zelvane::zvnstring& text, int base, Field& field) {
  uint64_t value = 0;
  if (parseNumber(text, base, value)) field = static_cast<Field>(value);
}

}  // namespace

bool VGMXVisitor::startElement(const zelvane::zvnstring& name) {
  mode_ = name == "Chip" ? Mode::kChip : Mode::kNone;
  // A chip element without attributes starts no chip: its events go nowhere.
  if (mode_ == Mode::kChip) current_ = nullptr;
  return mode_ == Mode::kChip;
}

bool VGMXVisitor::emptyElement(const zelvane::zvnstring& name) {
  const bool event = name == "W" || name == "R" || name == "D" || name == "I";
  mode_ = event ? Mode::kEvent : Mode::kNone;
  if (event) eventKind_ = name[0];
  return event;
}

bool VGMXVisitor::attributes(const zelvane::XMLAttributeList& list) {
  switch (mode_) {
    case Mode::kChip:
      return takeChip(list);
    case Mode::kEvent:
      return takeEvent(list);
    case Mode::kNone:
      break;
  }
  return true;
}

int32_t VGMXVisitor::identifierFor(int32_t type) const {
  if (!chips.count(type)) return type;
  auto firstFree = [&](int32_t first, int32_t last) {
    for (int32_t id = first; id <= last; ++id)
      if (!chips.count(id)) return id;
    return lastIdentifier_;
  };
  if (type == 0) return firstFree(1, 3);
  if (type >= 4 && type <= 15) return firstFree(type + 12, type + 12);
  if (type == 31) return firstFree(32, 35);
  if (type == VGMX::kFirstStreamChip) return firstFree(85, 99);
  return lastIdentifier_;
}

bool VGMXVisitor::takeChip(const zelvane::XMLAttributeList& list) {
  current_ = nullptr;
  bool numericId = false;
  zelvane::zvnstring type;
  uint32_t clock = 0;
  uint32_t rate = 44100;
  for (const auto& [name, value] : list) {
    if (name == "id") numericId = !value.empty() && std::isdigit(static_cast<unsigned char>(value[0]));
    if (name == "type") type = value;
    if (name == "clock") setLowBits(value, 10, clock);
    if (name == "rate") setLowBits(value, 10, rate);
  }
  const int32_t chipType = chipTypeOf(type);
  if (!numericId || chipType == 100) return false;
  if (rate == 0) {
    zeroRate = true;
    return false;
  }
  const int32_t id = identifierFor(chipType);
  lastIdentifier_ = id;
  auto found = chips.find(id);
  if (found == chips.end()) {
    VGMXChip& chip = chips[id];
    chip.id = id;
    chip.modelName = type;
    chip.clock = clock;
    chip.rate = rate;
    found = chips.find(id);
  }
  current_ = &found->second;
  return true;
}

bool VGMXVisitor::takeEvent(const zelvane::XMLAttributeList& list) {
  if (!current_) return false;
  VGMXEvent event;
  event.kind = eventKind_;
  for (const auto& [name, value] : list) {
    if (name == "dt") setLowBits(value, 10, event.delta);
    if (name == "r") setLowBits(value, 10, event.reg);
    if (name == "hr") setLowBits(value, 16, event.reg);
    if (name == "v") setLowBits(value, 10, event.value);
    if (name == "hv") setLowBits(value, 16, event.value);
    if (name == "p") setLowBits(value, 10, event.port);
    if (name == "bv" && value.size() == 8) {
      event.value = 0;
      for (char bit : value) event.value = static_cast<uint8_t>((event.value << 1) | (bit == '1'));
    }
  }
  // Appended as read: the register and port flags stay as the chip was created.
  current_->events.push_back(event);
  return true;
}

bool VGMX::loadVGMX(const zelvane::zvnstring& path) {
  zelvane::XMLFile file;
  if (!file.open(path)) return song.loaded || refuse("The file cannot be opened");
  VGMXVisitor visitor;
  if (!file.parse(&visitor, kTokenCapacity)) return song.loaded || refuse("This is not a readable VGMX file");
  if (visitor.zeroRate) {
    log += "VGMX: a chip with rate 0 cannot be played\n";
    song = VGMXSong{};
    return refuse("The VGMX file names a chip with rate 0, which cannot be played");
  }

  song = VGMXSong{};
  song.chips = std::move(visitor.chips);
  for (auto& [id, chip] : song.chips) {
    chip.total = 0;
    for (const VGMXEvent& event : chip.events) chip.total += event.delta;
  }
  song.trackTitle = zelvane::getFileName(path);
  song.loaded = true;
  return true;
}

}  // namespace VGM
