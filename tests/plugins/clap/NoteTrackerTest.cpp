// The note tracker's fixed capacity: nothing overflows, and what fits stays exact.
#include <gtest/gtest.h>

#include <memory>

#include "NoteTracker.h"

using zelvane::NoteTracker;
using zelvane::TrackedNote;

TEST(NoteTracker, NotesPastTheCapacityAreNotTracked) {
  auto tracker = std::make_unique<NoteTracker>();
  for (int32_t id = 0; id < static_cast<int32_t>(NoteTracker::kCapacity) + 10; ++id)
    tracker->noteOn({id, static_cast<int16_t>(id % 128), 0, 0});
  EXPECT_EQ(tracker->activeCount(), NoteTracker::kCapacity);
  tracker->noteOff({-1, -1, 0, 0});  // every key
  EXPECT_EQ(tracker->activeCount(), 0u);
  ASSERT_EQ(tracker->endedCount(), NoteTracker::kCapacity);
  for (size_t i = 0; i < tracker->endedCount(); ++i) EXPECT_EQ(tracker->ended(i).noteId, static_cast<int32_t>(i));
  // A full ended list takes no more, and an off without id that matches nothing adds none.
  tracker->noteOff({5000, 3, 0, 0});
  tracker->noteOff({-1, 3, 0, 0});
  EXPECT_EQ(tracker->endedCount(), NoteTracker::kCapacity);
  tracker->clearEnded();
  tracker->noteOff({-1, 3, 0, 0});
  EXPECT_EQ(tracker->endedCount(), 0u);
}

TEST(NoteTracker, SameEndTwiceInABlockIsReportedOnce) {
  NoteTracker tracker;
  tracker.noteOn({-1, 60, 1, 0});
  tracker.noteOff({-1, 60, 1, 0});
  tracker.noteOn({-1, 60, 1, 0});
  tracker.noteOff({-1, 60, 1, 0});
  ASSERT_EQ(tracker.endedCount(), 1u);
  EXPECT_EQ(tracker.ended(0), (TrackedNote{-1, 60, 1, 0}));
}
