#pragma once
// One-pole filters of the output stage: a low-pass and its exact inverse at the chips'
// native rate, and a DC-removing high-pass at the host rate. They run in double
// precision with coefficients held at single precision.
#include <cstdint>

namespace zelvane {

class Filter {
 public:
  virtual ~Filter() = default;
  // Filters count samples in place. Audio thread.
  virtual void process(float* samples, int32_t count) = 0;
  // Derives the coefficients from cutoff and sampleRate. Control thread.
  virtual void recompute() = 0;
};

// The fields and coefficient rule shared by the three one-pole filters:
// p = exp(-2 pi cutoff / sampleRate), a0 = float(1 - p), b1 = float(-p).
class OnePoleFilter : public Filter {
 public:
  explicit OnePoleFilter(double cutoffHz) : cutoff(cutoffHz) {}
  void recompute() override;
  void clear() { state = 0.0; }
  // Takes another filter's cut-off, rate and coefficients; keeps its own state.
  void takeSettings(const OnePoleFilter& from) {
    a0 = from.a0;
    b1 = from.b1;
    cutoff = from.cutoff;
    sampleRate = from.sampleRate;
  }

  double a0 = 0.0;
  double b1 = 0.0;
  double state = 0.0;
  double cutoff;
  double sampleRate = 44100.0;
};

class LPFilter : public OnePoleFilter {
 public:
  explicit LPFilter(double cutoffHz = 100.0) : OnePoleFilter(cutoffHz) {}
  void process(float* samples, int32_t count) override;
};

class HPFilter : public OnePoleFilter {
 public:
  explicit HPFilter(double cutoffHz = 7.5) : OnePoleFilter(cutoffHz) {}
  void process(float* samples, int32_t count) override;
};

// Undoes LPFilter with the same cut-off and rate: y = (x - p x[-1]) / (1 - p).
class LPFilterInverse : public OnePoleFilter {
 public:
  explicit LPFilterInverse(double cutoffHz = 100.0) : OnePoleFilter(cutoffHz) {}
  void process(float* samples, int32_t count) override;
};

}  // namespace zelvane
