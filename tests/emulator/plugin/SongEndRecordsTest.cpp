// What the native side notes of song ends: an end close after the one before is left to
// it, the level after a fall is gathered across renders (silence too), and a record is
// found by its id until the ones before it are dropped.
#include "plugin/SongEndRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using acme::SongEndRecords;

TEST(SongEndRecords, AnEndCloseAfterTheOneBeforeIsLeftToIt) {
  SongEndRecords records;
  records.prepare(4096);
  const uint64_t first = records.add(100, 116.0)->id;
  EXPECT_EQ(records.add(100 + SongEndRecords::kMergeFrames - 1, 124.0), nullptr);
  const uint64_t apart = records.add(100 + SongEndRecords::kMergeFrames, 150.0)->id;
  ASSERT_NE(records.find(first), nullptr);
  EXPECT_EQ(records.find(first)->frame, 100u);
  ASSERT_NE(records.find(apart), nullptr);
  records.dropBefore(apart);
  EXPECT_EQ(records.find(first), nullptr);
  EXPECT_NE(records.find(apart), nullptr);
}

TEST(SongEndRecords, TheLevelAfterAFallIsGatheredAcrossRenders) {
  SongEndRecords records;
  records.prepare(4096);
  SongEndRecords::Record& record = *records.add(10, 20.5);
  record.level = {0.5, -0.5};
  const uint64_t id = record.id;
  const uint64_t from = 20 + SongEndRecords::kAfterGap;
  EXPECT_DOUBLE_EQ(records.find(id)->after(0), 0.5) << "none gathered yet: the level before";
  // Frames before the window, half of it in one render, the rest as silence.
  std::vector<float> left(from + 4, 0.25f), right(from + 4, -0.75f);
  const float* native[2] = {left.data(), right.data()};
  records.noteOutput(0, native, left.size());
  records.noteOutput(from + 4, nullptr, 64);
  const SongEndRecords::Record* found = records.find(id);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->afterCount, SongEndRecords::kLevelFrames);
  EXPECT_DOUBLE_EQ(found->after(0), 0.25 * 4 / SongEndRecords::kLevelFrames);
  EXPECT_DOUBLE_EQ(found->after(1), -0.75 * 4 / SongEndRecords::kLevelFrames);
}

TEST(SongEndRecords, TheOldestGiveWayWhenAllAreTaken) {
  SongEndRecords records;
  records.prepare(4096);
  std::vector<uint64_t> ids;
  for (size_t k = 0; k <= records.capacity(); ++k)
    ids.push_back(records.add(k * SongEndRecords::kMergeFrames, 0.0)->id);
  EXPECT_EQ(records.find(ids.front()), nullptr);
  EXPECT_NE(records.find(ids[1]), nullptr);
  EXPECT_NE(records.find(ids.back()), nullptr);
}

}  // namespace
