#pragma once
// The band-limited interpolation that carries native frames to host frames: a
// Kaiser-windowed sinc that passes what the rate converter passes and reaches as far as
// it does (up to kHalfLength native frames) at its quality, kept as a table of phases so
// that a value costs one short dot product.
#include <array>
#include <cstddef>
#include <vector>

namespace acme {

class BandInterpolation {
 public:
  static constexpr int kHalfLength = 16;  // native frames it reaches on either side
  static constexpr int kTaps = 2 * kHalfLength;
  // Frames of 1 before and of 0 after the frames that at () reads.
  static constexpr size_t kPad = 2 * kHalfLength;

  // Sizes its table. Control thread.
  void prepare();
  // The rates it carries between, and the converter's quality (0-10). With the instance
  // mutex held, or before blocks come (it allocates nothing).
  void setRates(double nativeRate, double hostRate, int quality);

  // The values of two channels of count frames (1 before the frames, 0 after them) at
  // native positions first, first + step, ... : entries of them into values. Each
  // channel's frames lie kPad into its array, which holds kPad frames of 1 before them
  // and 0 from them to count + 2 kPad. Audio thread.
  void run(const float* const* padded, size_t count, double first, double step, size_t entries,
           float* const* values) const;

  static constexpr int kSteps = 32;  // phases per native frame

 private:
  // Phase q, tap j: the weight of native frame floor(position) - kHalfLength + 1 + j
  // where position lies q / kSteps past a whole frame; and each phase's sum.
  std::vector<float> phases_;
  std::vector<double> sums_;
};

}  // namespace acme
