// The AY PSG emulator: registers, set-up and the channel mix.
#include "chips/AYEmu.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "ZVK/IntegerPart.h"

// Describes the chip to its host: three outputs, a clock divider of 8 and the fifth listed clock
// as the default; the envelope-type list is the first parameter and fifteen unnamed continuous
// ones follow it.
AYEmu::AYEmu(uint64_t tickMultiplier, bool singleOutput, uint64_t singleOutputIndex)
    : tickMultiplier_(tickMultiplier),
      tick_(TickLength::ofSamples(tickMultiplier)),
      singleOutput_(singleOutput),
      singleOutputIndex_(singleOutputIndex) {
  description_.outputCount = 3;
  description_.clockDivider = 8;
  description_.clocks = {894886.0, 1000000.0, 1500000.0, 1789772.5, 2005311.75, 1250000.0};
  description_.defaultClock = 4;
  std::strncpy(description_.chipName, "AY8910", 31);
  std::strncpy(description_.familyName, "AY", 31);
  const float gains[4] = {1.0f / 1024, 1.0f / 1024, 1.0f / 1024, 1.0f / 256};
  std::copy(gains, gains + 4, description_.outputGains);
  description_.parameters.emplace_back("env type", zelvane::ParameterInfo::List, 0, 0, 0.0f, 1.0f,
                                       0.0f);
  description_.parameters.back().setListText("AY (16 steps)|YM (32 steps)");
  for (int i = 0; i < 15; ++i)
    description_.parameters.emplace_back(nullptr, zelvane::ParameterInfo::Continuous, 0, 0, 0.0f,
                                         1.0f, 0.0f);
}

// The block size is held to at least 1 so that the slice loops in render and renderInt16 always
// move forward.
int AYEmu::init(uint64_t maxSamplesPerBlock, const char*, uint32_t) {
  maxSamples_ = std::max<uint64_t>(maxSamplesPerBlock, 1);
  // noise_ is dropped first and created last, so ready() stays false until every voice and buffer
  // exists; if any allocation throws, render and renderInt16 add nothing.
  noise_.reset();
  try {
    envelope_ = std::make_unique<AY_Env>(tickMultiplier_, maxSamples_);
    for (auto& tone : tones_) tone = std::make_unique<AY_Tone>(tickMultiplier_, maxSamples_);
    mixerBuffer_.assign(maxSamples_, 0);
    onesBuffer_.assign(maxSamples_, kAySignalOne);
    // A 17-bit register shifting right with taps at bits 0 and 2, period 1 to 31 ticks.
    noise_ = std::make_unique<ChipLFSR>(std::initializer_list<int32_t>{1, 4}, 1u << 16, 0x10000u, 1,
                                        31, kAySignalOne, tickMultiplier_, maxSamples_);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  for (int c = 0; c < 3; ++c)
    outputIndex_[c] = singleOutput_ ? singleOutputIndex_ : static_cast<uint64_t>(c);
  // The new members start at the console's tick: give them the one in force.
  setTickLength(tick_);
  return 1;
}

// The tick is stored even before init, which then hands it to the voices it creates.
void AYEmu::setTickLength(TickLength tick) {
  tick_ = tick;
  if (!ready()) return;
  envelope_->setTickLength(tick);
  for (auto& tone : tones_) tone->setTickLength(tick);
  noise_->setTickLength(tick);
}

// registers_ keeps the low four bits of reg, but the switches use reg as given.
void AYEmu::writeRegister(uint32_t reg, uint32_t value, uint64_t) {
  const auto byte = static_cast<uint8_t>(value & 0xFF);
  registers_[reg & 15] = byte;
  // Mixer and volume registers are plain state read at render time, so they take effect even
  // before init; the voice registers need the voices and are only remembered until then.
  switch (reg) {
    case 7:
      // The enable bits are active low: a byte of 0x38 clears bits 0-2 and sets bits 3-5, giving
      // every channel mode 2, tone only; 0x3F gives mode 3, a constant signal.
      for (int c = 0; c < 3; ++c)
        mixerMode_[c] = ((byte >> c) & 1) | (((byte >> (c + 3)) & 1) << 1);
      return;
    case 8:
    case 9:
    case 10:
      // Bit 4 hands the level to the envelope; the low four bits are the fixed level.
      volumeRegister_[reg - 8] = byte & 0x1F;
      return;
    default:
      break;
  }
  if (!ready()) return;
  switch (reg) {
    case 0:
    case 2:
    case 4:
      tones_[reg / 2]->writeFine(byte);
      break;
    case 1:
    case 3:
    case 5:
      tones_[reg / 2]->writeCoarse(byte);
      break;
    case 6:
      noise_->setPeriod(byte & 0x1F);
      break;
    case 11:
      envelope_->writeFine(byte);
      break;
    case 12:
      envelope_->writeCoarse(byte);
      break;
    case 13:
      envelope_->writeShape(byte);
      break;
    default:  // above 13: only remembered
      break;
  }
}

void AYEmu::setParameter(uint64_t index, float value) {
  if (index < 3) {
    channelMutes_[index] = value > 0.0f;
  } else if (index == 3) {
    // envType_ also picks the fixed-level table in mixSlice; it reaches the envelope only when one
    // exists.
    envType_ = zelvane::integerPart<int32_t>(value);
    if (envelope_) envelope_->requestType(envType_);
  }
}

// The signal a channel's level multiplies in a mode it is heard in: 0 to kAySignalOne
// per sample.
const int32_t* AYEmu::mixerSignal(uint64_t mode, int channel, uint64_t count) {
  switch (mode) {
    case kToneAndNoise: {
      const int32_t* tone = tones_[channel]->buffer();
      const int32_t* noise = noise_->buffer();
      // With whole ticks the signals are 0 or full: the gate is their AND. Otherwise a
      // sample is high for the shorter of the two parts, as when one of them changes in it.
      if (tick_.whole())
        for (uint64_t i = 0; i < count; ++i) mixerBuffer_[i] = tone[i] & noise[i];
      else
        for (uint64_t i = 0; i < count; ++i) mixerBuffer_[i] = std::min(tone[i], noise[i]);
      return mixerBuffer_.data();
    }
    case kNoiseOnly:
      return noise_->buffer();
    case kToneOnly:
      return tones_[channel]->buffer();
    // kConstant: the all-high buffer makes the channel's level itself the output.
    default:
      return onesBuffer_.data();
  }
}

// With the noise muted, tone and noise becomes tone only (0 to 2) and noise only becomes kSilent.
uint64_t AYEmu::heardMode(int channel) const {
  if (channelMutes_[channel] || levelStaysZero(channel)) return kSilent;
  const uint64_t mode = mixerMode_[channel];
  if (!noiseMuted_) return mode;
  if (mode == kNoiseOnly) return kSilent;
  return mode == kToneAndNoise ? kToneOnly : mode;
}

template <class Sample>
void AYEmu::mixSlice(Sample* const* channelOutputs, uint64_t count) {
  // Tones and noise run whether they are heard or not; only what is heard is written.
  uint64_t modes[3];
  bool noiseHeard = false;
  for (int c = 0; c < 3; ++c) {
    modes[c] = heardMode(c);
    noiseHeard |= modes[c] == kToneAndNoise || modes[c] == kNoiseOnly;
  }
  if (noiseHeard)
    noise_->render(count);
  else
    noise_->advance(count);
  // The envelope runs every slice, so a channel that switches to it mid-song finds it in step.
  envelope_->render(count);
  for (int c = 0; c < 3; ++c) {
    const bool toneHeard = modes[c] == kToneAndNoise || modes[c] == kToneOnly;
    if (toneHeard)
      tones_[c]->render(count);
    else
      tones_[c]->advance(count);
    if (modes[c] == kSilent) continue;
    const int32_t* signal = mixerSignal(modes[c], c, count);
    Sample* out = channelOutputs[c];
    const uint64_t levelBits = volumeRegister_[c] & 0x0F;
    if (volumeRegister_[c] & 0x10) {
      const int32_t* envelope = envelope_->buffer();
      for (uint64_t i = 0; i < count; ++i)
        out[i] = static_cast<Sample>(out[i] + ((envelope[i] * signal[i]) >> kAySignalBits));
    } else {
      // The YM table has 32 steps; doubling the 4-bit level takes every other one, so a level of
      // 15 reads entry 30.
      const int32_t level =
          envType_ != 0 ? AY_Env::kYmLevels[levelBits * 2] : AY_Env::kAyLevels[levelBits];
      // A level of 0 adds nothing, so the loop is skipped.
      if (level == 0) continue;
      for (uint64_t i = 0; i < count; ++i)
        out[i] = static_cast<Sample>(out[i] + ((level * signal[i]) >> kAySignalBits));
    }
  }
}

// Without voices nothing can sound. A channel keeps the chip busy only when it is unmuted, its
// signal can go high and its level can be above 0.
bool AYEmu::atRest() const {
  if (!ready()) return true;
  for (int c = 0; c < 3; ++c) {
    if (!channelMutes_[c] && !signalStaysLow(c) && !levelStaysZero(c)) return false;
  }
  return true;
}

bool AYEmu::signalStaysLow(int channel) const {
  switch (mixerMode_[channel]) {
    case kNoiseOnly:
      return noiseMuted_;
    // The all-high buffer never stays low.
    case kConstant:
      return false;
    default:  // the tone alone or gating the noise
      return tones_[channel]->holdsLow();
  }
}

bool AYEmu::levelStaysZero(int channel) const {
  if (volumeRegister_[channel] & 0x10) return envelope_->staysSilent();
  const uint64_t levelBits = volumeRegister_[channel] & 0x0F;
  return (envType_ != 0 ? AY_Env::kYmLevels[levelBits * 2] : AY_Env::kAyLevels[levelBits]) == 0;
}

// Buffers hold maxSamples_ samples, so the block is cut into slices: 1000 samples with 512 give
// 512 then 488. Samples are added to what outputs already hold.
int AYEmu::render(int32_t** outputs, uint64_t count) {
  if (!ready()) return 0;
  for (uint64_t done = 0; done < count;) {
    uint64_t n = std::min(count - done, maxSamples_);
    int32_t* channelOutputs[3];
    for (int c = 0; c < 3; ++c) channelOutputs[c] = outputs[outputIndex_[c]] + done;
    mixSlice(channelOutputs, n);
    done += n;
  }
  return 0;
}

void AYEmu::renderInt16(int16_t* out, void*, uint64_t count) {
  if (!ready()) return;
  // All three channel pointers are the same buffer, so the channels sum into it; it is cleared
  // first because mixSlice only adds.
  std::fill(out, out + count, 0);
  for (uint64_t done = 0; done < count;) {
    uint64_t n = std::min(count - done, maxSamples_);
    int16_t* channelOutputs[3] = {out + done, out + done, out + done};
    mixSlice(channelOutputs, n);
    done += n;
  }
}
