#pragma once
// The receiver of everything that music-file playback produces: register writes, DAC-
// stream samples, loop and end notices, positions. The chip controller implements it,
// and so does the playback display. Every operation but writeRegister has a default that
// does nothing. Calls arrive from the music-file reader and its streamers, inside the
// render loop or from the controller's media settings, never from two threads at once.
// Chip identifiers are the keys of the song's chip map (84-99: DAC streams 0-15).
#include <cstdint>
#include <vector>

#include "media/ChipIds.h"
#include "media/ChipPlay.h"

struct VGMXDataBlock;

class MediaCallback {
 public:
  static constexpr int32_t kEveryChip = chip_ids::kEveryChip;

  virtual void reset() {}
  // Silence one chip, or every chip (kEveryChip).
  virtual void silenceChip(int32_t /*chip*/) {}
  // A chip's stream wrapped to its loop point.
  virtual void loopReached(int32_t /*chip*/) {}
  // A chip's stream ended without a loop; the second argument is always 0.
  virtual void streamEnded(int32_t /*chip*/, int32_t /*unused*/) {}
  // Once per chip stream of a newly selected song, with the stream's subtype and rate.
  virtual void chipAnnounced(int32_t /*chip*/, int32_t /*subtype*/, int64_t /*rate*/) {}
  // One register write of a chip stream; delta is the event's delay in ticks.
  virtual void writeRegister(int32_t chip, uint32_t delta, uint8_t port, uint8_t reg,
                             uint8_t value) = 0;
  // One sample of a DAC stream for the target chip.
  virtual void dacSample(int32_t /*chip*/, uint8_t /*target*/, int16_t /*left*/,
                         int16_t /*right*/) {}
  virtual void reservedSlot7() {}
  virtual int32_t reservedSlot8() { return 255; }
  virtual int32_t reservedSlot9() { return 255; }
  virtual void reservedSlot10() {}
  virtual void reservedSlot11() {}
  virtual void reservedSlot12() {}
  // The selected song's data blocks; valid until the next selection.
  virtual void setDataBlocks(const std::vector<VGMXDataBlock>& /*blocks*/) {}
  virtual void selectSong(uint64_t /*index*/) {}
  virtual void playbackStarted() {}
  // Ticks played so far, at the chip's rate.
  virtual void setPlayTime(uint64_t /*ticks*/) {}
  virtual void playbackStopped() {}
  virtual void setPosition(double /*seconds*/) {}
  virtual void reservedSlot19() {}
  virtual void reservedSlot20() {}
  virtual void reservedSlot21() {}
  // Right before chipAnnounced: what the console plays of the chip, at which clock.
  virtual void chipPlayed(int32_t /*chip*/, const ChipPlay& /*play*/) {}

 protected:
  // Never deleted through this interface.
  ~MediaCallback() = default;
};
