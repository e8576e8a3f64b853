// The chip frames kept before a render slice read back as they were rendered, however the
// renders were sliced and wherever the buffer started again at its front; their sums, and
// their sums in groups weighted by age, are those of the frames themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plugin/ChipFrameHistory.h"

namespace {

using acme::ChipFrameHistory;

constexpr size_t kSlice = 256 * 21;
constexpr size_t kKept = 128 * 21;

// Frame n of channel c as rendered: large enough that sums of thousands leave 32 bits.
int32_t frameValue(int c, int64_t n) { return int32_t((n * 7919 + c * 104729) % 2000003) - 1000001; }

TEST(ChipFrameHistory, KeptFramesReadBackAsRenderedHoweverSliced) {
  const struct Case {
    const char* name;
    std::vector<size_t> slices;  // repeated
  } cases[] = {
      {"full slices", {kSlice}},
      {"one frame at a time", {1}},
      {"uneven slices", {21, 7, 5000, 1, 333, kSlice}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChipFrameHistory history;
    history.prepare(kSlice, kKept);
    int64_t rendered = 0;
    std::mt19937 random(7);
    // The buffer starts again at its front a few times.
    for (size_t s = 0; rendered < int64_t(6 * (kKept + kSlice)); ++s) {
      const size_t count = c.slices[s % c.slices.size()];
      int32_t* frames[2] = {};
      history.next(count, frames);
      for (int ch = 0; ch < 2; ++ch) {
        for (size_t i = 0; i < count; ++i) {
          ASSERT_EQ(frames[ch][i], 0) << "a new slice starts at silence";
          frames[ch][i] = frameValue(ch, rendered + int64_t(i));
        }
      }
      const int64_t first = rendered;
      rendered += int64_t(count);
      // Slices of a few frames are looked at now and then.
      if (count < 64 && s % 61 != 0) continue;
      // Every frame from kept before the slice to its end, at a few places.
      for (int probe = 0; probe < 8; ++probe) {
        const int64_t i = -int64_t(kKept) + int64_t(random() % (kKept + count));
        const int ch = int(random() % 2);
        const int32_t expected = first + i < 0 ? 0 : frameValue(ch, first + i);
        ASSERT_EQ(history.at(ch, i), expected) << "frame " << i << " of slice " << s;
      }
      // Sums, and sums in groups of 21 or 7 weighted by age, over windows ending in it.
      const int64_t end = int64_t(random() % (count + 1));
      const int64_t from = end - int64_t(random() % (kKept + 1));
      for (const size_t group : {21u, 7u}) {
        const double decay = 0.99;
        double weighted = 0.0;
        int64_t plain = 0;
        for (int64_t n = from; n < end; ++n) {
          const int32_t v = first + n < 0 ? 0 : frameValue(1, first + n);
          plain += v;
          weighted += std::pow(decay, double((end - 1 - n) / int64_t(group))) * v;
        }
        ASSERT_EQ(history.sum(1, from, end), plain);
        const size_t groups = size_t(end - from) / group + 1;
        ASSERT_NEAR(history.decayingSum(1, from, end, group, groups, decay), weighted,
                    1e-6 * (1.0 + std::fabs(weighted)))
            << "groups of " << group;
      }
    }
  }
}

TEST(ChipFrameHistory, AfterClearTheFramesBeforeReadAsSilence) {
  ChipFrameHistory history;
  history.prepare(kSlice, kKept);
  int32_t* frames[2] = {};
  for (int s = 0; s < 5; ++s) {
    history.next(kSlice, frames);
    std::fill_n(frames[0], kSlice, 5);
    std::fill_n(frames[1], kSlice, -5);
  }
  history.clear();
  history.next(10, frames);
  EXPECT_EQ(history.sum(0, -int64_t(kKept), 0), 0);
  EXPECT_EQ(history.at(1, -1), 0);
}

// After a clear, the kept frames within the reach asked for read as silence, however the
// slices had filled them; a reach past what is kept is all that is kept.
TEST(ChipFrameHistory, AClearSilencesWhatIsWithinReach) {
  for (const size_t reach : {size_t(21), size_t(1000), kKept, 4 * kKept}) {
    SCOPED_TRACE(reach);
    ChipFrameHistory history;
    history.prepare(kSlice, kKept);
    // Past the buffer's end a few times, so that the front holds sound too.
    for (int64_t n = 0; n < int64_t(5 * (kKept + kSlice)); n += int64_t(kSlice)) {
      int32_t* frames[2] = {};
      history.next(kSlice, frames);
      for (int ch = 0; ch < 2; ++ch) {
        for (size_t i = 0; i < kSlice; ++i) frames[ch][i] = frameValue(ch, n + int64_t(i));
      }
    }
    history.reachBack(reach);
    EXPECT_EQ(history.reach(), std::min(reach, kKept));
    history.clear();
    int32_t* frames[2] = {};
    history.next(1, frames);
    for (int ch = 0; ch < 2; ++ch) {
      for (int64_t i = -int64_t(history.reach()); i <= 0; ++i) ASSERT_EQ(history.at(ch, i), 0) << i;
    }
  }
}

}  // namespace

