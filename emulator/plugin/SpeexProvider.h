#pragma once
// Rate conversion through speexdsp's floating-point resampler: the chips' native output
// rate (about 53 kHz) to the host rate. Every channel has a resampler of its own, so that
// forgetting the history clears it on every channel.
#include <array>
#include <cstdint>

#include "plugin/Provider.h"

struct SpeexResamplerState_;

namespace zelvane {

// Greatest common divisor by the binary method; gcd(a, 0) = a, gcd(0, b) = b.
uint64_t binaryGcd(uint64_t a, uint64_t b);

class SpeexProvider : public Provider<float> {
 public:
  static constexpr int32_t kMinQuality = 0;
  static constexpr int32_t kMaxQuality = 10;
  static constexpr uint64_t kMaxChannels = 4;

  SpeexProvider() = default;
  ~SpeexProvider() override;
  SpeexProvider(const SpeexProvider&) = delete;
  SpeexProvider& operator=(const SpeexProvider&) = delete;

  // Creates the resamplers of up to kMaxChannels channels with room for every quality at
  // every ratio up to maxInputRate / minOutputRate, so that configuring them later never
  // allocates. Control thread.
  void reserve(uint64_t channels, uint64_t maxInputRate, uint64_t minOutputRate);
  // Converts inputRate to outputRate on up to kMaxChannels channels, starting afresh: the
  // history of the previous rates is forgotten. The quality is clamped to 0..10. Creates
  // the resamplers of channels that reserve did not (which allocates); otherwise only
  // re-rates them. Control thread, or the audio thread for reserved channels.
  void configure(uint64_t channels, uint64_t inputRate, uint64_t outputRate, int32_t quality,
                 bool skipZeros);
  // The same for an input rate that is not a whole number: the exact ratio is
  // ratioNumerator / ratioDenominator, inputRate and outputRate are the nearest whole
  // rates.
  void configure(uint64_t channels, uint64_t ratioNumerator, uint64_t ratioDenominator, uint64_t inputRate,
                 uint64_t outputRate, int32_t quality, bool skipZeros);

  // Until a configuration succeeds, takes all input and gives silence.
  void process(float** input, float** output, uint64_t* inputCount, uint64_t* outputCount) override;
  uint64_t inputNeeded(uint64_t outputFrames) override;
  double inputPosition(uint64_t outputFrames) override { return static_cast<double>(outputFrames) * ratio_; }
  void reset() override;
  void restart() override;
  int64_t inputLatency() override { return inputLatency_; }
  int64_t outputLatency() override { return outputLatency_; }

  double ratio() const { return ratio_; }
  uint64_t numerator() const { return numerator_; }
  uint64_t denominator() const { return denominator_; }
  uint64_t channelCount() const { return channels_; }
  int32_t quality() const { return quality_; }
  // Whether the last configuration took: the resamplers run at its rates.
  bool ready() const { return ready_; }

 private:
  // Creates the resampler of channel c when missing; false when it cannot be made.
  bool create(uint64_t c, int32_t quality);

  double ratio_ = 1.0;
  uint64_t numerator_ = 1;
  uint64_t denominator_ = 1;
  uint64_t channels_ = 0;
  int32_t quality_ = 0;
  bool ready_ = false;
  int64_t inputLatency_ = 0;
  int64_t outputLatency_ = 0;
  // The ratio reserve prepared its resamplers for; 0 before reserve.
  uint64_t reservedInputRate_ = 0;
  uint64_t reservedOutputRate_ = 0;
  std::array<SpeexResamplerState_*, kMaxChannels> resamplers_{};
};

}  // namespace zelvane
