#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "RecordingMediaCallback.h"
#include "SongDocuments.h"
#include "media/VGMReader.h"

namespace {

using testing_support::RecordingMediaCallback;
using testing_support::runTimersUntil;
using testing_support::SongDocument;

constexpr int32_t kSN76489 = 0;
constexpr int32_t kYM2612 = 5;
constexpr double kRate = 44100.0;
constexpr uint32_t kTicks = 4410;

// Notes when each chip's stream ends, by the list's clock.
class EndTimes : public RecordingMediaCallback {
 public:
  explicit EndTimes(const zelvane::QuantumManager* clock) : RecordingMediaCallback(clock), clock_(clock) {}
  void streamEnded(int32_t chip, int32_t code) override {
    RecordingMediaCallback::streamEnded(chip, code);
    if (chip == kYM2612) ymEnd = clock_->now();
  }
  uint64_t ymEnd = 0;

 private:
  const zelvane::QuantumManager* clock_;
};

// An SN76489 tone beside a YM2612 whose DAC takes a value at every tick for a tenth of
// a second, at a clock: played up to a sample at 44,100 samples a second.
struct Played {
  explicit Played(uint32_t ym2612Clock) {
    SongDocument song;
    song.chip(kSN76489, 3579545, "SN76489", "DCSG").write(kSN76489, 0, 0, 0x90).write(kSN76489, kTicks, 0, 0x9F);
    song.chip(kYM2612, ym2612Clock, "YM2612", "OPN2").write(kYM2612, 0, 0x2B, 0x80);
    for (uint32_t tick = 0; tick < kTicks; ++tick) song.write(kYM2612, 1, 0x2A, uint8_t(tick));
    song.song().chips[kYM2612].pushEvent(5, 0, 0, 0, 'E');
    list.setRate(kRate);
    EXPECT_TRUE(reader.loadDocument(song.take()));
    EXPECT_TRUE(reader.selectSong(0));
    reader.attach(&list);
    EXPECT_TRUE(runTimersUntil(list, kTicks + 100));
  }
  // The YM2612's writes, and when each came.
  std::vector<std::string> ymWrites() const {
    std::vector<std::string> writes;
    for (const std::string& call : recorder.only("W5 ")) writes.push_back(call.substr(0, call.find(" @")));
    return writes;
  }
  std::vector<uint64_t> ymWriteTimes() const {
    std::vector<uint64_t> times;
    for (const std::string& call : recorder.only("W5 ")) times.push_back(std::stoull(call.substr(call.find('@') + 1)));
    return times;
  }

  zelvane::QuantumManager list{8};
  EndTimes recorder{&list};
  VGM::Reader reader{&recorder, nullptr, nullptr};
};

// A chip the console leaves out (here a YM2612 at a clock it does not play) is heard by
// nobody: its writes still all reach the receivers, in order, but those due within a
// hundredth of a second come together, never late and at most that much early, so they
// cut the render no more often than waits would; its end comes at its own time.
TEST(UnheardChip, WritesComeTogetherAndTheEndAtItsTime) {
  const Played heard(7670453), unheard(1000000);
  const std::vector<uint64_t> exact = heard.ymWriteTimes();
  const std::vector<uint64_t> together = unheard.ymWriteTimes();
  ASSERT_EQ(exact.size(), kTicks + 1);
  ASSERT_EQ(together.size(), exact.size());
  EXPECT_EQ(std::set<uint64_t>(exact.begin(), exact.end()).size(), exact.size());
  EXPECT_LE(std::set<uint64_t>(together.begin(), together.end()).size(), 12u);
  for (size_t i = 0; i < exact.size(); ++i) {
    ASSERT_LE(together[i], exact[i]) << i;
    ASSERT_LE(exact[i] - together[i], uint64_t(kRate / 100)) << i;
  }
  EXPECT_EQ(unheard.ymWrites(), heard.ymWrites());
  EXPECT_GT(heard.recorder.ymEnd, 0u);
  EXPECT_EQ(unheard.recorder.ymEnd, heard.recorder.ymEnd);
}

}  // namespace
