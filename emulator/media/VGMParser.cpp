// Reads a VGM file (the chip-register log format with the "Vgm " marker) into the
// song: the chips its header announces, its "Gd3 " texts, and its command stream as
// timed events per chip with start, loop and end markers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/ChipClocks.h"
#include "media/ChipIds.h"
#include "media/SongChips.h"
#include "media/SourceBounds.h"
#include "media/VGMX.h"
#include "media/VirtualFile.h"

namespace VGM {

namespace {

constexpr uint64_t kMinimumFileSize = 128;
constexpr double kVGMRate = 44100.0;  // ticks per second of every VGM wait
constexpr size_t kHeaderSize = 0x100;
constexpr size_t kFirstHeaderPart = 0x40;
constexpr size_t kGD3HeadBytes = 12;
constexpr uint32_t kSecondChipBit = 0x40000000;
constexpr uint32_t kClockFlagBits = 0xC0000000;

using Header = std::array<uint8_t, kHeaderSize>;

uint32_t headerU32(const Header& header, size_t offset) {
  uint32_t value;
  std::memcpy(&value, header.data() + offset, sizeof value);
  return value;
}

void setHeaderU32(Header& header, size_t offset, uint32_t value) {
  std::memcpy(header.data() + offset, &value, sizeof value);
}

// Operand bytes after each command byte; -1 for commands that name no operands and
// are unknown (they advance by their own rule).
constexpr int operandBytes(uint8_t command) {
  if (command >= 0x30 && command <= 0x3F) return 1;
  if (command >= 0x40 && command <= 0x4E) return 2;
  if (command == 0x4F || command == 0x50) return 1;
  if (command >= 0x51 && command <= 0x5F) return 2;
  if (command == 0x61) return 2;
  if (command == 0x67) return 6;  // 0x66, type, size; the data follows
  if (command == 0x68) return 11;
  if (command == 0x90 || command == 0x91 || command == 0x95) return 4;
  if (command == 0x92) return 5;
  if (command == 0x93) return 10;
  if (command == 0x94) return 1;
  if (command >= 0xA0 && command <= 0xBF) return 2;
  if (command >= 0xC0 && command <= 0xDF) return 3;
  if (command >= 0xE0) return 4;
  return 0;
}

constexpr bool isUnknown(uint8_t command) {
  return (command >= 0x01 && command <= 0x2F) || command == 0x60 || command == 0x64 ||
         command == 0x65 || (command >= 0x69 && command <= 0x6F) ||
         (command >= 0x96 && command <= 0x9F);
}

// The register writes "aa dd" that go straight to one chip, with the chip and port
// per command (-1: not such a write). The YM2610 entries name the YM2610 chips; a
// YM2610B file uses the next identifier.
struct WriteTarget {
  int8_t chip = -1;
  uint8_t port = 0;
};

constexpr std::array<WriteTarget, 256> kPlainWrites = [] {
  std::array<WriteTarget, 256> targets;
  // Filled explicitly: GCC 12 with the sanitizers zero-fills `{}` here at compile time.
  targets.fill(WriteTarget{});
  auto single = [&](int command, int chip) { targets[size_t(command)] = {int8_t(chip), 0}; };
  auto pair = [&](int command, int chip) {
    targets[size_t(command)] = {int8_t(chip), 0};
    targets[size_t(command + 1)] = {int8_t(chip), 1};
  };
  using namespace chip_ids;
  single(0x51, kYM2413), pair(0x52, kYM2612), single(0x54, kYM2151), single(0x55, kYM2203);
  pair(0x56, kYM2608), pair(0x58, kYM2610), single(0x5A, kYM3812), single(0x5B, kYM3526);
  single(0x5C, kY8950), single(0x5D, kYMZ280B), pair(0x5E, kYMF262);
  single(0xA1, kSecondYM2413), pair(0xA2, kSecondYM2612), single(0xA4, kSecondYM2151);
  single(0xA5, kSecondYM2203), pair(0xA6, kSecondYM2608), pair(0xA8, kSecondYM2610);
  single(0xAA, kSecondYM3812), single(0xAB, kSecondYM3526), single(0xAC, kSecondY8950);
  single(0xAD, kSecondYMZ280B), pair(0xAE, kSecondYMF262);
  single(0xB3, kGameBoy), single(0xBB, kPokey), single(0xBD, kSAA1099);
  return targets;
}();

const char* ayModelName(uint8_t type) {
  switch (type) {
    case 1:
      return "AY8912";
    case 2:
      return "AY8913";
    case 3:
      return "AY8930";
    case 16:
      return "YM2149";
    case 17:
      return "YM3439";
    case 18:
      return "YMZ284";
    case 19:
      return "YMZ294";
    default:
      return "AY8910";
  }
}

struct StreamFamily {
  size_t clockOffset;
  int count;
  const char* name;
};

// The sample chips whose writes become DAC streams; the first one present wins.
constexpr StreamFamily kStreamFamilies[] = {
    {0x38, 16, "SegaPCM"}, {0x40, 8, "RF5C68"},   {0x6C, 2, "RF5C164"},  {0x70, 2, "32X PWM"},
    {0x8C, 1, "uPD7759"},  {0x90, 8, "OKIM6258"}, {0x98, 8, "OKIM6295"},
};

// Chips a header may clock whose writes the parser passes over. A sample chip whose
// data the song's DAC streams may play is marked streamed.
struct UnrecordedChip {
  size_t clockOffset;
  const char* name;
  bool streamed;
};

constexpr UnrecordedChip kUnrecordedChips[] = {
    {0x40, "RF5C68", true},     {0x60, "YMF278B", false}, {0x64, "YMF271", false},  {0x6C, "RF5C164", true},
    {0x88, "MultiPCM", false},  {0x8C, "uPD7759", true},  {0x90, "OKIM6258", true}, {0xA0, "K054539", false},
    {0xA4, "HuC6280", false},   {0xA8, "C140", false},    {0xAC, "K053260", false}, {0xB4, "QSound", false},
    {0xB8, "SCSP", false},      {0xC0, "WonderSwan", false}, {0xC4, "VSU", false},  {0xCC, "ES5503", false},
    {0xD0, "ES5506", false},    {0xD8, "X1-010", false},  {0xDC, "C352", false},    {0xE0, "GA20", false},
};

// The state of one parse besides the document.
struct ParseState {
  Header header{};
  VGMX::DeltaAccumulators accumulators{};
  std::array<bool, VGMX::kAccumulatorCount> present{};
  uint64_t sampleCount = 0;
  int64_t loopOffset = -1;
  uint64_t endOffset = 0;
  // The data ran out before the end command and before the length or the total of
  // samples the header gives.
  bool cutShort = false;
  uint32_t version = 0;
  uint64_t dataStart = 0;

  uint32_t u32(size_t offset) const { return headerU32(header, offset); }
  // How far the header reaches decides which of its fields exist.
  bool conditionA() const { return dataStart > 0x40 && version > 0x150; }
  bool conditionB() const { return dataStart > 0x80 && version > 0x160; }
  bool conditionC() const { return dataStart >= 0xE8 && version > 0x170; }
  // Whether the header field at offset belongs to the file's version and header.
  bool fieldExists(size_t offset) const {
    return offset < 0x80 ? conditionA() : offset < 0xB8 ? conditionB() : conditionC();
  }
  void wait(uint64_t samples) {
    sampleCount += samples;
    for (uint64_t& ticks : accumulators) ticks += samples;
  }
};

// Declares every chip the header announces, each with a start marker.
void declareHeaderChips(VGMX& document, ParseState& state) {
  using namespace chip_ids;
  const bool conditionA = state.conditionA();
  const bool conditionB = state.conditionB();
  const bool conditionC = state.conditionC();
  auto declare = [&](int32_t id, uint32_t clock, const char* model, const char* family,
                     int32_t subtype = 0) {
    VGMXChip chip(id, clock, model, family);
    chip.subtype = subtype;
    document.addChip(chip, true);
    state.present[static_cast<size_t>(id)] = true;
  };
  // A chip (and its second when bit 30 asks and it has a second identifier).
  auto declareFromHeader = [&](size_t offset, bool condition, int32_t id, const char* model,
                               const char* family, int32_t secondId, bool masked,
                               int32_t subtype = 0) {
    const uint32_t raw = state.u32(offset);
    if (!condition || !raw) return;
    const uint32_t clock = masked ? raw & ~kClockFlagBits : raw;
    declare(id, clock, model, family, subtype);
    if (secondId >= 0 && (raw & kSecondChipBit)) declare(secondId, clock, model, family, subtype);
  };
  auto initialWrite = [&](int32_t id, uint8_t reg, uint8_t value) {
    document.pushAccumulatedEvent(id, state.accumulators, value, 0, reg, 'W');
  };

  if (const uint32_t raw = state.u32(0x0C)) {
    const bool segaPSG = state.header[0x2A] == 16;
    const char* model = segaPSG ? "Sega PSG" : "SN76489";
    declare(chip_ids::kSN76489, raw & ~kClockFlagBits, model, "DCSG", segaPSG ? 1 : 0);
    // The dual-chip bit, as for every chip; bit 31 beside it only marks the pair a T6W28.
    if (raw & kSecondChipBit) declare(chip_ids::kSecondSN76489, raw & ~kClockFlagBits, model, "DCSG", segaPSG ? 1 : 0);
  }
  declareFromHeader(0x10, true, kYM2413, "YM2413", "OPLL", kSecondYM2413, true);
  declareFromHeader(0x2C, true, kYM2612, "YM2612", "OPN2", kSecondYM2612, true);
  declareFromHeader(0x30, true, kYM2151, "YM2151", "OPM", kSecondYM2151, true);
  declareFromHeader(0x44, conditionA, kYM2203, "YM2203", "OPN", kSecondYM2203, true);
  declareFromHeader(0x48, conditionA, kYM2608, "YM2608", "OPNA", kSecondYM2608, true);
  if (state.u32(0x4C) & 0x80000000u)
    declareFromHeader(0x4C, conditionA, kYM2610B, "YM2610B", "OPNB2", kSecondYM2610B, true);
  else
    declareFromHeader(0x4C, conditionA, kYM2610, "YM2610", "OPNB", kSecondYM2610, true);
  declareFromHeader(0x50, conditionA, kYM3812, "YM3812", "OPL2", kSecondYM3812, true);
  declareFromHeader(0x54, conditionA, kYM3526, "YM3526", "OPL", kSecondYM3526, true);
  declareFromHeader(0x58, conditionA, kY8950, "Y8950", "MSX-AUDIO", kSecondY8950, true);
  declareFromHeader(0x5C, conditionA, kYMF262, "YMF262", "OPL3", kSecondYMF262, true);
  declareFromHeader(0x60, conditionA, kYMF278B, "YMF278B", "OPL4", -1, false);
  declareFromHeader(0x64, conditionA, kYMF271, "YMF271", "OPX", -1, false);
  declareFromHeader(0x68, conditionA, kYMZ280B, "YMZ280B", "PCMD8", kSecondYMZ280B, true);
  const uint8_t ayType = state.header[0x78];
  declareFromHeader(0x74, conditionA, kAY8910, ayModelName(ayType), "AY", kSecondAY8910, true, ayType == 3 ? 3 : 0);
  declareFromHeader(0x80, conditionB, kGameBoy, "GBDMG", "DMG-CPU", -1, false);
  declareFromHeader(0x84, conditionB, kNESAPU, "RP2A0X", "NESAPU", kSecondNESAPU, true);
  if (state.present[kNESAPU]) initialWrite(kNESAPU, 0x15, 0x0F);
  if (state.present[kSecondNESAPU]) initialWrite(kSecondNESAPU, 0x15, 0x0F);
  if (conditionB && (state.u32(0x84) & 0x80000000u)) {
    declare(kFDS, state.u32(0x84) & ~kClockFlagBits, "RP2C33", "FDS");
    initialWrite(kFDS, 0x23, 0x83);
  }
  declareFromHeader(0xB0, conditionB, kPokey, "Pokey", "Pokey", -1, false);
  declareFromHeader(0x9C, conditionB, kSCC, "SCC", "SCC", -1, false);
  declareFromHeader(0xC0, conditionC, kWonderSwan, "WSwan", "WSwan", -1, false);
  declareFromHeader(0xC4, conditionC, kVSU, "VSU-VUE", "VSU", -1, false);
  declareFromHeader(0xC8, conditionC, kSAA1099, "SAA1099", "SAA1099", -1, false);
  declareFromHeader(0xCC, conditionC, kES5503, "ES5503", "DOC1", -1, false);
  declareFromHeader(0xD0, conditionC, kES5506, "ES5506", "ES5506", -1, false);
  declareFromHeader(0xD8, conditionC, kX1010, "X1-010", "X1-010", -1, false);
  declareFromHeader(0xDC, conditionC, kC352, "C352", "C352", -1, false);
  declareFromHeader(0xE0, conditionC, kGA20, "GA20", "GA20", -1, false);
  declareFromHeader(0xE4, conditionC, kMikey, "MIKEY", "MIKEY", -1, false);
}

// Bit 4 of the flags of an AY (header byte 0x79) and of the SSG of a YM2203 (0x7A) or a
// YM2608 (0x7B): the clock pin of a YM2149-type chip halves its clock. An AY of another
// type (below 0x10 at 0x78: the AY-3-8910 and its kin) has no such pin. The AY's clock
// becomes the one it runs at; the YM2203's and YM2608's FM keep theirs, their SSG is
// marked.
constexpr uint8_t kClockPinHalves = 0x10;
constexpr uint8_t kFirstYM2149Type = 0x10;
constexpr uint8_t kLastYM2149Type = 0x1F;

void readClockPins(VGMX& document, const ParseState& state) {
  auto& chips = document.song.chips;
  const auto halves = [&state](size_t flags) {
    return state.fieldExists(flags) && (state.header[flags] & kClockPinHalves) != 0;
  };
  const uint8_t ayType = state.header[0x78];
  if (halves(0x79) && ayType >= kFirstYM2149Type && ayType <= kLastYM2149Type)
    for (int32_t id : {chip_ids::kAY8910, chip_ids::kSecondAY8910})
      // A clock of 1 Hz halves to half a hertz, which stays a clock: 0 would say "none
      // given", the console's own.
      if (auto ay = chips.find(id); ay != chips.end()) ay->second.clock = std::max<uint64_t>(ay->second.clock / 2, 1);
  const struct {
    size_t flags;
    int32_t first, second;
  } ssgs[] = {{0x7A, chip_ids::kYM2203, chip_ids::kSecondYM2203}, {0x7B, chip_ids::kYM2608, chip_ids::kSecondYM2608}};
  for (const auto& ssg : ssgs) {
    if (!halves(ssg.flags)) continue;
    for (int32_t id : {ssg.first, ssg.second})
      if (auto chip = chips.find(id); chip != chips.end()) chip->second.ssgHalved = true;
  }
}

// Exactly one family of DAC streams: the first sample chip the header clocks, or
// plain streams.
void declareStreamFamily(VGMX& document, const ParseState& state) {
  for (const StreamFamily& family : kStreamFamilies) {
    const uint32_t clock = state.u32(family.clockOffset);
    if (!clock) continue;
    uint32_t interfaceWord = 0;
    if (family.clockOffset == 0x38) interfaceWord = state.u32(0x3C);
    if (family.clockOffset == 0x90) interfaceWord = state.header[0x94];
    document.addDACChips(clock & ~kClockFlagBits, family.count, family.name, interfaceWord);
    return;
  }
  for (int stream = 0; stream < VGMX::kStreamCount; ++stream)
    document.addChip(VGMXChip(VGMX::kFirstStreamChip + stream, 44100, "DAC", "DAC"), false);
}

// The chips the header clocks whose writes were passed over; a sample chip whose data
// the song's streams play is not silent.
void nameUnrecordedChips(VGMX& document, const ParseState& state) {
  const auto& chips = document.song.chips;
  const bool streamsPlay = std::any_of(chips.lower_bound(VGMX::kFirstStreamChip), chips.end(),
                                       [](const auto& entry) { return entry.second.hasWrites(); });
  for (const UnrecordedChip& chip : kUnrecordedChips)
    if (state.fieldExists(chip.clockOffset) && state.u32(chip.clockOffset) && !(chip.streamed && streamsPlay))
      document.song.unrecordedChips.push_back(chip.name);
}

// A cut file has lost the rest of its song, the end of its loop among it: what it holds
// plays once, as a song without loop, rather than jumping from the cut back to the loop
// point as if the loop were whole.
void markCutShort(VGMXSong& song, const ParseState& state) {
  song.cutAtSeconds = static_cast<double>(state.sampleCount) / kVGMRate;
  song.loopStart = 0;
  song.loopEnd = -1;
  for (auto& [id, chip] : song.chips) chip.loopIndex = -1;
}

// The end markers, then the checks and padding that complete the song.
bool finishSong(VGMX& document, ParseState& state) {
  document.pushMarkerToAll(state.accumulators, 'E');
  if (state.cutShort) markCutShort(document.song, state);
  if (document.pwm.undefinedWrites)
    document.log += "32X PWM: " + std::to_string(document.pwm.undefinedWrites) +
                    " writes to undefined registers ignored\n";
  nameUnrecordedChips(document, state);
  // Whether the song is one the console could play, had its file held any music: the
  // header clocks a chip the console plays, or a DAC stream was written.
  const auto& chips = document.song.chips;
  const bool clocksPlayedChip = std::any_of(chips.begin(), chips.end(), [](const auto& entry) {
    return consolePlaysChip(entry.first) && consolePlaysClock(entry.first, entry.second.clock) &&
           (entry.first < VGMX::kFirstStreamChip || entry.second.hasWrites());
  });
  // A chip that received no write holds only its markers. One write is enough to keep
  // it: a DAC enable may be the only write of a chip whose samples come from a stream.
  for (const auto& [id, chip] : chips)
    if (!chip.hasWrites() && id < VGMX::kFirstStreamChip) document.song.unwrittenChips[id] = chip.modelName;
  std::erase_if(document.song.chips, [](const auto& entry) { return !entry.second.hasWrites(); });
  // Writes before any time has passed sound for no time at all, whether the file was cut
  // there or ends there.
  const bool noMusic = document.song.chips.empty() || state.sampleCount == 0;
  if (noMusic) {
    if (document.song.chips.empty()) document.log += "no chips used?\n";
    // A song of chips that are not emulated is refused for its chips, however its file ends.
    const SongChipReport report = reportSongChips(document.song);
    if (!clocksPlayedChip && (!report.notPlayed.empty() || !report.offClock.empty()))
      return document.refuse(nothingToPlay(report));
    if (state.cutShort) return document.refuse(cutShortBeforeMusic());
    if (!document.song.chips.empty()) return document.refuse(noTimeOfMusic());
    if (!document.song.unrecordedChips.empty()) return document.refuse(nothingToPlay(document.song.unrecordedChips));
    return document.refuse("The file writes to no sound chip");
  }
  if (auto psg = document.song.chips.find(chip_ids::kSN76489); psg != document.song.chips.end()) {
    for (const VGMXEvent& event : psg->second.events)
      if (event.reg == 1 && event.value != 0xFF) {
        psg->second.modelName = "Sega GG";
        psg->second.subtype = 2;
        break;
      }
  }
  if (state.sampleCount != state.u32(0x18)) document.log += "TotalLength!=sampleCount\n";
  for (const auto& [id, chip] : document.song.chips)
    if (chip.total > state.sampleCount) {
      document.log += "longest>sampleCount\n";
      return document.refuse("The file's timing is damaged: a chip's events outlast the song");
    }
  for (auto& [id, chip] : document.song.chips) {
    if (chip.total >= state.sampleCount) continue;
    VGMXEvent padding = chip.events.back();
    padding.delta = static_cast<uint32_t>(state.sampleCount - chip.total);
    chip.events.push_back(padding);
    chip.total = state.sampleCount;
  }
  document.song.loaded = true;
  return true;
}

}  // namespace

void VGMX::resetForParse(uint32_t segaPCMInterface) {
  song.chips.clear();
  song.dataBlocks.clear();
  song.loopStart = 0;
  song.loopEnd = -1;
  for (int field = 0; field < VGMXSong::kTextFieldCount; ++field) song.textField(field).clear();
  song.loaded = false;
  song.unrecordedChips.clear();
  song.unwrittenChips.clear();
  song.cutAtSeconds = -1.0;
  log.clear();
  volume = 1.0f;
  pcmPosition = 0;
  okiPendingPhrase = -1;
  okiROMs.clear();  // phrase records would name the blocks of the previous song
  segaPCM = {};
  segaPCMBankShift = segaPCMInterface & 0x0F;
  segaPCMBankMask = ((segaPCMInterface >> 16) & 0x8C) | 0x70;
  streamUsed = {};
  pwm = PWMModel{};
}

bool VGMX::parseVGM(zelvane::VirtualFile& source, bool readTags) {
  if (source.size() < kMinimumFileSize) {
    log += "VGM: File too short\n";
    return refuse("The file is too short to be a VGM file");
  }
  ParseState state;
  Header& header = state.header;
  source.seek(0);
  source.read(header.data(), kFirstHeaderPart);
  if (std::memcmp(header.data(), "Vgm ", 4) != 0) {
    log += "VGM: marker not found\n";
    return refuse("This is not a VGM file: it does not begin with \"Vgm \"");
  }
  state.version = state.u32(0x08);
  // Version 1.xx files only: the field is BCD, so testing the hundreds bit alone would
  // take 3.00 or 9.99 for one.
  if (state.version < 0x100 || state.version > 0x1FF) {
    char line[64];
    snprintf(line, sizeof line, "VGM: bad version %04X \n", state.version);
    log += line;
    snprintf(line, sizeof line, "VGM version %X.%02X is not supported", state.version >> 8, state.version & 0xFF);
    return refuse(line);
  }

  resetForParse(state.u32(0x3C));
  if (state.version <= 0x10F) {
    // Early files clock every FM chip from the one field, and the PSG is the console's.
    setHeaderU32(header, 0x2C, state.u32(0x10));
    setHeaderU32(header, 0x30, state.u32(0x10));
    header[0x28] = 9;
    header[0x29] = 0;
    header[0x2A] = 16;
  }
  const uint64_t dataOffset = state.u32(0x34);
  const uint64_t dataStart = dataOffset ? dataOffset + 0x34 : kFirstHeaderPart;
  const uint64_t headerEnd = std::min<uint64_t>(dataStart, kHeaderSize);
  if (headerEnd > kFirstHeaderPart)
    source.read(header.data() + kFirstHeaderPart, headerEnd - kFirstHeaderPart);

  const uint64_t gd3Offset = state.u32(0x14);
  if (readTags && gd3Offset) {
    // A tag whose head does not lie wholly inside the file is passed over.
    const uint64_t tagAt = gd3Offset + 0x14;
    if (tagAt + kGD3HeadBytes <= source.size() && source.seek(tagAt)) {
      char tag[4] = {};
      source.read(tag, sizeof tag);
      const uint32_t tagVersion = source.readU32();
      const uint32_t length = source.readU32();
      if (std::memcmp(tag, "Gd3 ", 4) == 0 && tagVersion > 0xFF && length && !(length & 1)) {
        readGD3(source, length);
        if (!source.probe()) {
          log += "cannot seek backwards\n";
          return refuse("The file's text tag cannot be read");
        }
      }
    }
  }
  // Commands that start outside the file are not there at all.
  const bool commandsPresent = source.seek(dataStart);

  const uint32_t loopSamples = state.u32(0x20);
  if (loopSamples) state.loopOffset = static_cast<int64_t>(state.u32(0x1C)) + 0x1C;
  const uint64_t declaredEnd = state.u32(0x04) + 4ull;
  state.endOffset = std::min<uint64_t>(source.size(), declaredEnd);

  state.dataStart = dataStart;
  const bool conditionA = state.conditionA();
  const bool conditionB = state.conditionB();

  declareHeaderChips(*this, state);
  readClockPins(*this, state);
  if (conditionA && state.u32(0x70)) pwm.clock = state.u32(0x70);
  if (conditionB && header[0x7C]) volume = static_cast<float>(std::pow(2.0, header[0x7C] / 32.0));
  declareStreamFamily(*this, state);
  const bool ym2610B = state.u32(0x4C) & 0x80000000u;

  auto write = [&](int32_t chip, uint8_t reg, uint8_t value, uint8_t port = 0) {
    if (state.present[static_cast<size_t>(chip)])
      pushAccumulatedEvent(chip, state.accumulators, value, port, reg, 'W');
  };
  const uint32_t segaPCMClock = state.u32(0x38);
  const uint32_t okim6295Clock = state.u32(0x98);

  for (;;) {
    const int64_t position = source.tell();
    if (position == state.loopOffset) {
      song.loopStart = static_cast<int64_t>(state.sampleCount);
      song.loopEnd = static_cast<int64_t>(state.sampleCount + loopSamples);
      for (auto& [id, chip] : song.chips) chip.loopIndex = static_cast<int64_t>(chip.events.size());
      pushMarkerToAll(state.accumulators, 'L');
    }
    if (!commandsPresent || position < 0 || static_cast<uint64_t>(position) >= state.endOffset) {
      log += "GetPos() >= fileEndOffset";
      // Data that stops before its end command was cut when the file was meant to reach
      // further (its length field) or the song to last longer (the header's total); a
      // file that lacks only its end command holds its whole total.
      state.cutShort = declaredEnd > source.size() || state.u32(0x18) > state.sampleCount;
      break;
    }
    const uint8_t command = source.readU8();
    if (isUnknown(command)) {
      const int advance = command <= 0x2F ? 1 : 0;
      char line[96];
      snprintf(line, sizeof line, "%08X UNKNOWN OPCODE 0x%02X, advancing %d\n",
               static_cast<unsigned>(position), command, advance);
      log += line;
      if (advance == 0) {
        log += "Treating this last opcode as the end\n";
        break;
      }
    }
    // A file that ends inside an operand ends the song here, like its end offset.
    const int operandCount = isUnknown(command) ? 1 : operandBytes(command);
    if (zelvane::bytesLeft(source) < static_cast<uint64_t>(operandCount)) {
      log += "GetPos() >= fileEndOffset";
      state.cutShort = true;
      break;
    }
    uint8_t op[16] = {};
    if (operandCount) source.read(op, static_cast<uint64_t>(operandCount));
    const uint8_t aa = op[0], dd = op[1];

    if (command == 0x66) break;
    if (const WriteTarget target = kPlainWrites[command]; target.chip >= 0) {
      const bool isYM2610 = target.chip == chip_ids::kYM2610 || target.chip == chip_ids::kSecondYM2610;
      write(target.chip + (isYM2610 && ym2610B ? 1 : 0), aa, dd, target.port);
      continue;
    }
    switch (command) {
      case 0x30:
        write(chip_ids::kSecondSN76489, 0, aa);
        break;
      case 0x3F:
        write(chip_ids::kSecondSN76489, 1, aa);
        break;
      case 0x40:
      case 0x4E:
        write(chip_ids::kMikey, aa, dd);
        break;
      case 0x4F:
        write(chip_ids::kSN76489, 1, aa);
        break;
      case 0x50:
        write(chip_ids::kSN76489, 0, aa);
        break;
      case 0x61:
        state.wait(static_cast<uint64_t>(aa | (dd << 8)));
        break;
      case 0x62:
        state.wait(735);
        break;
      case 0x63:
        state.wait(882);
        break;
      case 0x67: {
        if (op[0] != 0x66) {
          log += "data block not at end\n";
          return refuse("The file is damaged: a data block command is malformed");
        }
        const uint8_t type = op[1];
        uint32_t sizeWord;
        std::memcpy(&sizeWord, op + 2, sizeof sizeWord);
        const uint32_t size = sizeWord & 0x7FFFFFFF;
        // A file cut in transfer inside a block holds the song up to the block.
        if (zelvane::bytesLeft(source) < size && declaredEnd > source.size()) {
          log += "data block busting protection\n";
          state.cutShort = true;
          break;
        }
        if (zelvane::bytesLeft(source) < size ||
            !readDataBlock(source, header.data(), type, size, sizeWord & 0x80000000u)) {
          log += "data block busting protection\n";
          return refuse("The file is cut short or damaged: a data block reaches past its end");
        }
        if (type == 0xC2) write(chip_ids::kNESAPU, 0x19, static_cast<uint8_t>(song.dataBlocks.size() - 1));
        break;
      }
      case 0x68:
        if (op[0] != 0x66) {
          log += "pcm ram block not at end\n";
          return refuse("The file is damaged: a PCM RAM command is malformed");
        }
        break;
      case 0x90:
      case 0x91:
      case 0x92:
      case 0x93:
      case 0x94:
      case 0x95:
        streamCommand(state.accumulators, command, op);
        break;
      case 0xA0:
        write(aa & 0x80 ? chip_ids::kSecondAY8910 : chip_ids::kAY8910, aa & 0x7F, dd);
        break;
      case 0xB2:
        if (pwm.clock) writePWM(state.accumulators, aa, dd);
        break;
      case 0xB4:
        if (aa & 0x80)
          write(chip_ids::kSecondNESAPU, aa & 0x1F, dd);
        else if (aa < 0x20)
          write(chip_ids::kNESAPU, aa, dd);
        else if (aa < 0x3F)
          write(chip_ids::kFDS, static_cast<uint8_t>(aa + 0x60), dd);
        else if (aa == 0x3F)
          write(chip_ids::kFDS, 0x23, dd);
        else
          write(chip_ids::kFDS, aa, dd);
        break;
      case 0xB8:
        if (okim6295Clock) writeOKIM6295(okim6295Clock, state.accumulators, aa, dd);
        break;
      case 0xC0:
        if (segaPCMClock)
          writeSegaPCM(segaPCMClock & ~kClockFlagBits, state.accumulators,
                       static_cast<uint16_t>(aa | (dd << 8)), op[2]);
        break;
      case 0xD2:
        write(chip_ids::kSCC, dd, op[2], aa);
        break;
      case 0xE0: {
        std::memcpy(&pcmPosition, op, sizeof pcmPosition);
        // With no block yet there is nowhere to note the seek; the position still moves.
        if (!song.dataBlocks.empty()) song.dataBlocks[0].seekOffsets.insert(pcmPosition);
        break;
      }
      default:
        if (command >= 0x70 && command <= 0x7F) {
          state.wait((command & 0x0F) + 1u);
        } else if (command >= 0x80 && command <= 0x8F) {
          // Like every write, one to a YM2612 the header does not clock reaches no chip.
          uint32_t length = 0;
          const uint8_t* pcm = state.present[chip_ids::kYM2612] ? getOPN2PCMData(length) : nullptr;
          if (pcm && pcmPosition < length)
            pushAccumulatedEvent(chip_ids::kYM2612, state.accumulators, pcm[pcmPosition++], 0, 0x2A, 'W');
          state.wait(command & 0x0Fu);
        }
        // Every other command was read with its operands and is not recorded.
        break;
    }
    if (state.cutShort) break;
  }

  return finishSong(*this, state);
}

}  // namespace VGM
