#include "plugin/SpeexProvider.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <bit>
#include <limits>

namespace zelvane {

uint64_t binaryGcd(uint64_t a, uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int shift = std::countr_zero(a | b);
  a >>= std::countr_zero(a);
  while (b != 0) {
    b >>= std::countr_zero(b);
    if (a > b) std::swap(a, b);
    b -= a;
  }
  return a << shift;
}

SpeexProvider::~SpeexProvider() {
  if (resampler_) speex_resampler_destroy(resampler_);
}

namespace {
spx_uint32_t toSpeexRate(uint64_t rate) {
  return static_cast<spx_uint32_t>(std::min<uint64_t>(rate, std::numeric_limits<spx_uint32_t>::max()));
}
}  // namespace

void SpeexProvider::reserve(uint64_t channels, uint64_t maxInputRate, uint64_t minOutputRate) {
  if (resampler_ || maxInputRate == 0 || minOutputRate == 0) return;
  int error = 0;
  const auto channelCount = static_cast<spx_uint32_t>(std::max<uint64_t>(channels, 1));
  // The longest filter and the largest table come with the highest quality at the
  // steepest reduction: the resampler keeps what it was given and only grows.
  resampler_ = speex_resampler_init(channelCount, toSpeexRate(maxInputRate), toSpeexRate(minOutputRate), kMaxQuality,
                                    &error);
  if (resampler_) createdChannels_ = channelCount;
  quality_ = kMaxQuality;
}

void SpeexProvider::configure(uint64_t channels, uint64_t inputRate, uint64_t outputRate, int32_t quality,
                              bool skipZeros) {
  configure(channels, inputRate, outputRate, inputRate, outputRate, quality, skipZeros);
}

void SpeexProvider::configure(uint64_t channels, uint64_t ratioNumerator, uint64_t ratioDenominator,
                              uint64_t inputRate, uint64_t outputRate, int32_t quality, bool skipZeros) {
  channels_ = channels;
  if (ratioNumerator != ratioDenominator && ratioNumerator != 0) {
    const uint64_t g = binaryGcd(ratioNumerator, ratioDenominator);
    numerator_ = ratioNumerator / g;
    denominator_ = ratioDenominator / g;
  } else {
    numerator_ = ratioDenominator ? ratioNumerator / ratioDenominator : 1;
    denominator_ = 1;
  }
  const int clamped = std::clamp(quality, kMinQuality, kMaxQuality);
  if (!resampler_) {
    int error = 0;
    const auto channelCount = static_cast<spx_uint32_t>(std::max<uint64_t>(channels, 1));
    resampler_ = speex_resampler_init(channelCount, 1024, 192000, clamped, &error);
    if (resampler_) {
      createdChannels_ = channelCount;
      speex_resampler_set_rate(resampler_, 192000, 1024);
    }
  } else {
    speex_resampler_set_quality(resampler_, clamped);
  }
  quality_ = clamped;
  if (!resampler_) return;
  if (ratioNumerator != 0 && ratioDenominator != 0)
    speex_resampler_set_rate_frac(resampler_, toSpeexRate(ratioNumerator), toSpeexRate(ratioDenominator),
                                  toSpeexRate(std::max<uint64_t>(inputRate, 1)),
                                  toSpeexRate(std::max<uint64_t>(outputRate, 1)));
  ratio_ = ratioDenominator ? static_cast<double>(ratioNumerator) / static_cast<double>(ratioDenominator) : 1.0;
  if (skipZeros) speex_resampler_skip_zeros(resampler_);
  inputLatency_ = speex_resampler_get_input_latency(resampler_);
  outputLatency_ = speex_resampler_get_output_latency(resampler_);
}

uint64_t SpeexProvider::inputNeeded(uint64_t outputFrames) {
  const double x = static_cast<double>(outputFrames) * ratio_;
  const uint64_t frames = x < 1.8e19 ? static_cast<uint64_t>(x) : std::numeric_limits<uint64_t>::max();
  return frames == 0 ? 1 : frames;
}

void SpeexProvider::process(float** input, float** output, uint64_t* inputCount,
                            uint64_t* outputCount) {
  if (channels_ == 0 || !resampler_) {
    *inputCount = 0;
    *outputCount = 0;
    return;
  }
  spx_uint32_t consumed = 0;
  spx_uint32_t produced = 0;
  const uint64_t channels = std::min(channels_, createdChannels_);
  for (uint64_t c = 0; c < channels; ++c) {
    consumed = toSpeexRate(*inputCount);
    produced = toSpeexRate(*outputCount);
    speex_resampler_process_float(resampler_, static_cast<spx_uint32_t>(c), input[c], &consumed,
                                  output[c], &produced);
  }
  *inputCount = consumed;
  *outputCount = produced;
}

void SpeexProvider::reset() {
  if (resampler_) speex_resampler_reset_mem(resampler_);
}

void SpeexProvider::restart() {
  if (!resampler_) return;
  speex_resampler_reset_mem(resampler_);
  speex_resampler_skip_zeros(resampler_);
}

}  // namespace zelvane
