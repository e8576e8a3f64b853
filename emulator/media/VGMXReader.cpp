// Reading a VGMX file: the chips and their events, nothing else.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "ZVK/PlatformTools.h"
#include "media/ChipIds.h"
#include "media/SongChips.h"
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
    {"Sega PSG", chip_ids::kSN76489}, {"Sega GG", chip_ids::kSN76489}, {"AY8912", chip_ids::kAY8910},
    {"AY8913", chip_ids::kAY8910},    {"YM2149", chip_ids::kAY8910},   {"YM3439", chip_ids::kAY8910},
    {"YMZ284", chip_ids::kAY8910},    {"YMZ294", chip_ids::kAY8910},   {"Pokey", chip_ids::kPokey},
    {"WSwan", chip_ids::kWonderSwan}, {"VSU-VUE", chip_ids::kVSU},     {"ES5503", chip_ids::kES5503},
    {"ES5506", chip_ids::kES5506},    {"X1-010", chip_ids::kX1010},    {"C352", chip_ids::kC352},
    {"GA20", chip_ids::kGA20},
};

int32_t chipTypeOf(const zelvane::zvnstring& name) {
  const int type = chipTypeFromName(name);
  if (type != chip_ids::kUnknownChip) return type;
  auto found = kParserModelTypes.find(name);
  return found == kParserModelTypes.end() ? chip_ids::kUnknownChip : found->second;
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

// A clock as a VGMX file gives it: a whole decimal number of hertz, digits alone, that
// 64 bits hold. Anything else (a sign, a blank, hexadecimal, an exponent, no digit at
// all, more than 64 bits) is no clock this reader understands.
bool readWholeNumber(const zelvane::zvnstring& text, uint64_t& value) {
  if (text.empty()) return false;
  uint64_t read = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (read > (UINT64_MAX - digit) / 10) return false;
    read = read * 10 + digit;
  }
  value = read;
  return true;
}

// The chip types whose SSG a file may say runs at half its clock, as the VGM header's
// flags say of them.
bool takesSsgClock(int32_t type) { return type == chip_ids::kYM2203 || type == chip_ids::kYM2608; }

// Whether the song ends before any of its time has passed, as a VGM file that holds not
// one sample does: the song ends where the first of its heard chips ends, and that chip
// ends within half a tick of a VGM file's 44,100 a second. A chip nobody hears neither
// ends the song nor gives it time; a song of which nothing is heard is refused for that.
bool endsBeforeAnyTime(const VGMXSong& song) {
  constexpr uint64_t kVGMRate = 44100;
  const SongChipReport report = reportSongChips(song);
  if (!report.anyPlayed) return false;
  return std::any_of(song.chips.begin(), song.chips.end(), [&report](const auto& entry) {
    const VGMXChip& chip = entry.second;
    if (chip.events.empty() || chip.rate == 0 || !consoleHears(report, entry.first)) return false;
    // total / rate < 1 / (2 x 44,100), exactly, for any 64-bit total.
    return static_cast<unsigned __int128>(chip.total) * (2 * kVGMRate) < chip.rate;
  });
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
  if (type == chip_ids::kSN76489) return firstFree(chip_ids::kSecondSN76489, chip_ids::kSecondSN76489 + 2);
  if (type >= chip_ids::kYM2413 && type <= chip_ids::kYMF262)
    return firstFree(type + chip_ids::kSecondOfFmPair, type + chip_ids::kSecondOfFmPair);
  if (type == chip_ids::kAY8910) return firstFree(chip_ids::kSecondAY8910, chip_ids::kLastAY8910);
  if (type == chip_ids::kFirstStream) return firstFree(chip_ids::kFirstStream + 1, chip_ids::kLastStream);
  return lastIdentifier_;
}

bool VGMXVisitor::takeChip(const zelvane::XMLAttributeList& list) {
  current_ = nullptr;
  bool numericId = false;
  zelvane::zvnstring type;
  std::optional<zelvane::zvnstring> clockText, ssgClockText;
  uint32_t rate = 44100;
  for (const auto& [name, value] : list) {
    if (name == "id") numericId = !value.empty() && std::isdigit(static_cast<unsigned char>(value[0]));
    if (name == "type") type = value;
    if (name == "clock") clockText = value;
    if (name == "rate") setLowBits(value, 10, rate);
    // Saved only where the SSG's clock is halved; older files lack it.
    if (name == "ssgclock") ssgClockText = value;
  }
  const int32_t chipType = chipTypeOf(type);
  if (!numericId || chipType == chip_ids::kUnknownChip) return false;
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
    // No clock given is the console's own, as 0 is. One that is not read is kept as
    // written, never as a number it might look like.
    if (clockText && !readWholeNumber(*clockText, chip.clock)) chip.clockWritten = clockText;
    if (ssgClockText) {
      if (*ssgClockText == "half" && takesSsgClock(chipType))
        chip.ssgHalved = true;
      else
        chip.ssgClockWritten = ssgClockText;
    }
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
  if (endsBeforeAnyTime(song)) {
    song = VGMXSong{};
    return refuse(noTimeOfMusic());
  }
  song.trackTitle = zelvane::getFileName(path);
  song.loaded = true;
  return true;
}

}  // namespace VGM
