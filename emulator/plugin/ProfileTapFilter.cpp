#include "plugin/ProfileTapFilter.h"

#include <algorithm>
#include <cstring>

namespace acme {

void ProfileTapFilter::setSpacing(int records) {
  records_ = std::clamp(records, 1, kRecords);
  ring_ = {};
  position_ = 0;
}

void ProfileTapFilter::process(float* left, float* right, size_t frames, const float* coefficients) {
  int position = position_;
  for (size_t i = 0; i < frames; ++i) {
    float* history = ring_[position].history.data();
    if (++position == records_) position = 0;
    std::memmove(history + 2, history, (kCoefficients - 2) * sizeof(float));
    history[0] = left[i];
    history[1] = right[i];
    float l = 0.0f;
    float r = 0.0f;
    for (int k = 0; k < kTaps; ++k) {
      l += coefficients[2 * k] * history[2 * k];
      r += coefficients[2 * k + 1] * history[2 * k + 1];
    }
    left[i] = l;
    right[i] = r;
  }
  position_ = position;
}

}  // namespace acme
