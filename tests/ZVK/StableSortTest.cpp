#include "ZVK/StableSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// An event: the time it sorts by and its place in the list as it arrived.
struct Event {
  uint32_t offset;
  int arrival;
  bool operator==(const Event&) const = default;
};

std::vector<Event> eventsAt(const std::vector<uint32_t>& offsets) {
  std::vector<Event> events;
  for (size_t i = 0; i < offsets.size(); ++i) events.push_back({offsets[i], static_cast<int>(i)});
  return events;
}

TEST(StableSort, OrdersByTimeKeepingTheArrivalOfEqualTimes) {
  const std::vector<std::vector<uint32_t>> cases = {
      {},
      {5},
      {0, 1, 2, 3},
      {3, 2, 1, 0},
      {7, 7, 7, 7},
      {0, 10, 5, 10, 5, 0, 255},         // ties across the list
      {1, 2, 3, 4, 5, 0},                // one late event at the end
      {255, 0, 0, 0, 0},                 // one early event at the start
      {4, 4, 1, 4, 1, 1, 4, 0, 4, 0},
  };
  for (const auto& offsets : cases) {
    SCOPED_TRACE(testing::PrintToString(offsets));
    std::vector<Event> events = eventsAt(offsets), expected = events;
    std::stable_sort(expected.begin(), expected.end(), [](const Event& a, const Event& b) { return a.offset < b.offset; });
    zelvane::stableSortByKey(events.begin(), events.end(), [](const Event& e) { return e.offset; });
    EXPECT_EQ(events, expected);
  }
}

TEST(StableSort, SortsAPlainArrayAndOnlyTheRangeGiven) {
  Event events[] = {{9, 0}, {3, 1}, {3, 2}, {1, 3}, {0, 4}};
  zelvane::stableSortByKey(events, events + 4, [](const Event& e) { return e.offset; });
  const Event expected[] = {{1, 3}, {3, 1}, {3, 2}, {9, 0}, {0, 4}};
  EXPECT_TRUE(std::equal(std::begin(events), std::end(events), std::begin(expected)));
}

}  // namespace
