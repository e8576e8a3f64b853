#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "LeftOutChipSongs.h"
#include "RecordingMediaCallback.h"
#include "SongDocuments.h"
#include "TempDir.h"
#include "media/ChipIds.h"
#include "media/VGMReader.h"

namespace {

using testing_support::RecordingMediaCallback;
using testing_support::runTimersUntil;
using testing_support::SongDocument;

using chip_ids::kSN76489;
using chip_ids::kYM2612;
constexpr double kRate = 44100.0;
constexpr uint32_t kTicks = 4410;

// Notes when the streams end or loop, by the list's clock: the YM2612's end, and the
// samples at which any chip's stream ended or looped.
class EndTimes : public RecordingMediaCallback {
 public:
  explicit EndTimes(const zelvane::QuantumManager* clock) : RecordingMediaCallback(clock), clock_(clock) {}
  void streamEnded(int32_t chip, int32_t code) override {
    RecordingMediaCallback::streamEnded(chip, code);
    if (chip == kYM2612) ymEnd = clock_->now();
    endsAndLoops.insert(clock_->now());
  }
  void loopReached(int32_t chip) override {
    RecordingMediaCallback::loopReached(chip);
    endsAndLoops.insert(clock_->now());
  }
  uint64_t ymEnd = 0;
  std::set<uint64_t> endsAndLoops;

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
// cut the render no more often than waits would.
TEST(UnheardChip, WritesComeTogetherAndTheSongEndsWhereItWould) {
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
  // Its end is told to nobody: the song's end is the SN76489's, where it is without it.
  EXPECT_GT(heard.recorder.ymEnd, 0u);
  EXPECT_EQ(unheard.recorder.ymEnd, 0u);
  std::set<uint64_t> heardEnds = heard.recorder.endsAndLoops;
  heardEnds.erase(heard.recorder.ymEnd);
  EXPECT_EQ(unheard.recorder.endsAndLoops, heardEnds);
}

namespace songs = testing_support::left_out_songs;

// A song file played by a reader on a timer list at a rate, up to a sample.
struct PlayedFile {
  PlayedFile(const std::string& path, double rate, uint64_t until) {
    list.setRate(rate);
    EXPECT_TRUE(reader.load(path.c_str())) << reader.failure();
    EXPECT_TRUE(reader.selectSong(0));
    reader.attach(&list);
    EXPECT_TRUE(runTimersUntil(list, until));
  }
  // What is heard of the song: the SN76489's writes, each with its sample.
  std::vector<std::string> psgWrites() const { return recorder.only("W0 "); }

  zelvane::QuantumManager list{8};
  EndTimes recorder{&list};
  VGM::Reader reader{&recorder, nullptr, nullptr};
};

// A chip nobody hears moves nothing that is heard: beside a YM2612 left out for its
// clock, whatever it writes, the SN76489's writes come at the samples they come at in
// the song without the YM2612's writes, and the streams end and loop there too (the
// first end or loop of any heard chip ends or repeats the song; the left-out chip's
// are told to nobody). Bursts of SN76489 writes would wait for the left-out chip's
// writes if these drew on the heard chips' budget; an end or a loop taken together with
// the left-out writes due before it would come early, and a left-out VGMX chip that
// ends first would end the song.
TEST(UnheardChip, MovesNoHeardWriteAndNoEndOrLoop) {
  const struct Case {
    const char* name;
    std::string withChip, without;
    const char* file;
    uint32_t ticks;  // played, at 44,100 a second
  } cases[] = {
      {"bursts, two left-out writes a tick", songs::burstsSong(2, 6, 2000), songs::burstsSong(0, 6, 2000), "s.vgm",
       12500},
      {"bursts, one left-out write a tick", songs::burstsSong(1, 6, 2000), songs::burstsSong(0, 6, 2000), "s.vgm",
       12500},
      {"bursts in a loop", songs::burstsSong(2, 3, 2000, true), songs::burstsSong(0, 3, 2000, true), "s.vgm",
       15000},
      {"an end right after a left-out write, one every tick", songs::endAfterLeftOutWrite(1, 4410),
       songs::endAfterLeftOutWrite(0, 4410), "s.vgm", 4410 + 22050 + 2000},
      {"an end right after a left-out write, one every 100 ticks", songs::endAfterLeftOutWrite(100, 4410),
       songs::endAfterLeftOutWrite(0, 4410), "s.vgm", 4410 + 22050 + 2000},
      {"a loop right after a left-out write", songs::endAfterLeftOutWrite(1, 4410, true),
       songs::endAfterLeftOutWrite(0, 4410, true), "s.vgm", 3 * 4410 + 100},
      {"a VGMX song whose chips end together", songs::vgmxEndingTogether(true, 4410),
       songs::vgmxEndingTogether(false, 4410), "s.vgmx", 4410 + 22050 + 2000},
      // A stream that is not heard ends nothing: the song ends where its heard chips do.
      {"a VGMX song whose left-out chip ends first", songs::vgmxEndingAt(true, 4410, 2205),
       songs::vgmxEndingTogether(false, 4410), "s.vgmx", 4410 + 22050 + 2000},
      {"a VGMX song whose left-out chip ends last", songs::vgmxEndingAt(true, 4410, 8820),
       songs::vgmxEndingTogether(false, 4410), "s.vgmx", 8820 + 22050 + 2000},
  };
  for (const double rate : {44100.0, 96000.0, 53693175.0 / 48.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
      testing_support::TempDir folder;
      const auto until = uint64_t(double(c.ticks) * rate / kRate);
      const PlayedFile withChip(folder.write(std::string("with") + c.file, c.withChip), rate, until);
      const PlayedFile without(folder.write(c.file, c.without), rate, until);
      ASSERT_FALSE(without.psgWrites().empty());
      EXPECT_EQ(withChip.psgWrites(), without.psgWrites());
      ASSERT_FALSE(without.recorder.endsAndLoops.empty());
      EXPECT_EQ(withChip.recorder.endsAndLoops, without.recorder.endsAndLoops);
      EXPECT_GT(withChip.recorder.only("W5 ").size(), 40u) << "the left-out chip's writes still reach the receivers";
    }
  }
}

}  // namespace
