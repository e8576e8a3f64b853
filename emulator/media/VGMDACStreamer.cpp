#include <algorithm>
#include <cmath>

#include "media/VGMStreamer.h"

namespace VGM {

int64_t DACStreamer::fire(double rate) {
  const int64_t pending = takePending();
  if (pending >= 0) return pending;
  if (!chip_ || chip_->events.empty()) return kNever;
  const std::vector<VGMXEvent>& events = chip_->events;

  if (eventDue_) {
    const VGMXEvent& event = events[nextEvent_++];
    if (event.kind == 'W') runCommand(event);
    if (sounding_) sampleStep(rate);
    if (nextEvent_ == events.size()) {
      nextEvent_ = 0;
      // A command timeline without time would be replayed without end at one sample.
      if (loopEnd_ == -1 || !loopHasTime_) return kNever;
      setPositionAll(0.0);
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

void DACStreamer::sampleStep(double rate) {
  if (position_ >= end_ || !samples_) {
    sounding_ = false;
    timeToSample_ = kNoSample;
    return;
  }
  const int32_t sample = samples_[position_];
  position_ += stepSize_;
  const auto scaled = [this, sample](int16_t volume) {
    return static_cast<int16_t>((sample * volume) >> volumeShift_);
  };
  const int16_t left = scaled(leftVolume_);
  const int16_t right = scaled(rightVolume_);
  for (size_t i = 0; i < clientCount_; ++i) clients_[i]->dacSample(chip_->id, target_, left, right);
  timeToSample_ = rate * samplePeriod_;
}

void DACStreamer::runCommand(const VGMXEvent& event) {
  const uint8_t b1 = event.value;
  const uint8_t b2 = event.port;
  const uint32_t high = uint32_t(b1) << 24 | uint32_t(b2) << 16;
  const uint32_t low = uint32_t(b1) << 8 | b2;
  switch (event.reg) {
    case 0: target_ = b1; break;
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
    case 6: leftVolume_ = b1; break;
    case 7: rightVolume_ = b1; break;
    case 8: startOffset_ = high; break;
    case 9: startOffset_ = (startOffset_ & 0xFFFF0000u) | low; break;
    case 10: length_ = high; break;
    case 11: length_ = (length_ & 0xFFFF0000u) | low; break;
    case 12: startAtOffset(b1); break;
    case 13: startBlock(b1); break;
    case 14:
      sounding_ = false;
      position_ = 0;
      timeToSample_ = kNoSample;
      break;
    case 15: startFromBank(); break;
    default: break;
  }
}

void DACStreamer::startAtOffset(uint8_t lengthMode) {
  if (!dataBlocks_ || dataBlocks_->empty()) return;
  position_ = 0;
  lengthMode_ = lengthMode;
  const uint64_t offset = uint64_t(startOffset_) + stepBase_;
  sounding_ = false;
  samples_ = nullptr;
  end_ = 0;
  for (const VGMXDataBlock& block : *dataBlocks_) {
    const uint64_t count = block.samples.size();
    if (offset < block.start || offset >= uint64_t(block.start) + count) continue;
    // The end never reaches past the samples that the block holds after the offset.
    const uint64_t left = uint64_t(block.start) + count - offset;
    samples_ = block.samples.data() + (offset - block.start);
    end_ = static_cast<uint32_t>(std::min<uint64_t>(length_, left));
    sounding_ = true;
    return;
  }
}

void DACStreamer::startBlock(uint8_t index) {
  if (!dataBlocks_ || index >= dataBlocks_->size()) return;
  const VGMXDataBlock& block = (*dataBlocks_)[index];
  if (leftVolume_ == 0) leftVolume_ = block.gain;
  if (rightVolume_ == 0) rightVolume_ = block.gain;
  length_ = static_cast<uint32_t>(std::min<uint64_t>(block.samples.size(), UINT32_MAX));
  if (length_ == 0) return;
  end_ = length_;
  samples_ = block.samples.data();
  position_ = 0;
  sounding_ = true;
}

void DACStreamer::startFromBank() {
  if (!dataBlocks_ || bank_ >= dataBlocks_->size()) return;
  const VGMXDataBlock& block = (*dataBlocks_)[bank_];
  if (uint64_t(startOffset_) + length_ > block.samples.size()) return;
  sounding_ = true;
  volumeShift_ = 10;
  end_ = length_;
  samples_ = block.samples.data() + startOffset_;
  position_ = 0;
}

}  // namespace VGM
