// The chip-music document: chips, events, texts and the chip-name table.
#include "media/VGMX.h"

#include <algorithm>

#include "ZVK/ZVNSConv.h"
#include "media/SourceBounds.h"

const std::map<zelvane::zvnstring, int> chipTypeByName = {
    {"SN76489", 0},  {"DCSG", 0},     {"YM2413", 4},   {"OPLL", 4},     {"YM2612", 5},
    {"OPN2", 5},     {"YM2151", 6},   {"OPM", 6},      {"YM2203", 7},   {"YM2608", 8},
    {"YM2610", 9},   {"YM2610B", 10}, {"YM3812", 11},  {"YM3526", 12},  {"Y8950", 13},
    {"YMZ280B", 14}, {"YMF278B", 28}, {"YMF271", 29},  {"DAC", 84},     {"CIA", 102},
    {"YM2164", 69},  {"OPP", 69},     {"YM2414B", 70}, {"OPZ", 70},     {"YM7129", 60},
    {"OPK2", 60},    {"YMXXXX", 6},   {"PSSJ", 72},    {"AY8910", 31},  {"AY-3-8910", 31},
    {"PSG", 31},     {"AY8930", 68},  {"EPSG", 68},    {"SAA1099", 53}, {"RP2A0X", 44},
    {"YMF262", 15},  {"YM2420", 30},  {"OPSEGS", 71},  {"L431C", 83},   {"NESAPU", 44},
    {"RP2C33", 41},  {"FDS", 41},     {"POKEY", 36},   {"TIA", 38},     {"MIKEY", 39},
    {"VIC1", 77},    {"AMY", 40},     {"SCC", 59},     {"GBDMG", 48},   {"D1771C", 61},
    {"SDSP", 62},    {"TMS51XX", 64}, {"TMS5200", 65}, {"6581", 77},    {"SID", 77},
    {"CEM3394", 81}, {"CEM3396", 82}, {"6526", 102},
};

int chipTypeFromName(const zelvane::zvnstring& name) {
  auto found = chipTypeByName.find(name);
  return found == chipTypeByName.end() ? 100 : found->second;
}

VGMXChip::VGMXChip() = default;

VGMXChip::VGMXChip(int32_t id, uint64_t clock, const zelvane::zvnstring& modelName,
                   const zelvane::zvnstring& familyName)
    : VGMXChip() {
  this->id = id;
  this->clock = clock;
  this->modelName = modelName;
  this->familyName = familyName;
}

void VGMXChip::pushEvent(uint32_t delta, uint8_t value, uint8_t port, uint8_t reg, char kind) {
  events.push_back(VGMXEvent{delta, kind, reg, value, port});
  total += delta;
  if (port) portFlag = true;
  if (reg) registerFlag = true;
}

bool VGMXChip::hasWrites() const {
  return std::any_of(events.begin(), events.end(), [](const VGMXEvent& event) { return event.kind == 'W'; });
}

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

void VGMX::addChip(const VGMXChip& chip, bool startMarker) {
  VGMXChip& stored = song.chips[chip.id];
  stored = chip;
  if (startMarker) stored.pushEvent(0, 0, 0, 0, 'S');
}

void VGMX::pushEvent(int32_t chipId, uint32_t delta, uint8_t value, uint8_t port, uint8_t reg,
                     char kind) {
  song.chips[chipId].pushEvent(delta, value, port, reg, kind);
}

void VGMX::pushAccumulatedEvent(int32_t chipId, DeltaAccumulators& accumulators, uint8_t value,
                                uint8_t port, uint8_t reg, char kind) {
  uint64_t delta = 0;
  if (chipId >= 0 && chipId < kAccumulatorCount) {
    delta = accumulators[static_cast<size_t>(chipId)];
    accumulators[static_cast<size_t>(chipId)] = 0;
  }
  pushEvent(chipId, static_cast<uint32_t>(delta), value, port, reg, kind);
}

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
  for (int field = 0; field < VGMXSong::kTextFieldCount && start < units; ++field) {
    std::u16string text;
    size_t unit = start;
    for (; unit < units; ++unit) {
      char16_t code = static_cast<char16_t>(raw[2 * unit] | (raw[2 * unit + 1] << 8));
      if (code == 0) break;
      text.push_back(code);
    }
    // A text whose terminator lies beyond the block ends at the block's end.
    song.textField(field) = zelvane::ZVNSConvCrudeUTF16_TO_UTF8(text);
    start = unit + 1;
  }
}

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
  if (text) log += text;
}

}  // namespace VGM
