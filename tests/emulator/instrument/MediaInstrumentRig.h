#pragma once
// The console instrument over seven real consoles at the NTSC chip rate, playing a music
// file on its media console, with the measures its tests take of the output.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RealConsolesRig.h"

namespace instrument_test {

struct MediaInstrument : RealConsolesRig {
  // The instrument is handed the console's master clock, 48 times its chip rate.
  MediaInstrument() : RealConsolesRig(48.0) {}

  bool play(const std::string& path) {
    if (!md->loadMedia(0, path.c_str())) return false;
    md->setSetting(ChipController::kPlay, 1.0);
    return md->mediaPlaying();
  }

  // The left output of seconds of chip-rate samples.
  std::vector<float> render(double seconds) { return renderFrames(static_cast<uint64_t>(seconds * md->rate())); }
};

// The mean over a window of about five FM samples: the console's slots and the square
// waves' steps fall out, the tone stays.
inline std::vector<float> smoothed(const std::vector<float>& in, size_t first) {
  constexpr size_t kWindow = 101;
  std::vector<float> out;
  double sum = 0.0;
  for (size_t i = first; i < in.size(); ++i) {
    sum += in[i];
    if (i >= first + kWindow) sum -= in[i - kWindow];
    if (i >= first + kWindow - 1) out.push_back(static_cast<float>(sum / kWindow));
  }
  double mean = 0.0;
  for (float v : out) mean += v;
  mean /= double(out.size());
  for (float& v : out) v = static_cast<float>(v - mean);
  return out;
}

inline double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

// The amplitude of the frequency in a signal (a single-bin Fourier transform).
inline double amplitudeAt(const std::vector<float>& signal, double hz, double rate) {
  const double w = 2.0 * 3.14159265358979323846 * hz / rate;
  double re = 0.0, im = 0.0;
  for (size_t i = 0; i < signal.size(); ++i) {
    re += signal[i] * std::cos(w * double(i));
    im -= signal[i] * std::sin(w * double(i));
  }
  return 2.0 * std::hypot(re, im) / double(signal.size());
}

}  // namespace instrument_test
