#include "plugin/BandInterpolation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugin/KaiserWindow.h"
#include "plugin/Lanes.h"

namespace acme {
namespace {

// The converter's filter at each quality: its length in input frames when it raises the
// rate (it grows with the ratio when it lowers it), the part of the lower rate's band it
// passes raising and lowering, and its window. A fall carried with the converter's own
// reach and band rings as the converter makes it ring: a longer or wider one rings
// earlier and more before the fall than the short filters of the lowest qualities do.
struct ConverterFilter {
  int length;
  double raising;
  double lowering;
  double beta;
};
constexpr ConverterFilter kFilters[] = {
    {8, 0.830, 0.860, 6.0},    {16, 0.850, 0.880, 6.0},   {32, 0.882, 0.910, 6.0},   {48, 0.895, 0.917, 8.0},
    {64, 0.921, 0.940, 8.0},   {80, 0.922, 0.940, 10.0},  {96, 0.940, 0.945, 10.0},  {128, 0.950, 0.950, 10.0},
    {160, 0.960, 0.960, 10.0}, {192, 0.968, 0.968, 12.0}, {256, 0.975, 0.975, 12.0}};

static_assert(BandInterpolation::kTaps % kLaneCount == 0, "the taps fill whole lanes");

constexpr int kPhaseSteps = BandInterpolation::kSteps;

// The values at positions first + i step for i below entries, of frames that the
// caller has made sure the window reaches only within padding (the positions lie from
// -kHalfLength - 1 to count + kHalfLength).
KORVIX_WIDE_VECTORS
void interpolate(const float* phases, const double* sums, const float* left, const float* right, double first,
                 double step, size_t entries, float* outLeft, float* outRight) {
  constexpr int kHalf = BandInterpolation::kHalfLength;
  constexpr int kTaps = BandInterpolation::kTaps;
  constexpr auto kPad = static_cast<std::ptrdiff_t>(BandInterpolation::kPad);
  for (size_t i = 0; i < entries; ++i) {
    const double position = first + static_cast<double>(i) * step;
    // The whole frame below it: position + kHalfLength + 1 is above 0 here.
    const auto whole = static_cast<std::ptrdiff_t>(position + kHalf + 1) - (kHalf + 1);
    const double steps = (position - static_cast<double>(whole)) * kPhaseSteps;
    const int q = std::min(static_cast<int>(steps), kPhaseSteps - 1);
    const double part = steps - q;
    const std::ptrdiff_t at = whole - kHalf + 1 + kPad;
    const float* low = phases + q * kTaps;
    const float* high = low + kTaps;
    const auto fraction = static_cast<float>(part);
    Lanes l{}, r{};
    for (int j = 0; j < kTaps; j += kLaneCount) {
      Lanes a, b, c, d;
      std::memcpy(&a, low + j, sizeof(a));
      std::memcpy(&b, high + j, sizeof(b));
      std::memcpy(&c, left + at + j, sizeof(c));
      std::memcpy(&d, right + at + j, sizeof(d));
      const Lanes weight = a + fraction * (b - a);
      l += weight * c;
      r += weight * d;
    }
    const double total = sums[q] + part * (sums[q + 1] - sums[q]);
    const double scale = total != 0.0 ? 1.0 / total : 0.0;
    outLeft[i] = static_cast<float>((KORVIX_SUM_LANES(l)) * scale);
    outRight[i] = static_cast<float>((KORVIX_SUM_LANES(r)) * scale);
  }
}

}  // namespace

void BandInterpolation::prepare() {
  phases_.assign(static_cast<size_t>(kSteps + 1) * kTaps, 0.0f);
  sums_.assign(kSteps + 1, 0.0);
  setRates(1.0, 1.0, 2);
}

void BandInterpolation::setRates(double nativeRate, double hostRate, int quality) {
  if (phases_.empty() || nativeRate <= 0.0 || hostRate <= 0.0) return;
  const ConverterFilter& filter = kFilters[std::clamp(quality, 0, 10)];
  const bool lowering = nativeRate > hostRate;
  const double cutoff = 0.5 * (lowering ? filter.lowering : filter.raising) * std::min(1.0, hostRate / nativeRate);
  // Its length in native frames, a whole number of eights as the converter makes it.
  const double length = lowering ? std::floor(filter.length * nativeRate / hostRate) : filter.length;
  const double reach = std::min(static_cast<double>(kHalfLength), 0.5 * (std::ceil(length / 8.0) * 8.0));
  for (int q = 0; q <= kSteps; ++q) {
    double sum = 0.0;
    for (int j = 0; j < kTaps; ++j) {
      const double t = static_cast<double>(q) / kSteps + (kHalfLength - 1 - j);
      const double sinc =
          t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
      const auto weight = std::fabs(t) < reach ? static_cast<float>(sinc * kaiserWindow(t / reach, filter.beta)) : 0.0f;
      phases_[static_cast<size_t>(q * kTaps + j)] = weight;
      sum += weight;
    }
    sums_[static_cast<size_t>(q)] = sum;
  }
}

void BandInterpolation::run(const float* const* padded, size_t count, double first, double step, size_t entries,
                            float* const* values) const {
  // Beyond the reach of the frames the values are the padding's.
  const double lowest = -kHalfLength - 1.0;
  const double highest = static_cast<double>(count) + kHalfLength;
  size_t i = 0;
  for (; i < entries && first + static_cast<double>(i) * step <= lowest; ++i) values[0][i] = values[1][i] = 1.0f;
  size_t end = i;
  while (end < entries && first + static_cast<double>(end) * step < highest) ++end;
  interpolate(phases_.data(), sums_.data(), padded[0], padded[1], first + static_cast<double>(i) * step, step, end - i,
              values[0] + i, values[1] + i);
  for (i = end; i < entries; ++i) values[0][i] = values[1][i] = 0.0f;
}

}  // namespace acme
