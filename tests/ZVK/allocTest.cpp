/*
 * Tests the alloc_1d and alloc_2d helpers: blocks come back zero-filled, a 2-D array is built from
 * one row-pointer block plus one contiguous element block, an overflowing count × size gives null,
 * and release goes through a caller-supplied Allocator.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ZVK/alloc"

namespace {

// Wraps calloc and free with static counters that persist across tests, so each test resets them
// first; failNext makes a single calloc fail and then clears itself.
struct Counting {
  static inline int allocations = 0;
  static inline int releases = 0;
  static inline bool failNext = false;
  static void* calloc(size_t bytes) {
    if (failNext) {
      failNext = false;
      return nullptr;
    }
    ++allocations;
    return std::calloc(bytes, 1);
  }
  static void free(void* block) {
    ++releases;
    std::free(block);
  }
  static void* realloc(void* block, size_t bytes) { return std::realloc(block, bytes); }
  static zelvane::Allocator allocator() { return {calloc, free, realloc}; }
  static void resetCounts() { allocations = releases = 0; }
};

TEST(Alloc2d, RowsAreContiguousAndZero) {
  float** rows = zelvane::alloc_2d<float>(2, 512);
  ASSERT_NE(rows, nullptr);
  // The rows are 512 elements apart, so all elements share one block.
  EXPECT_EQ(rows[1] - rows[0], 512);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 512; ++i) ASSERT_EQ(rows[r][i], 0.0f);
  zelvane::free_2d(rows);
}

TEST(Alloc2d, ReleasesExactlyTwoBlocks) {
  Counting::resetCounts();
  auto a = Counting::allocator();
  int32_t** rows = zelvane::alloc_2d<int32_t>(4, 16, &a);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(Counting::allocations, 2);
  zelvane::free_2d(rows, &a);
  EXPECT_EQ(Counting::releases, 2);
}

TEST(Alloc2d, FailedElementBlockReleasesRows) {
  Counting::resetCounts();
  auto a = Counting::allocator();
  // The row array succeeds, then the element block fails.
  auto failSecond = [](size_t bytes) -> void* {
    static int calls = 0;
    return ++calls % 2 == 0 ? nullptr : Counting::calloc(bytes);
  };
  a.calloc = failSecond;
  EXPECT_EQ(zelvane::alloc_2d<float>(2, 8, &a), nullptr);
  EXPECT_EQ(Counting::allocations, 1);
  // One allocation and one release: the row block is freed once the element block fails.
  EXPECT_EQ(Counting::releases, 1);
}

TEST(Alloc1d, ZeroFilledGrowableAndOverflowSafe) {
  double* samples = zelvane::alloc_1d<double>(300);
  ASSERT_NE(samples, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(samples[i], 0.0);
  samples[299] = 4.0;
  // realloc_1d keeps the existing contents; the new tail is not checked.
  samples = zelvane::realloc_1d(samples, 600);
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(samples[299], 4.0);
  zelvane::free_1d(samples);

  // SIZE_MAX / 4 elements of 8 bytes overflow size_t, so null comes back instead of a short block.
  EXPECT_EQ(zelvane::alloc_1d<uint64_t>(SIZE_MAX / 4), nullptr);  // count x size overflows
  EXPECT_EQ(zelvane::alloc_2d<float>(SIZE_MAX / 2, 4), nullptr);
  Counting::failNext = true;
  auto a = Counting::allocator();
  EXPECT_EQ(zelvane::alloc_1d<char>(10, &a), nullptr);
}

}  // namespace
