#pragma once
// One FM instrument: four operators and the channel settings of one YM2612 channel, in
// the instrument's own units (larger is louder, faster, longer). The record is a binary
// format of 512 bytes of little-endian int32 cells: the engine keeps instruments C to P
// as an array of these records, and the controller's instrument state holds A and B as
// cells 0-255 of its int32 state. Its layout must therefore never change.
//
// Besides the record this file declares every conversion into and out of it: the patch
// file readers (TFI, DMP, Y12, OPM text, the engine's preset text), the TFI writer, the
// random patch and the capture of a channel's live registers. No operation keeps state
// or allocates (but writeTFI); the caller serialises access to one record.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ZVK/RandomSource.h"

// One operator, as the chip numbers them (operator 1 is register offset 0).
struct FMOperator {
  int32_t level;         // 0-127: 127 - total level
  int32_t multiple;      // 0-15: frequency multiple
  int32_t detune;        // -3..3
  int32_t attack;        // 0-31: 31 - attack rate
  int32_t decay;         // 0-31: 31 - first decay rate
  int32_t sustain;       // 0-15: 15 - sustain level
  int32_t decay2;        // 0-31: 31 - second decay rate
  int32_t release;       // 0-15: 15 - release rate
  int32_t tremoloOn;     // 0-1: amplitude-modulation enable
  int32_t ssgEnvelope;   // 0-8: 0 off, else SSG-EG shape + 1 (register value = field + 7)
  int32_t keyScaleRate;  // 0-3
  int32_t velocity;      // 0-7: velocity sensitivity of the total level
  int32_t keyScaleAmp;   // 0-99: pitch-dependent attenuation
  int32_t unused13;
  int32_t unused14;
  int32_t unused15;
};

struct FMPatch {
  static constexpr int kOperators = 4;
  // Field indices 0-71 of the parameter layout: f < 64 is field f % 16 of operator
  // f / 16 + 1; then the channel fields; 68-71 all address `spare`.
  static constexpr int kOperatorFields = 16;
  static constexpr int kFieldAlgorithm = 64;
  static constexpr int kFieldFeedback = 65;
  static constexpr int kFieldVibrato = 66;
  static constexpr int kFieldTremolo = 67;
  static constexpr int kFieldSpare = 68;
  static constexpr int kFieldCount = 72;

  static constexpr size_t kTFISize = 42;
  static constexpr size_t kY12Size = 128;
  static constexpr size_t kDMPSize = 51;
  static constexpr size_t kDMPOldSize = 49;

  // Carrier operators of algorithms 0-7, bit i-1 for operator i.
  static constexpr uint8_t kCarrierMasks[8] = {8, 8, 8, 8, 10, 14, 14, 15};
  // Offset of operators 1-4 inside each per-operator register group (0x30 ... 0x90).
  static constexpr int kOperatorRegisterOffsets[kOperators] = {0, 8, 4, 12};

  FMOperator operators[kOperators];  // operators 1-4
  int32_t algorithm;                 // 0-7
  int32_t feedback;                  // 0-7
  int32_t vibrato;                   // 0-7: frequency-modulation sensitivity
  int32_t tremolo;                   // 0-3: amplitude-modulation sensitivity
  int32_t spare;                     // kept and copied, read by no writer
  int32_t unused[59];

  // True when operator (0-3 for operators 1-4) is a carrier of algorithm (masked to 0-7).
  static bool isCarrier(int32_t algorithm, int operatorIndex) {
    return (kCarrierMasks[algorithm & 7] >> operatorIndex) & 1;
  }

  // The cell of field index 0-71 (see above). Any thread.
  int32_t& field(int index);
  int32_t field(int index) const;
  // Readers of whole patch files. The binary readers take exactly their file's size;
  // the caller checks the size. Control thread.
  void readTFI(std::span<const uint8_t, kTFISize> bytes);
  void readY12(std::span<const uint8_t, kY12Size> bytes);
  // False, with the record untouched, when the image is not a DMP patch this reads.
  bool readDMP(const uint8_t* bytes, size_t size);
  // Why a DMP file of any size holds no patch for this chip when its header says it holds
  // an instrument of another kind (a PSG instrument, a YM2413 voice), in words for a
  // musician; empty otherwise. Any thread.
  static std::string dmpRefusal(std::span<const uint8_t> bytes);
  // Reads voice `voice` of an OPM text; false, with the record untouched, when the text
  // has no complete channel line of that voice.
  bool readOPM(std::string_view text, uint32_t voice);
  // Fills fields 0-71 from the engine's preset text, in id order, as far as it finds
  // them; a text without the instrument's target changes nothing.
  void readCadenzoPreset(std::string_view text);
  // Makes `bytes` exactly 42 bytes long and fills it with the TFI image; true.
  bool writeTFI(std::vector<uint8_t>& bytes) const;

  // Copies field indices 0-71 (so `spare` once). Control thread.
  static void copyParameters(FMPatch& destination, const FMPatch& source);
  // A random instrument drawn from the given generator. The generator's thread.
  void randomize(zelvane::RandomSource& random);
  // The instrument a channel's live registers play: `port` is one port's 256 register
  // bytes, channel 0-2 within that port. The carriers are raised together so that a
  // quiet channel captures at a usable loudness. Control thread.
  void fromRegisters(std::span<const uint8_t, 256> port, int channel);

 private:
  // Velocity 4 and no pitch attenuation on carriers, 0 and 0 on modulators.
  void applyCarrierRule();
  // Value clamped to field index's range; fields without one (13-15, spare) take any.
  static int32_t clampToRange(int index, int64_t value);
};

// The record is exchanged as bytes with the engine and aliased by the instrument state.
static_assert(std::endian::native == std::endian::little);
static_assert(std::is_standard_layout_v<FMPatch> && std::is_trivially_copyable_v<FMPatch>);
static_assert(sizeof(FMOperator) == 64);
static_assert(sizeof(FMPatch) == 512);
static_assert(offsetof(FMPatch, operators) == 0);
static_assert(offsetof(FMPatch, algorithm) == 256);
static_assert(offsetof(FMPatch, feedback) == 260);
static_assert(offsetof(FMPatch, vibrato) == 264);
static_assert(offsetof(FMPatch, tremolo) == 268);
static_assert(offsetof(FMPatch, spare) == 272);
static_assert(offsetof(FMOperator, keyScaleAmp) == 48);
