#pragma once
// The timers that play one chip of a selected song: ChipStreamer sends the chip's
// register writes at their sample positions, UnheardChipStreamer those of a chip the
// console leaves out, DACStreamer plays a PCM stream that its command events program. All
// run on the chip controller's timer list, inside the render loop (Audio thread);
// everything else is called by the reader while they are detached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "instrument/QuantumTimer.h"
#include "media/MediaCallback.h"
#include "media/VGMX.h"
#include "media/WriteBudget.h"

namespace VGM {

class ChipStreamer : public virtual zelvane::QuantumTimer {
 public:
  static constexpr size_t kMaxClients = 2;
  static constexpr uint64_t kNoFrameTicks = UINT64_MAX;
  // Seconds a stream without loop waits at its end before its first event comes again.
  static constexpr double kEndPause = 0.5;

  // A streamer that is not heard tells nobody where its stream ends or loops: the song
  // ends, repeats and changes where the chips that are heard say.
  explicit ChipStreamer(bool heard = true) : heard_(heard) {}
  ~ChipStreamer() override = default;
  ChipStreamer(const ChipStreamer&) = delete;
  ChipStreamer& operator=(const ChipStreamer&) = delete;

  // Binds the streamer to a chip of the selected song and rewinds it; the receivers
  // (at most kMaxClients) get every notice in order. Events are taken from the budget
  // when one is given (not owned; shared by the streamers of a reader that are heard, or
  // by those that are not). Control thread.
  void initialise(const VGMXChip* chip, int64_t loopStart, int64_t loopEnd,
                  const std::vector<VGMXDataBlock>* dataBlocks,
                  const std::vector<MediaCallback*>& receivers, WriteBudget* budget = nullptr);
  // Forgets the chip and returns to the initial timing state. Control thread.
  void forget();
  // Back to the first event, with no carried time. Control thread.
  void rewind();
  // Back to the state initialise left: the song plays from its start as if new.
  // Allocates nothing. Audio thread, with the streamer detached.
  virtual void restart() { rewind(); }
  // The delay still to run when the streamer left the timer list. Control thread.
  void addPending(uint64_t samples) { pending_ += static_cast<double>(samples); }
  // Seconds per tick now and before the last change (1 / (chip rate x speed)).
  // Control thread.
  void setSteps(double step, double previousStep);
  // The current step becomes the previous one. Control thread.
  void changeSpeed(double speed);

  // Plays the next event, and every further one due at the same sample, and answers
  // the samples until the following one. Audio thread.
  int64_t fire(double rate) override;

  const VGMXChip* chip() const { return chip_; }
  uint64_t playTime() const { return playTime_; }
  uint64_t nextEvent() const { return nextEvent_; }
  double carry() const { return carry_; }
  uint64_t tickThreshold() const { return tickThreshold_; }
  // Chip-rate samples the stream runs behind its song's time (a burst beyond the budget).
  int64_t lag() const { return lag_; }

 protected:
  // Answers a delay of x chip-rate samples, carrying the rounding remainder.
  int64_t roundedDelay(double x);
  // The delay that was pending when the streamer was detached, rescaled to the current
  // speed; negative when none is pending.
  int64_t takePending();
  void setPositionAll(double seconds);
  // The song's time at its loop point, in seconds.
  double loopStartSeconds() const;
  // A delay shortened by the time the stream runs behind, which it makes up.
  int64_t catchUp(int64_t delay);
  // What fire answers before any event plays: the delay pending from a detach, kNever
  // without events, the first event's own delta at the start; -1 when events are due.
  int64_t waitBeforeEvents(double rate);
  // The budget is spent: the samples until it lets the next event through, by which
  // the stream falls behind its song's time.
  int64_t waitForBudget();
  // Plays one event; answers a delay when it ended or looped the stream, else -1.
  int64_t play(const VGMXEvent& event, double rate);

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
  WriteBudget* budget_ = nullptr;
  int64_t lag_ = 0;
  // False until the first event's own delta has been waited for: a chip that starts
  // late (a stream set up in the middle of a song, a document without start markers)
  // starts at its time, not at the start of the song.
  bool started_ = false;
  const bool heard_;

 private:
  void analyseFrameTicks();
};

// The streamer of a chip the console leaves out (not emulated, at a clock it does not
// play, an SN76489 whose place an AY takes): nothing it writes is heard, so its writes
// only keep its time. Those due within a short while play together, early by as much,
// so that they cost what waits cost rather than cutting the render at each. Its markers
// and its last event still come at their own time, and where its stream ends or loops
// is told to nobody: the song ends, loops and changes where it would without this chip.
// (The play time a frame tick reports is its write's own, whenever that write plays.)
class UnheardChipStreamer : public ChipStreamer {
 public:
  // Seconds within which the writes play together.
  static constexpr double kWindow = 0.01;

  UnheardChipStreamer() : ChipStreamer(false) {}

  // Plays the events due now and the writes due within the window. Audio thread.
  int64_t fire(double rate) override;

 private:
  // Whether the event may play before its time: a write that does not end the list.
  bool playsEarly(uint64_t index) const;
};

// What a DAC stream's commands and samples change as it plays, apart from the timing
// every streamer has; all of it starts anew with the song.
struct DACStreamState {
  static constexpr double kNoSample = 9223372036854775808.0;  // 2^63: no sample pending

  bool eventDue_ = true;
  bool sounding_ = false;
  // A stream that the VGM stream commands set up to feed the YM2612's DAC writes its
  // data as it stands until a volume is given; other streams play at the volumes they
  // set (a block's gain among them), and at full volume until one is set.
  bool rawValues_ = false;
  bool volumeSet_ = false;
  bool loopSound_ = false;
  int16_t leftVolume_ = 0;
  int16_t rightVolume_ = 0;
  int32_t volumeShift_ = 0;
  uint32_t frequency_ = 0;
  double samplePeriod_ = 1.0;
  double timeToEvent_ = 0.0;
  double timeToSample_ = kNoSample;
  double stepCarry_ = 0.0;
  uint8_t bank_ = 0;
  uint8_t target_ = 0;
  uint8_t blockHigh_ = 0;  // high byte of the next whole-block start's index
  const int16_t* samples_ = nullptr;
  uint64_t available_ = 0;
  uint64_t position_ = 0;   // in samples of the data
  uint64_t sent_ = 0;       // samples sent since the start
  uint64_t toSend_ = 0;     // samples the sound plays
  uint64_t lengthSet_ = 0;  // samples the last start asked for, kept by mode 0
  uint64_t stepSize_ = 1;
  // Samples each command plays: one, or two for the OKIM6258, which takes a byte of
  // ADPCM data per command and plays both of its nibbles.
  uint8_t samplesPerCommand_ = 1;
  uint32_t length_ = 0;
  uint32_t startOffset_ = 0;
  uint8_t stepBase_ = 0;
};

class DACStreamer : public ChipStreamer, private DACStreamState {
 public:
  // A stream nobody hears (into a chip the console does not play) runs its commands
  // but sends no samples: they only keep its time.
  explicit DACStreamer(bool heard = true) : ChipStreamer(heard) {}

  // Length modes of command 12 (the low two bits), and its loop flag. A length counts
  // commands, each of which sends its samples (one, two for the OKIM6258) and moves on
  // by the step size: mode 0 keeps the count of the start before, 1 gives it, 2 gives it
  // in milliseconds at the stream's frequency, 3 runs to the end of the data.
  enum LengthMode : uint8_t { kKeepLength = 0, kSampleCount = 1, kMilliseconds = 2, kToBlockEnd = 3 };
  static constexpr uint8_t kLengthModeBits = 0x03;
  static constexpr uint8_t kLoopSound = 0x80;
  // The flag of command 13 that loops the block.
  static constexpr uint8_t kLoopBlock = 0x01;
  // A start offset that keeps the stream where it is.
  static constexpr uint32_t kKeepOffset = 0xFFFFFFFF;

  // Plays the next command event or stream sample, whichever is due. Audio thread.
  int64_t fire(double rate) override;
  void restart() override;

  bool sounding() const { return sounding_; }
  uint64_t position() const { return position_; }

 private:
  // Runs one command; true when it started the sound anew.
  bool runCommand(const VGMXEvent& event);
  // The commands ran out without a loop: the stream ends as every chip's stream does.
  int64_t endCommands(double rate);
  void sampleStep(double rate);
  // The sound stops; a stream of a sample chip's channel tells its receivers it sends 0.
  void fallSilent();
  bool startAtOffset(uint8_t lengthMode);
  bool startBlock(uint16_t index, uint8_t flags);
  bool startFromBank();
  // Points the stream at samples, of which available can be played, for a count of
  // samples to send (as many as the data holds at most).
  void point(const int16_t* samples, uint64_t available, uint64_t count);
  // The samples that available samples of data give at the step size.
  uint64_t samplesIn(uint64_t available) const;
  // Where in the data the sample that follows sent others lies.
  uint64_t positionOf(uint64_t sent) const;
  // The samples of the stream's bank from offset on, and how many there are.
  bool locate(uint64_t offset, const int16_t*& samples, uint64_t& available) const;
  // The block of the stream's bank with this index.
  const VGMXDataBlock* bankBlock(uint16_t index) const;
  int16_t scaled(int32_t sample, int16_t volume) const;
};

}  // namespace VGM
