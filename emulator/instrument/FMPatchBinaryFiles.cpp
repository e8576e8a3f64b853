// The binary patch files: TFI (read and written), DMP and Y12 (read). All three store
// their operator blocks in the order operator 1, 3, 2, 4.
#include <algorithm>

#include "instrument/FMPatch.h"
#include "instrument/FMPatchConversions.h"

using fmpatch::detuneFromFileByte;
using fmpatch::detuneFromRegister;
using fmpatch::inverted;
using fmpatch::ssgFromRegister;

namespace {

// Record operator index (0-3) of the n-th operator block in a file.
constexpr int kFileOperatorOrder[FMPatch::kOperators] = {0, 2, 1, 3};

constexpr size_t kTFIOperatorBytes = 10;
constexpr size_t kDMPOperatorBytes = 11;
constexpr size_t kY12OperatorBytes = 16;

enum class DMPReading { Refused, WithSSG, WithoutSSG };

// The header of the DMP layout that names the system (version 11 on): version, system,
// instrument mode (1 FM, 0 the system's standard instrument).
constexpr uint8_t kDMPSystemVersion = 11;
constexpr uint8_t kDMPModeStandard = 0;
constexpr uint8_t kDMPModeFM = 1;

// Systems whose FM instruments are YM2413 (OPLL) voices: the YM2413 alone, the Master
// System (whose FM unit is a YM2413), with or without its FM unit flag, and the NES
// (whose FM unit is the VRC7, a YM2413 derivative), with or without its flag. Two
// operators on fixed waves: nothing of them maps onto a four-operator patch.
bool isOPLLSystem(uint8_t system) {
  return system == 0x13 || system == 0x03 || system == 0x43 || system == 0x06 || system == 0x46;
}
// Systems whose standard instruments are for the PSG: the console and the Master System
// (each also with its third FM channel extended or its FM unit).
bool isPSGSystem(uint8_t system) { return system == 0x02 || system == 0x42 || system == 0x03 || system == 0x43; }

// Which 51-byte images are FM patches for this chip, by version, system and mode.
DMPReading dmpReading(uint8_t version, uint8_t system, uint8_t mode) {
  using enum DMPReading;
  if (version < 9) return WithSSG;
  if (version == 9) {
    if (system == 1) return mode == 0 ? WithSSG : WithoutSSG;
    return mode == 1 ? WithoutSSG : Refused;
  }
  if (version == 10) {
    if (system == 1) return WithSSG;
    return mode == 0 ? WithSSG : Refused;
  }
  if (system == 2) return mode == 1 ? WithSSG : Refused;
  if (system == 8) return WithoutSSG;
  return mode == 1 ? WithoutSSG : Refused;
}

void readDMPOperator(const uint8_t* b, bool withSSG, FMOperator& op) {
  op.multiple = b[0] & 15;
  op.level = inverted(b[1], 127);
  op.attack = inverted(b[2], 31);
  op.decay = inverted(b[3], 31);
  op.sustain = inverted(b[4], 15);
  op.release = inverted(b[5], 15);
  op.tremoloOn = b[6] & 1;
  op.keyScaleRate = b[7] & 3;
  op.detune = detuneFromFileByte(b[8]);
  op.decay2 = inverted(b[9], 31);
  op.ssgEnvelope = withSSG ? ssgFromRegister(b[10]) : 0;
}

}  // namespace

void FMPatch::readTFI(std::span<const uint8_t, kTFISize> bytes) {
  algorithm = bytes[0] & 7;
  feedback = bytes[1] & 7;
  vibrato = 0;
  tremolo = 0;
  for (int n = 0; n < kOperators; ++n) {
    const uint8_t* b = bytes.data() + 2 + n * kTFIOperatorBytes;
    FMOperator& op = operators[kFileOperatorOrder[n]];
    op.multiple = b[0] & 15;
    op.detune = detuneFromFileByte(b[1]);
    op.level = inverted(b[2], 127);
    op.keyScaleRate = b[3] & 3;
    op.attack = inverted(b[4], 31);
    op.decay = inverted(b[5], 31);
    op.decay2 = inverted(b[6], 31);
    op.release = inverted(b[7], 15);
    op.sustain = inverted(b[8], 15);
    op.ssgEnvelope = ssgFromRegister(b[9]);
    op.tremoloOn = 0;
  }
  applyCarrierRule();
}

bool FMPatch::writeTFI(std::vector<uint8_t>& bytes) const {
  bytes.assign(kTFISize, 0);
  auto low8 = [](int32_t value) { return static_cast<uint8_t>(value & 0xFF); };
  bytes[0] = low8(algorithm);
  bytes[1] = low8(feedback);
  for (int n = 0; n < kOperators; ++n) {
    uint8_t* b = bytes.data() + 2 + n * kTFIOperatorBytes;
    const FMOperator& op = operators[kFileOperatorOrder[n]];
    b[0] = low8(op.multiple);
    b[1] = low8(op.detune + 3);
    b[2] = low8(127 - op.level);
    b[3] = low8(op.keyScaleRate);
    b[4] = low8(31 - op.attack);
    b[5] = low8(31 - op.decay);
    b[6] = low8(31 - op.decay2);
    b[7] = low8(15 - op.release);
    b[8] = low8(15 - op.sustain);
    b[9] = low8(op.ssgEnvelope > 0 ? op.ssgEnvelope + 7 : 0);
  }
  return true;
}

std::string FMPatch::dmpRefusal(std::span<const uint8_t> bytes) {
  if (bytes.size() < 3 || bytes[0] < kDMPSystemVersion) return {};
  const uint8_t system = bytes[1];
  const uint8_t mode = bytes[2];
  if (mode == kDMPModeFM && isOPLLSystem(system))
    return "This DMP file holds a YM2413 (OPLL) instrument: its two-operator voice does not "
           "become a four-operator FM patch";
  if (mode == kDMPModeStandard && isPSGSystem(system))
    return "This DMP file holds a PSG instrument, not an FM patch: only FM patches are imported";
  return {};
}

bool FMPatch::readDMP(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr) return false;
  if (!dmpRefusal(std::span<const uint8_t>(bytes, size)).empty()) return false;
  // Both layouts share everything after their header: vibrato, feedback, algorithm,
  // tremolo, then the four operator blocks.
  size_t header = 0;
  DMPReading reading = DMPReading::Refused;
  if (size == kDMPSize) {
    header = 3;
    reading = dmpReading(bytes[0], bytes[1], bytes[2]);
  } else if (size == kDMPOldSize) {
    header = 1;
    if (bytes[0] == 0) reading = DMPReading::WithSSG;
  }
  if (reading == DMPReading::Refused) return false;

  const uint8_t* b = bytes + header;
  vibrato = b[0] & 7;
  feedback = b[1] & 7;
  algorithm = b[2] & 7;
  tremolo = b[3] & 3;
  for (int n = 0; n < kOperators; ++n)
    readDMPOperator(b + 4 + n * kDMPOperatorBytes, reading == DMPReading::WithSSG,
                    operators[kFileOperatorOrder[n]]);
  applyCarrierRule();
  return true;
}

void FMPatch::readY12(std::span<const uint8_t, kY12Size> bytes) {
  for (int n = 0; n < kOperators; ++n) {
    const uint8_t* b = bytes.data() + n * kY12OperatorBytes;
    FMOperator& op = operators[kFileOperatorOrder[n]];
    op.multiple = b[0] & 15;
    op.detune = detuneFromRegister(b[0] >> 4);
    op.level = inverted(b[1], 127);
    op.keyScaleRate = b[2] >> 6;
    op.attack = inverted(b[2], 31);
    op.tremoloOn = b[3] >> 7;
    op.decay = inverted(b[3], 31);
    op.decay2 = inverted(b[4], 31);
    op.sustain = 15 - (b[5] >> 4);
    op.release = inverted(b[5], 15);
    op.ssgEnvelope = ssgFromRegister(b[6]);
  }
  algorithm = bytes[64] & 7;
  feedback = bytes[65] & 7;
  vibrato = 0;
  tremolo = 0;
  applyCarrierRule();
}
