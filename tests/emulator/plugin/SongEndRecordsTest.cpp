// What the native side notes of song ends: an end close after the one before is left to
// it, the level after an end is gathered across renders (silence too), weighted so that a
// sound that comes every so many chip frames gives its level, and a record is found by its
// id until the ones before it are dropped.
#include "plugin/SongEndRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using acme::SongEndRecords;

TEST(SongEndRecords, AnEndCloseAfterTheOneBeforeIsLeftToIt) {
  SongEndRecords records;
  records.prepare(4096);
  const uint64_t first = records.add(100, 2100, 168)->id;
  EXPECT_EQ(records.add(100 + SongEndRecords::kMergeFrames - 1, 2600, 168), nullptr);
  const uint64_t apart = records.add(100 + SongEndRecords::kMergeFrames, 2700, 168)->id;
  ASSERT_NE(records.find(first), nullptr);
  EXPECT_EQ(records.find(first)->frame, 100u);
  ASSERT_NE(records.find(apart), nullptr);
  records.dropBefore(apart);
  EXPECT_EQ(records.find(first), nullptr);
  EXPECT_NE(records.find(apart), nullptr);
}

TEST(SongEndRecords, TheLevelAfterAnEndIsGatheredAcrossRenders) {
  SongEndRecords records;
  records.prepare(4096);
  // An end on chip frame 210, its level after it the weighted mean of 16 chip frames.
  SongEndRecords::Record& record = *records.add(10, 210, 16);
  record.level = {0.5, -0.5};
  const uint64_t id = record.id;
  EXPECT_DOUBLE_EQ(records.find(id)->after(0), 0.5) << "none gathered yet: the level before";
  EXPECT_TRUE(records.gathersFrom(0));
  // Frames before the window and the first half of it in one render, the rest as silence.
  std::vector<int32_t> left(218, 100), right(218, -300);
  const int32_t* chips[2] = {left.data(), right.data()};
  records.noteChips(0, chips, left.size(), {0.001, 0.002});
  records.noteChips(218, nullptr, 64, {0.001, 0.002});
  EXPECT_FALSE(records.gathersFrom(282));
  const SongEndRecords::Record* found = records.find(id);
  ASSERT_NE(found, nullptr);
  // The weights rise 1..8 and fall 8..1: the first half holds half of them.
  EXPECT_DOUBLE_EQ(found->afterWeight, 72.0);
  EXPECT_DOUBLE_EQ(found->after(0), 0.1 * 0.5);
  EXPECT_DOUBLE_EQ(found->after(1), -0.6 * 0.5);
}

// A chip that sounds once every 9.37 chip frames (its own clock, not the console's), held
// at one value: the level after the end is that value over 9.37 to within 2 %, wherever
// its sounds fall, where a plain mean of the last slot period of 9 frames can hold none.
TEST(SongEndRecords, ASoundThatComesEverySoManyChipFramesGivesItsLevel) {
  constexpr double kSpacing = 9.37;
  constexpr uint64_t kWindow = SongEndRecords::kLevelPeriods * 9;
  for (int phase = 0; phase < 10; ++phase) {
    SCOPED_TRACE(phase);
    SongEndRecords records;
    records.prepare(4096);
    const uint64_t id = records.add(0, 0, kWindow)->id;
    std::vector<int32_t> pulses(kWindow, 0);
    for (double at = phase * kSpacing / 10.0; at < double(kWindow); at += kSpacing) pulses[size_t(at)] = 1000;
    const int32_t* chips[2] = {pulses.data(), pulses.data()};
    records.noteChips(0, chips, pulses.size(), {1.0, 1.0});
    EXPECT_NEAR(records.find(id)->after(0), 1000.0 / kSpacing, 0.02 * 1000.0 / kSpacing);
  }
}

TEST(SongEndRecords, TheOldestGiveWayWhenAllAreTaken) {
  SongEndRecords records;
  records.prepare(4096);
  std::vector<uint64_t> ids;
  for (size_t k = 0; k <= records.capacity(); ++k)
    ids.push_back(records.add(k * SongEndRecords::kMergeFrames, 0, 1)->id);
  EXPECT_EQ(records.find(ids.front()), nullptr);
  EXPECT_NE(records.find(ids[1]), nullptr);
  EXPECT_NE(records.find(ids.back()), nullptr);
}

}  // namespace
