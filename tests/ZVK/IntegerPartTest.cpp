#include "ZVK/IntegerPart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using zelvane::integerPart;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Values from hosts, saved states and files: truncated toward zero, held at the ends of
// the integer's range, and a NaN gives 0 or the default the caller names.
TEST(IntegerPart, TruncatesSaturatesAndAnswersNaNSafely) {
  struct Case {
    double value;
    int32_t int32;
    int64_t int64;
    uint64_t uint64;
  };
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {2.9, 2, 2, 2},
      {-2.9, -2, -2, 0},
      {-0.5, 0, 0, 0},
      {2147483647.0, INT32_MAX, 2147483647, 2147483647u},
      {2147483648.5, INT32_MAX, 2147483648, 2147483648u},
      {-2147483648.0, INT32_MIN, -2147483648LL, 0},
      {-2147483649.5, INT32_MIN, -2147483649LL, 0},
      {1e19, INT32_MAX, INT64_MAX, 10000000000000000000u},
      {1e30, INT32_MAX, INT64_MAX, UINT64_MAX},
      {-1e30, INT32_MIN, INT64_MIN, 0},
      {kInfinity, INT32_MAX, INT64_MAX, UINT64_MAX},
      {-kInfinity, INT32_MIN, INT64_MIN, 0},
      {kNaN, 0, 0, 0},
      {-kNaN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(integerPart<int32_t>(c.value), c.int32);
    EXPECT_EQ(integerPart<int64_t>(c.value), c.int64);
    EXPECT_EQ(integerPart<uint64_t>(c.value), c.uint64);
  }
}

// In single precision the largest int32 and int64 round up to a power of two, which is
// out of range; the last float below it still converts exactly.
TEST(IntegerPart, SinglePrecisionEdges) {
  EXPECT_EQ(integerPart<int32_t>(2147483648.0f), INT32_MAX);
  EXPECT_EQ(integerPart<int32_t>(2147483520.0f), 2147483520);
  EXPECT_EQ(integerPart<int32_t>(-2147483648.0f), INT32_MIN);
  EXPECT_EQ(integerPart<int64_t>(9223372036854775808.0f), INT64_MAX);
  EXPECT_EQ(integerPart<int64_t>(9223371487098961920.0f), 9223371487098961920LL);
  EXPECT_EQ(integerPart<uint8_t>(300.0f), 255);
  EXPECT_EQ(integerPart<int32_t>(kNaNf), 0);
  // The caller's default for a NaN, never the x86 conversion's INT32_MIN.
  EXPECT_EQ(integerPart<int32_t>(kNaNf, 7), 7);
  EXPECT_EQ(integerPart<int32_t>(kNaN, -1), -1);
  static_assert(integerPart<int32_t>(-7.9f) == -7);
}

}  // namespace
