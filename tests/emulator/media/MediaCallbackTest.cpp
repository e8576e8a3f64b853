/*
 * Checks the defaults of MediaCallback. A receiver that overrides only writeRegister can be sent
 * every other notice through a base reference; of all these calls, only the register write gets
 * recorded. The two reserved slots answer 255 unless overridden.
 */
#include "media/MediaCallback.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A receiver that takes only the register writes, as the simplest client does.
class WritesOnly : public MediaCallback {
 public:
  struct Write {
    int32_t chip;
    uint32_t delta;
    uint8_t port, reg, value;
    bool operator==(const Write&) const = default;
  };
  // Each write is stored with its chip, delta, port, register and value, in the order received.
  void writeRegister(int32_t chip, uint32_t delta, uint8_t port, uint8_t reg, uint8_t value) override {
    writes.push_back({chip, delta, port, reg, value});
  }
  std::vector<Write> writes;
};

TEST(MediaCallbackDefaults, EveryNoticeButRegisterWritesIsOptional) {
  WritesOnly receiver;
  MediaCallback& callback = receiver;
  callback.reset();
  callback.silenceChip(MediaCallback::kEveryChip);
  callback.loopReached(2);
  callback.streamEnded(2, 0);
  callback.chipAnnounced(2, 0, 44100);
  callback.dacSample(84, 0, -5, 5);
  callback.selectSong(1);
  callback.playbackStarted();
  callback.setPlayTime(100);
  callback.playbackStopped();
  callback.setPosition(0.0);
  callback.writeRegister(2, 7, 1, 0x28, 0xF0);
  // Only the one register write is recorded; none of the notices sent before it adds anything.
  EXPECT_EQ(receiver.writes, (std::vector<WritesOnly::Write>{{2, 7, 1, 0x28, 0xF0}}));
  EXPECT_EQ(callback.reservedSlot8(), 255);
  EXPECT_EQ(callback.reservedSlot9(), 255);
}

}  // namespace
