#pragma once
// How fast the streamers of one reader may send register writes, sized from what one
// render block can afford: the writes of a 256-frame block at 48 kHz (5.3 ms) may take a
// quarter of its time, at up to about a microsecond a write (the write itself, and its
// share of the render run that a batch of writes starts). Half of that is a burst at one
// sample (a song's first writes, and every frame's, stay far below it), the other half a
// steady rate, so that a block that spends the whole burst and its whole refill still
// stays within its quarter. Once spent, the budget lets writes through again only in
// batches, which share one render run instead of cutting the block into runs of a few
// samples. A song that asks for more is played late by as much as it must, so the work
// of one block stays bounded whatever a file holds; its streamers catch up afterwards.
// The budget reads the time and the rate of the timer list its streamers run on.
#include <cstdint>

namespace zelvane {
class QuantumManager;
}

namespace VGM {

class WriteBudget {
 public:
  struct Sizing {
    double burst;            // writes at one sample
    double writesPerSecond;  // refilled as the song's time passes, up to the burst
    double batch;            // writes a spent budget gathers before it lets any through
  };
  static constexpr double kBlockSeconds = 256.0 / 48000.0;
  static constexpr double kSecondsPerWrite = 1.0e-6;
  static constexpr double kWritesPerBlock = kBlockSeconds / 4.0 / kSecondsPerWrite;
  static constexpr Sizing kBlockSizing{kWritesPerBlock / 2.0, kWritesPerBlock / 2.0 / kBlockSeconds, 64.0};

  explicit WriteBudget(Sizing sizing = kBlockSizing);

  // The timer list whose current sample is the budget's time and whose rate turns
  // seconds into samples. Control thread.
  void setClock(const zelvane::QuantumManager* clock) { clock_ = clock; }
  // Another sizing, starting with a full burst. Control thread.
  void resize(Sizing sizing);
  const Sizing& sizing() const { return sizing_; }
  // The most writes the budget lets through in the first samples of a timer list at
  // rate: the burst and the refill. Any thread.
  double allowed(double samples, double rate) const;

  // Takes one event at the current sample; false when the budget is spent, and then
  // until a batch has gathered. Without a clock every event is taken. Audio thread.
  bool take();
  // Chip-rate samples until take can succeed again (at least 1). Audio thread.
  int64_t samplesUntilNext() const;
  double left() const { return events_; }

 private:
  void refill();
  double perSample() const;
  // What a spent budget waits for: a batch, but never more than the burst.
  double batch() const;

  Sizing sizing_;
  const zelvane::QuantumManager* clock_ = nullptr;
  double events_;
  bool gathering_ = false;
  uint64_t lastSample_ = 0;
};

}  // namespace VGM
