// The chip-music document: chips, events, texts and the chip-name table.
#include "media/VGMX.h"

#include <algorithm>

#include "ZVK/ZVNSConv.h"
#include "media/SourceBounds.h"

// Several names and aliases share one type number; "DAC" maps to the first stream identifier.
const std::map<zelvane::zvnstring, int> chipTypeByName = {
    {"SN76489", chip_ids::kSN76489},   {"DCSG", chip_ids::kSN76489},     {"YM2413", chip_ids::kYM2413},
    {"OPLL", chip_ids::kYM2413},       {"YM2612", chip_ids::kYM2612},    {"OPN2", chip_ids::kYM2612},
    {"YM2151", chip_ids::kYM2151},     {"OPM", chip_ids::kYM2151},       {"YMXXXX", chip_ids::kYM2151},
    {"YM2203", chip_ids::kYM2203},     {"YM2608", chip_ids::kYM2608},    {"YM2610", chip_ids::kYM2610},
    {"YM2610B", chip_ids::kYM2610B},   {"YM3812", chip_ids::kYM3812},    {"YM3526", chip_ids::kYM3526},
    {"Y8950", chip_ids::kY8950},       {"YMZ280B", chip_ids::kYMZ280B},  {"YMF262", chip_ids::kYMF262},
    {"YMF278B", chip_ids::kYMF278B},   {"YMF271", chip_ids::kYMF271},    {"YM2420", chip_ids::kYM2420},
    {"AY8910", chip_ids::kAY8910},     {"AY-3-8910", chip_ids::kAY8910}, {"PSG", chip_ids::kAY8910},
    {"POKEY", chip_ids::kPokey},       {"TIA", chip_ids::kTIA},          {"MIKEY", chip_ids::kMikey},
    {"AMY", chip_ids::kAMY},           {"RP2C33", chip_ids::kFDS},       {"FDS", chip_ids::kFDS},
    {"RP2A0X", chip_ids::kNESAPU},     {"NESAPU", chip_ids::kNESAPU},    {"GBDMG", chip_ids::kGameBoy},
    {"SAA1099", chip_ids::kSAA1099},   {"SCC", chip_ids::kSCC},          {"YM7129", chip_ids::kYM7129},
    {"OPK2", chip_ids::kYM7129},       {"D1771C", chip_ids::kD1771C},    {"SDSP", chip_ids::kSDSP},
    {"TMS51XX", chip_ids::kTMS51XX},   {"TMS5200", chip_ids::kTMS5200},  {"AY8930", chip_ids::kAY8930},
    {"EPSG", chip_ids::kAY8930},       {"YM2164", chip_ids::kYM2164},    {"OPP", chip_ids::kYM2164},
    {"YM2414B", chip_ids::kYM2414B},   {"OPZ", chip_ids::kYM2414B},      {"OPSEGS", chip_ids::kOPSEGS},
    {"PSSJ", chip_ids::kPSSJ},         {"VIC1", chip_ids::kSID},         {"6581", chip_ids::kSID},
    {"SID", chip_ids::kSID},           {"CEM3394", chip_ids::kCEM3394},  {"CEM3396", chip_ids::kCEM3396},
    {"L431C", chip_ids::kL431C},       {"DAC", chip_ids::kFirstStream},  {"CIA", chip_ids::kCIA},
    {"6526", chip_ids::kCIA},
};

// Lookup is an exact key match in the map; any other name gives kUnknownChip.
int chipTypeFromName(const zelvane::zvnstring& name) {
  auto found = chipTypeByName.find(name);
  return found == chipTypeByName.end() ? chip_ids::kUnknownChip : found->second;
}

VGMXChip::VGMXChip() = default;

// Delegates to the default constructor, so every field not assigned here keeps its declared
// default.
VGMXChip::VGMXChip(int32_t id, uint64_t clock, const zelvane::zvnstring& modelName,
                   const zelvane::zvnstring& familyName)
    : VGMXChip() {
  this->id = id;
  this->clock = clock;
  this->modelName = modelName;
  this->familyName = familyName;
}

// The total is 64 bits wide, so it keeps growing past the range of a single delta. The port and
// register flags stay set once raised.
void VGMXChip::pushEvent(uint32_t delta, uint8_t value, uint8_t port, uint8_t reg, char kind) {
  events.push_back(VGMXEvent{delta, kind, reg, value, port});
  total += delta;
  if (port) portFlag = true;
  if (reg) registerFlag = true;
}

// Marker events ('S', 'L', 'E' and others) do not count.
bool VGMXChip::hasWrites() const {
  return std::any_of(events.begin(), events.end(), [](const VGMXEvent& event) { return event.kind == 'W'; });
}

// The pointers follow tag order; index must lie in 0 to 10.
zelvane::zvnstring& VGMXSong::textField(int index) {
  zelvane::zvnstring* fields[kTextFieldCount] = {
      &trackTitle, &trackTitleJapanese, &game,        &gameJapanese, &system, &systemJapanese,
      &author,     &authorJapanese,     &releaseDate, &convertedBy,  &notes};
  return *fields[index];
}

namespace VGM {

VGMX::VGMX() = default;

VGMX::~VGMX() = default;

size_t VGMX::songCount() const { return archive ? archiveMembers.size() : 1; }

// operator[] creates the entry, then the assignment replaces any earlier chip of that id, events
// included.
void VGMX::addChip(const VGMXChip& chip, bool startMarker) {
  VGMXChip& stored = song.chips[chip.id];
  stored = chip;
  if (startMarker) stored.pushEvent(0, 0, 0, 0, 'S');
}

void VGMX::pushEvent(int32_t chipId, uint32_t delta, uint8_t value, uint8_t port, uint8_t reg,
                     char kind) {
  // operator[] creates a default chip for an identifier not yet present.
  song.chips[chipId].pushEvent(delta, value, port, reg, kind);
}

void VGMX::pushAccumulatedEvent(int32_t chipId, DeltaAccumulators& accumulators, uint8_t value,
                                uint8_t port, uint8_t reg, char kind) {
  uint64_t delta = 0;
  // Identifiers outside the accumulators get delta 0 and touch no accumulator.
  if (chipId >= 0 && chipId < kAccumulatorCount) {
    delta = accumulators[static_cast<size_t>(chipId)];
    accumulators[static_cast<size_t>(chipId)] = 0;
  }
  pushEvent(chipId, static_cast<uint32_t>(delta), value, port, reg, kind);
}

// Each chip takes its own accumulated delta, so every chip's deltas still add up to its elapsed
// ticks.
void VGMX::pushMarkerToAll(DeltaAccumulators& accumulators, char kind) {
  for (auto& [id, chip] : song.chips) {
    uint64_t delta = 0;
    if (id >= 0 && id < kAccumulatorCount) {
      delta = accumulators[static_cast<size_t>(id)];
      accumulators[static_cast<size_t>(id)] = 0;
    }
    chip.pushEvent(static_cast<uint32_t>(delta), 0, 0, 0, kind);
  }
}

void VGMX::readGD3(zelvane::VirtualFile& source, uint32_t length) {
  // A length beyond the data would only allocate zeros; the bytes left bound it.
  const uint64_t units = std::min<uint64_t>(length, zelvane::bytesLeft(source)) / 2;
  if (units == 0) return;
  std::vector<uint8_t> raw(units * 2, 0);
  source.read(raw.data(), raw.size());

  size_t start = 0;
  // Fields fill in tag order. Each starts after the previous terminator, so two zeros in a row
  // give an empty field. Once the units run out, later fields keep their old text.
  for (int field = 0; field < VGMXSong::kTextFieldCount && start < units; ++field) {
    std::u16string text;
    size_t unit = start;
    for (; unit < units; ++unit) {
      // Each unit is two bytes, low byte first.
      char16_t code = static_cast<char16_t>(raw[2 * unit] | (raw[2 * unit + 1] << 8));
      if (code == 0) break;
      text.push_back(code);
    }
    // A text whose terminator lies beyond the block ends at the block's end.
    song.textField(field) = zelvane::ZVNSConvCrudeUTF16_TO_UTF8(text);
    start = unit + 1;
  }
}

// Only when the song has the first stream chip, and only from the first data block when it has
// type 0 and is not empty; length stays 0 whenever null is returned.
const uint8_t* VGMX::getOPN2PCMData(uint32_t& length) {
  length = 0;
  if (!song.chips.count(kFirstStreamChip)) return nullptr;
  if (!song.dataBlocks.empty() && song.dataBlocks[0].type == 0 &&
      !song.dataBlocks[0].bytes.empty()) {
    length = static_cast<uint32_t>(song.dataBlocks[0].bytes.size());
    return song.dataBlocks[0].bytes.data();
  }
  log += "OPN2 Data needed but no PCM data in file?\n";
  return nullptr;
}

bool VGMX::markLoaded() {
  // loaded is set but never cleared here, so an earlier true stays.
  if (!song.chips.empty()) song.loaded = true;
  return song.loaded;
}

void VGMX::setTrackTitle(const char* text) {
  song.trackTitle = zelvane::ZVNSConvCStringToUTF8(text, zelvane::UTF8);
}

void VGMX::setGame(const char* text) {
  song.game = zelvane::ZVNSConvCStringToUTF8(text, zelvane::UTF8);
}

void VGMX::setAuthor(const char* text) {
  song.author = zelvane::ZVNSConvCStringToUTF8(text, zelvane::UTF8);
}

void VGMX::appendLog(const char* text) {
  // A null text adds nothing.
  if (text) log += text;
}

}  // namespace VGM
