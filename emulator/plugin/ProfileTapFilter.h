#pragma once
// The chip profile's 16-tap output filter. Its taps stand 21 chip frames apart: at the
// chip rate its ring of 21 histories is used one record per frame, so that tap k weighs
// the frame 21 k frames back (21 interleaved histories rather than one of consecutive
// frames). At a rate reduced by a factor of 21 the same taps are one frame apart and a
// ring of one record serves; at a factor of 7, three records.
#include <array>
#include <cstddef>
#include <cstdint>

namespace acme {

class ProfileTapFilter {
 public:
  static constexpr int kRecords = 21;
  static constexpr int kTaps = 16;
  static constexpr int kCoefficients = 2 * kTaps;  // left and right interleaved

  // Frames between two taps (1 to 21); clears the histories. Any thread the filter is
  // not running on.
  void setSpacing(int records);
  // Filters frames left/right pairs in place with the 32 coefficients (tap k: 2k left,
  // 2k + 1 right). Audio thread.
  void process(float* left, float* right, size_t frames, const float* coefficients);
  // Whether the coefficients pass the signal unchanged (first pair 1, the rest 0).
  static bool passesUnchanged(const float* coefficients);
  // How many taps late the coefficients give out what comes in: the centre of their
  // weight (0 for taps that are all zero).
  static double delayInTaps(const float* coefficients);
  int position() const { return position_; }
  int spacing() const { return records_; }

 private:
  // The last kTaps frames of each side, written twice so that they can be read in one
  // run from the newest (at head) to the oldest (at head + kTaps - 1).
  struct Record {
    std::array<float, 2 * kTaps> left{};
    std::array<float, 2 * kTaps> right{};
    int head = 0;
  };
  std::array<Record, kRecords> ring_{};
  int records_ = kRecords;
  int position_ = 0;
};

}  // namespace acme
