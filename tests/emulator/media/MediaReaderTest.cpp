/*
 * A MediaReader that only stubs its required overrides pins the defaults the base class supplies.
 * Seen through its QuantumTimer base, runFor hands back the whole requested count and fire returns
 * kNever, since SilentReader overrides neither. The test also fixes the values of kTimerId and of
 * the two reserved slots.
 */
#include "media/MediaReader.h"

#include <gtest/gtest.h>

namespace {

// A reader with nothing to play: only what every reader must provide.
class SilentReader : public MediaReader {
 public:
  int32_t play() override { return 1; }
  int32_t stop() override { return 1; }
  bool load(const char*) override { return false; }
  bool selectSong(uint64_t) override { return false; }
  void seek(double) override {}
  void unload() override {}
  void setSpeed(double) override {}
  void reselect() override {}
  void setPage(int32_t) override {}
  uint64_t songCount() override { return 0; }
  uint64_t currentSong() override { return 0; }
  const char* title() override { return nullptr; }
  bool usesTimerList() override { return true; }
  void setOutput(float*) override {}
  void detach(zelvane::QuantumManager*) override {}
  void attach(zelvane::QuantumManager*) override {}
};

TEST(MediaReaderDefaults, AReaderPacesNothingAndIsNeverDueItself) {
  SilentReader reader;
  // Binding a base reference makes the calls go through QuantumTimer, as a controller would make
  // them.
  zelvane::QuantumTimer& timer = reader;
  // A controller that asks runFor may render the whole request.
  EXPECT_EQ(timer.runFor(256, 53267.0), 256u);
  EXPECT_EQ(timer.fire(53267.0), zelvane::QuantumTimer::kNever);
  EXPECT_EQ(MediaReader::kTimerId, 35607u);
  EXPECT_EQ(reader.reservedSlot8(), 0u);
  EXPECT_EQ(reader.reservedSlot24(), 1u);
}

}  // namespace
