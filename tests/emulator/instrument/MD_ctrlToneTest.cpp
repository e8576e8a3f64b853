// The instrument heard through real consoles: a MIDI note becomes a tone of its pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "ConsoleInstrumentRig.h"
#include "ZeroCrossings.h"
#include "chips/MD_Emu.h"

namespace {

constexpr uint64_t kBlock = 4096;
constexpr size_t kFmSample = 21;

struct RealConsoles {
  RealConsoles() {
    for (size_t i = 0; i < MD_ctrl::kConsoles; ++i) {
      consoles[i] = std::make_unique<MD_Emu>();
      consoles[i]->init(kBlock, nullptr, 0);
      consoles[i]->selectClock(0);
      chips[i] = consoles[i].get();
    }
    md = std::make_unique<MD_ctrl>(chips.data(), chips.size(), nullptr);
    const double clock = consoles[0]->getDescription()->clocks[0];
    // As the instance does: the chip rate is the clock over the divider.
    md->setRate(0, clock / static_cast<double>(consoles[0]->getDescription()->clockDivider), clock);
    md->activate(nullptr, 0);
  }

  // The left output of frames chip-rate samples.
  std::vector<float> render(uint64_t frames) {
    std::vector<float> out;
    std::vector<int32_t> left(kBlock), right(kBlock);
    while (out.size() < frames) {
      const uint64_t n = std::min<uint64_t>(kBlock, frames - out.size());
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

TEST(MD_ctrlTone, A440SoundsAt440Hz) {
  RealConsoles rig;
  const double rate = rig.md->rate();
  ASSERT_NEAR(rate, instrument_test::kNtscChipRate, 1e-6);
  rig.md->processMidi(0x90, 69, 127);
  const auto frames = static_cast<uint64_t>(rate * 0.5);
  const std::vector<float> samples = rig.render(frames);
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 1000.0f) << "the note sounds";
  // The console puts each FM channel out in turn, 21 chip samples per FM sample: the
  // mean of each run of 21 is the channel's wave.
  std::vector<float> wave;
  for (size_t i = 0; i + kFmSample <= samples.size(); i += kFmSample) {
    float sum = 0.0f;
    for (size_t k = 0; k < kFmSample; ++k) sum += samples[i + k];
    wave.push_back(sum / kFmSample);
  }
  const double hz = testing_support::zeroCrossingFrequency(wave, wave.size() / 5, wave.size(), rate / kFmSample);
  EXPECT_NEAR(hz, 440.1, 0.5);
}

TEST(MD_ctrlTone, SilentUntilANotePlays) {
  RealConsoles rig;
  const std::vector<float> samples = rig.render(20000);
  for (float s : samples) ASSERT_EQ(s, 0.0f);
}

}  // namespace
