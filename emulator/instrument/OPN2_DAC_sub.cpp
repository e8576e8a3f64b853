#include "instrument/OPN2_DAC_sub.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint64_t kDacPort = ChipSubWriter::kPortFm0;

}  // namespace

OPN2_DAC_sub::OPN2_DAC_sub(ChipSubWriter* writer, uint64_t chip, OPN2_shadow* shadow,
                           zelvane::RandomSource& random)
    : ChipSubController(writer, chip, kChannel), shadow_(shadow), random_(random) {}

const int16_t* OPN2_DAC_sub::sampleAt(int64_t index) const {
  // Starts and ends come from music files and saved state unchecked: an index outside
  // the bank's samples (an empty bank reads sample 0, which the block always has room
  // for) is held at the nearest one.
  const uint32_t count = bank_->usableSamples();
  const int64_t last = count > 0 ? int64_t{count} - 1 : 0;
  return &bank_->samples[std::clamp<int64_t>(index, 0, last)];
}

void OPN2_DAC_sub::setSampleBank(const SampleDataBlock* bank) {
  bank_ = bank;
  regionCount_ = 0;
  if (!bank) {
    cursor_ = loopStart_ = loopEnd_ = bankEnd_ = nullptr;
    return;
  }
  int64_t first = -1;
  int64_t last = -1;
  for (size_t key = 0; key < SampleDataBlock::kKeys; ++key) {
    const uint8_t marker = bank->keyMarker[key];
    if (marker == SampleDataBlock::kDefaultStartKey && first < 0) first = bank->regionStart[key];
    if (marker == SampleDataBlock::kDefaultEndKey && last < 0) last = bank->regionStart[key];
    if (marker == SampleDataBlock::kRegionStart) ++regionCount_;
  }
  if (first < 0) first = 0;
  if (last < 0) last = int64_t{bank->usableSamples()} - 1;
  cursor_ = loopStart_ = sampleAt(first);
  // An end before the start leaves a region of one sample.
  loopEnd_ = bankEnd_ = std::max(sampleAt(last), loopStart_);
}

float OPN2_DAC_sub::bankSampleRate() const {
  // A rate of 0 would make the step between samples infinite.
  if (!bank_ || bank_->sampleRate == 0) return SampleDataBlock::kDefaultRate;
  return static_cast<float>(bank_->sampleRate);
}

void OPN2_DAC_sub::noteStart(uint8_t key, float level) {
  if (!bank_ || key < midiOffset_ || regionCount_ == 0) return;
  // With the region starts on keys 0 .. regionCount - 1 this walk selects region
  // k mod regionCount, so the regions repeat up the keyboard.
  constexpr int kKeys = static_cast<int>(SampleDataBlock::kKeys);
  int k = key - midiOffset_;
  while (k >= 0 && k < kKeys && bank_->keyMarker[k] != SampleDataBlock::kRegionStart) {
    k -= regionCount_;
  }
  if (k < 0 || k >= kKeys) return;
  lastNote_ = key;
  noteLevel_ = level;

  const int64_t count = bank_->usableSamples();
  const int64_t first = bank_->regionStart[k];
  if (first >= count) return;
  int64_t last = count - 1;
  if (k + 1 < kKeys && bank_->keyMarker[k + 1] == SampleDataBlock::kRegionStart) {
    last = int64_t{bank_->regionStart[k + 1]} - 1;
  }
  fraction_ = 0.0;
  skipCarry_ = 0.0;
  cursor_ = loopStart_ = sampleAt(first);
  // Unsorted starts can put the end before the start: a region of one sample then.
  loopEnd_ = std::max(sampleAt(last), loopStart_);
  if (timerList_) {
    timerList_->removeTimer(this);
    timerList_->addTimer(this, kTimerId);
  }
}

void OPN2_DAC_sub::retrigger() { noteStart(lastNote_, noteLevel_); }

void OPN2_DAC_sub::keyOff() {
  if (timerList_) timerList_->removeTimer(this);
}

void OPN2_DAC_sub::setOption(int32_t which, const int32_t* intValue, const float* floatValue) {
  const int32_t n = intValue ? *intValue : 0;
  const float x = floatValue ? *floatValue : 0.0f;
  switch (which) {
    case kOptionJitterMode:
      jitterMode_ = n;
      vsyncAccumulator_ = 0.0;
      break;
    case kOptionJitterAmount:
      jitterAmount_ = x;
      jitterLines_ = static_cast<int32_t>(std::floor(x * x * kLinesPerFrame + 0.5f));
      break;
    case kOptionResolution:
      resolutionShift_ = 8 - n;
      break;
    case kOptionGain:
      gain_ = x;
      break;
    case kOptionLoopMode:
      loopMode_ = n;
      break;
    case kOptionMidiOffset:
      midiOffset_ = static_cast<uint8_t>(n);
      break;
    default:
      break;
  }
}

void OPN2_DAC_sub::write(uint8_t reg, uint8_t value, uint64_t port) {
  shadow_->regs[port & 1][reg] = value;
  writer_->write(chip_, reg, value, port);
}

void OPN2_DAC_sub::advanceCursor(int64_t count) {
  // Ordered comparisons: the cursor never steps past an end, even one that a new bank
  // moved below it.
  switch (loopMode_) {
    case kRegion:
      if (cursor_ < loopEnd_) cursor_ += std::min<int64_t>(count, loopEnd_ - cursor_);
      break;
    case kContinue:
      if (cursor_ < bankEnd_) cursor_ += std::min<int64_t>(count, bankEnd_ - cursor_);
      break;
    case kLoop: {
      // One step past the end (or from beyond it) lands on the start; the loop is the
      // samples from the start to the end, both included.
      if (cursor_ < loopEnd_) {
        const int64_t toEnd = loopEnd_ - cursor_;
        if (count <= toEnd) {
          cursor_ += count;
          return;
        }
        count -= toEnd;
        cursor_ = loopEnd_;
      }
      cursor_ = loopStart_;
      cursor_ += (count - 1) % (loopEnd_ - loopStart_ + 1);
      break;
    }
    default:  // Future: the first sample over and over
      break;
  }
}

int64_t OPN2_DAC_sub::fire(double rate) {
  if (!cursor_) return kNever;  // the bank was taken away while playing
  const float s =
      static_cast<float>(*cursor_) * amplitude_ * noteLevel_ * gain_ * 0.00390625f + 128.0f;
  int32_t byte = 0;
  if (s > 255.0f) {
    byte = 255;
  } else if (s >= 0.0f) {
    byte = static_cast<int32_t>(s);
  }
  byte = (byte >> resolutionShift_) << resolutionShift_;
  write(kDataRegister, static_cast<uint8_t>(byte), kDacPort);

  const double period = static_cast<double>(step_) * rate;
  // A note without a pace (a frequency of 0) holds its sample.
  if (!(period > 0.0) || !std::isfinite(period)) return kNever;
  const zelvane::DacStep pace = zelvane::nextDacStep(period, rate, skipCarry_);
  advanceCursor(static_cast<int64_t>(pace.skip));
  const double spacing = pace.spacing;

  double t = fraction_ + spacing;
  if (jitterMode_ == kJitterVsync) {
    const double frame = rate * kFrameSeconds;
    vsyncAccumulator_ += t;
    if (vsyncAccumulator_ > frame) {
      // The stall of one frame's worth of scan lines; the fraction carries on as it was.
      vsyncAccumulator_ -= frame;
      return static_cast<int64_t>(t + jitterLines_ * kLineSeconds * rate);
    }
  } else if (jitterMode_ == kJitterRandom) {
    t += spacing * 0.5 * random_.bipolar() * jitterAmount_;
  }
  const double n = std::floor(t + 0.5);
  fraction_ = t - n;
  return static_cast<int64_t>(n);
}
