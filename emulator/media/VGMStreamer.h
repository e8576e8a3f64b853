#pragma once
// The timers that play one chip of a selected song: ChipStreamer sends the chip's
// register writes at their sample positions, DACStreamer plays a PCM stream that its
// command events program. Both run on the chip controller's timer list, inside the render
// loop (Audio thread); everything else is called by the reader while they are detached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "instrument/QuantumTimer.h"
#include "media/MediaCallback.h"
#include "media/VGMX.h"

namespace VGM {

class ChipStreamer : public virtual zelvane::QuantumTimer {
 public:
  static constexpr size_t kMaxClients = 2;
  static constexpr uint64_t kNoFrameTicks = UINT64_MAX;

  ChipStreamer() = default;
  ~ChipStreamer() override = default;
  ChipStreamer(const ChipStreamer&) = delete;
  ChipStreamer& operator=(const ChipStreamer&) = delete;

  // Binds the streamer to a chip of the selected song and rewinds it; the receivers
  // (at most kMaxClients) get every notice in order. Control thread.
  void initialise(const VGMXChip* chip, int64_t loopStart, int64_t loopEnd,
                  const std::vector<VGMXDataBlock>* dataBlocks,
                  const std::vector<MediaCallback*>& receivers);
  // Forgets the chip and returns to the initial timing state. Control thread.
  void forget();
  // Back to the first event, with no carried time. Control thread.
  void rewind();
  // The delay still to run when the streamer left the timer list. Control thread.
  void addPending(uint64_t samples) { pending_ += static_cast<double>(samples); }
  // Seconds per tick now and before the last change (1 / (chip rate x speed)).
  // Control thread.
  void setSteps(double step, double previousStep);
  // The current step becomes the previous one. Control thread.
  void changeSpeed(double speed);

  // Plays the next event and answers the samples until the following one. Audio thread.
  int64_t fire(double rate) override;

  const VGMXChip* chip() const { return chip_; }
  uint64_t playTime() const { return playTime_; }
  uint64_t nextEvent() const { return nextEvent_; }
  double carry() const { return carry_; }
  uint64_t tickThreshold() const { return tickThreshold_; }

 protected:
  // Answers a delay of x chip-rate samples, carrying the rounding remainder.
  int64_t roundedDelay(double x);
  // The delay that was pending when the streamer was detached, rescaled to the current
  // speed; negative when none is pending.
  int64_t takePending();
  void setPositionAll(double seconds);

  MediaCallback* clients_[kMaxClients] = {};
  size_t clientCount_ = 0;
  const std::vector<VGMXDataBlock>* dataBlocks_ = nullptr;
  const VGMXChip* chip_ = nullptr;
  uint64_t loopStart_ = 0;
  int64_t loopEnd_ = -1;
  // False when the events from the loop point on carry no time: such a loop would
  // never let the render loop move on, so the stream ends and pauses instead.
  bool loopHasTime_ = false;
  uint64_t playTime_ = 0;
  double carry_ = 0.0;
  double pending_ = 0.0;
  double step_ = 1.0 / 44100.0;
  double previousStep_ = 1.0 / 44100.0;
  uint64_t nextEvent_ = 0;
  uint64_t tickThreshold_ = kNoFrameTicks;

 private:
  void analyseFrameTicks();
};

class DACStreamer : public ChipStreamer {
 public:
  static constexpr double kNoSample = 9223372036854775808.0;  // 2^63

  // Plays the next command event or stream sample, whichever is due. Audio thread.
  int64_t fire(double rate) override;

  bool sounding() const { return sounding_; }
  uint64_t position() const { return position_; }
  uint32_t end() const { return end_; }

 private:
  void runCommand(const VGMXEvent& event);
  void sampleStep(double rate);
  void startAtOffset(uint8_t lengthMode);
  void startBlock(uint8_t index);
  void startFromBank();

  bool eventDue_ = true;
  bool sounding_ = false;
  int16_t leftVolume_ = 0;
  int16_t rightVolume_ = 0;
  int32_t volumeShift_ = 0;
  uint32_t frequency_ = 0;
  double samplePeriod_ = 1.0;
  double timeToEvent_ = 0.0;
  double timeToSample_ = kNoSample;
  uint8_t bank_ = 0;
  uint8_t target_ = 0;
  const int16_t* samples_ = nullptr;
  uint64_t position_ = 0;
  uint64_t stepSize_ = 1;
  uint32_t length_ = 0;
  uint32_t end_ = 0;
  uint8_t lengthMode_ = 0;
  uint32_t startOffset_ = 0;
  uint8_t stepBase_ = 0;
};

}  // namespace VGM
