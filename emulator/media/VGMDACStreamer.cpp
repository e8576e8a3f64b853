#include <algorithm>
#include <cmath>

#include "media/DacPace.h"
#include "media/VGMStreamer.h"

namespace VGM {

namespace {

// Stream data (block types below 0x80, compressed ones included) lies in one bank per
// data type, its blocks one after another; ROM and RAM images lie at their own start.
constexpr uint32_t kFirstImageType = 0x80;
constexpr uint32_t kBankTypeBits = 0x3F;

bool isStreamData(const VGMXDataBlock& block) { return block.type < kFirstImageType; }

// The chip type byte of a VGM stream set-up (bit 7 marks the second chip): a stream
// that feeds the YM2612's DAC register writes its data bytes as they stand.
constexpr uint8_t kChipTypeBits = 0x7F;
constexpr uint8_t kYM2612StreamChip = 0x02;
// The OKIM6258 takes one byte per command and plays its two ADPCM nibbles, each a
// sample of the data (its data blocks hold them decoded), at twice the stream's rate.
constexpr uint8_t kOKIM6258StreamChip = 0x17;
constexpr uint8_t kOKIM6258SamplesPerByte = 2;

// A SegaPCM channel sends sample (8 bits) x volume (7 bits), the chip's own output
// scale, where full scale is 32768; the console's held output stands at full scale at
// 4096 (as an OKIM6295 stream's volume shift of 10 gives: 7 for its volume, 3 for this).
// So one channel of a full-scale sample at full volume stands about where the YM2612's
// DAC does at full scale.
constexpr int32_t kSegaPCMVolumeShift = 3;

// The samples of a sample chip's data blocks stand at its own full scale (32768); at
// full volume that full scale stands at 4096 on the console, as SegaPCM and OKIM6295
// channels do.
constexpr int32_t kFullVolumeShift = 3;

constexpr uint64_t kUnbounded = UINT64_MAX;

}  // namespace

int64_t DACStreamer::fire(double rate) {
  const int64_t pending = takePending();
  if (pending >= 0) return pending;
  if (!chip_ || chip_->events.empty()) return kNever;
  const std::vector<VGMXEvent>& events = chip_->events;

  if (!started_) {
    // The first command comes its own delta after the start, like every later one.
    started_ = true;
    timeToEvent_ = events[nextEvent_].delta * step_ * rate;
  } else if (eventDue_ && budget_ && !budget_->take()) {
    // Commands beyond the budget wait for it; the samples keep their pace meanwhile.
    timeToEvent_ = double(budget_->samplesUntilNext());
  } else if (eventDue_) {
    const VGMXEvent& event = events[nextEvent_++];
    // A start sends its first sample at once; other commands leave the samples' pace. A
    // stream nobody hears sends none: its commands only keep its time.
    if (event.kind == 'W' && runCommand(event) && sounding_ && heard_) sampleStep(rate);
    if (nextEvent_ == events.size()) {
      // A command timeline without time would be replayed without end at one sample.
      if (loopEnd_ == -1 || !loopHasTime_) return endCommands(rate);
      // The commands go on from the loop point, as every chip's do.
      nextEvent_ = chip_->loopIndex >= 0 ? static_cast<uint64_t>(chip_->loopIndex) + 1 : 0;
      if (heard_) {
        for (size_t i = 0; i < clientCount_; ++i) clients_[i]->loopReached(chip_->id);
        setPositionAll(loopStartSeconds());
      }
    }
    timeToEvent_ = events[nextEvent_].delta * step_ * rate;
  } else {
    sampleStep(rate);
  }

  double wait;
  if (timeToEvent_ > timeToSample_) {
    eventDue_ = false;
    wait = timeToSample_;
    timeToEvent_ -= wait;
    timeToSample_ = 0.0;
  } else {
    eventDue_ = true;
    wait = timeToEvent_;
    timeToSample_ -= wait;
    timeToEvent_ = 0.0;
  }
  return roundedDelay(wait);
}

int64_t DACStreamer::endCommands(double rate) {
  // A song may be nothing but streams: its end is told here, or it is never told, and
  // the song neither starts again nor makes way for the next one. Like a chip's stream,
  // the commands start again after half a second, without sound until they start it.
  nextEvent_ = 0;
  started_ = false;
  if (sounding_) fallSilent();
  timeToSample_ = kNoSample;
  eventDue_ = true;
  // A stream nobody hears leaves the song's end to those that are heard.
  for (size_t i = 0; heard_ && i < clientCount_; ++i) {
    clients_[i]->streamEnded(chip_->id, 0);
    clients_[i]->setPosition(0.0);
  }
  return static_cast<int64_t>(rate * kEndPause);
}

void DACStreamer::restart() {
  ChipStreamer::restart();
  static_cast<DACStreamState&>(*this) = DACStreamState{};
}

void DACStreamer::fallSilent() {
  sounding_ = false;
  // A channel of a sample chip that stops adds nothing to the chip's output any more
  // (the YM2612's DAC register, by contrast, keeps its last value).
  if (!heard_ || (target_ != VGMX::kSegaPCMStreamChip && target_ != VGMX::kOKIM6295StreamChip)) return;
  for (size_t i = 0; i < clientCount_; ++i) clients_[i]->dacSample(chip_->id, target_, 0, 0);
}

int16_t DACStreamer::scaled(int32_t sample, int16_t volume) const {
  if (volume == 0 && rawValues_) return static_cast<int16_t>(sample);
  // The stream commands carry no volume: a stream that none was set for plays at full
  // volume, not at none. SegaPCM and OKIM6295 channels have their chips' own volumes.
  if (!volumeSet_ && target_ != VGMX::kSegaPCMStreamChip && target_ != VGMX::kOKIM6295StreamChip)
    return static_cast<int16_t>(sample >> kFullVolumeShift);
  return static_cast<int16_t>((sample * volume) >> volumeShift_);
}

void DACStreamer::sampleStep(double rate) {
  if (sent_ >= toSend_ && loopSound_ && toSend_ > 0) {
    sent_ %= toSend_;
    position_ = positionOf(sent_);
  }
  // The position is checked too: a step size changed while the sound plays must not
  // lead it out of its samples.
  if (sent_ >= toSend_ || position_ >= available_ || !samples_) {
    if (sounding_) fallSilent();
    timeToSample_ = kNoSample;
    return;
  }
  const int32_t sample = samples_[position_];
  const int16_t left = scaled(sample, leftVolume_);
  const int16_t right = scaled(sample, rightVolume_);
  for (size_t i = 0; i < clientCount_; ++i) clients_[i]->dacSample(chip_->id, target_, left, right);
  // No chip that a stream feeds takes samples faster than the YM2612's DAC.
  const zelvane::DacStep step = zelvane::nextDacStep(rate * samplePeriod_ / samplesPerCommand_, rate, stepCarry_);
  sent_ += static_cast<uint64_t>(step.skip);
  position_ = positionOf(sent_);
  timeToSample_ = step.spacing;
}

bool DACStreamer::runCommand(const VGMXEvent& event) {
  const uint8_t b1 = event.value;
  const uint8_t b2 = event.port;
  const uint32_t high = uint32_t(b1) << 24 | uint32_t(b2) << 16;
  const uint32_t low = uint32_t(b1) << 8 | b2;
  switch (event.reg) {
    case 0:
      target_ = b1;
      rawValues_ = (b1 & kChipTypeBits) == kYM2612StreamChip;
      samplesPerCommand_ = (b1 & kChipTypeBits) == kOKIM6258StreamChip ? kOKIM6258SamplesPerByte : 1;
      if (b1 == VGMX::kSegaPCMStreamChip) volumeShift_ = kSegaPCMVolumeShift;
      break;
    case 2: bank_ = b1; break;
    case 3:
      stepSize_ = b1;
      stepBase_ = b2;
      break;
    case 4: frequency_ = high; break;
    case 5:
      frequency_ = (frequency_ & 0xFFFF0000u) | low;
      if (frequency_ != 0) samplePeriod_ = 1.0 / frequency_;
      break;
    case 6:
      leftVolume_ = b1;
      volumeSet_ = true;
      break;
    case 7:
      rightVolume_ = b1;
      volumeSet_ = true;
      break;
    case 8: startOffset_ = high; break;
    case 9: startOffset_ = (startOffset_ & 0xFFFF0000u) | low; break;
    case 10: length_ = high; break;
    case 11: length_ = (length_ & 0xFFFF0000u) | low; break;
    case 12: return startAtOffset(b1);
    case 13: {
      const auto index = static_cast<uint16_t>(blockHigh_ << 8 | b1);
      blockHigh_ = 0;  // the high byte names one start only
      return startBlock(index, b2);
    }
    case 14:
      if (sounding_) fallSilent();
      position_ = 0;
      sent_ = 0;
      timeToSample_ = kNoSample;
      break;
    case 15: return startFromBank();
    case 16: blockHigh_ = b1; break;
    default: break;
  }
  return false;
}

uint64_t DACStreamer::samplesIn(uint64_t available) const {
  // A step size of 0 sends the same samples for as long as it is asked to.
  if (stepSize_ == 0) return kUnbounded;
  // Each command plays its samples, then moves on by the step size in commands.
  const uint64_t perCommand = samplesPerCommand_;
  const uint64_t stride = perCommand * stepSize_;
  return (available + stride - 1) / stride * perCommand;
}

uint64_t DACStreamer::positionOf(uint64_t sent) const {
  const uint64_t perCommand = samplesPerCommand_;
  return sent / perCommand * stepSize_ * perCommand + sent % perCommand;
}

void DACStreamer::point(const int16_t* samples, uint64_t available, uint64_t count) {
  samples_ = samples;
  available_ = available;
  lengthSet_ = count;
  // The sound never reaches past the samples that the block holds from the start on.
  toSend_ = std::min(count, samplesIn(available));
  position_ = 0;
  sent_ = 0;
  stepCarry_ = 0.0;
}

bool DACStreamer::locate(uint64_t offset, const int16_t*& samples, uint64_t& available) const {
  uint64_t bankOffset = 0;
  for (const VGMXDataBlock& block : *dataBlocks_) {
    const uint64_t count = block.samples.size();
    uint64_t first = block.start;
    if (isStreamData(block)) {
      if ((block.type & kBankTypeBits) != bank_) continue;
      first = bankOffset;
      bankOffset += count;
    }
    if (offset < first || offset >= first + count) continue;
    samples = block.samples.data() + (offset - first);
    available = first + count - offset;
    return true;
  }
  return false;
}

bool DACStreamer::startAtOffset(uint8_t lengthMode) {
  if (!dataBlocks_ || dataBlocks_->empty()) return false;
  loopSound_ = (lengthMode & kLoopSound) != 0;
  uint8_t mode = lengthMode & kLengthModeBits;
  // A SegaPCM channel's start carries the channel's flags, not a length mode: it plays
  // the length its registers were given, once.
  if (target_ == VGMX::kSegaPCMStreamChip) {
    mode = kSampleCount;
    loopSound_ = false;
  }

  const int16_t* samples = nullptr;
  uint64_t available = 0;
  if (startOffset_ == kKeepOffset) {
    // The stream goes on from where it is.
    if (!samples_ || position_ >= available_) {
      if (sounding_) fallSilent();
      return false;
    }
    samples = samples_ + position_;
    available = available_ - position_;
  } else if (!locate((uint64_t(startOffset_) + stepBase_) * samplesPerCommand_, samples, available)) {
    if (sounding_) fallSilent();
    samples_ = nullptr;
    available_ = 0;
    position_ = 0;
    sent_ = 0;
    toSend_ = 0;
    return false;
  }
  // Offsets and lengths count the commands' bytes of the data.
  uint64_t count = 0;
  switch (mode) {
    case kKeepLength: count = lengthSet_; break;
    case kSampleCount: count = uint64_t(length_) * samplesPerCommand_; break;
    case kMilliseconds: count = uint64_t(length_) * frequency_ / 1000 * samplesPerCommand_; break;
    default: count = samplesIn(available); break;
  }
  point(samples, available, count);
  sounding_ = true;
  return true;
}

const VGMXDataBlock* DACStreamer::bankBlock(uint16_t index) const {
  size_t seen = 0;
  for (const VGMXDataBlock& block : *dataBlocks_) {
    if (!isStreamData(block) || (block.type & kBankTypeBits) != bank_) continue;
    if (seen++ == index) return &block;
  }
  return nullptr;
}

bool DACStreamer::startBlock(uint16_t index, uint8_t flags) {
  if (!dataBlocks_) return false;
  const VGMXDataBlock* block = bankBlock(index);
  if (!block) return false;
  if (leftVolume_ == 0) leftVolume_ = block->gain;
  if (rightVolume_ == 0) rightVolume_ = block->gain;
  volumeSet_ = volumeSet_ || block->gain != 0;
  length_ = static_cast<uint32_t>(std::min<uint64_t>(block->samples.size(), UINT32_MAX));
  if (length_ == 0) return false;
  point(block->samples.data(), block->samples.size(), samplesIn(block->samples.size()));
  loopSound_ = (flags & kLoopBlock) != 0;
  sounding_ = true;
  return true;
}

bool DACStreamer::startFromBank() {
  if (!dataBlocks_ || bank_ >= dataBlocks_->size()) return false;
  const VGMXDataBlock& block = (*dataBlocks_)[bank_];
  if (uint64_t(startOffset_) + length_ > block.samples.size()) return false;
  sounding_ = true;
  volumeShift_ = 10;
  point(block.samples.data() + startOffset_, block.samples.size() - startOffset_, length_);
  loopSound_ = false;
  return true;
}

}  // namespace VGM
