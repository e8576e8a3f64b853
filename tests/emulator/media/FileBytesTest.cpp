// Size texts in messages: one unit (MiB), and two sizes set side by side never read
// alike when they differ. A file over the cap is refused with both figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "media/FileBytes.h"

namespace {

// One mebibyte, 1048576 bytes, the unit that the size texts use.
constexpr uint64_t kMiB = uint64_t{1} << 20;

// Sizes from 100000 bytes up are shown in MiB with one decimal: 100000 / 1048576 ≈ 0.095 rounds to
// 0.1, and 3970000000 / 1048576 ≈ 3786.1.
TEST(DescribeSize, SmallSizesInBytesLargerOnesInMiB) {
  const struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {99999, "99999 bytes"},
      {100000, "0.1 MiB"},
      {kMiB, "1.0 MiB"},
      {12 * kMiB + kMiB / 2, "12.5 MiB"},
      {64 * kMiB, "64.0 MiB"},
      {uint64_t{3970000000}, "3786.1 MiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(zelvane::describeSize(c.bytes), c.text) << c.bytes;
}

// Decimals are added until two differing sizes read apart: 10 KiB over 64 MiB is 0.0098 MiB, which
// needs two places (64.01), and 1 KiB needs three (64.001). One byte over would need more than
// three, so both sizes fall back to bytes.
TEST(DescribeSizes, DifferentSizesNeverReadAlike) {
  const struct Case {
    const char* name;
    uint64_t first, second;
    const char* firstText;
    const char* secondText;
  } cases[] = {
      {"equal", 64 * kMiB, 64 * kMiB, "64.0 MiB", "64.0 MiB"},
      {"far apart", 3970000000, 64 * kMiB, "3786.1 MiB", "64.0 MiB"},
      {"one decimal apart", 65 * kMiB, 64 * kMiB, "65.0 MiB", "64.0 MiB"},
      {"two decimals", 64 * kMiB + 10 * 1024, 64 * kMiB, "64.01 MiB", "64.00 MiB"},
      {"three decimals", 64 * kMiB + 1024, 64 * kMiB, "64.001 MiB", "64.000 MiB"},
      {"one byte over", 64 * kMiB + 1, 64 * kMiB, "67108865 bytes", "67108864 bytes"},
      {"four bytes over", kMiB + 4, kMiB, "1048580 bytes", "1048576 bytes"},
      {"bytes beside MiB", 200000, 9000, "0.2 MiB", "9000 bytes"},
      {"both in bytes", 9001, 9000, "9001 bytes", "9000 bytes"},
  };
  for (const Case& c : cases) {
    const auto [first, second] = zelvane::describeSizes(c.first, c.second);
    EXPECT_EQ(first, c.firstText) << c.name;
    EXPECT_EQ(second, c.secondText) << c.name;
    // Equal sizes may read alike; the rule only binds sizes that differ.
    if (c.first != c.second) {
      EXPECT_NE(first, second) << c.name;
    }
  }
}

TEST(ReadFileCapped, AFileOverTheCapIsRefusedWithBothSizes) {
  const struct Case {
    uint64_t size, cap;
    const char* reason;
  } cases[] = {
      {64 * kMiB + 1, 64 * kMiB, "The file is too large (67108865 bytes; at most 67108864 bytes)"},
      {100 * kMiB, 64 * kMiB, "The file is too large (100.0 MiB; at most 64.0 MiB)"},
      {300000, 200000, "The file is too large (0.3 MiB; at most 0.2 MiB)"},
      {200001, 200000, "The file is too large (200001 bytes; at most 200000 bytes)"},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    const std::string path = dir.write("big.bin", "");
    // Growing the file to the wanted size writes no data, so even the 100 MiB case stays cheap.
    std::filesystem::resize_file(path, c.size);
    std::vector<uint8_t> bytes;
    std::string reason;
    // The reason quotes the file size and the cap as describeSizes pairs them, and the output
    // vector is left empty.
    EXPECT_FALSE(zelvane::readFileCapped(path, c.cap, bytes, reason)) << c.size;
    EXPECT_EQ(reason, c.reason);
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
