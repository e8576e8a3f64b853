#pragma once
// Levels of the sinusoids in a block of samples, through a 4-term Blackman-Harris window
// (side lobes under -92 dB): the amplitude at one exact frequency, or the amplitude
// at every frequency bin of a power-of-two block.
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace testing_support {

inline double blackmanHarris(size_t n, size_t count) {
  const double x = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(count - 1);
  return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// The amplitude of a sinusoid of the frequency in samples [first, first + count).
inline double toneAmplitude(const std::vector<float>& samples, size_t first, size_t count, double frequency,
                            double rate) {
  const double step = 2.0 * std::numbers::pi * frequency / rate;
  std::complex<double> sum = 0.0;
  double weight = 0.0;
  for (size_t n = 0; n < count; ++n) {
    const double w = blackmanHarris(n, count);
    sum += w * static_cast<double>(samples[first + n]) * std::polar(1.0, -step * static_cast<double>(n));
    weight += w;
  }
  return 2.0 * std::abs(sum) / weight;
}

inline double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// The amplitude at bins 0 .. count / 2 of samples [first, first + count); count is a
// power of two. Bin k lies at k x rate / count.
inline std::vector<double> binAmplitudes(const std::vector<float>& samples, size_t first, size_t count) {
  std::vector<std::complex<double>> x(count);
  double weight = 0.0;
  for (size_t n = 0; n < count; ++n) {
    const double w = blackmanHarris(n, count);
    x[n] = w * static_cast<double>(samples[first + n]);
    weight += w;
  }
  for (size_t i = 1, j = 0; i < count; ++i) {
    size_t bit = count >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t length = 2; length <= count; length <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
    for (size_t start = 0; start < count; start += length) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < length / 2; ++k, w *= turn) {
        const std::complex<double> a = x[start + k];
        const std::complex<double> b = x[start + k + length / 2] * w;
        x[start + k] = a + b;
        x[start + k + length / 2] = a - b;
      }
    }
  }
  std::vector<double> amplitudes(count / 2 + 1);
  for (size_t k = 0; k < amplitudes.size(); ++k) amplitudes[k] = 2.0 * std::abs(x[k]) / weight;
  return amplitudes;
}

// How far a tone is from pure: the power of the bins between fromHz and toHz (bins of
// binHz each) that lie more than reach bins from every multiple of the fundamental, over
// the power of those that lie within reach of one, in decibels.
inline double offHarmonicDecibels(const std::vector<double>& bins, double binHz, double fundamental, double fromHz,
                                  double toHz, double reach = 8.0) {
  double on = 0.0, off = 0.0;
  for (size_t k = static_cast<size_t>(fromHz / binHz); k < bins.size() && k * binHz < toHz; ++k) {
    const double harmonic = std::round(k * binHz / fundamental);
    const bool near = harmonic >= 1.0 && std::fabs(k * binHz - harmonic * fundamental) <= reach * binHz;
    (near ? on : off) += bins[k] * bins[k];
  }
  return 10.0 * std::log10(off / on);
}

}  // namespace testing_support
