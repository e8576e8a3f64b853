#pragma once
// The chip profile's 16-tap output filter at the chip rate. Its ring of 21 histories is
// used one record per frame, so tap k weighs the sample 21 k frames back: 21 interleaved
// histories rather than one of consecutive samples.
#include <array>
#include <cstddef>
#include <cstdint>

namespace acme {

class ProfileTapFilter {
 public:
  static constexpr int kRecords = 21;
  static constexpr int kTaps = 16;
  static constexpr int kCoefficients = 2 * kTaps;  // left and right interleaved

  // Filters frames left/right pairs in place with the 32 coefficients (tap k: 2k left,
  // 2k + 1 right). Audio thread.
  void process(float* left, float* right, size_t frames, const float* coefficients);
  int position() const { return position_; }

 private:
  struct Record {
    std::array<float, kCoefficients> history{};  // newest pair first
  };
  std::array<Record, kRecords> ring_{};
  int position_ = 0;
};

}  // namespace acme
