// DOSBox raw OPL captures ("DBRAWOPL", versions 1 and 2) as one OPL chip whose deltas
// are milliseconds.
#include <cstring>
#include <vector>

#include "ZVK/PlatformTools.h"
#include "media/CaptureBytes.h"
#include "media/ChipIds.h"
#include "media/FileBytes.h"
#include "media/VGMX.h"

// Types 0 and 1 give an OPL2 and 2 an OPL3, each with its own clock; any other type leaves the
// chip as it was.
void VGMXChip::setOPLType(uint8_t hardwareType) {
  if (hardwareType == 0 || hardwareType == 1) {
    id = chip_ids::kYM3812;
    modelName = "YM3812";
    familyName = "OPL2";
    clock = 3579545;
  } else if (hardwareType == 2) {
    id = chip_ids::kYMF262;
    modelName = "YMF262";
    familyName = "OPL3";
    clock = 14318182;
  }
}

namespace VGM {

namespace {

constexpr uint32_t kMillisecondRate = 1000;

// Every event of the capture goes to the one chip added here, whose rate of 1000 makes each delay
// a count of milliseconds.
int32_t addOPLChip(VGMX& document, uint8_t hardwareType) {
  VGMXChip chip;
  chip.rate = kMillisecondRate;
  chip.setOPLType(hardwareType);
  // Whatever hardware a capture names, it holds OPL writes: never another chip's.
  if (chip.modelName.empty()) chip.setOPLType(0);
  document.addChip(chip, true);
  return chip.id;
}

// Players play what a capture holds when its header promises more (a recording whose
// header was not finished, a file cut short): so does the import, and says so.
void noteCutShort(VGMX& document, const char* what, uint64_t announced, uint64_t held) {
  document.log += "DRO: " + std::to_string(announced) + " " + what + " announced, " + std::to_string(held) +
                  " in the file\n";
}

// Clears the song's chips so that a failed import leaves none, and returns false so that each
// check can end with return fail(...).
bool fail(VGMX& document, const char* message) {
  document.log += message;
  document.song.chips.clear();
  return false;
}

bool importVersion2(VGMX& document, const CaptureBytes& bytes) {
  constexpr uint64_t kCodeMapOffset = 26;
  if (!bytes.holds(0, kCodeMapOffset)) return fail(document, "DRO: header cut short\n");
  // Header fields: the pair count at 12, the hardware type at 20, the two delay codes at 23 and
  // 24, and the code map's length at 25, with the map itself from 26.
  const uint64_t announcedPairs = bytes.littleEndian(12, 4);
  const uint8_t shortDelayCode = bytes.data[23];
  const uint8_t longDelayCode = bytes.data[24];
  const uint8_t codeMapLength = bytes.data[25];
  if (!bytes.holds(kCodeMapOffset, codeMapLength)) return fail(document, "DRO: code map cut short\n");
  const uint64_t pairStart = kCodeMapOffset + codeMapLength;
  uint64_t pairCount = announcedPairs;
  // A count of at most 2^32 - 1 pairs doubles without overflow. A short file gives what remains:
  // 1000 bytes with a 10-byte map start the pairs at 36, so 482 pairs, and the odd last byte is
  // dropped.
  if (!bytes.holds(pairStart, pairCount * 2)) {
    pairCount = (bytes.size - pairStart) / 2;
    noteCutShort(document, "register pairs", announcedPairs, pairCount);
  }

  const int32_t chipId = addOPLChip(document, bytes.data[20]);
  const uint8_t* codeMap = bytes.data + kCodeMapOffset;
  uint32_t delay = 0;
  for (uint64_t pair = 0; pair < pairCount; ++pair) {
    const uint8_t code = bytes.data[pairStart + 2 * pair];
    const uint8_t value = bytes.data[pairStart + 2 * pair + 1];
    // Bit 7 of the code picks the register bank; the low seven bits are a delay code or an index
    // into the code map, which gives the register.
    const uint8_t key = code & 0x7F;
    if (key == shortDelayCode) {
      // A short delay of value 9 adds 10 ms; a long one of value 3 adds 1024 ms.
      delay += value + 1u;
    } else if (key == longDelayCode) {
      delay += (value + 1u) * 256u;
    } else if (key < codeMapLength) {
      document.pushEvent(chipId, delay, value, code >> 7, codeMap[key], 'W');
      // Each event's delay is the time since the event before it.
      delay = 0;
    }
  }
  return true;
}

// Operand bytes of a version 1 command.
uint64_t operandCount(uint8_t command) {
  switch (command) {
    case 0x01:
    case 0x04:
      return 2;
    case 0x02:
    case 0x03:
      return 0;
    default:
      return 1;
  }
}

bool importVersion1(VGMX& document, const CaptureBytes& bytes, bool shortHeader) {
  // Some writers left out 4 bytes of the header; every field then sits 4 bytes earlier.
  const uint64_t shift = shortHeader ? 4 : 0;
  const uint64_t typeOffset = 20 - shift;
  // The header must reach the hardware type, and the data length lies four bytes before that type.
  if (!bytes.holds(0, typeOffset + 1)) return fail(document, "DRO: header cut short\n");
  const uint64_t dataLength = bytes.littleEndian(16 - shift, 4);
  uint64_t position = typeOffset + 1;
  // Three zero bytes after the hardware type belong to the header in some files.
  if (bytes.holds(position, 3) && !bytes.data[position] && !bytes.data[position + 1] &&
      !bytes.data[position + 2])
    position += 3;
  uint64_t end = position + dataLength;
  // A data length that runs past the file's end is cut to what the file holds, with a note, as in
  // version 2.
  if (!bytes.holds(position, dataLength)) {
    end = bytes.size;
    noteCutShort(document, "bytes of commands", dataLength, end - position);
  }

  const int32_t chipId = addOPLChip(document, bytes.data[typeOffset]);
  uint8_t bank = 0;
  uint32_t delay = 0;
  while (position < end) {
    const uint8_t command = bytes.data[position++];
    // A command whose operands would run past the end stops the import there; the events before it
    // are kept, and the import still succeeds.
    if (operandCount(command) > end - position) {
      document.log += "DRO: last command cut short\n";
      break;
    }
    const uint8_t* operand = bytes.data + position;
    position += operandCount(command);
    switch (command) {
      case 0x00:
        delay += operand[0] + 1u;
        break;
      case 0x01:
        // Operands 0x10 and 0x02 give 0x0210 + 1 = 529 ms.
        delay += operand[1] * 256u + operand[0] + 1u;
        break;
      case 0x02:
      case 0x03:
        // 0x02 selects bank 0 and 0x03 bank 1 for every write that follows, until the next bank
        // command.
        bank = command - 0x02;
        break;
      case 0x04:
        // Registers 0x00 to 0x04 share their numbers with commands, so they can only be written
        // through 0x04, which names its register in an operand.
        document.pushEvent(chipId, delay, operand[1], bank, operand[0], 'W');
        delay = 0;
        break;
      default:
        // Any other command byte is itself the register, and its one operand is the value.
        document.pushEvent(chipId, delay, operand[0], bank, command, 'W');
        delay = 0;
    }
  }
  return true;
}

}  // namespace

bool VGMX::importDRO(const zelvane::zvnstring& path) {
  sourcePath = path;
  std::vector<uint8_t> file;
  zelvane::zvnstring reason;
  if (!zelvane::readFileCapped(path, zelvane::kMaxMediaBytes, file, reason)) return refuse(reason);
  const CaptureBytes bytes{file.data(), file.size()};
  // The version fields at 8 to 11 need 12 bytes; a file of exactly 12 bytes holds no data, so it
  // is refused too.
  if (bytes.size <= 12 || std::memcmp(bytes.data, "DBRAWOPL", 8) != 0)
    return refuse("This is not a DRO capture: it does not begin with \"DBRAWOPL\"");
  const uint32_t major = bytes.littleEndian(8, 2);
  const uint32_t minor = bytes.littleEndian(10, 2);
  bool imported = false;
  // Version 2.0 reads register pairs. Any version with minor 1 reads commands, and a nonzero major
  // means the short header.
  if (major == 2 && minor == 0)
    imported = importVersion2(*this, bytes);
  else if (minor == 1)
    imported = importVersion1(*this, bytes, major != 0);
  else
    return refuse("DRO version " + std::to_string(major) + "." + std::to_string(minor) + " is not supported");
  if (!imported) return refuse("The DRO capture is cut short or damaged");
  // The song counts as loaded only after an import succeeds.
  song.loaded = true;
  return true;
}

}  // namespace VGM
