#pragma once
// Rate conversion through speexdsp's floating-point resampler: the chips' native output
// rate (about 53 kHz) to the host rate.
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

  SpeexProvider() = default;
  ~SpeexProvider() override;
  SpeexProvider(const SpeexProvider&) = delete;
  SpeexProvider& operator=(const SpeexProvider&) = delete;

  // Creates the resampler with room for every quality at every ratio up to
  // maxInputRate / minOutputRate, so that configuring it later never allocates. Control
  // thread.
  void reserve(uint64_t channels, uint64_t maxInputRate, uint64_t minOutputRate);
  // Converts inputRate to outputRate. A first call without reserve creates the resampler
  // for this ratio; later calls only re-rate it. The quality is clamped to 0..10, so that
  // a resampler always exists after configuring. Control thread, or the audio thread
  // after reserve.
  void configure(uint64_t channels, uint64_t inputRate, uint64_t outputRate, int32_t quality,
                 bool skipZeros);
  // The same for an input rate that is not a whole number: the exact ratio is
  // ratioNumerator / ratioDenominator, inputRate and outputRate are the nearest whole
  // rates.
  void configure(uint64_t channels, uint64_t ratioNumerator, uint64_t ratioDenominator, uint64_t inputRate,
                 uint64_t outputRate, int32_t quality, bool skipZeros);

  void process(float** input, float** output, uint64_t* inputCount, uint64_t* outputCount) override;
  uint64_t inputNeeded(uint64_t outputFrames) override;
  void reset() override;
  void restart() override;
  int64_t inputLatency() override { return inputLatency_; }
  int64_t outputLatency() override { return outputLatency_; }

  double ratio() const { return ratio_; }
  uint64_t numerator() const { return numerator_; }
  uint64_t denominator() const { return denominator_; }
  uint64_t channelCount() const { return channels_; }
  int32_t quality() const { return quality_; }

 private:
  double ratio_ = 1.0;
  uint64_t numerator_ = 1;
  uint64_t denominator_ = 1;
  uint64_t channels_ = 0;
  uint64_t createdChannels_ = 0;  // the resampler keeps the channel count it was made with
  int32_t quality_ = 0;
  int64_t inputLatency_ = 0;
  int64_t outputLatency_ = 0;
  SpeexResamplerState_* resampler_ = nullptr;
};

}  // namespace zelvane
