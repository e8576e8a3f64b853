// A permuted congruential generator (64-bit state, 32-bit output): small, fast and of
// far better quality than a plain congruential one.
#include "ZVK/RandomSource.h"

#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ull;
constexpr uint64_t kIncrement = 1442695040888963407ull;
constexpr double kLargest = 4294967295.0;

}  // namespace

void RandomSource::reseed(uint32_t seed) {
  state_ = 0;
  next();
  state_ += seed;
  next();
}

uint32_t RandomSource::next() {
  const uint64_t old = state_;
  state_ = old * kMultiplier + kIncrement;
  const auto shifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
  const auto rotation = static_cast<uint32_t>(old >> 59);
  return (shifted >> rotation) | (shifted << ((32 - rotation) & 31));
}

double RandomSource::unit() {
  if (randomIsDisabled()) return 0.0;
  return next() * (1.0 / kLargest);
}

double RandomSource::bipolar() {
  if (randomIsDisabled()) return 0.0;
  return next() * (2.0 / kLargest) - 1.0;
}

}  // namespace zelvane
