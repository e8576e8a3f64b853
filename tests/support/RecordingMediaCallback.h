#pragma once
// A media callback that writes down every notice as short text ("W5 2A=80/1 @441",
// "end 0", "pos 0.5"), stamping register writes and DAC samples with the timer list's
// current sample when it has one, and a helper that runs a timer list up to a sample.
#include <cstdio>
#include <string>
#include <vector>

#include "instrument/QuantumManager.h"
#include "media/MediaCallback.h"

namespace testing_support {

class RecordingMediaCallback : public MediaCallback {
 public:
  explicit RecordingMediaCallback(const zelvane::QuantumManager* clock = nullptr)
      : clock_(clock) {}

  void silenceChip(int32_t chip) override { note("silence " + std::to_string(chip)); }
  void loopReached(int32_t chip) override { note("loop " + std::to_string(chip)); }
  void streamEnded(int32_t chip, int32_t) override { note("end " + std::to_string(chip)); }
  void chipAnnounced(int32_t chip, int32_t subtype, int64_t rate) override {
    note("chip " + std::to_string(chip) + "/" + std::to_string(subtype) + " " +
         std::to_string(rate));
  }
  void writeRegister(int32_t chip, uint32_t, uint8_t port, uint8_t reg, uint8_t value) override {
    char text[48];
    snprintf(text, sizeof text, "W%d %02X=%02X/%d", chip, reg, value, port);
    note(stamped(text));
    writeTimes.push_back(now());
  }
  void dacSample(int32_t chip, uint8_t target, int16_t left, int16_t right) override {
    char text[64];
    snprintf(text, sizeof text, "dac%d>%d %d,%d", chip, target, left, right);
    note(stamped(text));
    sampleTimes.push_back(now());
  }
  void setDataBlocks(const std::vector<VGMXDataBlock>& blocks) override {
    note("blocks " + std::to_string(blocks.size()));
  }
  void selectSong(uint64_t index) override { note("song " + std::to_string(index)); }
  void setPlayTime(uint64_t ticks) override { note("time " + std::to_string(ticks)); }
  void setPosition(double seconds) override {
    char text[32];
    snprintf(text, sizeof text, "pos %g", seconds);
    note(text);
  }

  // The calls whose text starts with prefix.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls)
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
  }
  // The calls whose text does not start with prefix.
  std::vector<std::string> without(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls)
      if (call.rfind(prefix, 0) != 0) found.push_back(call);
    return found;
  }
  void clear() {
    calls.clear();
    writeTimes.clear();
    sampleTimes.clear();
  }

  std::vector<std::string> calls;
  std::vector<uint64_t> writeTimes;
  std::vector<uint64_t> sampleTimes;

 private:
  uint64_t now() const { return clock_ ? clock_->now() : 0; }
  std::string stamped(const char* text) const {
    return clock_ ? std::string(text) + " @" + std::to_string(now()) : std::string(text);
  }
  void note(const std::string& text) { calls.push_back(text); }

  const zelvane::QuantumManager* clock_;
};

// Runs every timer due up to and including sample; false when that takes more than
// maxSteps timer calls (a timer that answers 0 without end).
inline bool runTimersUntil(zelvane::QuantumManager& timers, uint64_t sample,
                           int maxSteps = 1000000) {
  for (int step = 0; step < maxSteps; ++step) {
    if (timers.now() >= sample && !timers.isDue()) return true;
    timers.advance(sample > timers.now() ? sample - timers.now() : 0);
  }
  return false;
}

}  // namespace testing_support
