#pragma once
// The layer settings of an instrument: a patch of up to 16 layers, of which the layer
// manager plays the first ten.
#include <cstdint>
#include <memory>

namespace QNT {

class LayerBase {
 public:
  // flags bits.
  static constexpr uint32_t kIgnoreVoiceRefresh = 0x01;  // deaf to pitch/amp refreshes and legato
  static constexpr uint32_t kGated = 0x02;              // amplitude follows the layer voice's gate

  explicit LayerBase(uint64_t index = 0) : layerIndex(index) {}
  virtual ~LayerBase() = default;

  uint8_t active = 0;
  uint8_t fixedFreq = 0;   // plays the fixed-frequency note instead of the key
  uint8_t monoRetrig = 0;  // legato key changes retrigger
  float delayStart = 0.0f;   // hundredths of a second
  float glideAmount = 0.0f;  // 0 none, 1-100 speed
  uint64_t glideMode = 0;    // 0 exponential, 1 linear, other values freeze a glide
  float extraValue = 0.0f;
  float amp = 1.0f;
  uint8_t ampSteps = 15;  // masked by ampStepsMax
  uint8_t ampStepsMax = 15;  // 15 or 127
  uint8_t keyLow = 0;
  uint8_t keyHigh = 127;
  uint8_t voiceCount = 1;
  int8_t transpose = 0;  // semitones
  int8_t detune = 0;     // cents
  uint64_t layerIndex = 0;
  uint64_t voiceManager = 0;  // index of the voice manager that feeds the layer
  uint32_t flags = 0;
};

class PatchBase {
 public:
  static constexpr size_t kLayerSlots = 16;

  virtual ~PatchBase() = default;

  char name[32] = {};
  // Owned; destroyed from the last entry to the first.
  std::unique_ptr<LayerBase> layers[kLayerSlots];
};

}  // namespace QNT
