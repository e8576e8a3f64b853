/*
 * Runs the chip profile's 16-tap stereo filter over a ring of per-frame histories. setSpacing
 * chooses how many records the ring cycles through and clears them. process pushes each frame into
 * the next record and sums its taps, keeping the ring position across calls. The static helpers
 * only inspect a coefficient set.
 */
#include "plugin/ProfileTapFilter.h"

#include <algorithm>
#include <cmath>

namespace acme {

void ProfileTapFilter::setSpacing(int records) {
  // For example, 0 becomes 1 and 30 becomes 21; histories kept at another spacing would mix frames
  // from the wrong distances.
  records_ = std::clamp(records, 1, kRecords);
  ring_ = {};
  position_ = 0;
}

double ProfileTapFilter::delayInTaps(const float* coefficients) {
  double weighted = 0.0;
  double total = 0.0;
  for (int k = 0; k < kTaps; ++k) {
    // A tap's weight is its left plus right magnitude; with only tap 3 nonzero the result is 3.
    const double weight = std::fabs(coefficients[2 * k]) + std::fabs(coefficients[2 * k + 1]);
    weighted += k * weight;
    total += weight;
  }
  return total > 0.0 ? weighted / total : 0.0;
}

bool ProfileTapFilter::passesUnchanged(const float* coefficients) {
  if (coefficients[0] != 1.0f || coefficients[1] != 1.0f) return false;
  for (int i = 2; i < kCoefficients; ++i)
    if (coefficients[i] != 0.0f) return false;
  return true;
}

void ProfileTapFilter::process(float* left, float* right, size_t frames, const float* coefficients) {
  // Unchanged samples need no sums (1 x + 0 ... is x), only the histories for later.
  const bool unchanged = passesUnchanged(coefficients);
  float leftTaps[kTaps];
  float rightTaps[kTaps];
  for (int k = 0; k < kTaps; ++k) {
    leftTaps[k] = coefficients[2 * k];
    rightTaps[k] = coefficients[2 * k + 1];
  }
  int position = position_;
  for (size_t i = 0; i < frames; ++i) {
    Record& record = ring_[position];
    // Wraps at records_, so only the first records_ records are ever used.
    if (++position == records_) position = 0;
    // Head steps back one slot (0 becomes 15), and each sample is written at head and head +
    // kTaps, so the newest kTaps samples always lie contiguous from head.
    const int head = record.head = (record.head + kTaps - 1) % kTaps;
    record.left[head] = record.left[head + kTaps] = left[i];
    record.right[head] = record.right[head + kTaps] = right[i];
    if (unchanged) continue;
    const float* l = record.left.data() + head;
    const float* r = record.right.data() + head;
    float sumLeft = 0.0f;
    float sumRight = 0.0f;
    for (int k = 0; k < kTaps; ++k) {
      // l[k] is this record's sample k visits back, that is, k times the spacing in frames.
      sumLeft += leftTaps[k] * l[k];
      sumRight += rightTaps[k] * r[k];
    }
    left[i] = sumLeft;
    right[i] = sumRight;
  }
  position_ = position;
}

}  // namespace acme
