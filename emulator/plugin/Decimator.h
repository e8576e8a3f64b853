#pragma once
// Reduces the chip rate to the chip's native output rate before anything else runs: a
// cascade of decimating low-pass filters (Kaiser-windowed sinc, 80 dB stop band). The
// FM chip produces one sample per group of 21 chip frames (9 at the fourth clock), so
// nothing it makes lies above that rate; the PSG's square waves do, and the stop band
// keeps their mirror images out of the audible band. Everything is sized when a plan is
// prepared; selecting, clearing and processing allocate nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace acme {

// One decimating FIR stage of a cascade: every factor-th input frame gives one output.
class DecimationStage {
 public:
  // Designs the filter (cut-off and transition as fractions of the input rate) and sizes
  // the input area for maxInput frames per call. Control thread.
  void prepare(int factor, double passEdge, double stopEdge, size_t maxInput);
  // Zero history, aligned to the start of a group. Any thread the stage is not running on.
  void clear();

  // Where the caller writes up to maxInput new input frames of a channel. Audio thread.
  float* inputArea(int channel) { return buffers_[channel].data() + (taps_ - 1); }
  // Filters the frames written into the input areas and writes the outputs that became
  // due; returns their count. Audio thread.
  size_t decimate(size_t frames, float* const* outputs);

  int factor() const { return factor_; }
  int taps() const { return taps_; }
  const float* coefficients() const { return coefficients_.data(); }
  // Input frames after which silence has flushed the history.
  size_t span() const { return static_cast<size_t>(taps_); }

 private:
  int factor_ = 1;
  int taps_ = 8;
  int due_ = 1;  // input frames still needed before the next output
  std::vector<float> coefficients_;
  std::array<std::vector<float>, 2> buffers_;  // history (taps - 1) then the input area
};

// The whole reduction for one group length: 21 chip frames per native frame in two
// stages (7, then 3), or 7 in one stage for the 9-frame groups (whose native rate does
// not divide the profile filter's 21-frame tap spacing).
class Decimator {
 public:
  static constexpr int kChannels = 2;

  // Builds the cascades for both group lengths; maxOutput is the most native frames
  // one call asks for. Control thread.
  void prepare(size_t maxOutput);
  // Switches to the cascade for chip groups of groupFrames (21 or 9) and clears it.
  // Control thread, or the audio thread inside a block (it allocates nothing).
  void select(int groupFrames);
  // Zero history. As select.
  void clear();

  // Chip frames per native frame, and the profile filter's tap spacing in native frames.
  int factor() const { return factor_; }
  int tapSpacing() const { return 21 / factor_; }
  // Chip frames of silence after which every stage's history is zero.
  size_t span() const { return span_; }
  // How far the native frames lag behind the chip frames, in chip frames: native frame
  // m stands for chip frame factor () x m - delay ().
  double delay() const { return delay_; }
  const std::vector<DecimationStage>& stages() const { return *stages_; }

  // Takes nativeFrames x factor () chip frames per channel (int32 accumulators) and
  // writes nativeFrames native frames. Audio thread.
  void process(const int32_t* const* chip, size_t nativeFrames, float* const* native);

 private:
  std::vector<DecimationStage> twentyOne_;
  std::vector<DecimationStage> seven_;
  std::vector<DecimationStage>* stages_ = &twentyOne_;
  int factor_ = 21;
  size_t span_ = 0;
  double delay_ = 0.0;
};

}  // namespace acme
