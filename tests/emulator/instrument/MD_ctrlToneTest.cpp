// The instrument heard through real consoles: a MIDI note becomes a tone of its pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "ConsoleInstrumentRig.h"
#include "RealConsolesRig.h"
#include "ZeroCrossings.h"

namespace {

constexpr size_t kFmSample = 21;

// As the instance does: the chip rate is the clock over the divider, and the instrument
// is handed the console's own clock.
struct RealConsoles : instrument_test::RealConsolesRig {
  RealConsoles() : RealConsolesRig(1.0) {}
};

TEST(MD_ctrlTone, A440SoundsAt440Hz) {
  RealConsoles rig;
  const double rate = rig.md->rate();
  ASSERT_NEAR(rate, instrument_test::kNtscChipRate, 1e-6);
  rig.md->processMidi(0x90, 69, 127);
  const auto frames = static_cast<uint64_t>(rate * 0.5);
  const std::vector<float> samples = rig.renderFrames(frames);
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
  const std::vector<float> samples = rig.renderFrames(20000);
  for (float s : samples) ASSERT_EQ(s, 0.0f);
}

}  // namespace
