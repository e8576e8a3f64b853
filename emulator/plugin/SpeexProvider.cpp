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
  for (SpeexResamplerState* resampler : resamplers_) {
    if (resampler) speex_resampler_destroy(resampler);
  }
}

namespace {
spx_uint32_t toSpeexRate(uint64_t rate) {
  return static_cast<spx_uint32_t>(std::min<uint64_t>(rate, std::numeric_limits<spx_uint32_t>::max()));
}
}  // namespace

void SpeexProvider::reserve(uint64_t channels, uint64_t maxInputRate, uint64_t minOutputRate) {
  if (reservedInputRate_ != 0 || maxInputRate == 0 || minOutputRate == 0) return;
  // The longest filter and the largest table come with the highest quality at the
  // steepest reduction: a resampler keeps what it was given and only grows.
  reservedInputRate_ = maxInputRate;
  reservedOutputRate_ = minOutputRate;
  const uint64_t count = std::clamp<uint64_t>(channels, 1, kMaxChannels);
  for (uint64_t c = 0; c < count; ++c) create(c, kMaxQuality);
  quality_ = kMaxQuality;
}

bool SpeexProvider::create(uint64_t c, int32_t quality) {
  if (resamplers_[c]) return true;
  int error = 0;
  SpeexResamplerState* resampler = nullptr;
  if (reservedInputRate_ != 0) {
    resampler = speex_resampler_init(1, toSpeexRate(reservedInputRate_), toSpeexRate(reservedOutputRate_), kMaxQuality,
                                     &error);
  } else {
    // Prepared for both directions before the real rates: 1024 up to 192000 Hz, then down.
    resampler = speex_resampler_init(1, 1024, 192000, quality, &error);
    if (resampler) speex_resampler_set_rate(resampler, 192000, 1024);
  }
  resamplers_[c] = resampler;
  return resampler != nullptr;
}

void SpeexProvider::configure(uint64_t channels, uint64_t inputRate, uint64_t outputRate, int32_t quality,
                              bool skipZeros) {
  configure(channels, inputRate, outputRate, inputRate, outputRate, quality, skipZeros);
}

void SpeexProvider::configure(uint64_t channels, uint64_t ratioNumerator, uint64_t ratioDenominator,
                              uint64_t inputRate, uint64_t outputRate, int32_t quality, bool skipZeros) {
  channels_ = std::min(channels, kMaxChannels);
  if (ratioNumerator != ratioDenominator && ratioNumerator != 0) {
    const uint64_t g = binaryGcd(ratioNumerator, ratioDenominator);
    numerator_ = ratioNumerator / g;
    denominator_ = ratioDenominator / g;
  } else {
    numerator_ = ratioDenominator ? ratioNumerator / ratioDenominator : 1;
    denominator_ = 1;
  }
  const int clamped = std::clamp(quality, kMinQuality, kMaxQuality);
  quality_ = clamped;
  ratio_ = ratioDenominator ? static_cast<double>(ratioNumerator) / static_cast<double>(ratioDenominator) : 1.0;
  ready_ = ratioNumerator != 0 && ratioDenominator != 0;
  for (uint64_t c = 0; c < channels_; ++c) {
    if (!create(c, clamped)) {
      ready_ = false;
      continue;
    }
    SpeexResamplerState* resampler = resamplers_[c];
    // Re-rating carries the position within the current input frame over to the new
    // ratio in 32-bit arithmetic, which overflows for a position far into a fine ratio:
    // the resampler then keeps the old filter for the new ratio and reads outside its
    // tables. From the start of a frame nothing is carried.
    speex_resampler_reset_mem(resampler);
    bool taken = speex_resampler_set_quality(resampler, clamped) == RESAMPLER_ERR_SUCCESS;
    if (ready_) {
      taken = taken && speex_resampler_set_rate_frac(resampler, toSpeexRate(ratioNumerator),
                                                     toSpeexRate(ratioDenominator),
                                                     toSpeexRate(std::max<uint64_t>(inputRate, 1)),
                                                     toSpeexRate(std::max<uint64_t>(outputRate, 1))) ==
                           RESAMPLER_ERR_SUCCESS;
    }
    // A new filter length keeps the old rate's history, moved: it does not belong here.
    speex_resampler_reset_mem(resampler);
    if (skipZeros) speex_resampler_skip_zeros(resampler);
    if (!taken) ready_ = false;
  }
  if (channels_ > 0 && resamplers_[0]) {
    inputLatency_ = speex_resampler_get_input_latency(resamplers_[0]);
    outputLatency_ = speex_resampler_get_output_latency(resamplers_[0]);
  }
}

uint64_t SpeexProvider::inputNeeded(uint64_t outputFrames) {
  const double x = static_cast<double>(outputFrames) * ratio_;
  const uint64_t frames = x < 1.8e19 ? static_cast<uint64_t>(x) : std::numeric_limits<uint64_t>::max();
  return frames == 0 ? 1 : frames;
}

void SpeexProvider::process(float** input, float** output, uint64_t* inputCount,
                            uint64_t* outputCount) {
  if (channels_ == 0) {
    *inputCount = 0;
    *outputCount = 0;
    return;
  }
  if (!ready_) {
    // Nothing to convert with: the input is taken and the output is silence.
    for (uint64_t c = 0; c < channels_; ++c) std::fill_n(output[c], *outputCount, 0.0f);
    return;
  }
  spx_uint32_t consumed = 0;
  spx_uint32_t produced = 0;
  for (uint64_t c = 0; c < channels_; ++c) {
    consumed = toSpeexRate(*inputCount);
    produced = toSpeexRate(*outputCount);
    speex_resampler_process_float(resamplers_[c], 0, input[c], &consumed, output[c], &produced);
  }
  *inputCount = consumed;
  *outputCount = produced;
}

void SpeexProvider::reset() {
  for (SpeexResamplerState* resampler : resamplers_) {
    if (resampler) speex_resampler_reset_mem(resampler);
  }
}

void SpeexProvider::restart() {
  for (SpeexResamplerState* resampler : resamplers_) {
    if (!resampler) continue;
    speex_resampler_reset_mem(resampler);
    speex_resampler_skip_zeros(resampler);
  }
}

}  // namespace zelvane
