#pragma once
// The console instrument over seven real consoles at the NTSC chip rate, playing a music
// file on its media console, with the measures its tests take of the output.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chips/MD_Emu.h"
#include "instrument/MD_ctrl.h"

namespace instrument_test {

constexpr uint64_t kRenderBlock = 4096;

struct MediaInstrument {
  MediaInstrument() {
    for (size_t i = 0; i < MD_ctrl::kConsoles; ++i) {
      consoles[i] = std::make_unique<MD_Emu>();
      consoles[i]->init(kRenderBlock, nullptr, 0);
      consoles[i]->selectClock(0);
      chips[i] = consoles[i].get();
    }
    md = std::make_unique<MD_ctrl>(chips.data(), chips.size(), nullptr);
    const double clock = consoles[0]->getDescription()->clocks[0];
    md->setRate(0, clock, clock * 48.0);
    md->activate(nullptr, 0);
  }

  bool play(const std::string& path) {
    if (!md->loadMedia(0, path.c_str())) return false;
    md->setSetting(ChipController::kPlay, 1.0);
    return md->mediaPlaying();
  }

  // The left output of seconds of chip-rate samples.
  std::vector<float> render(double seconds) {
    const auto frames = static_cast<uint64_t>(seconds * md->rate());
    std::vector<float> out;
    std::vector<int32_t> left(kRenderBlock), right(kRenderBlock);
    while (out.size() < frames) {
      const uint64_t n = std::min<uint64_t>(kRenderBlock, frames - out.size());
      std::fill(left.begin(), left.end(), 0);
      std::fill(right.begin(), right.end(), 0);
      int32_t* channels[2] = {left.data(), right.data()};
      md->render(channels, 2, static_cast<int32_t>(n));
      out.insert(out.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }

  std::array<std::unique_ptr<MD_Emu>, MD_ctrl::kConsoles> consoles;
  std::array<ChipEmu*, MD_ctrl::kConsoles> chips{};
  std::unique_ptr<MD_ctrl> md;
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
