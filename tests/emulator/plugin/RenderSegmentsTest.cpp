/*
 * Tests acme::splitBlockAtEvents, which cuts a block into render runs and events, and
 * acme::orderEventsInBlock, which puts a block's events in time order. The split helper turns each
 * segment list into short strings, so a whole split reads as one expected list. The cases show the
 * rules the split keeps: offsets round down to the alignment, and runs never exceed the maximum. A
 * shift scales times, block and run alike. Offsets that go backwards or past the block give no
 * segments at all, and the output stops at the reserved capacity.
 */
#include "plugin/RenderSegments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "r256" for a render run, "e7" for the event whose index is 7.
std::vector<std::string> split(const std::vector<uint32_t>& offsets, uint64_t frames, uint32_t alignment = 4,
                               uint64_t maximumRun = 256, uint32_t shift = 0) {
  // Each event's index is its position in offsets, so "e1" names the second offset given.
  std::vector<OvkaEvent> events;
  for (size_t i = 0; i < offsets.size(); ++i) {
    OvkaEvent event{};
    event.index = static_cast<int32_t>(i);
    event.frameOffset = offsets[i];
    events.push_back(event);
  }
  std::vector<acme::RenderSegment> segments;
  // Room is reserved first because the split stops at the vector's capacity rather than growing
  // it, as NeverGrowsBeyondTheReservedRoom shows.
  segments.reserve(4096);
  acme::splitBlockAtEvents(events, segments, frames, alignment, maximumRun, shift);
  std::vector<std::string> out;
  for (const acme::RenderSegment& s : segments) {
    out.push_back(s.type == acme::RenderSegment::kRender ? "r" + std::to_string(s.frames)
                                                         : "e" + std::to_string(s.event.index));
  }
  return out;
}

using List = std::vector<std::string>;

TEST(SplitBlockAtEvents, Table) {
  struct Case {
    const char* name;
    std::vector<uint32_t> offsets;
    uint64_t frames;
    List expected;
  };
  // Worked cases: 1000 frames give three runs of 256 and then 1000 - 768 = 232. Offsets 5 and 6
  // both round down to 4, so 4 frames render, both events fire, and 12 frames remain. Offset 600
  // is reached through 256 + 256 + 88, and 100 frames follow it.
  const Case cases[] = {
      {"no events", {}, 1000, {"r256", "r256", "r256", "r232"}},
      {"short block", {}, 100, {"r100"}},
      {"exact runs", {}, 512, {"r256", "r256"}},
      {"zero frames", {}, 0, {}},
      {"5 and 6 align to 4", {5, 6}, 16, {"r4", "e0", "e1", "r12"}},
      {"3 aligns to 0", {3, 10}, 16, {"e0", "r8", "e1", "r8"}},
      {"long gap", {600}, 700, {"r256", "r256", "r88", "e0", "r100"}},
      {"event at the end", {256}, 256, {"r256", "e0"}},
      {"backwards", {100, 50}, 256, {}},
      {"past the block", {300}, 256, {}},
      {"zero-frame block keeps 0-3", {0, 3}, 0, {"e0", "e1"}},
      {"zero-frame block with offset 4", {0, 4}, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.offsets, c.frames), c.expected) << c.name;
}

TEST(SplitBlockAtEvents, AlignmentsAndShift) {
  struct Case {
    uint32_t alignment;
    uint32_t offset;
    uint32_t aligned;
  };
  // Rounding down works for alignments that are not powers of two as well: 8 under an alignment of
  // 3 gives 6.
  for (const Case& c : {Case{1, 7, 7}, Case{2, 7, 6}, Case{4, 7, 4}, Case{3, 8, 6}, Case{8, 15, 8}}) {
    EXPECT_EQ(split({c.offset}, 32, c.alignment, 256).front(), "r" + std::to_string(c.aligned)) << c.alignment;
  }
  // A shift scales times, the block and the run length alike.
  EXPECT_EQ(split({3}, 100, 1, 64, 1), (List{"r6", "e0", "r128", "r66"}));
}

TEST(SplitBlockAtEvents, NeverGrowsBeyondTheReservedRoom) {
  // The value-initialized events all sit at offset 0, so a full split would need 8 events plus 16
  // runs of 256. The result must stop at four segments with the capacity untouched.
  std::vector<OvkaEvent> events(8);
  std::vector<acme::RenderSegment> segments;
  segments.reserve(4);
  acme::splitBlockAtEvents(events, segments, 4096, 4, 256, 0);
  EXPECT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments.capacity(), 4u);
}

TEST(OrderEventsInBlock, SortsByTimeKeepingArrivalWithOrWithoutScratchRoom) {
  // Each event is "offset:index"; the index tells the arrival. Offsets beyond the block
  // (64 frames) become its end.
  struct Case {
    const char* name;
    std::vector<uint32_t> offsets;
    List ordered;
  };
  const Case cases[] = {
      {"in order", {0, 3, 3, 9}, {"0:0", "3:1", "3:2", "9:3"}},
      {"reversed", {9, 5, 2, 0}, {"0:3", "2:2", "5:1", "9:0"}},
      {"equal times keep arrival", {7, 1, 7, 1, 7}, {"1:1", "1:3", "7:0", "7:2", "7:4"}},
      {"beyond the block", {900, 64, 10, 65}, {"10:2", "64:0", "64:1", "64:3"}},
      {"one", {5}, {"5:0"}},
  };
  for (const Case& c : cases) {
    for (const bool scratchRoom : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (scratchRoom ? ", merged" : ", in place"));
      std::vector<OvkaEvent> events;
      for (size_t i = 0; i < c.offsets.size(); ++i) {
        OvkaEvent event{};
        event.index = static_cast<int32_t>(i);
        event.frameOffset = c.offsets[i];
        events.push_back(event);
      }
      std::vector<OvkaEvent> scratch;
      // Without reserved scratch the call has to order in place. The capacity check shows that it
      // never allocates scratch itself.
      if (scratchRoom) scratch.reserve(events.size());
      acme::orderEventsInBlock(events, scratch, 64);
      List out;
      for (const OvkaEvent& e : events) out.push_back(std::to_string(e.frameOffset) + ":" + std::to_string(e.index));
      EXPECT_EQ(out, c.ordered);
      EXPECT_EQ(scratch.capacity(), scratchRoom ? events.size() : 0u);
    }
  }
}

}  // namespace
